// Mindset fragments and the training HUD: phrase splitting, slot timing and phrase choice, portrait
// slots, visibility thresholds, the HUD's quiet bound and its neon halos.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "energy_fixtures.h"
#include "param_name.h"
#include "render/energy/energy.h"
#include "render/energy/energy_internal.h"

namespace tarvik::render {
namespace {

using namespace energy_testing;
using raster::RgbaImage;
using Strings = std::vector<std::string>;

// These tests follow the fragments from text to pixels: text is split into phrases, slot and life
// number choose a phrase, placements give each visible slot its alpha, and the drawing puts them
// on a crisp and a glow layer. The HUD is checked the same way, first as a list of marks and then
// as drawn layers. Fragments and marks come and go with time, so some tests sample many moments
// while others pick one where the state can be computed by hand.
struct SplitCase {
    const char* text;
    bool upper;
    Strings phrases;
};

class PhraseSplitting : public testing::TestWithParam<SplitCase> {};

TEST_P(PhraseSplitting, SplitsAtSpacedDashesAndMiddleDots) {
    EXPECT_EQ(_split_phrases(GetParam().text, GetParam().upper), GetParam().phrases);
}

// A middle dot splits with or without spaces, but a dash needs white space on both sides, where
// tabs and no-break spaces count too. Phrases are trimmed and empty ones dropped, so text made
// only of separators gives an empty list. Upper-casing covers letters beyond ASCII and may
// lengthen a word, as in STRASSE.
INSTANTIATE_TEST_SUITE_P(
    Separators, PhraseSplitting,
    testing::Values(
        SplitCase{"lock in - rise again \u00B7 earn it", true, {"LOCK IN", "RISE AGAIN", "EARN IT"}},
        SplitCase{"One \u2013 Two \u2014 Three", false, {"One", "Two", "Three"}},
        SplitCase{"A\u00B7B \u00B7 C", false, {"A", "B", "C"}},
        // a hyphen without spaces on both sides belongs to its word
        SplitCase{"built-in - self- made - x -y", false, {"built-in", "self- made", "x -y"}},
        SplitCase{"  spaced \t -\t tabs  ", false, {"spaced", "tabs"}},
        SplitCase{"no\u00A0-\u00A0break", false, {"no", "break"}}, SplitCase{" - \u00B7 - ", true, {}},
        SplitCase{"", true, {}},
        SplitCase{"stra\u00DFe - \u00E9t\u00E9", true, {"STRASSE", "\u00C9T\u00C9"}}),
    [](const auto& row) {
        // Test names must be distinct within a suite; the index keeps them so even where two texts
        // yield the same name.
        return test_names::join(row.index, row.param.text, row.param.upper ? "upper" : "as_typed");
    });

// The index is five times the slot plus three times the life, modulo the number of phrases.
TEST(FragmentPhrases, TheIndexMovesThreeOnPerLifeAndWraps) {
    EXPECT_EQ(_fragment_phrase_index(3, 5, 14), 2);  // (15 + 15) mod 14
    EXPECT_EQ(_fragment_phrase_index(0, 0, 14), 0);
    // The sum is -3 here, and the plain C++ remainder would stay negative, so it has to be
    // wrapped: -3 + 14 = 11.
    EXPECT_EQ(_fragment_phrase_index(0, -1, 14), 11);  // before the start the index stays in range
    // The life number exceeds 32 bits, and with a single phrase the index can only be 0.
    EXPECT_EQ(_fragment_phrase_index(7, 123456789012LL, 1), 0);
}

// Collects the slots that appear at any sampled moment of one minute. A slot is hidden for part of
// its life, so a single moment could miss it.
std::set<int> slots_seen(int w, int h, const std::array<double, 3>& bands, double onset, double level,
                         double intensity) {
    std::set<int> seen;
    const std::vector<float> spectrum(96, float(level));
    for (double t = 0; t < 60; t += 0.2)
        for (const auto& p : _fragment_placements(w, h, 14, intensity, spectrum, bands, onset, t)) seen.insert(p.slot);
    return seen;
}

// Everything is loud, so no slot is missing merely for being too faint. The wide frame uses all
// eight slots and the tall one just the even-numbered ones.
TEST(FragmentSlots, PortraitKeepsOnlyTheLeftSlots) {
    const std::array<double, 3> loud{1.0, 1.0, 1.0};
    EXPECT_EQ(slots_seen(1920, 1080, loud, 1.0, 1.0, 0.72), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(slots_seen(1080, 1920, loud, 1.0, 1.0, 0.72), (std::set<int>{0, 2, 4, 6}));
}

TEST(FragmentSlots, LifeCycleAndQuietVisibility) {
    const std::vector<float> silent(96, 0.0f);
    const std::array<double, 3> quiet{0, 0, 0};
    // Slot 0 lives 6.8 s from offset 0: hidden at the start, at full fade at 3.4 s.
    for (const auto& p : _fragment_placements(1920, 1080, 14, 0.72, silent, quiet, 0, 0.0)) EXPECT_NE(p.slot, 0);
    const auto mid = _fragment_placements(1920, 1080, 14, 0.72, silent, quiet, 0, 3.4);
    // Stops the test before front() would be called on an empty vector.
    ASSERT_FALSE(mid.empty());
    EXPECT_EQ(mid.front().slot, 0);
    // At full fade in silence only the base of 0.12 is left, scaled by the intensity: 0.0864. The
    // alpha is then int(28 + 17.7) = 45.
    EXPECT_NEAR(mid.front().visibility, 0.12 * 0.72, 1e-9);  // silence still shows the fragment
    EXPECT_EQ(mid.front().alpha, int(28 + 205 * 0.12 * 0.72));
    EXPECT_EQ(mid.front().direction, 1);
    // The next life of slot 0 shows the phrase three on; at the lowest intensity silence hides it.
    EXPECT_EQ(_fragment_placements(1920, 1080, 14, 0.72, silent, quiet, 0, 3.4 + 6.8).front().phrase, 3);
    // The same product would be 0.12 x 0.1 = 0.012; a fragment that faint is left out of the list
    // instead of being returned with a low alpha.
    EXPECT_TRUE(_fragment_placements(1920, 1080, 14, 0.1, silent, quiet, 0, 3.4).empty());
}

TEST(MindsetFragments, SwitchesAndTextDecideWhatIsDrawn) {
    auto project = energy_project();
    const std::vector<float> spectrum(96, 1.0f);
    const std::array<double, 3> bands{1, 1, 1};
    // Draws at 3.4 s, when slot 0 is at full fade, onto new layers each time, so no ink carries
    // over from an earlier call.
    auto draw = [&](const models::Project& p) {
        std::pair<RgbaImage, RgbaImage> layers{RgbaImage(640, 360), RgbaImage(640, 360)};
        _draw_vark_mindset_fragments(layers.first, layers.second, p, spectrum, bands, 1.0, 3.4);
        return layers;
    };
    const auto [crisp, glow] = draw(project);
    EXPECT_TRUE(has_ink(crisp));
    EXPECT_TRUE(has_ink(glow));
    project.effect_options["vark_fragments_neon"] = false;
    // The neon switch governs the glow layer, the second of the pair.
    EXPECT_FALSE(has_ink(draw(project).second));
    // Text holding only separators yields no phrases and so draws nothing, just like the main
    // switch turned off.
    for (const auto& [key, value] : {std::pair<const char*, models::EffectMap>{"vark_fragments_text", " - \u00B7 "},
                                     {"vark_fragments_enabled", false}}) {
        // Starts from a new project because neon is already off in the other one, which would
        // leave the glow empty for a different reason.
        auto off = energy_project();
        off.effect_options[key] = value;
        const auto [c, g] = draw(off);
        EXPECT_FALSE(has_ink(c) || has_ink(g)) << key;
    }
    // A word where a number belongs raises an error; it is not replaced by a default.
    project.effect_options["vark_fragments_intensity"] = "bright";
    EXPECT_THROW(draw(project), models::EffectOptionError);
}

// In silence a mark's fade never passes 0.28, which caps its alpha at int(26.04) = 26. Sampling 40
// s in steps of 0.05 s catches marks near their peak.
TEST(TrainingHud, SilenceKeepsThePictogramsFaint) {
    const std::array<double, 3> quiet{0, 0, 0}, loud{1.2, 1.2, 1.2};
    int loudest_quiet = 0, loudest_loud = 0;
    for (double t = 0; t < 40; t += 0.05) {
        for (const HudMark& m : _hud_marks(1920, 1080, 0.62, quiet, 0, t)) {
            EXPECT_LE(m.fade, 0.28 + 1e-12);
            loudest_quiet = std::max(loudest_quiet, m.alpha);
        }
        for (const HudMark& m : _hud_marks(1920, 1080, 0.62, loud, 1, t)) loudest_loud = std::max(loudest_loud, m.alpha);
    }
    EXPECT_LE(loudest_quiet, 26);  // int(150 x 0.62 x 0.28)
    // The lower bound shows that marks really appear in silence and come close to the cap; without
    // it an empty list would pass.
    EXPECT_GE(loudest_quiet, 24);
    // A fade of 1 would give 150 x 0.62 = 93, so loud music must bring some mark close to full
    // strength.
    EXPECT_GE(loudest_loud, 90);
}

TEST(TrainingHud, HalosOnlyWithNeonAndNothingWhenOff) {
    auto project = energy_project();
    const std::array<double, 3> loud{1.0, 1.0, 1.0};
    RgbaImage crisp(640, 360), glow(640, 360);
    _draw_vark_training_hud(crisp, glow, project, loud, 1.0, 4.0, raster::Rgb{224, 22, 43});
    EXPECT_TRUE(has_ink(crisp));
    EXPECT_TRUE(has_ink(glow));
    // The HUD's halos obey the spectrum's neon switch. The crisp marks must stay identical pixel
    // for pixel, which is why the second draw uses blank layers and the same time.
    project.effect_options["spectrum_neon"] = false;
    RgbaImage crisp2(640, 360), glow2(640, 360);
    _draw_vark_training_hud(crisp2, glow2, project, loud, 1.0, 4.0, raster::Rgb{224, 22, 43});
    EXPECT_EQ(crisp2, crisp);
    EXPECT_FALSE(has_ink(glow2));
    project.effect_options["vark_hud_enabled"] = false;
    RgbaImage crisp3(640, 360), glow3(640, 360);
    _draw_vark_training_hud(crisp3, glow3, project, loud, 1.0, 4.0, raster::Rgb{224, 22, 43});
    EXPECT_FALSE(has_ink(crisp3));
}

}  // namespace
}  // namespace tarvik::render
