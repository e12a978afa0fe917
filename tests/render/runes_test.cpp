// The runic ring: glyph count and orientation, glyph alpha from the glow, the halo's blur and passes,
// and the options and compositions that switch the ring off.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "models/presets.h"
#include "models/project.h"
#include "param_name.h"
#include "raster/composite.h"
#include "raster/filters.h"
#include "render/runes.h"
#include "render/utilities.h"

namespace tarvik::render {
namespace {

using raster::PointF;
using raster::Rgb;
using raster::RgbaImage;

// Draws rune rings into transparent layers and judges them by their pixels. Small helpers count
// alphas, look for ink or walk round the circle, which is enough for glyph count, rotation and the
// on/off options. The halo is checked more strictly: the test rebuilds it from the ring, blur,
// stack and composite operations in the order the stage must follow, and demands identical layers.
constexpr double PI = std::numbers::pi;
constexpr Rgb RUNE_COLOR{244, 247, 255};

// Counts exact matches, so half-covered glyph edges, whose alpha differs, are left out.
int count_alpha(const RgbaImage& img, int alpha) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.at(x, y).a == alpha;
    return n;
}

bool has_ink(const RgbaImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.at(x, y).a) return true;
    return false;
}

// Runs of inked angles along the circle of `radius` (each glyph is one run when they stand apart).
int glyph_runs(const RgbaImage& img, PointF c, double radius) {
    // A quarter of a degree per step: 48 glyphs lie 30 steps apart and 24 glyphs 60, which leaves
    // room to see the gaps.
    constexpr int STEPS = 1440;
    std::vector<bool> inked(STEPS);
    for (int s = 0; s < STEPS; ++s) {
        const double a = s * 2 * PI / STEPS;
        // Searches 14 pixels to either side of the circle, since a glyph has height and may have
        // no ink exactly on the radius. The search stops at the first ink found.
        for (double r = radius - 14; r <= radius + 14 && !inked[std::size_t(s)]; r += 1) {
            const int x = int(std::lround(c.x + std::cos(a) * r)), y = int(std::lround(c.y + std::sin(a) * r));
            // The bounds test must come first, so that a circle reaching past the image reads as
            // blank. Alpha 40 and below counts as a gap, which keeps faint edges from joining
            // neighbours.
            inked[std::size_t(s)] = img.contains(x, y) && img.at(x, y).a > 40;
        }
    }
    int runs = 0;
    // A run is counted at its first inked step. Step 0 looks back at step 1439, so a glyph lying
    // across angle 0 counts once; a circle inked all round would give 0.
    for (int s = 0; s < STEPS; ++s) runs += inked[std::size_t(s)] && !inked[std::size_t((s + STEPS - 1) % STEPS)];
    return runs;
}

TEST(RunicRing, LandscapeDrawsFortyEightGlyphsAndPortraitTwentyFour) {
    // A large ring at scale 1 keeps the sprites well apart, so every glyph is one run of ink.
    for (const auto& [w, h, expected] : {std::tuple{2201, 2200, 48}, std::tuple{2200, 2201, 24}}) {
        RgbaImage layer(w, h);
        const PointF c{1100, 1100};
        _draw_runic_ring(layer, c, 1000, RUNE_COLOR, 1.0, 0.0, 1.7);
        EXPECT_EQ(glyph_runs(layer, c, 1000), expected) << w << " x " << h;
    }
}

TEST(RunicRing, RotationMovesTheFirstGlyphFromTheTop) {
    const PointF c{300, 300};
    RgbaImage still(600, 600), turned(600, 600);
    _draw_runic_ring(still, c, 250, RUNE_COLOR, 1.0, 0.0, 1.0);
    _draw_runic_ring(turned, c, 250, RUNE_COLOR, 1.0, PI / 48, 1.0);  // half a glyph step
    // Straight above the centre: a glyph at rotation 0, a gap half a step later.
    auto ink_near_top = [&](const RgbaImage& img) {
        int n = 0;
        // The window is centred on (300, 50), the top of the circle. Half a step is 250 * PI / 48,
        // about 16 pixels of arc, so the turned glyphs stand clear of its 9 columns on both sides.
        for (int y = 40; y <= 60; ++y)
            for (int x = 296; x <= 304; ++x) n += img.at(x, y).a > 0;
        return n;
    };
    EXPECT_GT(ink_near_top(still), 0);
    EXPECT_EQ(ink_near_top(turned), 0);
}

struct GlowCase {
    double glow;     // the option as set
    double clamped;  // what the stage draws with
    int alpha, blur, passes;
};

class RuneGlow : public ::testing::TestWithParam<GlowCase> {};

// The glyph at the top needs no turning (rotation 0 + 90 - 90), so its inside keeps the glyph alpha.
TEST_P(RuneGlow, GlyphAlphaFollowsTheGlow) {
    RgbaImage layer(1080, 1080);
    _draw_runic_ring(layer, {540, 540}, 450, RUNE_COLOR, 2.0, 0.0, GetParam().clamped);
    EXPECT_GT(count_alpha(layer, GetParam().alpha), 100);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1080; ++x)
            if (layer.at(x, y).a == GetParam().alpha && layer.at(x, y).r > 200) {
                EXPECT_EQ(layer.at(x, y), (raster::Rgba{244, 247, 255, std::uint8_t(GetParam().alpha)}));
                return;
            }
    ADD_FAILURE() << "no glyph pixel in the rune colour";
}

TEST_P(RuneGlow, HaloIsTheRingBlurredAndLaidOverTheNeonOverlay) {
    const GlowCase& g = GetParam();
    models::Project project;
    project.effect_options["rune_glow"] = g.glow;
    const auto& preset = models::get_preset("viking_gold");
    const int w = 640, h = 360;
    const PointF c{320, 180};
    const double radius = 200, m = 360;
    RgbaImage neon(w, h), crisp(w, h);
    _draw_rune_stage(neon, crisp, project, preset, "mechanical_ring", c, radius, 0.3, RUNE_COLOR, 12.0);

    // With m = 360 the inset is max(18, 19.8), so the ring is expected at radius 180.2, and its
    // scale is 360 / 540.
    const double r = radius - std::max(18.0, 0.055 * m);
    RgbaImage halo(w, h), expected_neon(w, h), expected_crisp(w, h);
    _draw_runic_ring(halo, c, r, RUNE_COLOR, m / 540, 0.3, g.clamped);
    // The blur works in place, which is why the crisp ring is drawn afresh below instead of being
    // taken from this layer.
    raster::gaussian_blur(halo, g.blur);
    raster::stack_over_itself(halo, g.passes);  // the halo laid `passes` times
    raster::alpha_composite(expected_neon, halo);
    _draw_runic_ring(expected_crisp, c, r, RUNE_COLOR, m / 540, 0.3, g.clamped);
    EXPECT_TRUE(neon == expected_neon);
    EXPECT_TRUE(crisp == expected_crisp);
}

// The alphas fit 105 + 60 * glow held at 255: 1.7 gives 207, while 3.0 would give 285. The rows
// for 9.0 and -2.0 set options outside 0 to 3 and expect the results of the nearest end.
INSTANTIATE_TEST_SUITE_P(Glow, RuneGlow,
                         ::testing::Values(GlowCase{0.0, 0.0, 105, 2, 1}, GlowCase{1.7, 1.7, 207, 7, 3},
                                           GlowCase{3.0, 3.0, 255, 12, 5}, GlowCase{9.0, 3.0, 255, 12, 5},
                                           GlowCase{-2.0, 0.0, 105, 2, 1}),
                         [](const auto& row) { return test_names::join("glow", row.param.glow); });

struct StageCase {
    const char* name;
    const char* preset;
    const char* composition;
    const char* option;
    bool value;
    bool neon_ink, crisp_ink;
};

class RuneStage : public ::testing::TestWithParam<StageCase> {};

TEST_P(RuneStage, OptionsAndCompositionsChooseWhatIsDrawn) {
    const StageCase& s = GetParam();
    models::Project project;
    // A case with an empty option name leaves the project's defaults alone.
    if (*s.option) project.effect_options[s.option] = s.value;
    RgbaImage neon(480, 270), crisp(480, 270);
    _draw_rune_stage(neon, crisp, project, models::get_preset(s.preset), s.composition, {240, 135}, 150, 0, RUNE_COLOR,
                     3.0);
    EXPECT_EQ(has_ink(neon), s.neon_ink);
    EXPECT_EQ(has_ink(crisp), s.crisp_ink);
}

// Only no_neon tells the two layers apart: it drops the halo and keeps the crisp ring. An unknown
// composition still draws the runes, so switching them off takes a composition that is known to do
// so.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuneStage,
    ::testing::Values(StageCase{"defaults", "viking_gold", "mechanical_ring", "", false, true, true},
                      StageCase{"no_neon", "viking_gold", "mechanical_ring", "rune_neon", false, false, true},
                      StageCase{"no_ring", "viking_gold", "mechanical_ring", "ring_runes_enabled", false, false, false},
                      StageCase{"unknown_composition", "viking_gold", "no_such_look", "", false, true, true},
                      StageCase{"spirit_runes", "viking_gold", "spirit_runes", "", false, false, false},
                      StageCase{"experimental", "viking_gold", "glass_shards", "", false, false, false},
                      StageCase{"preset_without_runes", "varkon_red", "mechanical_ring", "", false, false, false},
                      StageCase{"drifting_only", "viking_gold", "rune_spectrum", "spirit_runes_enabled", true, true,
                                true}),
    [](const auto& row) { return std::string(row.param.name); });

// A text where a number belongs must throw rather than fall back to a default glow.
TEST(RuneStage, NonNumericGlowFailsTheFrame) {
    models::Project project;
    project.effect_options["rune_glow"] = "bright";
    RgbaImage neon(64, 36), crisp(64, 36);
    EXPECT_THROW(_draw_rune_stage(neon, crisp, project, models::get_preset("viking_gold"), "mechanical_ring",
                                  {32, 18}, 20, 0, RUNE_COLOR, 0),
                 models::EffectOptionError);
}

TEST(InnerRunicRing, TurnsAgainstTheOuterRingAndAddsTicks) {
    RgbaImage inner(600, 600), outer(600, 600);
    _draw_inner_runic_ring(inner, {300, 300}, 250, {120, 207, 255}, 1.0, 0.0, 1.0);
    _draw_runic_ring(outer, {300, 300}, 250, {120, 207, 255}, 1.0, 0.0, 1.0);
    int extra = 0;
    // Ink that falls on a glyph of the outer ring is not counted, so the ticks have to show in
    // places that ring leaves clear.
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x) extra += inner.at(x, y).a > 0 && outer.at(x, y).a == 0;
    EXPECT_GT(extra, 48);  // at least a pixel per tick
}

}  // namespace
}  // namespace tarvik::render
