// Power field, flow reactor and word orbit: bar heights, the field's independence of the reactor
// position, the flow values' kernel, the flow switches, the phrases' reactive alpha and the orbit's
// placement and turning.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "energy_fixtures.h"
#include "param_name.h"
#include "render/energy/energy.h"
#include "render/energy/energy_internal.h"

namespace tarvik::render {
namespace {

using namespace energy_testing;
using raster::PointF;
using raster::Rgba;
using raster::RgbaImage;

// These tests draw energy effects onto blank crisp and glow layers and read the result back as
// pixel counts, whole-layer comparisons or the centre of the ink, so the expected numbers are
// geometry worked out by hand. The layer tests build a project and change its effect options; the
// bar, field and flow tests then derive a frame state from project, song and time before drawing.
// The flow values and the phrase alpha are checked directly as numbers. Each test sets up its own
// project or options, but options changed within a test stay in force for its later draws.
struct BarCase {
    double level;
    double half_height;  // fraction of the frame height
};

class PowerFieldBars : public testing::TestWithParam<BarCase> {};

// The height is measured by counting, in one pixel column through bar 10, the pixels that have
// exactly the bar's colour and alpha.
TEST_P(PowerFieldBars, HalfHeightFollowsTheSpectrumUpToOnePointThree) {
    const auto project = energy_project("power_field");
    const auto song = constant_song(GetParam().level);
    const VarkFrame f = _vark_frame(project, energy_preset(), song, 1.0, 1920, 1080);
    RgbaImage crisp(1920, 1080), glow(1920, 1080);
    _draw_power_field(crisp, glow, project, f);
    // Bar 10 stands at x = 569.02, 3 pixels wide, centred on y0 = 583.2.
    const Rgba bar{f.hot.r, f.hot.g, f.hot.b, std::uint8_t(int(220 * 0.92))};
    // The bar spans about x = 567.5 to 570.5, so column 569 is fully covered. Partly covered
    // pixels at the two ends differ from the colour and are not counted, hence the tolerance of
    // 1.5 rows. At level 0 the expected count is 2 x 0.045 x 1080 = 97.2.
    int rows = 0;
    for (int y = 0; y < 1080; ++y) rows += crisp.at(569, y) == bar;
    EXPECT_NEAR(rows, 2 * GetParam().half_height * 1080, 1.5);
}

// Silence leaves a bar of 0.045 of the height, and the level adds 0.17 times itself up to 0.17 x
// 1.3 = 0.221. Level 1.35 therefore expects the same height as 1.3.
INSTANTIATE_TEST_SUITE_P(Levels, PowerFieldBars,
                         testing::Values(BarCase{0.0, 0.045}, BarCase{0.5, 0.045 + 0.17 * 0.5},
                                         BarCase{1.3, 0.045 + 0.221}, BarCase{1.35, 0.045 + 0.221}),
                         [](const auto& row) { return test_names::join("level", row.param.level); });

TEST(PowerField, StaysCentredWhenTheReactorMoves) {
    auto project = energy_project("power_field");
    const auto song = moving_song();
    // The project is captured by reference and the frame is rebuilt inside, so each call sees the
    // options as they stand at that moment.
    auto draw = [&] {
        const VarkFrame f = _vark_frame(project, energy_preset(), song, 2.5, 640, 360);
        RgbaImage crisp(640, 360), glow(640, 360);
        _draw_power_field(crisp, glow, project, f);
        return crisp;
    };
    const RgbaImage centred = draw();
    project.effect_options["reactor_x"] = 0.2;
    project.effect_options["reactor_y"] = 0.1;
    // Exact equality holds only if no bar depends on the reactor's centre, which the two options
    // have just moved.
    EXPECT_EQ(draw(), centred);
}

// The 96 bins repeat to fill 180 positions, and each result is a weighted mean with weights 1 2 3
// 4 5 4 3 2 1 over 25. A single spike thus exposes the weights themselves.
TEST(FlowValues, TriangularKernelRunsRoundTheRepeatedSpectrum) {
    std::vector<float> spike(96, 0.0f);
    spike[0] = 1.0f;
    const std::vector<double> v = _flow_values(spike);
    ASSERT_EQ(v.size(), 180u);
    // Bin 0 appears at positions 0 and 96 of the 180; position 179 neighbours position 0.
    EXPECT_NEAR(v[0], 5 / 25.0, 1e-9);
    EXPECT_NEAR(v[96], 5 / 25.0, 1e-9);
    EXPECT_NEAR(v[179], 4 / 25.0, 1e-9);
    // Distance 4 is the last one with weight. Position 176 is also 4 away from position 0, counted
    // round the end, while position 50 is out of reach of both copies of the spike.
    EXPECT_NEAR(v[4], 1 / 25.0, 1e-9);
    EXPECT_NEAR(v[176], 1 / 25.0, 1e-9);
    EXPECT_NEAR(v[50], 0.0, 1e-12);
    // The weights sum to one, so a flat spectrum keeps its level.
    for (const double x : _flow_values(std::vector<float>(96, 0.75f))) EXPECT_NEAR(x, 0.75, 1e-6);
}

TEST(LivingFlow, WordsAndArmDotsFollowTheirSwitches) {
    const auto song = moving_song();
    // Song and time are fixed at 3.0 s, so two layers can differ only through the project's
    // options.
    auto draw = [&](const models::Project& project) {
        const VarkFrame f = _vark_frame(project, energy_preset(), song, 3.0, 640, 360);
        RgbaImage crisp(640, 360), glow(640, 360);
        _draw_flow_reactor(crisp, glow, project, f.center, f.reactive_radius, f.spectrum, f.bands, f.onset, f.seconds,
                           f.opacity, f.neon, 10, true);
        return crisp;
    };
    const auto base = energy_project("motivation_flow_reactor");
    const RgbaImage full = draw(base);
    auto no_words = base;
    no_words.effect_options["flow_words_enabled"] = false;
    auto empty_text = base;
    empty_text.effect_options["motivation_text"] = "";
    EXPECT_NE(draw(no_words), full);
    // Empty text must give the same pixels as the words switched off, not merely a different
    // picture.
    EXPECT_EQ(draw(empty_text), draw(no_words));
    auto no_dots = base;
    no_dots.effect_options["flow_particles_enabled"] = false;
    EXPECT_NE(draw(no_dots), full);
}

// Alpha is 245 times a visibility that rises with the square of the energy from the floor to 1.
// The last argument turns the reaction on.
TEST(WordOrbit, ReactivePhrasesFallToTheirFloor) {
    auto options = energy_project().effect_options;
    const std::vector<double> silent(180, 0.0), loud(180, 1.35);
    EXPECT_EQ(_motivation_phrase_alpha(options, silent, 3, 0.0, true), 31);  // int(245 x 0.13)
    EXPECT_EQ(_motivation_phrase_alpha(options, loud, 3, 0.0, true), 245);
    // e = 0.76 x 0.5 + 0.48 x 0.25 = 0.5: visibility 0.13 + 0.87 x 0.25.
    EXPECT_EQ(_motivation_phrase_alpha(options, std::vector<double>(180, 0.5), 3, 0.25, true), 85);
    // Without the reaction, or with no levels to read, the alpha is a fixed 235; the empty list
    // must not be indexed.
    EXPECT_EQ(_motivation_phrase_alpha(options, silent, 3, 0.0, false), 235);
    EXPECT_EQ(_motivation_phrase_alpha(options, {}, 3, 0.0, true), 235);
    options["motivation_reactive_floor"] = 0.9;
    // A floor of 0.9 is limited to 0.42, giving int(102.9) = 102.
    EXPECT_EQ(_motivation_phrase_alpha(options, silent, 3, 0.0, true), int(245 * 0.42));
    // Phrase i reads the level at (13 i) mod the length.
    std::vector<double> one(180, 0.0);
    // Only position 26 is loud. Phrase 2 reads it and is fully visible, while phrase 1 reads
    // position 13 and stays at the floor.
    one[13 * 2] = 1.35;
    options["motivation_reactive_floor"] = 0.13;
    EXPECT_EQ(_motivation_phrase_alpha(options, one, 2, 0.0, true), 245);
    EXPECT_EQ(_motivation_phrase_alpha(options, one, 1, 0.0, true), 31);
}

// Centre of the inked pixels of the layer.
PointF ink_centre(const RgbaImage& layer) {
    // Averages the coordinates of pixels with alpha above 100, so faint edges do not count. A
    // layer without such ink gives (-1, -1), far from every position the tests expect.
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x)
            if (layer.at(x, y).a > 100) sx += x, sy += y, n += 1;
    return n > 0 ? PointF{sx / n, sy / n} : PointF{-1, -1};
}

struct OrbitCase {
    const char* direction;
    double seconds;
    PointF where;  // expected centre of the single phrase
};

class SinglePhraseOrbit : public testing::TestWithParam<OrbitCase> {};

// With a single phrase the centre of the ink is the phrase's own place on the orbit. Since y grows
// downwards, the top is (200, 200 - 143) = (200, 57).
TEST_P(SinglePhraseOrbit, StartsAtTheTopAndTurnsOncePerPeriod) {
    auto project = energy_project();
    project.effect_options["motivation_text"] = "MINDSET";
    project.effect_options["motivation_direction"] = GetParam().direction;
    RgbaImage layer(400, 400);
    // Orbit radius 1.43 x 100 = 143 about (200, 200); one turn per 42 s.
    _draw_motivation_halo(layer, project, PointF{200, 200}, 100, GetParam().seconds, raster::Rgb{255, 95, 105});
    const PointF c = ink_centre(layer);
    EXPECT_NEAR(c.x, GetParam().where.x, 3.0);
    EXPECT_NEAR(c.y, GetParam().where.y, 3.0);
}

// A quarter of 42 s is 10.5 s, which takes the phrase to the right when clockwise and to the left
// when counterclockwise. An unknown direction word still turns, reaching the bottom after half a
// period, and a full period returns to the top.
INSTANTIATE_TEST_SUITE_P(
    Directions, SinglePhraseOrbit,
    testing::Values(OrbitCase{"clockwise", 0.0, {200, 57}}, OrbitCase{"clockwise", 10.5, {343, 200}},
                    OrbitCase{"counterclockwise", 10.5, {57, 200}}, OrbitCase{"sideways", 21.0, {200, 343}},
                    OrbitCase{"clockwise", 42.0, {200, 57}}),
    [](const auto& row) { return test_names::join(row.param.direction, "at", row.param.seconds); });

TEST(WordOrbit, APeriodBelowEightSecondsIsRaisedToEight) {
    auto project = energy_project();
    project.effect_options["motivation_text"] = "MINDSET";
    project.effect_options["motivation_rotation_seconds"] = 1.0;
    RgbaImage layer(400, 400);
    _draw_motivation_halo(layer, project, PointF{200, 200}, 100, 2.0, raster::Rgb{255, 95, 105});  // a quarter of 8 s
    // A quarter turn puts the phrase at x = 200 + 143. With a period of 1 s, two seconds would be
    // two whole turns and leave it at the top, x = 200.
    EXPECT_NEAR(ink_centre(layer).x, 343, 3.0);
}

}  // namespace
}  // namespace tarvik::render
