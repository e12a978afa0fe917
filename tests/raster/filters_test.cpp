// Filters: the Gaussian blur against an exact one and its invariants (constant images, the mean, the
// dirty box), and the per-pixel operations with their rounding.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "raster/draw.h"
#include "raster/filters.h"

namespace tarvik::raster {
namespace {

// ---- Gaussian blur against the exact one --------------------------------------------------------------

enum class Pattern { impulse, edge, ring, noise, square };

const char* name_of(Pattern p) {
    switch (p) {
        case Pattern::impulse:
            return "impulse";
        case Pattern::edge:
            return "edge";
        case Pattern::ring:
            return "ring";
        case Pattern::noise:
            return "noise";
        case Pattern::square:
            return "square";
    }
    return "?";
}

GrayImage make(Pattern p, double sigma) {
    if (p == Pattern::edge) {  // a vertical edge; the rows are alike, so a few suffice
        const int w = std::min(640, int(10 * sigma) + 24);
        GrayImage img(w, 12);
        for (int y = 0; y < 12; ++y)
            for (int x = w / 2 + 1; x < w; ++x) img.at(x, y) = 255;
        img.mark_all();
        return img;
    }
    const int n = std::min(200, int(8 * sigma) + 24);
    GrayImage img(n, n);
    std::mt19937 rng(5);
    const double c = n / 2.0 - 0.3;  // off the pixel grid
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double d = std::hypot(x - c, y - c);
            int v = 0;
            if (p == Pattern::impulse) v = (x == n / 2 && y == n / 2) ? 255 : 0;
            if (p == Pattern::ring) v = std::abs(d - n / 4.0) <= 0.5 ? 255 : 0;
            if (p == Pattern::noise) v = int(rng() % 256);
            if (p == Pattern::square)
                v = (x >= n / 3 && x < 2 * n / 3 && y >= n / 3 && y < 2 * n / 3) ? 255 : 0;
            img.at(x, y) = Gray8(v);
        }
    img.mark_all();
    return img;
}

struct Difference {
    int largest = 0;
    double mean = 0;
};

template <class Px>
Difference difference(const Image<Px>& a, const Image<Px>& b) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(a.data());
    const auto* q = reinterpret_cast<const std::uint8_t*>(b.data());
    const std::size_t n = std::size_t(a.width()) * std::size_t(a.height()) * sizeof(Px);
    Difference d;
    for (std::size_t i = 0; i < n; ++i) {
        const int e = std::abs(int(p[i]) - int(q[i]));
        d.largest = std::max(d.largest, e);
        d.mean += e;
    }
    d.mean /= double(n);
    return d;
}

class BlurAccuracy : public ::testing::TestWithParam<std::tuple<Pattern, double>> {};

TEST_P(BlurAccuracy, StaysWithinThreeLevelsAndHalfALevelOnAverageOfTheExactGaussian) {
    const auto [pattern, sigma] = GetParam();
    GrayImage fast = make(pattern, sigma), exact = fast;
    gaussian_blur(fast, sigma);
    reference::gaussian_blur(exact, sigma);
    const Difference d = difference(fast, exact);
    EXPECT_LE(d.largest, 3);
    EXPECT_LE(d.mean, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Patterns, BlurAccuracy,
                         ::testing::Combine(::testing::Values(Pattern::impulse, Pattern::edge, Pattern::ring,
                                                              Pattern::noise, Pattern::square),
                                            ::testing::Values(2.0, 5.0, 7.0, 17.0, 28.0, 34.0, 60.0)),
                         [](const auto& p) {
                             return std::string(name_of(std::get<0>(p.param))) + "_radius_" +
                                    std::to_string(int(std::get<1>(p.param)));
                         });

// Just above the radii where the shrink factor doubles, the small blur runs with the fewest cells per
// deviation: the worst places for the fast blur.
TEST(Blur, JustAboveEachShrinkStepStaysWithinFiveLevelsAndHalfALevelOnAverage) {
    for (const double sigma : {3.5, 7.5, 15.0, 29.5})
        for (const Pattern p :
             {Pattern::impulse, Pattern::edge, Pattern::ring, Pattern::noise, Pattern::square}) {
            GrayImage fast = make(p, sigma), exact = fast;
            gaussian_blur(fast, sigma);
            reference::gaussian_blur(exact, sigma);
            const Difference d = difference(fast, exact);
            EXPECT_LE(d.largest, 5) << name_of(p) << " radius " << sigma;
            EXPECT_LE(d.mean, 0.5) << name_of(p) << " radius " << sigma;
        }
}

TEST(Blur, BlursTheFourChannelsOfALayerIndependently) {
    for (double sigma : {3.0, 13.0, 34.0}) {
        const GrayImage r = make(Pattern::ring, 12), g = make(Pattern::noise, 12),
                        a = make(Pattern::impulse, 12);
        RgbaImage layer(r.width(), r.height());
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                layer.at(x, y) = {r.at(x, y), g.at(x, y), Gray8(x * 255 / (r.width() - 1)), a.at(x, y)};
        layer.mark_all();
        RgbaImage exact = layer;
        gaussian_blur(layer, sigma);
        reference::gaussian_blur(exact, sigma);
        const Difference d = difference(layer, exact);
        EXPECT_LE(d.largest, 3) << sigma;
        EXPECT_LE(d.mean, 0.5) << sigma;
        // The grey blur of one channel is that channel of the layer's blur.
        GrayImage red = r;
        gaussian_blur(red, sigma);
        for (int y = 0; y < r.height(); ++y)
            for (int x = 0; x < r.width(); ++x)
                ASSERT_EQ(red.at(x, y), layer.at(x, y).r) << sigma << " at " << x << "," << y;
    }
}

TEST(Blur, KeepsAConstantImageConstant) {
    for (double sigma : {0.4, 1.0, 3.0, 7.9, 8.0, 34.0, 200.0}) {
        const Rgba colour{37, 200, 255, 128};
        RgbaImage img(70, 45, colour);
        gaussian_blur(img, sigma);
        EXPECT_EQ(img, RgbaImage(70, 45, colour)) << sigma;
    }
}

TEST(Blur, KeepsTheMeanOfAShapeFarFromTheEdges) {
    for (double sigma : {2.5, 9.0, 30.0}) {
        GrayImage img(400, 400);
        std::mt19937 rng(9);
        for (int y = 170; y < 230; ++y)
            for (int x = 160; x < 240; ++x) img.at(x, y) = Gray8(rng() % 256);
        img.set_dirty({160, 170, 239, 229});
        double before = 0, after = 0;
        for (int i = 0; i < 400 * 400; ++i) before += img.data()[i];
        gaussian_blur(img, sigma);
        for (int i = 0; i < 400 * 400; ++i) after += img.data()[i];
        EXPECT_NEAR(after / before, 1.0, 0.005) << sigma;
    }
}

TEST(Blur, NoRadiusDoesNothing) {
    for (double radius : {0.0, -3.0, std::nan("")}) {
        RgbaImage img(9, 9);
        img.at(4, 4) = {255, 255, 255, 255};
        img.mark({4, 4, 4, 4});
        const RgbaImage before = img;
        gaussian_blur(img, radius);
        EXPECT_EQ(img, before);
        EXPECT_EQ(img.dirty(), before.dirty());
        EXPECT_EQ(gaussian_blur_reach(radius), 0);
    }
}

TEST(Blur, ReadsOnlyTheDirtyBoxAndWritesOnlyItsGrowthByTheReach) {
    for (double sigma : {4.0, 34.0}) {
        const int reach = gaussian_blur_reach(sigma);
        ASSERT_GE(reach, int(3 * sigma));
        const int size = 2 * reach + 200;
        const BoxI drawn{reach + 60, reach + 70, reach + 110, reach + 100};
        RgbaImage clean(size, size);
        for (int y = drawn.y0; y <= drawn.y1; ++y)
            for (int x = drawn.x0; x <= drawn.x1; ++x) clean.at(x, y) = {255, Gray8(x), Gray8(y), 200};
        clean.set_dirty(drawn);
        // Pixels outside the dirty box are zero by the rules of Image; these break the rule on
        // purpose, so that reading them or writing over them shows.
        RgbaImage junk = clean;
        const std::pair<int, int> spots[] = {{drawn.x0 - 1, drawn.y0},
                                             {drawn.x1 + 3, drawn.y1 + 2},
                                             {drawn.x0 - reach - 1, drawn.y0},
                                             {drawn.x1, drawn.y1 + reach + 1}};
        for (const auto& [x, y] : spots) junk.at(x, y) = {9, 9, 9, 9};
        gaussian_blur(clean, sigma);
        gaussian_blur(junk, sigma);
        const BoxI grown = drawn.grown(reach).intersected(clean.bounds());
        EXPECT_EQ(clean.dirty(), grown);
        EXPECT_EQ(junk.dirty(), grown);
        // Inside the grown box the junk was neither read nor kept; outside it, it was not touched.
        RgbaImage expected = clean;
        for (const auto& [x, y] : spots)
            if (x < grown.x0 || x > grown.x1 || y < grown.y0 || y > grown.y1)
                expected.at(x, y) = {9, 9, 9, 9};
        EXPECT_EQ(junk, expected) << "radius " << sigma;
        // The blur spreads no further than the reach says, and at least as far as three deviations.
        EXPECT_NE(clean.at(drawn.x0 - int(2 * sigma), drawn.y0 + 10).a, 0);
    }
}

TEST(Blur, ATightDirtyBoxGivesTheSameBytesAsTheWholeImageMarkedDirty) {
    // The blur works on no more cells than the dirty box's ink can reach; cutting that short would
    // show as a difference from the same ink blurred with the whole image marked dirty. Radii for
    // every shrink factor; ink in the middle, and ink touching the left, or the right and bottom
    // edges, whose other sides are then cut short.
    for (const double sigma : {1.5, 3.0, 5.0, 7.0, 15.0, 30.0, 60.0})
        for (const PointF at : {PointF{260, 200.5}, PointF{12, 200.5}, PointF{688, 408}}) {
            RgbaImage tight(700, 420);
            fill_circle(tight, at, 18, Rgba{250, 120, 30, 230});
            draw_line(tight, PointF{at.x - 15, at.y - 30}, PointF{at.x + 40, at.y + 40},
                      Rgba{20, 200, 90, 140}, 3);
            RgbaImage whole = tight;
            whole.set_dirty(whole.bounds());
            gaussian_blur(tight, sigma);
            gaussian_blur(whole, sigma);
            EXPECT_EQ(difference(tight, whole).largest, 0)
                << "radius " << sigma << " at " << at.x << "," << at.y;
        }
}

TEST(Blur, InkFarApartInOneBoxMatchesTheExactGaussianAndFaintInkFades) {
    // Two arcs of a large ring in one dirty box, most of it empty, and single faint pixels whose
    // blur rounds to nothing: the rows between and around the ink come out as the exact blur does,
    // and the faint pixels are gone.
    for (const double sigma : {7.0, 34.0}) {
        RgbaImage fast(900, 400);
        outline_ellipse(fast, {-300, -500, 1199, 899}, Rgba{240, 80, 40, 220}, 6);
        fast.at(450, 200) = {0, 0, 3, 1};
        fast.at(455, 60) = {2, 0, 0, 1};
        fast.set_dirty(fast.bounds());
        RgbaImage exact = fast;
        gaussian_blur(fast, sigma);
        reference::gaussian_blur(exact, sigma);
        EXPECT_LE(difference(fast, exact).largest, 5) << "radius " << sigma;
        EXPECT_EQ(fast.at(450, 200), Rgba{}) << "radius " << sigma;
        EXPECT_EQ(fast.at(455, 60), Rgba{}) << "radius " << sigma;
    }
}

TEST(Blur, EdgePixelsAreRepeatedBeyondTheImage) {
    // A layer drawn up to its left edge stays bright there instead of fading toward black.
    GrayImage img(120, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 30; ++x) img.at(x, y) = 200;
    img.set_dirty({0, 0, 29, 7});
    gaussian_blur(img, 10);
    EXPECT_EQ(img.at(0, 4), 200);
    EXPECT_EQ(img.at(119, 4), 0);
}

// ---- Per-pixel operations -------------------------------------------------------------------------------

TEST(MinFilter, TakesTheMinimumOfTheFiveByFiveNeighbourhoodWithEdgesRepeated) {
    GrayImage img(9, 7, 200);
    img.at(4, 3) = 10;
    img.at(0, 0) = 50;
    const GrayImage out = min_filter_5x5(img);
    EXPECT_EQ(out.at(2, 1), 10);
    EXPECT_EQ(out.at(6, 5), 10);
    EXPECT_EQ(out.at(7, 3), 200);
    EXPECT_EQ(out.at(1, 1), 50);
    EXPECT_EQ(out.at(3, 2), 10);
    EXPECT_EQ(out.at(8, 6), 200);
    EXPECT_EQ(out.at(3, 3), 10);
    EXPECT_EQ(out.at(1, 6), 200);
}

TEST(GaussianNoise, IsReproducibleAndHasTheGivenDeviationAroundMidGrey) {
    const GrayImage a = gaussian_noise(200, 150, 38, 1234), b = gaussian_noise(200, 150, 38, 1234);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, gaussian_noise(200, 150, 38, 1235));
    double sum = 0, squares = 0;
    for (int i = 0; i < 200 * 150; ++i) sum += a.data()[i], squares += double(a.data()[i]) * a.data()[i];
    const double mean = sum / (200 * 150), deviation = std::sqrt(squares / (200 * 150) - mean * mean);
    EXPECT_NEAR(mean, 128, 1.0);
    EXPECT_NEAR(deviation, 38, 1.0);
    // A wide deviation clips at both ends; deviation 0 is flat mid-grey.
    const GrayImage wide = gaussian_noise(100, 100, 500, 3);
    EXPECT_EQ(*std::min_element(wide.data(), wide.data() + 10000), 0);
    EXPECT_EQ(*std::max_element(wide.data(), wide.data() + 10000), 255);
    EXPECT_EQ(gaussian_noise(5, 5, 0, 3), GrayImage(5, 5, 128));
    EXPECT_TRUE(gaussian_noise(-4, 5, 10, 1).empty());
}

TEST(TwoColourMap, MovesFromDarkToLightByFlooredSteps) {
    GrayImage grey(4, 1);
    grey.at(0, 0) = 0, grey.at(1, 0) = 1, grey.at(2, 0) = 128, grey.at(3, 0) = 255;
    const RgbImage out = two_colour_map(grey, Rgb{200, 0, 10}, Rgb{100, 255, 10});
    // red: 200 + floor(g * -100 / 255); green: floor(g * 255 / 255).
    EXPECT_EQ(out.at(0, 0), (Rgb{200, 0, 10}));
    EXPECT_EQ(out.at(1, 0), (Rgb{199, 1, 10}));
    EXPECT_EQ(out.at(2, 0), (Rgb{149, 128, 10}));
    EXPECT_EQ(out.at(3, 0), (Rgb{100, 255, 10}));
}

TEST(Lut, MapsEveryPixelAndMarksTheWholeImageWhenZeroMapsElsewhere) {
    Lut invert{}, halve{};
    for (int i = 0; i < 256; ++i)
        invert[std::size_t(i)] = Gray8(255 - i), halve[std::size_t(i)] = Gray8(i / 2);
    GrayImage img(4, 3);
    img.at(1, 1) = 100;
    img.mark({1, 1, 1, 1});
    apply_lut(img, halve);
    EXPECT_EQ(img.at(1, 1), 50);
    EXPECT_EQ(img.dirty(), (BoxI{1, 1, 1, 1}));
    apply_lut(img, invert);
    EXPECT_EQ(img.at(1, 1), 205);
    EXPECT_EQ(img.at(3, 2), 255);
    EXPECT_EQ(img.dirty(), img.bounds());

    RgbImage rgb(2, 1, Rgb{10, 20, 30});
    apply_lut(rgb, halve, invert, halve);
    EXPECT_EQ(rgb.at(1, 0), (Rgb{5, 235, 15}));
}

TEST(Channels, AreExtractedAndReplaced) {
    RgbaImage img(3, 2);
    img.at(2, 1) = {1, 2, 3, 4};
    img.mark({2, 1, 2, 1});
    for (int c = 0; c < 4; ++c) EXPECT_EQ(get_channel(img, c).at(2, 1), c + 1);
    GrayImage alpha(3, 2, 77);
    set_channel(img, 3, alpha);
    EXPECT_EQ(img.at(2, 1), (Rgba{1, 2, 3, 77}));
    EXPECT_EQ(img.at(0, 0), (Rgba{0, 0, 0, 77}));
    EXPECT_EQ(img.dirty(), img.bounds());
    EXPECT_THROW(get_channel(img, 4), std::invalid_argument);
    EXPECT_THROW(set_channel(img, -1, alpha), std::invalid_argument);
    EXPECT_THROW(set_channel(img, 0, GrayImage(2, 2)), std::invalid_argument);
}

TEST(GreyArithmetic, SubtractsClampedAndMultipliesRounded) {
    GrayImage a(4, 1), b(4, 1);
    const Gray8 av[] = {200, 10, 255, 128}, bv[] = {50, 20, 255, 3};
    for (int i = 0; i < 4; ++i) a.at(i, 0) = av[i], b.at(i, 0) = bv[i];
    a.mark_all(), b.mark_all();
    const GrayImage d = subtract(a, b), m = multiply(a, b);
    EXPECT_EQ(d.at(0, 0), 150);
    EXPECT_EQ(d.at(1, 0), 0);
    EXPECT_EQ(m.at(0, 0), 39);  // 10000 / 255 = 39.2
    EXPECT_EQ(m.at(1, 0), 1);   // 200 / 255 = 0.78
    EXPECT_EQ(m.at(2, 0), 255);
    EXPECT_EQ(m.at(3, 0), 2);  // 384 / 255 = 1.51
    EXPECT_THROW(subtract(a, GrayImage(3, 1)), std::invalid_argument);
    EXPECT_THROW(multiply(a, GrayImage(4, 2)), std::invalid_argument);
}

TEST(Luma, IsTheRoundedBt601WeightingWithHalvesToEven) {
    RgbImage img(4, 1);
    img.at(0, 0) = {255, 255, 255};
    img.at(1, 0) = {0, 12, 4};      // 7.5 -> 8
    img.at(2, 0) = {0, 36, 12};     // 22.5 -> 22
    img.at(3, 0) = {100, 50, 200};  // 82.05 -> 82
    img.mark_all();
    const GrayImage l = luma(img);
    EXPECT_EQ(l.at(0, 0), 255);
    EXPECT_EQ(l.at(1, 0), 8);
    EXPECT_EQ(l.at(2, 0), 22);
    EXPECT_EQ(l.at(3, 0), 82);
}

RgbImage sample() {
    RgbImage img(3, 1);
    img.at(0, 0) = {200, 40, 90};
    img.at(1, 0) = {10, 250, 30};
    img.at(2, 0) = {3, 1, 255};
    img.mark_all();
    return img;
}

TEST(Adjustments, FactorOneLeavesTheImageAndOtherFactorsBlendFromTheirReference) {
    for (auto adjust : {adjust_saturation, adjust_contrast, adjust_brightness}) {
        RgbImage img = sample();
        adjust(img, 1.0);
        EXPECT_EQ(img, sample());
    }
    // Saturation 0 is the luma grey of each pixel.
    RgbImage grey = sample();
    adjust_saturation(grey, 0);
    const GrayImage l = luma(sample());
    for (int x = 0; x < 3; ++x) EXPECT_EQ(grey.at(x, 0), (Rgb{l.at(x, 0), l.at(x, 0), l.at(x, 0)}));
    // Saturation 2 pushes away from the grey and clips: pixel 0 has luma 93.54 -> 94.
    RgbImage vivid = sample();
    adjust_saturation(vivid, 2);
    EXPECT_EQ(vivid.at(0, 0), (Rgb{255, 0, 86}));
    // Contrast 0 is a flat grey of the mean luma: (94 + 153 + 31) / 3 = 92.67 -> 93.
    RgbImage flat = sample();
    adjust_contrast(flat, 0);
    EXPECT_EQ(flat, RgbImage(3, 1, Rgb{93, 93, 93}));
    RgbImage strong = sample();
    adjust_contrast(strong, 1.5);
    // 93 + 1.5 (c - 93), the step rounded with halves to even: 160.5 -> 160, -79.5 -> -80, -4.5 -> -4.
    EXPECT_EQ(strong.at(0, 0), (Rgb{253, 13, 89}));
    // Brightness multiplies; halves go to even, results clip.
    RgbImage dim = sample();
    adjust_brightness(dim, 0.5);
    EXPECT_EQ(dim.at(2, 0), (Rgb{2, 0, 128}));  // 1.5 -> 2, 0.5 -> 0, 127.5 -> 128
    RgbImage bright = sample();
    adjust_brightness(bright, 1.9);
    EXPECT_EQ(bright.at(0, 0), (Rgb{255, 76, 171}));
}

}  // namespace
}  // namespace tarvik::raster
