// Characters the face lacks, colour emoji, and the texts that are shaped. The CJK and colour-emoji
// faces are installed by scripts/deps; these tests need them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "raster/text.h"

namespace tarvik::raster {
namespace {

const std::string DEJAVU_SERIF_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf";
const std::string WQY = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
const std::string EMOJI = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

RgbaImage _drawn(std::string_view text, const Font& font, PointF at, Anchor anchor, int w = 400, int h = 120) {
    RgbaImage img(w, h);
    draw_text(img, at, text, font, Rgba{250, 240, 200, 255}, anchor, 2, Rgba{0, 0, 0, 230});
    return img;
}

bool _same(const RgbaImage& a, const RgbaImage& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a.at(x, y) == b.at(x, y))) return false;
    return true;
}

BoxI _ink(const RgbaImage& img) {
    BoxI box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.at(x, y).a != 0) box = box.united({x, y, x, y});
    return box;
}

TEST(FontFallback, TheFacesItNeedsAreInstalled) {
    for (const auto& path : {DEJAVU_SERIF_BOLD, WQY, EMOJI})
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path << " (run scripts/deps)";
}

TEST(FontFallback, AMissingCharacterIsDrawnByTheFaceThatHasItOnTheSameBaseline) {
    const auto serif = Font::open(DEJAVU_SERIF_BOLD, 40), cjk = Font::open(WQY, 40);
    ASSERT_TRUE(serif && cjk);
    EXPECT_TRUE(serif->has_glyphs("夜曲"));
    EXPECT_DOUBLE_EQ(serif->advance("夜曲"), cjk->advance("夜曲"));
    EXPECT_DOUBLE_EQ(serif->char_advance(U'夜'), cjk->char_advance(U'夜'));
    EXPECT_TRUE(_same(_drawn("夜曲", *serif, {20, 80}, "ls"), _drawn("夜曲", *cjk, {20, 80}, "ls")));
    // Mixed with letters the face has: each part keeps its own advance, and anchors see the whole.
    const double whole = serif->advance("AB夜曲");
    EXPECT_DOUBLE_EQ(whole, serif->advance("AB") + cjk->advance("夜曲"));
    const BoxF centred = serif->ink_box("AB夜曲", {200, 60}, "mm");
    EXPECT_NEAR((centred.x0 + centred.x1) / 2, 200, 0.1 * 40);
    EXPECT_TRUE(_same(_drawn("AB夜曲", *serif, {200, 60}, "mm"), _drawn("AB夜曲", *serif, {200 - whole / 2, 60}, "lm")));
}

TEST(FontFallback, WhatNoFaceHasIsReportedAndInvisibleJoinersDrawNothing) {
    const auto serif = Font::open(DEJAVU_SERIF_BOLD, 30);
    ASSERT_TRUE(serif);
    EXPECT_FALSE(serif->has_glyphs("A\U000F0000"));  // private use: no face has it, the box shows
    EXPECT_TRUE(serif->has_glyphs("A\u200BB"));
    EXPECT_DOUBLE_EQ(serif->advance("A\u200BB"), serif->advance("A") + serif->advance("B"));
}

TEST(FontFallback, EmojiComeInColourScaledToThePixelSize) {
    for (const int size : {18, 40, 90}) {
        const auto serif = Font::open(DEJAVU_SERIF_BOLD, size);
        ASSERT_TRUE(serif);
        EXPECT_TRUE(serif->has_glyphs("😀🇩🇪👍🏽"));
        const RgbaImage img = _drawn("😀", *serif, {10, 10}, "la", 200, 200);
        const BoxI ink = _ink(img);
        // Width about the pixel size, and coloured: the smiley's yellow is there.
        EXPECT_NEAR(ink.width(), size * 1.2, size * 0.35) << size;
        bool yellow = false;
        for (int y = ink.y0; y <= ink.y1; ++y)
            for (int x = ink.x0; x <= ink.x1; ++x) {
                const Rgba p = img.at(x, y);
                yellow = yellow || (p.r > 200 && p.g > 150 && p.b < 90 && p.a > 200);
            }
        EXPECT_TRUE(yellow) << size;
        // A heart shown as text by default comes in colour when the variation selector asks for it.
        EXPECT_FALSE(_same(_drawn("\u2764", *serif, {10, 10}, "la", 200, 200),
                           _drawn("\u2764\uFE0F", *serif, {10, 10}, "la", 200, 200)));
        // A flag is one picture, not two letters; a skin tone joins its hand.
        EXPECT_NEAR(serif->advance("🇩🇪"), serif->advance("😀"), 1.0);
        EXPECT_NEAR(serif->advance("👍🏽"), serif->advance("😀"), 1.0);
    }
}

TEST(FontFallback, AColourFaceOpensAtAnySizeFromItsStrike) {
    const auto small = Font::open(EMOJI, 20), large = Font::open(EMOJI, 80);
    ASSERT_TRUE(small && large);
    EXPECT_EQ(small->size(), 20);
    EXPECT_NEAR(large->ascender() / small->ascender(), 4.0, 0.2);
    EXPECT_NEAR(large->advance("😀") / small->advance("😀"), 4.0, 0.2);
}

TEST(FontFallback, ThreadsDrawingAtOnceDrawTheSame) {
    // Fallback faces, shaping and colour glyphs are per thread; the answers of fontconfig are shared.
    const std::string text = "AB 夜曲 مرحبا 🇩🇪";
    std::vector<RgbaImage> drawn(4, RgbaImage(1, 1));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < drawn.size(); ++i)
        threads.emplace_back([&, i] {
            const auto serif = Font::open(DEJAVU_SERIF_BOLD, 36);
            drawn[i] = _drawn(text, *serif, {200, 60}, "mm");
        });
    for (auto& t : threads) t.join();
    for (std::size_t i = 1; i < drawn.size(); ++i) EXPECT_TRUE(_same(drawn[0], drawn[i]));
    EXPECT_FALSE(_ink(drawn[0]).empty());
}

TEST(Shaping, RightToLeftTextRunsFromTheRight) {
    const auto sans = Font::open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 40);
    ASSERT_TRUE(sans);
    // Alef then bet: the bet, second in reading order, is the left one.
    const BoxI both = _ink(_drawn("אב", *sans, {20, 60}, "lm")), bet = _ink(_drawn("ב", *sans, {20, 60}, "lm"));
    EXPECT_NEAR(both.x0, bet.x0, 1);
    EXPECT_GT(both.x1, bet.x1 + 10);
    // A Latin word inside stays left to right.
    const BoxI ab = _ink(_drawn("אב AB", *sans, {20, 60}, "lm")), a = _ink(_drawn("A", *sans, {20, 60}, "lm"));
    EXPECT_NEAR(ab.x0, a.x0, 1);
}

TEST(Shaping, ArabicLettersJoin) {
    const auto sans = Font::open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 40);
    ASSERT_TRUE(sans);
    EXPECT_TRUE(sans->has_glyphs("مرحبا"));
    // Joined forms are narrower than the isolated letters side by side, and the word is one connected
    // stroke along the baseline rather than five separate shapes.
    double isolated = 0;
    for (const char* letter : {"م", "ر", "ح", "ب", "ا"}) isolated += sans->advance(letter);
    EXPECT_LT(sans->advance("مرحبا"), isolated);
    const RgbaImage isolated_heh = _drawn("ه", *sans, {20, 60}, "lm");
    const RgbaImage joined_heh = _drawn("ههه", *sans, {20, 60}, "lm");
    EXPECT_LT(_ink(joined_heh).width(), 3 * _ink(isolated_heh).width());
}

TEST(Shaping, DevanagariConjunctsForm) {
    const auto serif = Font::open("/usr/share/fonts/truetype/freefont/FreeSerif.ttf", 40);
    ASSERT_TRUE(serif);
    EXPECT_TRUE(serif->has_glyphs("हिन्दी"));
    // Na, virama, da: a half na joined to da, narrower than the two full letters.
    EXPECT_LT(serif->advance("न्द"), serif->advance("न") + serif->advance("द"));
}

}  // namespace
}  // namespace tarvik::raster
