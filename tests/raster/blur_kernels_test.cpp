// The blur's AVX-512 row kernels against their plain forms, the blur composited over a frame against
// the blur followed by compositing, and the blur of a sparsely marked layer against the same layer
// marked whole.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "raster/blur_rows.h"
#include "raster/byte_permutes.h"
#include "raster/composite.h"
#include "raster/draw.h"
#include "raster/filters.h"

namespace tarvik::raster {
namespace {

// Lengths around the kernels' blocks of 32 and 64 values, and a row's worth.
constexpr int LENGTHS[] = {0, 1, 31, 32, 33, 63, 64, 65, 100, 127, 129, 7684};

TEST(BlurRows, SumsEqualThePlainOnes) {
    std::mt19937 rng(3);
    for (const int n : LENGTHS)
        for (const int count : {0, 1, 2, 3, 8, 16}) {
            // Bytes up to 255 in every row, so the largest sums are reached; a row offset by one byte
            // from the next, so loads start off any alignment.
            std::vector<std::vector<std::uint8_t>> data(std::size_t(count), std::vector<std::uint8_t>(std::size_t(n) + 1));
            std::vector<const std::uint8_t*> rows;
            for (auto& row : data) {
                for (auto& v : row) v = rng() % 4 == 0 ? 255 : std::uint8_t(rng());
                rows.push_back(row.data() + rows.size() % 2);
            }
            // Past the end the output keeps what it held.
            std::vector<std::uint16_t> fast(std::size_t(n) + 8, 7), plain(fast);
            detail::sum_rows(rows.data(), count, fast.data(), n);
            detail::plain::sum_rows(rows.data(), count, plain.data(), n);
            EXPECT_EQ(fast, plain) << n << " values, " << count << " rows";
        }
}

TEST(BlurRows, MixesEqualThePlainOnes) {
    std::mt19937 rng(4);
    for (const int n : LENGTHS)
        for (int round = 0; round < 6; ++round) {
            // Values up to 255 x 256 (the largest the enlargement makes), weights summing to 2^16 with
            // one of them at the extremes in the first rounds.
            std::vector<std::uint16_t> a(static_cast<std::size_t>(n)), b(a), c(a);
            for (auto* row : {&a, &b, &c})
                for (auto& v : *row) v = rng() % 5 == 0 ? 65280 : std::uint16_t(rng() % 65281);
            const std::uint16_t w0 = round == 0 ? 0 : round == 1 ? 65535 : std::uint16_t(rng() % 32768);
            const std::uint16_t w2 = round == 1 ? 1 : std::uint16_t(rng() % (65536 - w0));
            const std::uint16_t weights[3] = {w0, std::uint16_t(65536 - w0 - w2), w2};
            std::vector<std::uint8_t> fast(std::size_t(n) + 8, 7), plain(fast);
            detail::mix_rows(a.data(), b.data(), c.data(), weights, fast.data(), n);
            detail::plain::mix_rows(a.data(), b.data(), c.data(), weights, plain.data(), n);
            EXPECT_EQ(fast, plain) << n << " values, round " << round;
        }
}

TEST(BlurOver, EqualsTheBlurThenTheCompositingAndLeavesTheLayerEmpty) {
    struct Restore {
        ~Restore() { permutes::allowed = true; }
    } restore;
    std::mt19937 rng(6);
    RgbImage background(300, 170);
    for (int y = 0; y < background.height(); ++y)
        for (int x = 0; x < background.width(); ++x)
            background.at(x, y) = {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())};
    background.mark_all();
    // Ink in the middle, touching the edges (which repeat outwards), and translucent dots spread over
    // the layer; radii for every shrink factor and for none. The frame is wider than a strip of the
    // blur's rows is high, and the boxes change width from one case to the next, so the rows each
    // strip keeps from the case before must not show.
    for (const bool allowed : {true, false})
        for (const double radius : {0.0, 1.5, 3.0, 6.0, 12.0, 30.0, 60.0})
            for (const int at : {0, 1, 2}) {
                permutes::allowed = allowed;
                RgbaImage layer(300, 170);
                const PointF centre = at == 0 ? PointF{150, 85} : at == 1 ? PointF{3, 20} : PointF{296, 166};
                outline_ellipse(layer, BoxF{centre.x - 60, centre.y - 40, centre.x + 60, centre.y + 40},
                                Rgba{250, 120, 30, 230}, 3);
                for (int i = 0; i < 12 * at; ++i)
                    fill_circle(layer, PointF{double(rng() % 300), double(rng() % 170)}, 1.5,
                                Rgba{std::uint8_t(rng()), 200, 90, std::uint8_t(rng())});
                RgbaImage blurred = layer;
                RgbImage expected = background, over = background;
                gaussian_blur(blurred, radius);
                const BoxI covered = blurred.dirty();
                alpha_composite_and_clear(expected, blurred);
                EXPECT_EQ(gaussian_blur_over(over, layer, radius), covered);
                EXPECT_EQ(over, expected) << "radius " << radius << " case " << at << (allowed ? "" : " plain");
                EXPECT_EQ(layer, RgbaImage(300, 170)) << "radius " << radius << " case " << at;
                EXPECT_TRUE(layer.dirty().empty());
            }
}

// A layer of size w x h with ink in a few tiles: single pixels in the corners and on the edges (which
// the blur repeats outwards), one next to a tile edge, and a disc; only their tiles are marked.
template <class Px>
Image<Px> _sparse_layer(int w, int h, Px ink) {
    Image<Px> layer(w, h);
    for (const auto& [x, y] : {std::pair{0, 0}, {w - 1, h - 1}, {0, h - 1}, {w - 1, 0}, {w / 2, 0}, {0, h / 2},
                               {63, 47}, {64, 48}, {w - 1, h / 3}})
        layer.at(x, y) = ink, layer.mark({x, y, x, y});
    fill_circle(layer, PointF{w * 0.6, h * 0.55}, 5, ink);
    return layer;
}

TEST(BlurMarked, ReadsOnlyTheMarkedTilesAndMatchesTheLayerMarkedWhole) {
    // Whole layers and windows cut through tiles and off the edges; radii for every shrink factor.
    const int W = 330, H = 170;
    for (const BoxI window : {BoxI{0, 0, W - 1, H - 1}, BoxI{5, 3, W - 40, H - 9}, BoxI{0, 40, 200, H - 1},
                              BoxI{60, 0, W - 1, 60}})
        for (const double radius : {1.5, 3.0, 6.0, 12.0, 30.0, 60.0}) {
            const std::string what = "radius " + std::to_string(radius) + " window " + std::to_string(window.x0) +
                                     "," + std::to_string(window.y0);
            RgbaImage sparse = _sparse_layer(W, H, Rgba{250, 120, 30, 230});
            GrayImage gray = _sparse_layer<Gray8>(W, H, 200);
            sparse.set_window(window);
            gray.set_window(window);
            RgbaImage whole = sparse;
            GrayImage gray_whole = gray;
            whole.mark_tiles(window);
            gray_whole.mark_tiles(window);
            RgbaImage over_sparse = sparse, over_whole = whole;

            gaussian_blur(sparse, radius);
            gaussian_blur(whole, radius);
            EXPECT_EQ(sparse, whole) << what;
            EXPECT_EQ(sparse.dirty(), whole.dirty()) << what;
            // What the blur wrote lies in marked tiles.
            EXPECT_TRUE(sparse.unmarked_are_zero(sparse.bounds())) << what;
            EXPECT_TRUE(whole.unmarked_are_zero(whole.bounds())) << what;
            gaussian_blur(gray, radius);
            gaussian_blur(gray_whole, radius);
            EXPECT_EQ(gray, gray_whole) << what << " grey";

            RgbImage frame(W, H, Rgb{30, 60, 90}), expected = frame;
            EXPECT_EQ(gaussian_blur_over(frame, over_sparse, radius), gaussian_blur_over(expected, over_whole, radius));
            EXPECT_EQ(frame, expected) << what << " over";
            // The window is cleared, and what lies outside it stays.
            EXPECT_EQ(over_sparse, over_whole) << what << " over";
        }
}

TEST(BlurMarked, MarksOnlyTheTilesItInks) {
    // Two dots in opposite corners: the blur's box spans the layer, but the tiles far from both stay
    // unmarked (and zero), so what composites the layer next skips them.
    for (const double radius : {3.0, 6.0, 30.0}) {
        RgbaImage layer(640, 480);
        fill_circle(layer, PointF{40, 40}, 4, Rgba{250, 120, 30, 230});
        fill_circle(layer, PointF{600, 440}, 4, Rgba{30, 250, 120, 200});
        gaussian_blur(layer, radius);
        EXPECT_TRUE(layer.unmarked_are_zero(layer.bounds())) << radius;
        long marked = 0;
        layer.for_each_marked(layer.bounds(), [&](const BoxI& part) { marked += long(part.width()) * part.height(); });
        EXPECT_LT(marked, 640L * 480 / 2) << radius;
    }
}

TEST(BlurOver, RowsLeftEmptyTimeAfterTimeKeepTheStripIntact) {
    // Two dots far apart in one narrow dirty box: most rows of the blur are empty, over and over, in
    // the rows the blur keeps per thread. Each round must still land as the blur then the
    // compositing does (and, under the address sanitizer, write nothing past the strip).
    const RgbImage background(40, 420, Rgb{30, 60, 90});
    for (int round = 0; round < 400; ++round) {
        RgbaImage layer(40, 420);
        fill_circle(layer, PointF{20, 10}, 3, Rgba{250, 120, 30, 230});
        fill_circle(layer, PointF{20, 410}, 3, Rgba{30, 250, 120, 200});
        layer.set_dirty({10, 0, 30, 419});
        RgbaImage blurred = layer;
        RgbImage expected = background, over = background;
        gaussian_blur(blurred, 8);
        alpha_composite_and_clear(expected, blurred);
        gaussian_blur_over(over, layer, 8);
        ASSERT_EQ(over, expected) << "round " << round;
    }
}

}  // namespace
}  // namespace tarvik::raster
