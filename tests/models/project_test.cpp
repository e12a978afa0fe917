/*
 * Checks that a new project owns its effect options and draws a random seed, that a snapshot and
 * its source can be edited apart, and that effect_number, effect_flag and effect_text read loosely
 * typed JSON options. Tables drive the number and flag readers: a row's value is wrapped in a
 * one-key object, passed to the reader, and the result or error message is compared with what is
 * expected. The tests build their own projects and options, so they can run in any order.
 */
#include "models/project.h"
#include "param_name.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace tarvik::models {
namespace {

using Json = nlohmann::ordered_json;

// Uses at(), which throws when the key is missing, so a lost seed fails the test instead of
// reading as some default.
std::int64_t seed_of(const Project& project) {
    return project.effect_options.at("rune_spectrum_seed").get<std::int64_t>();
}

TEST(ProjectTest, EveryNewProjectDrawsAThirtyOneBitSeedFromTheSystem) {
    std::int64_t all_bits = 0;
    // Lies outside the accepted range, so the first draw can never count as a repeat.
    std::int64_t previous = -1;
    int repeats = 0;
    for (int i = 0; i < 64; ++i) {
        const Project project;
        ASSERT_TRUE(project.effect_options.at("rune_spectrum_seed").is_number_integer());
        const std::int64_t seed = seed_of(project);
        EXPECT_GE(seed, 0);
        EXPECT_LT(seed, std::int64_t(1) << 31);
        all_bits |= seed;
        // Compares neighbouring draws only; a seed that returns later in the loop is not counted.
        repeats += seed == previous;
        previous = seed;
    }
    // 64 draws of 31 random bits set every bit somewhere and practically never repeat.
    EXPECT_EQ(all_bits, (std::int64_t(1) << 31) - 1);
    EXPECT_EQ(repeats, 0);
}

TEST(ProjectTest, NewProjectsDoNotShareTheirEffectMaps) {
    Project first;
    const Project second;
    // Pins the number of default options, so adding or removing a default means changing this
    // count too.
    EXPECT_EQ(first.effect_options.size(), 75u);
    // One edit replaces a default and the next adds a key, so a shared map would show up either
    // way.
    first.effect_options["glow"] = 2.0;
    first.effect_options["new_key"] = "x";
    EXPECT_EQ(second.effect_options.at("glow"), 1.0);
    EXPECT_FALSE(second.effect_options.contains("new_key"));
}

TEST(ProjectTest, SnapshotIsDetachedBothWaysAndKeepsTheSeed) {
    Project source;
    source.title = "Song";
    Project copy = source.snapshot();
    // A snapshot that drew a fresh seed would match here only about once in 2^31 runs.
    EXPECT_EQ(seed_of(copy), seed_of(source));
    EXPECT_EQ(copy.effect_options, source.effect_options);

    copy.effect_options["glow"] = 0.5;
    copy.title = "Other";
    EXPECT_EQ(source.effect_options.at("glow"), 1.0);
    EXPECT_EQ(source.title, "Song");

    // The other direction: the source changes after the copy was taken, and the copy must still
    // hold the default zoom and no image path.
    source.effect_options["zoom"] = 3.0;
    source.image_path = "/covers/a.jpg";
    EXPECT_EQ(copy.effect_options.at("zoom"), 1.0);
    EXPECT_FALSE(copy.image_path);
}

struct NumberCase {
    const char* name;
    Json value;
    double expected;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name in its
    // messages.
    friend void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name; }
};

class EffectNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(EffectNumberTest, ReadsLikeAPlainFloatConversion) {
    const Json options{{"key", GetParam().value}};
    // No row expects -7.0, so a present key that is treated as missing fails the comparison.
    EXPECT_EQ(effect_number(options, "key", -7.0), GetParam().expected);
}

constexpr double INF = std::numeric_limits<double>::infinity();

// UINT64_MAX is 2^64 - 1, which a double cannot hold, so it rounds to 2^64. Text beyond the range
// of a double gives infinity or zero, not an error.
INSTANTIATE_TEST_SUITE_P(
    Values, EffectNumberTest,
    ::testing::Values(
        NumberCase{"integer", 2, 2.0}, NumberCase{"negative_integer", -3, -3.0},
        NumberCase{"float", 2.5, 2.5}, NumberCase{"large_unsigned", UINT64_MAX, 18446744073709551616.0},
        NumberCase{"true", true, 1.0}, NumberCase{"false", false, 0.0}, NumberCase{"text", "2.5", 2.5},
        NumberCase{"text_with_spaces", " \t2.5 \n", 2.5}, NumberCase{"text_underscores", "1_000.5", 1000.5},
        NumberCase{"text_leading_point", "-.5", -0.5}, NumberCase{"text_trailing_point", "+5.", 5.0},
        NumberCase{"text_exponent", "1E3", 1000.0}, NumberCase{"text_signed_exponent", "25e-1", 2.5},
        NumberCase{"text_inf", "inf", INF}, NumberCase{"text_infinity", "-Infinity", -INF},
        NumberCase{"text_overflow", "1e400", INF}, NumberCase{"text_underflow", "1e-400", 0.0}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// NaN is unequal even to itself, so it cannot be a row in the table above, which compares with
// EXPECT_EQ.
TEST(EffectNumberTest, MissingKeyGivesTheFallbackAndNanTextIsANumber) {
    const Json options{{"nan", "NaN"}};
    EXPECT_EQ(effect_number(options, "absent", 0.25), 0.25);
    EXPECT_TRUE(std::isnan(effect_number(options, "nan", 0.0)));
}

class EffectNumberFailureTest : public ::testing::TestWithParam<Json> {};

TEST_P(EffectNumberFailureTest, FailsNamingTheKeyAndTheValue) {
    const Json options{{"zoom", GetParam()}};
    try {
        // Reaching the next line means nothing was thrown; an exception of another type passes the
        // catch and GoogleTest reports it as a failure.
        effect_number(options, "zoom", 1.0);
        FAIL() << "no error for " << GetParam().dump();
    } catch (const EffectOptionError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("zoom"), std::string::npos) << message;
        // dump() writes text with its JSON quotes, so for abc the message must contain "abc" with
        // the quotes.
        EXPECT_NE(message.find(GetParam().dump()), std::string::npos) << message;
    }
}

// An underscore is refused at either end, doubled or beside the point. The row index keeps test
// names unique, as GoogleTest requires: "_1" and "1_" both reduce to 1, giving 4_1 and 5_1.
INSTANTIATE_TEST_SUITE_P(NotNumbers, EffectNumberFailureTest,
                         ::testing::Values(Json("abc"), Json(""), Json("  "), Json("1__0"), Json("_1"),
                                           Json("1_"), Json("1_.5"), Json("0x10"), Json("1e"), Json("."),
                                           Json("1,5"), Json("1 2"), Json("nan(1)"), Json("--1"),
                                           Json(nullptr), Json::array({1}), Json::object()),
                         [](const auto& row) { return test_names::join(row.index, row.param.dump()); });

struct FlagCase {
    Json value;
    bool expected;
    friend void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.value.dump(); }
};

class EffectFlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(EffectFlagTest, ReadsTheValuesTruth) {
    const Json options{{"key", GetParam().value}};
    // Both fallbacks, so that a present key is never mistaken for a missing one.
    EXPECT_EQ(effect_flag(options, "key", true), GetParam().expected) << GetParam().value.dump();
    EXPECT_EQ(effect_flag(options, "key", false), GetParam().expected) << GetParam().value.dump();
}

// Text counts by having characters, not by its meaning, so "false" and "0" are true; likewise [0]
// is true because it has an element.
INSTANTIATE_TEST_SUITE_P(Values, EffectFlagTest,
                         ::testing::Values(FlagCase{false, false}, FlagCase{true, true}, FlagCase{0, false},
                                           FlagCase{0.0, false}, FlagCase{-0.0, false}, FlagCase{1, true},
                                           FlagCase{-2, true}, FlagCase{0.5, true},
                                           FlagCase{Json(std::uint64_t(7)), true}, FlagCase{"", false},
                                           FlagCase{"false", true}, FlagCase{"0", true},
                                           FlagCase{nullptr, false}, FlagCase{Json::array(), false},
                                           FlagCase{Json::array({0}), true}, FlagCase{Json::object(), false}),
                         [](const auto& row) { return test_names::join(row.index, row.param.value.dump()); });

TEST(EffectReadersTest, MissingKeysGiveTheFallback) {
    const Json options = Json::object();
    EXPECT_TRUE(effect_flag(options, "absent", true));
    EXPECT_FALSE(effect_flag(options, "absent", false));
    EXPECT_EQ(effect_text(options, "absent", "auto"), "auto");
}

// Text comes back without the quotes dump() would add, and 1.0 keeps its decimal part. No expected
// value equals the fallback "-".
TEST(EffectReadersTest, TextReaderGivesTextAsItIsAndOtherValuesInTheirPlainForm) {
    const Json options{{"text", "Canción"}, {"float", 1.0}, {"integer", 4}, {"flag", true}, {"empty", ""}};
    EXPECT_EQ(effect_text(options, "text", "-"), "Canción");
    EXPECT_EQ(effect_text(options, "float", "-"), "1.0");
    EXPECT_EQ(effect_text(options, "integer", "-"), "4");
    EXPECT_EQ(effect_text(options, "flag", "-"), "true");
    EXPECT_EQ(effect_text(options, "empty", "-"), "");
}

}  // namespace
}  // namespace tarvik::models
