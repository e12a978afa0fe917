/*
 * Checks the text helpers on UTF-8 strings: upper-casing, trimming white space, and splitting text
 * into the units that letter spacing may move apart.
 */
#include "raster/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik::raster {
namespace {

TEST(Unicode, UpperCaseIsFullCaseMapping) {
    EXPECT_EQ(upper_case("straße"), "STRASSE");
    EXPECT_EQ(upper_case("ǆ ǅ ǳ ﬁ"), "Ǆ Ǆ Ǳ FI");
    // Both forms of small sigma, inner and final, become the same capital.
    EXPECT_EQ(upper_case("ὀδυσσεύς"), "ὈΔΥΣΣΕΎΣ");
    EXPECT_EQ(upper_case("istanbul"), "ISTANBUL");  // language-neutral: no dotted capital I
    EXPECT_EQ(upper_case("東京 مرحبا 😀"), "東京 مرحبا 😀");
    EXPECT_EQ(upper_case(""), "");
}

TEST(Unicode, TrimsTheWhiteSpaceProperty) {
    EXPECT_TRUE(is_white_space(U'\u3000'));
    EXPECT_TRUE(is_white_space(U'\u00a0'));
    EXPECT_TRUE(is_white_space(U'\u2009'));
    EXPECT_FALSE(is_white_space(U'\u200b'));  // zero width space is not White_Space
    EXPECT_FALSE(is_white_space(U'a'));
    // Only the ends are trimmed; the ideographic space between the two characters stays.
    EXPECT_EQ(trim_white_space("\u3000\u00a0 \t夜\u3000曲\u2003\n"), "夜\u3000曲");
    EXPECT_EQ(trim_white_space("\u3000\u3000"), "");
    EXPECT_EQ(trim_white_space("é"), "é");
}

// Units come out from left to right as seen, not as stored. In the last case the Hebrew word comes
// first and makes the line run right to left, so it is listed last, while "DJ 7" before it keeps
// its own order.
TEST(Unicode, TrackingUnitsKeepClustersAndShapedWordsWholeInVisualOrder) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"AB C", {"A", "B", " ", "C"}},
        {"e\u0301x", {"e\u0301", "x"}},                                  // a base with its mark
        {"🇩🇪👍🏽", {"🇩🇪", "👍🏽"}},                                          // a flag, a skin tone
        {"中文", {"中", "文"}},
        {"DJ مرحبا بكم!", {"D", "J", " ", "مرحبا بكم", "!"}},            // joined words stay whole
        {"नमस्ते दुनिया", {"नमस्ते दुनिया"}},
        {"שלום ", {" ", "שלום"}},                                         // right to left
        {"שלום DJ 7", {"D", "J", " ", "7", " ", "שלום"}},
    };
    for (const auto& [text, units] : cases) EXPECT_EQ(tracking_units(text), units) << text;
}

}  // namespace
}  // namespace tarvik::raster
