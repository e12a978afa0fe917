/*
 * Checks the Lanczos resize, the bicubic rotation and the affine maps in three ways: against slow
 * versions in the reference namespace, against results known in advance, and against each other.
 * Seeded noise or a drawn shape goes through an operation, and the outcome is compared byte for
 * byte where it must be exact, or by the largest byte difference, mostly held to one level, where
 * rounding may differ. The resize tests run once for each row of a size table. Two of them lower
 * the limit on the byte kernel, which outlives the call, so they raise it again when they end. The
 * dirty box matters too: the affine tests need it to enclose the ink without covering much more.
 */
#include "raster/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "param_name.h"
#include "raster/draw.h"

namespace tarvik::raster {
namespace {

// Fills an image with repeatable pseudo-random bytes: the same size and seed give the same pixels
// on each run, so a failure can be reproduced. Four-byte pixels with alpha below 40, about one in
// six, become fully transparent, which scatters holes among the visible pixels.
template <class Px>
Image<Px> _noise(int w, int h, std::uint32_t seed) {
    // The loop below treats the pixels as one run of bytes, so it needs Px to be made of byte
    // channels without padding and the rows to follow each other without gaps.
    Image<Px> img(w, h);
    auto* p = reinterpret_cast<std::uint8_t*>(img.data());
    for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h) * sizeof(Px); ++i) {
        // The unsigned product wraps modulo 2^32 by definition. The byte is taken from the top
        // because the low bits of such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        p[i] = std::uint8_t(seed >> 24);
    }
    if constexpr (sizeof(Px) == 4)  // a transparent pixel's colour is not kept, so keep it black
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (img.at(x, y).a < 40) img.at(x, y) = {};
    // The pixels were written directly, so the dirty box is set by hand; an operation that works
    // only from the dirty box would otherwise miss them.
    img.mark_all();
    return img;
}

// Largest difference between two images over all bytes, channels taken separately. Callers compare
// it with a tolerance, usually 1.
template <class Px>
int _max_difference(const Image<Px>& a, const Image<Px>& b) {
    // EXPECT reports a wrong size and carries on; ASSERT cannot be used in a function that returns
    // a value. The early return then keeps the loop from reading past the smaller image, and 256,
    // one more than two bytes can differ by, fails any tolerance used here.
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    if (a.width() != b.width() || a.height() != b.height()) return 256;
    const auto* pa = reinterpret_cast<const std::uint8_t*>(a.data());
    const auto* pb = reinterpret_cast<const std::uint8_t*>(b.data());
    int worst = 0;
    for (std::size_t i = 0; i < std::size_t(a.width()) * std::size_t(a.height()) * sizeof(Px); ++i)
        worst = std::max(worst, std::abs(int(pa[i]) - int(pb[i])));
    return worst;
}

// Cuts out w x h pixels starting at (x0, y0). The window must lie wholly inside the image, as
// nothing is clamped.
template <class Px>
Image<Px> _crop(const Image<Px>& img, int x0, int y0, int w, int h) {
    Image<Px> out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.at(x, y) = img.at(x0 + x, y0 + y);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Lanczos

struct Size {
    // The source size is resized to the output size; neither needs to keep the other's
    // proportions.
    int src_w, src_h, out_w, out_h;
};

// The rows must differ from each other, since the test names are built from the four numbers and
// gtest needs unique names.
const Size SIZES[] = {
    {37, 23, 37, 23},    // identity
    {64, 48, 20, 15},    // shrink both ways
    {20, 15, 71, 49},    // enlarge
    {50, 30, 93, 11},    // enlarge one way, shrink the other
    {300, 7, 9, 7},      // strong shrink: wide filter
    {1, 1, 5, 3},        // a single pixel
    {250, 90, 160, 57},  // the cover crop's scale, over several vectors of outputs and source pixels
};

// Each TEST_P below runs once for each row of SIZES.
class LanczosSizes : public testing::TestWithParam<Size> {};

// A flat image stays flat only if the filter weights of each output pixel still add up to one
// after rounding. 255 would show a sum that falls short, and 1 a small value lost to rounding
// down. The Rgba case must also come through the weighting by alpha and its undoing unchanged.
TEST_P(LanczosSizes, ConstantImagesStayConstant) {
    const Size s = GetParam();
    const Rgb rgb{200, 13, 77};
    const Rgba rgba{9, 250, 128, 201};
    EXPECT_EQ(resize_lanczos(RgbImage(s.src_w, s.src_h, rgb), s.out_w, s.out_h),
              RgbImage(s.out_w, s.out_h, rgb));
    EXPECT_EQ(resize_lanczos(RgbaImage(s.src_w, s.src_h, rgba), s.out_w, s.out_h),
              RgbaImage(s.out_w, s.out_h, rgba));
    EXPECT_EQ(resize_lanczos(GrayImage(s.src_w, s.src_h, 255), s.out_w, s.out_h),
              GrayImage(s.out_w, s.out_h, 255));
    EXPECT_EQ(resize_lanczos(GrayImage(s.src_w, s.src_h, 1), s.out_w, s.out_h),
              GrayImage(s.out_w, s.out_h, 1));
}

// Both sides round their own arithmetic, so one level of difference is allowed, but no more, at
// any byte of the noise.
TEST_P(LanczosSizes, FastPathMatchesTheReference) {
    const Size s = GetParam();
    const auto rgb = _noise<Rgb>(s.src_w, s.src_h, 1);
    const auto rgba = _noise<Rgba>(s.src_w, s.src_h, 2);
    const auto grey = _noise<Gray8>(s.src_w, s.src_h, 3);
    EXPECT_LE(_max_difference(resize_lanczos(rgb, s.out_w, s.out_h),
                              reference::resize_lanczos(rgb, s.out_w, s.out_h)),
              1);
    EXPECT_LE(_max_difference(resize_lanczos(rgba, s.out_w, s.out_h),
                              reference::resize_lanczos(rgba, s.out_w, s.out_h)),
              1);
    EXPECT_LE(_max_difference(resize_lanczos(grey, s.out_w, s.out_h),
                              reference::resize_lanczos(grey, s.out_w, s.out_h)),
              1);
}

// A window is given in output coordinates, and w and h stay the size of the whole resize. Equality
// is exact, so a window must use the same weights and rounding as the full image; starting the
// filter afresh at the window's corner would shift the result.
TEST_P(LanczosSizes, WindowEqualsTheCropOfTheWholeResize) {
    const Size s = GetParam();
    const auto rgb = _noise<Rgb>(s.src_w, s.src_h, 4);
    const auto rgba = _noise<Rgba>(s.src_w, s.src_h, 5);
    const auto grey = _noise<Gray8>(s.src_w, s.src_h, 6);
    const auto full_rgb = resize_lanczos(rgb, s.out_w, s.out_h);
    const auto full_rgba = resize_lanczos(rgba, s.out_w, s.out_h);
    const auto full_grey = resize_lanczos(grey, s.out_w, s.out_h);
    // Windows touching each edge, one pixel, the whole.
    const int w = s.out_w, h = s.out_h;
    // For the 5 x 3 output these are the whole, 3 x 2 at the top left, 3 x 2 from (2, 1) to the
    // far corner, the last pixel alone, and one full-height column at x = 1. All stay inside the
    // output, as _crop requires.
    const int windows[][4] = {{0, 0, w, h},
                              {0, 0, (w + 1) / 2, (h + 1) / 2},
                              {w / 2, h / 3, w - w / 2, h - h / 3},
                              {w - 1, h - 1, 1, 1},
                              {w / 3, 0, std::max(1, w / 3), h}};
    for (const auto& win : windows) {
        SCOPED_TRACE(std::to_string(win[0]) + "," + std::to_string(win[1]) + " " + std::to_string(win[2]) +
                     "x" + std::to_string(win[3]));
        EXPECT_EQ(resize_lanczos_window(rgb, w, h, win[0], win[1], win[2], win[3]),
                  _crop(full_rgb, win[0], win[1], win[2], win[3]));
        EXPECT_EQ(resize_lanczos_window(rgba, w, h, win[0], win[1], win[2], win[3]),
                  _crop(full_rgba, win[0], win[1], win[2], win[3]));
        EXPECT_EQ(resize_lanczos_window(grey, w, h, win[0], win[1], win[2], win[3]),
                  _crop(full_grey, win[0], win[1], win[2], win[3]));
    }
}

// Each kernel the processor has for byte images, against the reference and, for the two integer
// vertical passes, against each other.
TEST_P(LanczosSizes, EveryByteKernelMatchesTheReference) {
    // The destructor lifts the limit again however the test is left, even by an exception, so
    // later tests do not run with a narrower kernel.
    struct Widest {
        ~Widest() { limit_byte_kernel(ByteKernel::permute); }
    } restore;
    const Size s = GetParam();
    const auto rgb = _noise<Rgb>(s.src_w, s.src_h, 9);
    const auto grey = _noise<Gray8>(s.src_w, s.src_h, 10);
    // Computed once before the loop, so that all kernels are measured against the same pixels.
    const auto rgb_reference = reference::resize_lanczos(rgb, s.out_w, s.out_h);
    const auto grey_reference = reference::resize_lanczos(grey, s.out_w, s.out_h);
    RgbImage rgb_integer[2];
    GrayImage grey_integer[2];
    for (const ByteKernel kernel :
         {ByteKernel::floating, ByteKernel::avx2, ByteKernel::vnni, ByteKernel::permute}) {
        SCOPED_TRACE(int(kernel));
        limit_byte_kernel(kernel);
        const auto r = resize_lanczos(rgb, s.out_w, s.out_h);
        const auto g = resize_lanczos(grey, s.out_w, s.out_h);
        EXPECT_LE(_max_difference(r, rgb_reference), 1);
        EXPECT_LE(_max_difference(g, grey_reference), 1);
        EXPECT_EQ(resize_lanczos(RgbImage(s.src_w, s.src_h, Rgb{200, 13, 77}), s.out_w, s.out_h),
                  RgbImage(s.out_w, s.out_h, Rgb{200, 13, 77}));
        EXPECT_EQ(resize_lanczos(GrayImage(s.src_w, s.src_h, 255), s.out_w, s.out_h),
                  GrayImage(s.out_w, s.out_h, 255));
        // The index is the enumerator less one, so avx2 and vnni must keep the values 1 and 2;
        // other values would write outside the two-element arrays. These two must agree exactly,
        // while the other kernels are held only to the one-level tolerance.
        if (kernel == ByteKernel::avx2 || kernel == ByteKernel::vnni) {
            rgb_integer[int(kernel) - 1] = r;
            grey_integer[int(kernel) - 1] = g;
        }
    }
    // (Without the wider instructions both runs took the same kernel.)
    EXPECT_EQ(rgb_integer[0], rgb_integer[1]);
    EXPECT_EQ(grey_integer[0], grey_integer[1]);
}

// Rows handed over as the resize writes them: every row once, in order, already final; the result is
// the window's. With each kernel, and for windows inside and partly outside the resize.
TEST_P(LanczosSizes, FinishedRowsComeInOrderAndAsTheyEnd) {
    struct Widest {
        ~Widest() { limit_byte_kernel(ByteKernel::permute); }
    } restore;
    const Size s = GetParam();
    const auto rgb = _noise<Rgb>(s.src_w, s.src_h, 12);
    const int w = s.out_w, h = s.out_h;
    // The last window starts at the middle but has the full output size, so it runs past the right
    // and bottom edges. For a 20 x 15 output it starts at (10, 7), and its columns from 10 on lie
    // outside the resize.
    const int windows[][4] = {{0, 0, w, h}, {w / 3, h / 4, std::max(1, w / 2), std::max(1, h / 2)}, {w / 2, h / 2, w, h}};
    for (const ByteKernel kernel :
         {ByteKernel::floating, ByteKernel::avx2, ByteKernel::vnni, ByteKernel::permute}) {
        limit_byte_kernel(kernel);
        for (const auto& win : windows) {
            SCOPED_TRACE(std::to_string(int(kernel)) + ": " + std::to_string(win[0]) + "," +
                         std::to_string(win[1]) + " " + std::to_string(win[2]) + "x" + std::to_string(win[3]));
            // The first row not yet handed over. Each batch covers first up to but not including
            // end, must start exactly here and must not be empty, so a skipped or repeated row
            // shows at once.
            int next = 0;
            RgbImage seen(win[2], win[3]);
            const auto result = resize_lanczos_window(
                rgb, w, h, win[0], win[1], win[2], win[3], [&](RgbImage& out, int first, int end) {
                    EXPECT_EQ(first, next);
                    EXPECT_LT(first, end);
                    // The rows are copied at the moment they are announced. If the resize changed
                    // one afterwards, seen would differ from the plain result below.
                    for (int y = first; y < end; ++y) std::copy(out.row(y), out.row(y) + out.width(), seen.row(y));
                    next = end;
                });
            // The batches must reach the full window height, including rows that lie outside the
            // resize.
            EXPECT_EQ(next, win[3]);
            // The same window without the callback: handing rows over must not change the pixels.
            const auto plain = resize_lanczos_window(rgb, w, h, win[0], win[1], win[2], win[3]);
            EXPECT_EQ(result, plain);
            EXPECT_EQ(seen, plain);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Resample, LanczosSizes, testing::ValuesIn(SIZES), [](const auto& row) {
    // The row {64, 48, 20, 15} gives the parts 64x48, to and 20x15.
    return test_names::join(std::to_string(row.param.src_w) + "x" + std::to_string(row.param.src_h), "to",
                            std::to_string(row.param.out_w) + "x" + std::to_string(row.param.out_h));
});

// At equal sizes each output pixel sits exactly on a source pixel, where the Lanczos kernel is 1
// and at the other whole distances 0, so nothing may change, in a window either.
TEST(Lanczos, SameSizeIsTheIdentity) {
    const auto rgb = _noise<Rgb>(41, 17, 7);
    const auto rgba = _noise<Rgba>(41, 17, 8);
    EXPECT_EQ(resize_lanczos(rgb, 41, 17), rgb);
    EXPECT_EQ(resize_lanczos(rgba, 41, 17), rgba);
    EXPECT_EQ(resize_lanczos_window(rgb, 41, 17, 3, 4, 20, 10), _crop(rgb, 3, 4, 20, 10));
}

TEST(Lanczos, OutputPixelsSitOnTheCentresOfTheSourceAreasTheyCover) {
    // A ramp v = 2x. Halving puts output i over source 2i + 0.5; doubling puts it over (i + 0.5) / 2 - 0.5.
    GrayImage ramp(128, 4);
    // The largest value is 2 * 127 = 254, so the ramp fits in a byte without clipping.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 128; ++x) ramp.at(x, y) = Gray8(2 * x);
    ramp.mark_all();
    const GrayImage half = resize_lanczos(ramp, 64, 4);
    // Output 10 covers source pixels 20 and 21, with values 40 and 42, and should be 41. A result
    // misplaced by one source pixel would be off by 2, beyond the tolerance. The outputs near both
    // ends are left out because the filter there reaches past the ramp.
    for (int i = 4; i < 60; ++i) EXPECT_NEAR(half.at(i, 2), 2 * (2 * i + 0.5), 1.0) << i;
    const GrayImage twice = resize_lanczos(resize_lanczos(ramp, 64, 4), 128, 4);
    // The halved ramp has the value 4j + 1 at j. Output 10 lies over j = 10.5 / 2 - 0.5 = 4.75,
    // which gives 20, the value the original ramp has at 10; the two steps must not add up to a
    // shift.
    for (int i = 8; i < 120; ++i) EXPECT_NEAR(twice.at(i, 1), 2 * i, 1.0) << i;
}

TEST(Lanczos, TransparentPixelsDoNotDarkenEdges) {
    // White on transparent black: resampling premultiplied keeps the edge white, only less opaque.
    RgbaImage img(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) img.at(x, y) = {255, 255, 255, 255};
    img.mark_all();
    const RgbaImage out = resize_lanczos(img, 11, 11);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x)
            if (out.at(x, y).a > 0) {
                // The expected pixel borrows the output's own alpha, so only the colour is tested.
                // Fully transparent pixels are skipped because they keep no colour.
                EXPECT_EQ(out.at(x, y), (Rgba{255, 255, 255, out.at(x, y).a})) << x << "," << y;
            }
}

// ---------------------------------------------------------------------------------------------
// Bicubic rotation and affine maps

RgbaImage _turn_quarter_by_hand(const RgbaImage& src) {  // clockwise on screen
    // Width and height swap, and the top row becomes the right column: for a 13 x 8 source, pixel
    // (0, 0) goes to (7, 0).
    RgbaImage out(src.height(), src.width());
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) out.at(src.height() - 1 - y, x) = src.at(x, y);
    return out;
}

// Noise with unequal sides reveals a wrong direction, a swapped size or any resampling. Four
// quarter turns must give back the same bytes, which a turn that interpolates would not.
TEST(Rotate, QuarterTurnsAreExactAndClockwise) {
    const RgbaImage src = _noise<Rgba>(13, 8, 9);
    const RgbaImage once = rotate_bicubic(src, 90);
    EXPECT_EQ(once, _turn_quarter_by_hand(src));
    EXPECT_EQ(rotate_bicubic(src, -270), once);
    RgbaImage turned = src;
    for (int i = 0; i < 4; ++i) turned = rotate_bicubic(turned, 90);
    EXPECT_EQ(turned, src);
    EXPECT_EQ(rotate_bicubic(src, 0), src);
    EXPECT_EQ(rotate_bicubic(src, 360), src);
}

TEST(Rotate, HalfATurnMoreIsTheTurnedImageFlippedPixelForPixel) {
    RgbaImage src(31, 24);
    fill_circle(src, PointF{9.3, 7.8}, 4.5, Rgba{250, 180, 20, 230});
    draw_line(src, PointF{6, 20}, PointF{27, 5}, Rgba{30, 90, 240, 140}, 2);
    for (const double degrees : {0.0, 12.5, 90.0, 137.3, -61.0, 263.9}) {
        const RgbaImage once = rotate_bicubic(src, degrees);
        const RgbaImage flipped = rotate_half_turn(once);
        const RgbaImage turned = rotate_bicubic(src, degrees + 180);
        // The sizes are asserted, not just expected, because the loop below reads both images at
        // the same coordinates.
        ASSERT_EQ(flipped.width(), turned.width()) << degrees;
        ASSERT_EQ(flipped.height(), turned.height()) << degrees;
        EXPECT_EQ(flipped.dirty(), turned.dirty()) << degrees;
        int worst = 0;
        for (int y = 0; y < turned.height(); ++y)
            for (int x = 0; x < turned.width(); ++x) {
                // The channels are promoted to int before the subtraction, so a negative
                // difference is kept and abs sees its true size.
                const Rgba p = flipped.at(x, y), q = turned.at(x, y);
                worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b),
                                  std::abs(p.a - q.a)});
            }
        EXPECT_LE(worst, 1) << degrees;
    }
}

TEST(Rotate, EnlargesToHoldTheTurnedImageAndLeavesTheRestTransparent) {
    const Rgba colour{30, 60, 90, 255};
    for (double degrees : {17.0, 30.0, 45.0, -130.0}) {
        SCOPED_TRACE(degrees);
        const RgbaImage out = rotate_bicubic(RgbaImage(100, 50, colour), degrees);
        const double r = degrees * 3.14159265358979323846 / 180;
        // The smallest whole-pixel box around the turned rectangle. At 30 degrees the width is
        // 86.6 + 25 = 111.6, so 112, and the height 50 + 43.3 = 93.3, so 94.
        EXPECT_EQ(out.width(), int(std::ceil(100 * std::abs(std::cos(r)) + 50 * std::abs(std::sin(r)))));
        EXPECT_EQ(out.height(), int(std::ceil(100 * std::abs(std::sin(r)) + 50 * std::abs(std::cos(r)))));
        // Inside the source the colour is exact; outside transparent; the areas match the rectangle.
        int inside = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                const Rgba p = out.at(x, y);
                // No blended edge pixels are allowed: a pixel has either the full colour or
                // nothing.
                ASSERT_TRUE(p == colour || p == Rgba{}) << x << "," << y;
                inside += p == colour;
            }
        // The turn keeps the area of 5000 pixels; 3 percent, or 150 pixels, allows for the stepped
        // outline.
        EXPECT_NEAR(inside, 100 * 50, 100 * 50 * 0.03);
        EXPECT_EQ(out.at(out.width() / 2, out.height() / 2), colour);
        EXPECT_EQ(out.at(0, 0), Rgba{});
    }
}

// Builds a scaling by s that puts source point (ox, oy) at output point (tx, ty). An Affine goes
// from output to source, hence 1 / s: with s = 2, ox = 10 and tx = 40 the first row is 0.5 x - 10,
// which takes 40 back to 10. s must not be zero.
Affine _scale_about(double s, double ox, double oy, double tx, double ty) {
    return {1 / s, 0, ox - tx / s, 0, 1 / s, oy - ty / s};
}

TEST(Affine, IdentityReturnsTheInput) {
    const RgbaImage src = _noise<Rgba>(40, 30, 10);
    EXPECT_EQ(affine_bicubic(src, 40, 30, Affine{}), src);
    EXPECT_EQ(reference::affine_bicubic(src, 40, 30, Affine{}), src);
    // A whole-pixel shift moves pixels exactly and leaves the uncovered edge transparent.
    const RgbaImage moved = affine_bicubic(src, 40, 30, Affine{1, 0, -3, 0, 1, 2});
    // The map reads source (x - 3, y + 2). Output column 2 would need source column -1, and output
    // row 28 source row 30, both outside the 40 x 30 image, so those pixels are transparent.
    EXPECT_EQ(moved.at(3, 0), src.at(0, 2));
    EXPECT_EQ(moved.at(39, 27), src.at(36, 29));
    EXPECT_EQ(moved.at(2, 10), Rgba{});
    EXPECT_EQ(moved.at(10, 28), Rgba{});
}

TEST(Affine, SeparablePathMatchesTheReference) {
    const RgbaImage src = _noise<Rgba>(60, 45, 11);
    // None of these maps mixes x and y, so columns and rows can be filtered separately. They cover
    // shrinking, enlarging, a shift by a fraction of a pixel without scaling, and a mirrored x
    // axis.
    const Affine maps[] = {_scale_about(0.7, 30, 22, 25, 20), _scale_about(2.3, 10, 10, 40, 30),
                           _scale_about(1.0, 30, 22, 31.5, 19.25), Affine{-1.3, 0, 59, 0, 0.8, 3}};
    for (const Affine& m : maps) {
        const RgbaImage fast = affine_bicubic(src, 70, 50, m);
        const RgbaImage slow = reference::affine_bicubic(src, 70, 50, m);
        EXPECT_LE(_max_difference(fast, slow), 1);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 70; ++x)
                ASSERT_EQ(fast.at(x, y).a == 0, slow.at(x, y).a == 0) << x << "," << y;
    }
}

TEST(Affine, TurnsAndShearsMatchTheReference) {
    // The general map runs in float with vectors where the processor has them; the reference in double.
    const RgbaImage src = _noise<Rgba>(60, 45, 12);
    // Both cross terms are non-zero here, so a source row depends on x as well as y and the two
    // directions cannot be filtered separately.
    const Affine maps[] = {Affine{0.87, 0.5, -12, -0.5, 0.87, 20}, Affine{1.2, 0.4, -5, 0.1, 0.7, 3},
                           Affine{-0.6, 0.8, 40, -0.8, -0.6, 50}};
    for (const Affine& m : maps) {
        const RgbaImage fast = affine_bicubic(src, 70, 50, m);
        const RgbaImage slow = reference::affine_bicubic(src, 70, 50, m);
        EXPECT_LE(_max_difference(fast, slow), 1);
        EXPECT_EQ(fast.dirty(), slow.dirty());
    }
    for (const double degrees : {12.5, 137.0, -61.0}) {
        const RgbaImage turned = rotate_bicubic(src, degrees);
        EXPECT_GT(turned.dirty().width(), 0);
    }
}

TEST(Affine, OnlyTheReachOfTheDirtyBoxIsComputedAndNothingIsLost) {
    RgbaImage sparse(80, 60);
    for (int y = 20; y < 26; ++y)
        for (int x = 30; x < 41; ++x) sparse.at(x, y) = {200, 100, 50, 255};
    sparse.mark({30, 20, 40, 25});
    // The same pixels, but with the whole image marked dirty. Equal outputs show that working from
    // the small box alone loses no ink, not even where the filter spreads it beyond the box.
    RgbaImage whole = sparse;
    whole.mark_all();
    for (const Affine& m : {_scale_about(0.7, 40, 30, 35, 33), Affine{0.9, 0.3, -4, -0.3, 0.9, 18}}) {
        const RgbaImage out = affine_bicubic(sparse, 80, 60, m);
        EXPECT_EQ(out, affine_bicubic(whole, 80, 60, m));
        // The output's dirty box must stay under a quarter of the image, 1200 pixels; marking
        // everything would pass the other checks.
        EXPECT_LT(out.dirty().width() * out.dirty().height(), 80 * 60 / 4);
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x)
                if (out.at(x, y).a != 0) {
                    // Both corners of the dirty box belong to it, hence the inclusive comparisons.
                    ASSERT_GE(x, out.dirty().x0);
                    ASSERT_LE(x, out.dirty().x1);
                    ASSERT_GE(y, out.dirty().y0);
                    ASSERT_LE(y, out.dirty().y1);
                }
    }
}

TEST(Affine, ConstantLayersStayConstantWhereTheSourceIsSampled) {
    const Rgba colour{255, 0, 128, 77};
    const RgbaImage out =
        affine_bicubic(RgbaImage(50, 40, colour), 64, 64, _scale_about(1.7, 25, 20, 32, 32));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_TRUE(out.at(x, y) == colour || out.at(x, y) == Rgba{}) << x << "," << y;
    // Checked on its own because an entirely transparent output would pass the loop above. The map
    // takes this pixel to source (25, 20), well inside the layer.
    EXPECT_EQ(out.at(32, 32), colour);
}

}  // namespace
}  // namespace tarvik::raster
