// The shared drawing utilities: colours, the hash, the cover crop and cache, fonts and fitting, tracked
// text and the layer transform.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "frame_fixtures.h"
#include "param_name.h"
#include "raster/byte_permutes.h"
#include "raster/codec.h"
#include "raster/composite.h"
#include "raster/draw.h"
#include "raster/filters.h"
#include "raster/resample.h"
#include "render/utilities.h"

namespace tarvik::render {
namespace {

using frame_testing::TempDir;
using raster::Rgb;

// The value can be any option value, so the rows can also put a number, a bool and null where a
// colour string is expected.
struct HexCase {
    models::EffectMap value;
    Rgb expected;
};

class HexColor : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexColor, ParsesOrFallsBack) {
    // The fallback {1, 2, 3} equals no colour that a row spells out, so a fallback cannot pass for
    // a parsed value.
    models::EffectMap options = models::EffectMap::object();
    options["c"] = GetParam().value;
    EXPECT_EQ(_hex_color(options, "c", Rgb{1, 2, 3}), GetParam().expected);
}

// Surrounding spaces, a doubled or missing # and either letter case are accepted: E0 16 2B reads
// as 224, 22, 43. Three or seven digits, a letter beyond F and every value that is not a string
// give the fallback, even 0xFF0000, which would be a plausible colour as a number.
INSTANTIATE_TEST_SUITE_P(Values, HexColor,
                         ::testing::Values(HexCase{" #00fdff ", {0, 253, 255}},
                                           HexCase{"##E0162B", {224, 22, 43}},
                                           HexCase{"e0162b", {224, 22, 43}}, HexCase{"#FFF", {1, 2, 3}},
                                           HexCase{"#GG0000", {1, 2, 3}}, HexCase{"#00fdff0", {1, 2, 3}},
                                           HexCase{0xFF0000, {1, 2, 3}}, HexCase{true, {1, 2, 3}},
                                           HexCase{nullptr, {1, 2, 3}}),
                         [](const auto& row) { return test_names::join(row.index, row.param.value.dump()); });

TEST(HexColor, MissingKeyFallsBack) {
    EXPECT_EQ(_hex_color(models::EffectMap::object(), "spectrum_color", Rgb{9, 8, 7}), (Rgb{9, 8, 7}));
}

TEST(Lighten, MovesEveryChannelTowardWhite) {
    // The defaults fit a share of 0.42 of the way to 255 with the fraction dropped: 22 + 233 *
    // 0.42 = 119.86 gives 119. Shares 0 and 1 must hit the colour itself and pure white exactly.
    EXPECT_EQ(_lighten({224, 22, 43}), (Rgb{237, 119, 132}));
    EXPECT_EQ(_lighten({224, 22, 43}, 0.0), (Rgb{224, 22, 43}));
    EXPECT_EQ(_lighten({224, 22, 43}, 1.0), (Rgb{255, 255, 255}));
}

TEST(UnitHash, IsTheSineHash) {
    // At input 0 only the constant phase is left inside the sine, so the expected value can be
    // written without the factor applied to the input. The literal on the next line pins the same
    // value without calling std::sin.
    EXPECT_NEAR(_unit_hash(0), 0.5 + 0.5 * std::sin(78.233), 1e-12);
    EXPECT_NEAR(_unit_hash(0), 0.651, 0.001);
    // Negative, fractional and large inputs must all stay within 0 and 1, both ends allowed.
    for (double v : {-3.7, 0.1, 8.7, 1e4}) {
        EXPECT_GE(_unit_hash(v), 0.0);
        EXPECT_LE(_unit_hash(v), 1.0);
    }
}

TEST(OptionNumber, RefusesValuesThatAreNotFiniteNumbers) {
    models::EffectMap options = models::EffectMap::object();
    // "nan" does parse as a number but is not finite, while "fast" does not parse at all; both
    // must throw instead of quietly giving the default. Text that holds a finite number is
    // accepted, and only a missing key yields the default.
    options["glow"] = "nan";
    options["zoom"] = "fast";
    options["size"] = "0.5";
    EXPECT_THROW(_option_number(options, "glow", 1.0), models::EffectOptionError);
    EXPECT_THROW(_option_number(options, "zoom", 1.0), models::EffectOptionError);
    EXPECT_DOUBLE_EQ(_option_number(options, "size", 1.0), 0.5);
    EXPECT_DOUBLE_EQ(_option_number(options, "missing", 2.5), 2.5);
}

// Red depends on the column and green on the row, so a window taken from the wrong place shows up
// as different pixels. At the sizes used here neighbouring columns differ by at least 2 levels,
// and x * 255 / w stays below 255, so the narrowing loses nothing.
raster::RgbImage gradient(int w, int h) {
    raster::RgbImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.at(x, y) = {std::uint8_t(x * 255 / w), std::uint8_t(y * 255 / h), 90};
    img.mark_all();
    return img;
}

// Nothing is clipped here: the window from (x0, y0) with size w x h must lie inside img.
raster::RgbImage crop(const raster::RgbImage& img, int x0, int y0, int w, int h) {
    raster::RgbImage out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.at(x, y) = img.at(x0 + x, y0 + y);
    return out;
}

TEST(Cover, ScalesToCoverAndKeepsTheCentredWindow) {
    // 100 x 100 to 192 x 108: resized to 192 x 192, rows 42 ... 149 kept (the 1000 -> 1920 x 1080 case
    // at a tenth of the size).
    const raster::RgbImage src = gradient(100, 100);
    const raster::RgbImage out = _cover(src, 192, 108);
    ASSERT_EQ(out.width(), 192);
    ASSERT_EQ(out.height(), 108);
    // The larger ratio decides the scale: max(192 / 100, 108 / 100) = 1.92, and (192 - 108) / 2 =
    // 42 rows go at the top. Comparing for equality means _cover has to match this Lanczos resize
    // pixel for pixel, not merely look alike.
    EXPECT_EQ(out, crop(raster::resize_lanczos(src, 192, 192), 0, 42, 192, 108));
}

TEST(Cover, ZoomEnlargesAboutTheCentre) {
    const raster::RgbImage src = gradient(120, 80);
    const raster::RgbImage out = _cover(src, 60, 40, 1.5);
    // scale = 0.5 * 1.5 = 0.75: 90 x 60, window from (15, 10).
    EXPECT_EQ(out, crop(raster::resize_lanczos(src, 90, 60), 15, 10, 60, 40));
}

TEST(Cover, ZoomBelowOneLeavesBlackBordersInsteadOfFailing) {
    // Covering needs 40 / 50 = 0.8, and zoom 0.5 makes that 0.4: a 20 x 20 picture centred in 40 x
    // 40, at 10 ... 29 on both axes. So (0, 0) is border and (20, 20) is picture.
    const raster::RgbImage out = _cover(frame_testing::solid(50, 50, {200, 100, 50}), 40, 40, 0.5);
    ASSERT_EQ(out.width(), 40);
    EXPECT_EQ(out.at(0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(out.at(20, 20), (Rgb{200, 100, 50}));
    // A negative zoom must still give an image of the requested size.
    EXPECT_EQ(_cover(frame_testing::solid(50, 50, {200, 100, 50}), 40, 40, -3).width(), 40);
}

TEST(LoadCover, CachesDecodedCoversByPath) {
    TempDir dir;
    const std::string first = frame_testing::write_cover(dir / "first.png", 40, 30).string();
    const auto a = load_cover(first);
    ASSERT_EQ(a->width(), 40);
    // A changed file under the same path is not read again while its entry stays in the cache.
    frame_testing::write_cover(dir / "first.png", 20, 20);
    // The returned pointers are compared, not the pixels, so this holds only if the very same
    // decoded image comes back.
    EXPECT_EQ(load_cover(first), a);

    // Eight other covers push it out: the next load reads the file again.
    for (int i = 0; i < 8; ++i) load_cover(frame_testing::write_cover(dir / ("c" + std::to_string(i) + ".png"), 8, 8).string());
    const auto again = load_cover(first);
    EXPECT_NE(again, a);
    EXPECT_EQ(again->width(), 20);
}

TEST(LoadCover, ErrorsPropagateAndAreNotCached) {
    TempDir dir;
    const std::string path = (dir / "late.png").string();
    // The failed load comes first on purpose: had the failure been remembered for this path, the
    // load after the file is written would throw as well.
    EXPECT_THROW(load_cover(path), raster::ImageError);
    frame_testing::write_cover(path, 12, 10);
    EXPECT_EQ(load_cover(path)->width(), 12);
}

TEST(LoadCover, IsSafeUnderConcurrentUse) {
    TempDir dir;
    std::vector<std::string> paths;
    // Twelve covers are more than the cache keeps once eight others have been loaded, so the
    // threads go on evicting and reloading entries while others read them. Each width, 10 + i,
    // identifies its cover.
    for (int i = 0; i < 12; ++i) paths.push_back(frame_testing::write_cover(dir / ("p" + std::to_string(i) + ".png"), 10 + i, 10).string());
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // 7 shares no factor with 12, so every thread visits all twelve covers within 12
                // rounds, and t * 3 gives each its own starting point. Thread 1 goes 3, 10, 5, 0
                // and so on.
                const int i = (round * 7 + t * 3) % 12;
                if (load_cover(paths[std::size_t(i)])->width() != 10 + i) ++wrong;
            }
        });
    // The threads hold references to paths and wrong, so they must be joined before either goes
    // out of scope; destroying a joinable std::thread would also end the program.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST(Fonts, FindInstalledFamiliesOnThisSystem) {
    const FontPtr regular = _font(20);
    // This needs suitable fonts installed on the machine that runs the tests; with none found, the
    // built-in font would fail the check here.
    ASSERT_FALSE(regular->is_builtin());
    EXPECT_EQ(regular->size(), 20);
    EXPECT_FALSE(_font(20, true, true)->is_builtin());
    EXPECT_FALSE(_display_font("urban", 30)->is_builtin());
    // An unknown mode is drawn in the "epic" family.
    EXPECT_DOUBLE_EQ(_display_font("unknown", 30)->advance("VALHALLA"), _display_font("epic", 30)->advance("VALHALLA"));
    const FontPtr runes = _rune_font(24);
    ASSERT_NE(_find_rune_font(24), nullptr);
    // The rune face has real glyphs for the alphabet, not the replacement the built-in font shows.
    EXPECT_GT(runes->ink_box(utf8_of(RUNE_ALPHABET[0])).x1 - runes->ink_box(utf8_of(RUNE_ALPHABET[0])).x0, 2.0);
}

TEST(FitFont, KeepsThePreferredSizeWhenTheTextFits) {
    // The fitters return the font together with the size they settled on; .second is that size.
    EXPECT_EQ(_fit_display_font("RUNE", "epic", 40, 10000).second, 40);
    EXPECT_EQ(_fit_display_font("RUNE", "epic", 10, 10000, 14).second, 14);  // the minimum wins
    EXPECT_EQ(_fit_standard_font("", 30, 0).second, 30);                    // an empty text never shrinks
}

TEST(FitFont, ShrinksInSteps) {
    // From 40 the step is 40 / 18 = 2: with minimum 39 the loop overshoots to 38.
    EXPECT_EQ(_fit_display_font("A VERY LONG TITLE", "epic", 40, 1, 39).second, 38);
    const std::string title = "THE LONGEST TITLE OF THE ALBUM";
    const auto [font, size] = _fit_standard_font(title, 60, 300, 10, true);
    EXPECT_LT(size, 60);
    EXPECT_LE(font->advance(title), 300);
    // One step larger, the title must still be too wide, which shows that shrinking stopped as
    // soon as it fitted. Below size 36 that step is 1.
    EXPECT_GT(_font(size + std::max(1, size / 18), true)->advance(title), 300);
}

TEST(TrackedText, IsCentredOnItsPoint) {
    raster::RgbaImage layer(400, 60);
    const FontPtr font = _font(24);
    _tracked_text(layer, {200, 30}, "TRACKED", *font, {255, 255, 255, 255}, 12);
    const raster::BoxI ink = layer.dirty();
    ASSERT_FALSE(ink.empty());
    // The ink box leaves out the blank space beside the first and last letters, which need not be
    // equal, hence the tolerance.
    EXPECT_NEAR((ink.x0 + ink.x1) / 2.0, 200, 4);
    // Tracking widens the line by 6 gaps of 12 px.
    double advances = 0;
    for (char c : std::string("TRACKED")) advances += font->char_advance(char32_t(c));
    EXPECT_NEAR(ink.width(), advances + 72, 6);
}

TEST(Utf8, DecodesAndEncodesRunes) {
    std::string text = "A";
    for (char32_t rune : RUNE_ALPHABET) text += utf8_of(rune);
    const std::vector<char32_t> chars = utf8_decode(text);
    // One letter and 24 runes make 25 characters, so index 24 is the last rune.
    ASSERT_EQ(chars.size(), 25u);
    EXPECT_EQ(chars[1], U'\u16A0');
    EXPECT_EQ(chars[24], U'\u16DF');
    // E1 opens a three-byte sequence, but only two bytes are there. Each stray byte becomes its
    // own U+FFFD, not one for the whole broken sequence.
    EXPECT_EQ(utf8_decode("a\xE1\x9A"), (std::vector<char32_t>{U'a', U'\uFFFD', U'\uFFFD'}));
}

TEST(TransformLayer, IdentityScaleClampAndMove) {
    raster::RgbaImage layer(80, 60);
    raster::fill_rect(layer, raster::BoxF{30, 20, 33, 23}, raster::Rgba{250, 120, 30, 200});
    // With equal points and scale 1 the layer must come back unchanged to the last bit, with no
    // softening from resampling.
    EXPECT_EQ(_transform_visualizer_layer(layer, {40, 30}, {40, 30}, 1.0), layer);
    EXPECT_EQ(_transform_visualizer_layer(layer, {40, 30}, {41, 28}, 5.0),
              _transform_visualizer_layer(layer, {40, 30}, {41, 28}, 2.8));
    // A shift by whole pixels moves the square exactly.
    const raster::RgbaImage moved = _transform_visualizer_layer(layer, {40, 30}, {50, 25}, 1.0);
    // The offset is (50 - 40, 25 - 30) = (10, -5), which takes the corner (30, 20) to (40, 15).
    EXPECT_EQ(moved.at(40, 15), (raster::Rgba{250, 120, 30, 200}));
    EXPECT_EQ(moved.at(30, 20).a, 0);
    // Enlarged about the target: the square's far corner lands twice as far away.
    const raster::RgbaImage grown = _transform_visualizer_layer(layer, {30, 20}, {30, 20}, 2.0);
    // The corner (33, 23) is 3 from the fixed point and lands at 30 + 3 * 2 = 36 and 26. The limit
    // of 150 lets resampling soften the original alpha of 200 there. (40, 30) would come from (35,
    // 25), outside the square.
    EXPECT_GT(grown.at(36, 26).a, 150);
    EXPECT_EQ(grown.at(40, 30).a, 0);
}

// The blobs are the boxes of ellipses and may reach past the layer's edges.
struct SparseCase {
    const char* name;
    int w, h;
    double radius;
    std::vector<raster::BoxF> blobs;
};

class SparseBlur : public ::testing::TestWithParam<SparseCase> {};

TEST_P(SparseBlur, EqualsTheWholeBlur) {
    const SparseCase& c = GetParam();
    raster::RgbaImage layer(c.w, c.h);
    // Every blob gets its own red and alpha, so a mixed-up part would show. With at most three
    // blobs the values stay in range: red up to 160, alpha down to 175.
    for (std::size_t i = 0; i < c.blobs.size(); ++i)
        raster::fill_ellipse(layer, c.blobs[i], raster::Rgba{std::uint8_t(60 + 50 * i), 200, 90, std::uint8_t(255 - 40 * i)});
    // The blurs work in place, so each way of blurring gets its own copy of the same unblurred
    // layer.
    raster::RgbaImage whole = layer, parts = layer, parts_plain = layer, by_boxes = layer;
    raster::gaussian_blur(whole, c.radius);
    const std::vector<raster::BoxI> found = _blur_sparse(parts, c.radius);
    // The plain scan for used columns finds the same parts as the vector one.
    raster::permutes::allowed = false;
    _blur_sparse(parts_plain, c.radius);
    raster::permutes::allowed = true;
    EXPECT_EQ(parts_plain, parts) << c.name;
    // The boxes the blobs were drawn in split the layer as reading it does.
    std::vector<raster::BoxI> drawn;
    // Rounding outward makes each box hold every pixel its blob can touch. The boxes are passed
    // unclipped, so some begin below 0 or end beyond the layer.
    for (const raster::BoxF& b : c.blobs)
        drawn.push_back(
            {int(std::floor(b.x0)), int(std::floor(b.y0)), int(std::ceil(b.x1)), int(std::ceil(b.y1))});
    // This copy has to be taken before by_boxes is blurred, because _blur_sparse_over does the
    // blurring itself.
    raster::RgbaImage over_layer = by_boxes;
    const std::vector<raster::BoxI> from_boxes = _blur_sparse(by_boxes, c.radius, drawn);
    EXPECT_EQ(from_boxes, found) << c.name;
    EXPECT_EQ(by_boxes, parts) << c.name;
    // Composited on the way, the blur of those parts lands on a frame as the blurred layer does, and
    // the layer is left empty.
    raster::RgbImage expected(c.w, c.h, raster::Rgb{40, 90, 160}), over = expected;
    raster::RgbaImage blurred = by_boxes;
    raster::alpha_composite_and_clear(expected, blurred);
    _blur_sparse_over(over, over_layer, c.radius, drawn);
    EXPECT_EQ(over, expected) << c.name;
    EXPECT_EQ(over_layer, raster::RgbaImage(c.w, c.h)) << c.name;
    EXPECT_TRUE(over_layer.dirty().empty()) << c.name;
    // The parts may round a level differently from the whole (the blur's float sums run over other
    // extents); nothing more. They are disjoint and hold all the ink.
    int worst = 0;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const raster::Rgba a = parts.at(x, y), b = whole.at(x, y);
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
            // Both ends of a part are inclusive. No pixel may lie in two parts, and one that holds
            // anything, even colour with zero alpha, must lie in exactly one.
            const auto holding = std::count_if(found.begin(), found.end(), [&](const raster::BoxI& part) {
                return x >= part.x0 && x <= part.x1 && y >= part.y0 && y <= part.y1;
            });
            EXPECT_LE(holding, 1) << c.name;
            if (a != raster::Rgba{}) {
                EXPECT_EQ(holding, 1) << c.name << " at " << x << "," << y;
            }
        }
    EXPECT_LE(worst, 1) << c.name;
    EXPECT_EQ(parts.dirty(), whole.dirty()) << c.name;
}

// The gaps between blobs run from 60 pixels at radius 20 in "close" to 770 at radius 30 in "two
// arcs". "stacked" is the row whose blobs are separated only vertically.
INSTANTIATE_TEST_SUITE_P(
    Layers, SparseBlur,
    ::testing::Values(
        SparseCase{"two arcs", 960, 300, 30, {{20, -40, 90, 340}, {860, -40, 940, 340}}},
        SparseCase{"stacked", 200, 900, 12, {{20, 10, 180, 60}, {30, 800, 150, 890}}},
        SparseCase{"close", 400, 200, 20, {{10, 10, 60, 60}, {120, 20, 170, 80}}},
        SparseCase{"at the edges", 700, 120, 7, {{-5, -5, 30, 125}, {600, 50, 705, 90}}},
        SparseCase{"one blob", 300, 300, 25, {{100, 100, 160, 140}}},
        SparseCase{"three", 1200, 200, 16, {{0, 0, 20, 20}, {500, 90, 530, 130}, {1150, 150, 1199, 199}}}),
    [](const auto& row) { return test_names::join(row.param.name); });

TEST(SparseBlur, ColourWithoutAlphaStillCounts) {
    raster::RgbaImage layer(600, 80);
    raster::fill_rect(layer, raster::BoxF{10, 10, 20, 20}, raster::Rgba{255, 0, 0, 255});
    // This square has colour but zero alpha. A search for used columns that looked at alpha alone
    // would miss it and leave its blue unblurred, unlike in the whole blur.
    raster::fill_rect(layer, raster::BoxF{500, 30, 510, 40}, raster::Rgba{0, 0, 255, 0});
    raster::RgbaImage whole = layer;
    raster::gaussian_blur(whole, 9);
    _blur_sparse(layer, 9);
    EXPECT_EQ(layer.at(505, 35), whole.at(505, 35));
    // Without this, the comparison above would also pass if both blurs had dropped the colour.
    EXPECT_GT(layer.at(505, 35).b, 0);
}

}  // namespace
}  // namespace tarvik::render
