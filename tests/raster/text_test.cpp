/*
 * Checks opening fonts, measuring text and drawing it, mostly against each other: the ink box a
 * font predicts must be exactly the box of pixels that drawing changes, and the image's dirty box
 * too. Boxes hold inclusive corners and y grows downward, so a letter standing on baseline 100
 * ends in row 99. The outline tests read fonts at fixed system paths, while the built-in font
 * needs no file. Two tests start a second thread, because opened fonts are cached per thread and
 * yet must draw the same pixels.
 */
#include "raster/text.h"
#include "param_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarvik::raster {
namespace {

const std::string DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const std::string FREEMONO = "/usr/share/fonts/truetype/freefont/FreeMono.ttf";  // has the Runic block

// The box of the pixels that differ from the background, empty when none do.
template <class Px>
BoxI _changed(const Image<Px>& img, Px background) {
    // Starts empty, so uniting it with the first changed pixel gives a box of just that pixel.
    BoxI box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!(img.at(x, y) == background)) box = box.united({x, y, x, y});
    return box;
}

// The casts cut off fractions, which loses nothing when the ink edges are whole pixels, as the
// comparisons with drawn pixels expect.
BoxI _to_int(BoxF b) {
    return {int(b.x0), int(b.y0), int(b.x1), int(b.y1)};
}

TEST(Font, OpensFilesAndRefusesWhatIsNotAFont) {
    const auto font = Font::open(DEJAVU, 24);
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(font->is_builtin());
    EXPECT_EQ(font->size(), 24);
    EXPECT_GT(font->ascender(), 0);
    EXPECT_LT(font->descender(), 0);
    // Refusal is a null pointer, not an exception: here for a macOS path, a folder, a plain text
    // file and a size of 0.
    EXPECT_EQ(Font::open("/System/Library/Fonts/Supplemental/Arial.ttf", 24), nullptr);
    EXPECT_EQ(Font::open("/usr/share/fonts", 24), nullptr);
    EXPECT_EQ(Font::open("/etc/hostname", 24), nullptr);
    EXPECT_EQ(Font::open(DEJAVU, 0), nullptr);
}

TEST(Font, IsCachedPerThread) {
    const auto a = Font::open(DEJAVU, 31);
    EXPECT_EQ(Font::open(DEJAVU, 31), a);
    EXPECT_NE(Font::open(DEJAVU, 32), a);
    const Font* other = nullptr;
    // The raw pointer outlives the thread that opened the font and is only compared, never
    // dereferenced. The variable a still holds its own font, so an equal address would mean that
    // the threads share one object.
    std::thread([&] { other = Font::open(DEJAVU, 31).get(); }).join();
    EXPECT_NE(other, a.get());
}

TEST(Font, AdvancesScaleWithSizeAndUseKerning) {
    const auto small = Font::open(LIBERATION, 20), large = Font::open(LIBERATION, 80);
    ASSERT_TRUE(small && large);
    EXPECT_EQ(small->advance(""), 0);
    EXPECT_NEAR(large->char_advance('M') / small->char_advance('M'), 4.0, 0.25);
    double sum = 0;
    for (char c : std::string("Tarvik")) sum += large->char_advance(char32_t(c));
    // The sum measures one letter at a time and so knows no kerning; the whole word may only be as
    // wide or narrower.
    EXPECT_LE(large->advance("Tarvik"), sum);
    // The pair A V is kerned closer than the two letters on their own.
    EXPECT_LT(large->advance("AV"), large->char_advance('A') + large->char_advance('V'));
    // Multi-byte UTF-8 counts as one character.
    EXPECT_DOUBLE_EQ(large->advance("\xc3\xa9"), large->char_advance(U'\u00e9'));
}

// An anchor and where it must put the text's origin: dx_advance is a multiple of the advance, so
// -0.5 centres the text on x, and vertical is an index into the test's lines array.
struct AnchorCase {
    Anchor anchor;
    double dx_advance;  // of the advance width
    int vertical;       // 0 ascender, 1 middle, 2 baseline, 3 descender
};

const AnchorCase ANCHORS[] = {
    {"la", 0, 0},  {"ma", -0.5, 0}, {"ra", -1, 0},   {"lm", 0, 1},  {"mm", -0.5, 1},
    {"rm", -1, 1}, {"ls", 0, 2},    {"ms", -0.5, 2}, {"rd", -1, 3},
};

class Anchors : public testing::TestWithParam<AnchorCase> {};

// Measures the ink once at the origin with "ls", then shifts that box by hand to where the anchor
// should put it, so the anchor arithmetic is checked apart from the glyph shapes.
TEST_P(Anchors, PlaceTheTextRelativeToItsAdvanceBoxAndLines) {
    const auto font = Font::open(DEJAVU, 40);
    ASSERT_NE(font, nullptr);
    const AnchorCase c = GetParam();
    const std::string text = "Hxg";
    const BoxF base = font->ink_box(text, {0, 0}, "ls");
    const double lines[] = {font->ascender(), (font->ascender() + font->descender()) / 2, 0,
                            font->descender()};
    // Rounding to a whole pixel comes after the anchor's shift: an advance of 75 under "mm" would
    // start at 150 - 37.5 = 112.5, which nearbyint takes to the even 112 in the default rounding
    // mode.
    const double dx = std::nearbyint(150 + c.dx_advance * font->advance(text));
    // An ascender of 37 would move the baseline down to 137, so that the top line lies at 100; the
    // negative descender moves it up instead.
    const double dy = std::nearbyint(100 + lines[c.vertical]);
    const BoxF box = font->ink_box(text, {150, 100}, c.anchor);
    EXPECT_DOUBLE_EQ(box.x0, base.x0 + dx);
    EXPECT_DOUBLE_EQ(box.x1, base.x1 + dx);
    EXPECT_DOUBLE_EQ(box.y0, base.y0 + dy);
    EXPECT_DOUBLE_EQ(box.y1, base.y1 + dy);
    // What is drawn is exactly the ink box.
    RgbaImage img(300, 200);
    draw_text(img, {150, 100}, text, *font, Rgba{255, 255, 255, 255}, c.anchor);
    EXPECT_EQ(_changed(img, Rgba{}), _to_int(box));
    EXPECT_EQ(img.dirty(), _to_int(box));
}

INSTANTIATE_TEST_SUITE_P(Text, Anchors, testing::ValuesIn(ANCHORS), [](const auto& row) {
    return test_names::join(std::string{row.param.anchor.h, row.param.anchor.v});
});

TEST(Text, SitsOnTheBaselineInsideTheAdvanceBox) {
    const auto font = Font::open(DEJAVU, 40);
    const BoxF h = font->ink_box("H", {100, 100}, "ls");
    EXPECT_EQ(h.y1, 99);                    // the last row above the baseline
    EXPECT_NEAR(h.y0, 100 - 0.73 * 40, 2);  // DejaVu's cap height
    EXPECT_GT(h.x0, 100);
    EXPECT_LT(h.x1, 100 + font->char_advance('H'));
    const BoxF g = font->ink_box("g", {100, 100}, "ls");
    EXPECT_GT(g.y1, 100);  // the descender
    // Centring goes by the advance and not by the ink, so the middle of the ink may be slightly
    // off 100.
    const BoxF mm = font->ink_box("H", {100, 100}, "mm");
    EXPECT_NEAR((mm.x0 + mm.x1) / 2, 100, 1.0);
}

TEST(Text, CoverageMovesEveryChannelTowardTheFill) {
    const auto font = Font::open(DEJAVU, 30);
    GrayImage coverage(120, 60);
    // Drawing 255 over zeros leaves the coverage itself in each pixel, as 0 + 255 * c / 255 = c.
    // The draws below must keep the same text, position and anchor for it to apply to them.
    draw_text(coverage, {10, 30}, "Ag&", *font, Gray8(255), "lm");
    const Rgba old{10, 200, 30, 40}, fill{250, 100, 130, 255};
    RgbaImage img(120, 60, old);
    draw_text(img, {10, 30}, "Ag&", *font, fill, "lm");
    RgbImage rgb(120, 60, Rgb{10, 200, 30});
    draw_text(rgb, {10, 30}, "Ag&", *font, Rgb{250, 100, 130}, "lm");
    // Works for falling channels as well as rising ones: at c = 128 red goes from 10 to 130 (240 *
    // 128 / 255 = 120.47) and green from 200 to 150.
    auto toward = [](int o, int f, int c) { return int(o + std::lround((f - o) * c / 255.0)); };
    int partial = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) {
            const int c = coverage.at(x, y);
            partial += c > 0 && c < 255;
            const Rgba p = img.at(x, y);
            ASSERT_EQ(p.r, toward(old.r, fill.r, c)) << x << "," << y;
            ASSERT_EQ(p.g, toward(old.g, fill.g, c)) << x << "," << y;
            ASSERT_EQ(p.b, toward(old.b, fill.b, c)) << x << "," << y;
            ASSERT_EQ(p.a, toward(old.a, fill.a, c)) << x << "," << y;
            ASSERT_EQ(rgb.at(x, y), (Rgb{p.r, p.g, p.b})) << x << "," << y;
        }
    EXPECT_GT(partial, 20);  // the edges are antialiased
}

TEST(Text, StrokeIsDrawnUnderTheFillAndWidensTheInk) {
    const auto font = Font::open(DEJAVU, 40);
    const Rgba white{255, 255, 255, 255}, red{255, 0, 0, 255};
    const BoxF plain = font->ink_box("O", {60, 50}, "mm");
    const BoxF stroked = font->ink_box("O", {60, 50}, "mm", 4);
    // The stroke width counts for each side, so a width of 4 moves every edge out by about 4, not
    // 2.
    EXPECT_NEAR(plain.x0 - stroked.x0, 4, 1);
    EXPECT_NEAR(stroked.x1 - plain.x1, 4, 1);
    EXPECT_NEAR(plain.y0 - stroked.y0, 4, 1);
    RgbaImage img(120, 100);
    draw_text(img, {60, 50}, "O", *font, white, "mm", 4, red);
    EXPECT_EQ(_changed(img, Rgba{}), _to_int(stroked));
    // Across the middle row: red outside the ring, white on it, red inside, white, red.
    const int y = 50;
    std::string runs;
    for (int x = int(stroked.x0); x <= int(stroked.x1); ++x) {
        // Blended edge pixels and any transparent gap inside the ring become '.' and are skipped,
        // and repeats collapse, so the red on both inner sides of the ring counts as one 'r'.
        const Rgba p = img.at(x, y);
        const char k = p == red ? 'r' : p == white ? 'w' : '.';
        if (k != '.' && (runs.empty() || runs.back() != k)) runs += k;
    }
    EXPECT_EQ(runs, "rwrwr");
}

TEST(BuiltinFont, DrawsPrintableAsciiInItsOwnCell) {
    const auto font = Font::builtin();
    ASSERT_TRUE(font->is_builtin());
    EXPECT_EQ(font->size(), 10);
    EXPECT_EQ(Font::builtin(), font);
    EXPECT_EQ(font->advance("Tarvik"), 36);
    EXPECT_EQ(font->char_advance(U'\u16a0'), 6);
    EXPECT_EQ(font->ascender() - font->descender(), 10);
    // Every glyph but the space draws, within its cell, and no two look alike.
    std::set<std::vector<Gray8>> seen;
    for (char c = '!'; c <= '~'; ++c) {
        GrayImage img(6, 10);
        draw_text(img, {0, 0}, std::string(1, c), *font, Gray8(255));
        const BoxI ink = _changed(img, Gray8(0));
        EXPECT_FALSE(ink.empty()) << c;
        EXPECT_EQ(_to_int(font->ink_box(std::string(1, c))), ink) << c;
        // Intersecting leaves the ink unchanged only if it lies in columns 0 to 4 and rows 1 to 9,
        // so column 5 and row 0 of the cell stay blank.
        EXPECT_EQ(ink.intersected({0, 1, 4, 9}), ink) << c;
        // All 6 * 10 = 60 pixels form the key; two equal glyphs would merge and bring the count
        // below 94, the number of characters from '!' (33) to '~' (126).
        seen.insert(std::vector<Gray8>(img.data(), img.data() + 60));
    }
    EXPECT_EQ(seen.size(), 94u);
    // Capitals stand on the baseline; other characters draw as '?'.
    GrayImage h(20, 20), q(20, 20), other(20, 20);
    draw_text(h, {5, 15}, "H", *font, Gray8(255), "ls");
    EXPECT_EQ(_changed(h, Gray8(0)), (BoxI{5, 8, 9, 14}));
    draw_text(q, {5, 15}, "?", *font, Gray8(255), "ls");
    draw_text(other, {5, 15}, "\xe1\x9a\xa0", *font, Gray8(255), "ls");
    EXPECT_EQ(other, q);
    // A stroke grows the ink by its width.
    EXPECT_EQ(_to_int(font->ink_box("H", {5, 15}, "ls", 2)), (BoxI{3, 6, 11, 16}));
}

// Queries are fontconfig patterns: a family, a family with a style, or only a charset in
// hexadecimal. A charset that no font covers must give nothing, not the closest font.
TEST(FindFontFile, FindsInstalledFamiliesAndCharacters) {
    const auto sans = find_font_file("Liberation Sans");
    ASSERT_TRUE(sans.has_value());
    EXPECT_EQ(std::filesystem::path(*sans).filename(), "LiberationSans-Regular.ttf");
    const auto bold = find_font_file("Liberation Sans:bold");
    ASSERT_TRUE(bold.has_value());
    EXPECT_EQ(std::filesystem::path(*bold).filename(), "LiberationSans-Bold.ttf");
    const auto serif_bold = find_font_file("serif:bold");
    ASSERT_TRUE(serif_bold.has_value());
    EXPECT_NE(Font::open(*serif_bold, 20), nullptr);
    // A font with the Runic block (FreeMono here) draws U+16A0 as a real glyph, not the missing-glyph box.
    const auto runic = find_font_file(":charset=16a0");
    ASSERT_TRUE(runic.has_value());
    const auto font = Font::open(*runic, 40);
    ASSERT_NE(font, nullptr);
    const auto missing = Font::open(*runic, 40)->ink_box("\xef\xbf\xbe");  // U+FFFE is never a character
    EXPECT_NE(_to_int(font->ink_box("\xe1\x9a\xa0")), _to_int(missing));
    // A character no installed font has.
    EXPECT_FALSE(find_font_file(":charset=10fffd").has_value());
}

TEST(Text, ThreadsDrawTheSamePixels) {
    auto draw = [] {
        RgbaImage img(200, 60);
        const auto font = Font::open(FREEMONO, 36);
        draw_text(img, {100, 30}, "Tarvik \xe1\x9a\xa0", *font, Rgba{200, 180, 20, 230}, "mm", 2,
                  Rgba{0, 0, 0, 255});
        return img;
    };
    const RgbaImage here = draw();
    RgbaImage there;
    std::thread([&] { there = draw(); }).join();
    EXPECT_EQ(here, there);
    // Two blank images would be equal as well, so this makes sure that something was drawn.
    EXPECT_FALSE(here.dirty().empty());
}

}  // namespace
}  // namespace tarvik::raster
