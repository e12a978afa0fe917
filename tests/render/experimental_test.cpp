// The experimental spectrum routine: smoothed energies, the catalog modes' geometry at rest and at full
// energy, what each mode may write where, and every mode drawing something deterministically.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "raster/composite.h"
#include "render/experimental/experimental.h"
#include "render/experimental/experimental_internal.h"

namespace tarvik::render {
namespace {

using raster::PointF;
using raster::Rgb;
using raster::Rgba;
using raster::RgbaImage;

constexpr Rgb ACCENT{224, 22, 43};
// Expected alphas are written as int(base * OPACITY), and the cast truncates: a base of 25 gives
// 22.5 and so 22, and 16 gives 14.4 and so 14.
constexpr double OPACITY = 0.9;

struct Audio {
    std::vector<float> spectrum;
    std::array<double, 3> bands;
    double onset;
};

// Both spectra are flat across their 96 bins, so a result does not hinge on which bins a mode
// happens to read. LOUD stays below the 1.5 ceiling that the _energy_values cases pin down.
const Audio SILENCE{std::vector<float>(96, 0.0f), {0, 0, 0}, 0};
const Audio LOUD{std::vector<float>(96, 1.2f), {1.2, 1.1, 1.0}, 0.9};

// Looks at alpha alone, so a pixel with colour but zero alpha counts as empty, and stops at the
// first pixel that has any.
bool has_ink(const RgbaImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.at(x, y).a) return true;
    return false;
}

// Rounds to the nearest pixel, so geometry computed in doubles can be probed directly. It does no
// bounds check of its own; callers pass points inside the image.
int alpha_at(const RgbaImage& img, double x, double y) {
    return img.at(int(std::lround(x)), int(std::lround(y))).a;
}

// A scene at the energy caller's geometry, for the geometry functions.
struct SceneFixture {
    // Declared ahead of `scene` because members are built in declaration order and the scene's
    // initialiser takes both layers.
    RgbaImage crisp, glow;
    experimental::Scene scene;
    // Centre, radius (0.39 of the shorter side), accent and opacity equal the defaults of draw().
    // A test can therefore compute points from this scene and look for them in an image drawn by
    // draw() with the same size, audio and seconds.
    SceneFixture(int w, int h, const Audio& audio, double seconds, bool neon = true)
        : crisp(w, h),
          glow(w, h),
          scene{crisp,        glow,        double(w),       double(h),          std::min<double>(w, h),
                0.5 * w,      0.5 * h,     0.39 * std::min(w, h), audio.spectrum, audio.bands[0],
                audio.bands[1], audio.bands[2], audio.onset, seconds,         ACCENT,
                experimental::_lighten(ACCENT, 0.58), OPACITY, neon, {}} {}
};

// The radius is a ratio of the shorter side, so one call works in either orientation: 0.39 gives
// 105.3 pixels at both 480 x 270 and 270 x 480. Tests that need a larger figure pass their own
// ratio.
bool draw(std::string_view mode, RgbaImage& crisp, RgbaImage& glow, const Audio& audio, double seconds,
          bool neon = true, double radius_ratio = 0.39) {
    const double S = std::min(crisp.width(), crisp.height());
    return draw_experimental_spectrum(mode, crisp, glow, {0.5 * crisp.width(), 0.5 * crisp.height()},
                                      radius_ratio * S, audio.spectrum, audio.bands, audio.onset, seconds, ACCENT,
                                      OPACITY, neon, "Night Drive");
}

// Leave `drawn` null for a plain draw; pass a DrawnRegions to have the touched areas recorded for
// _composite_and_clear_drawn.
bool draw_particles(std::string_view mode, RgbaImage& crisp, RgbaImage& glow, const Audio& audio,
                    double seconds, DrawnRegions* drawn = nullptr) {
    const double S = std::min(crisp.width(), crisp.height());
    return draw_experimental_particles(mode, crisp, glow, {0.5 * crisp.width(), 0.5 * crisp.height()},
                                       0.39 * S, audio.spectrum, audio.bands, audio.onset, seconds, ACCENT,
                                       true, true, drawn);
}

// ---- helpers --------------------------------------------------------------------------------------

TEST(ExperimentalEnergyValues, SmoothsRepeatsAndClips) {
    struct Case {
        std::vector<double> spectrum;
        int count;
        std::vector<double> expected;
    };
    // The expected values follow from weights 0.2, 0.6, 0.2 over a value and its two neighbours.
    // The row with 2.0 fixes the order of steps: smoothing first gives 1.6 at the ends, which
    // clips to 1.5, whereas clipping first would leave 1.2 there.
    const Case cases[] = {
        {{0, 0, 0}, 5, {0, 0, 0, 0, 0}},
        {{0.5}, 5, {0.4, 0.5, 0.5, 0.5, 0.4}},    // the ends lose the missing neighbour: 0.8 c
        {{1.35}, 4, {1.08, 1.35, 1.35, 1.08}},
        {{2.0}, 4, {1.5, 1.5, 1.5, 1.5}},         // clipped after smoothing
        {{0, 1}, 5, {0.2, 0.6, 0.4, 0.6, 0.2}},   // repeated cyclically: 0 1 0 1 0
        {{1, 0, 0, 0, 0, 0, 0}, 3, {0.6, 0.2, 0}},  // cut to the count
        {{0.3, 2.0}, 2, {0.3, 1.5}},              // too short to smooth, still clipped
        {{}, 3, {0, 0, 0}},                       // nothing reads as silence
    };
    for (const Case& c : cases) {
        const std::vector<double> got = experimental::_energy_values(std::span<const double>(c.spectrum), c.count);
        // Must be fatal, since the loop below indexes `expected` by the size of `got`.
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-12) << "value " << i;
    }
}

TEST(ExperimentalHelpers, LightenAndShape) {
    // Each channel moves 0.45 of the way to 255 and is truncated: 224 + 31 * 0.45 = 237.95 becomes
    // 237, and 22 + 233 * 0.45 = 126.85 becomes 126.
    EXPECT_EQ(experimental::_lighten(ACCENT), (Rgb{237, 126, 138}));  // the module's own 0.45
    EXPECT_EQ(experimental::_lighten(ACCENT, 1.0), (Rgb{255, 255, 255}));
    const PointF unit[] = {{1, 0}, {0, 1}};
    // Points are scaled by 2, turned a quarter turn, then moved to (10, 20): (1, 0) becomes (0, 2)
    // and lands on (10, 22), while (0, 1) becomes (-2, 0) and lands on (8, 20).
    const auto turned = experimental::_shape(unit, 10, 20, 2, std::numbers::pi / 2);
    EXPECT_NEAR(turned[0].x, 10, 1e-9);
    EXPECT_NEAR(turned[0].y, 22, 1e-9);
    EXPECT_NEAR(turned[1].x, 8, 1e-9);
    EXPECT_NEAR(turned[1].y, 20, 1e-9);
}

// ---- catalog modes ----------------------------------------------------------------------------------

TEST(ExperimentalSeismicHorizon, ZeroEnergyIsAStraightLineWithFourEchoes) {
    // 500 x 250: S = 250 puts the echoes on whole rows, 5 and 10 pixels off the centre line.
    SceneFixture f(500, 250, SILENCE, 7.3);
    const auto points = experimental::_seismic_points(f.scene);
    ASSERT_EQ(points.size(), 72u);
    EXPECT_NEAR(points.front().x, 0.07 * 500, 1e-9);
    EXPECT_NEAR(points.back().x, 0.93 * 500, 1e-9);
    // The time is 7.3 seconds rather than 0, so any movement that was not scaled by energy would
    // lift a point off the centre row.
    for (const PointF& p : points) EXPECT_DOUBLE_EQ(p.y, 125);

    RgbaImage crisp(500, 250), glow(500, 250);
    ASSERT_TRUE(draw("seismic_horizon", crisp, glow, SILENCE, 7.3));
    // The main line has alpha 198 and the echoes fade with distance, 72 at 5 pixels and 36 at 10.
    EXPECT_EQ(alpha_at(crisp, 250, 125), int(220 * OPACITY));
    for (const double dy : {5.0, -5.0}) EXPECT_EQ(alpha_at(crisp, 250, 125 + dy), int(80 * OPACITY));
    for (const double dy : {10.0, -10.0}) EXPECT_EQ(alpha_at(crisp, 250, 125 + dy), int(40 * OPACITY));
    // Rows between and beyond the echoes must be empty, which keeps the strokes thin and the
    // echoes at two on each side.
    for (const double dy : {3.0, 7.0, 12.0}) EXPECT_EQ(alpha_at(crisp, 250, 125 + dy), 0);
    // Columns 25 and 475 lie just outside the line's ends at 35 and 465.
    EXPECT_EQ(alpha_at(crisp, 0.05 * 500, 125), 0);
    EXPECT_EQ(alpha_at(crisp, 0.95 * 500, 125), 0);
}

TEST(ExperimentalImpactChevrons, SilenceKeepsEighteenSmallChevronsPointingOutward) {
    SceneFixture f(480, 270, SILENCE, 3.0);
    const auto chevrons = experimental::_impact_chevron_shapes(f.scene);
    ASSERT_EQ(chevrons.size(), 18u);
    // 7.56 pixels at this size, so the two arm ends are 1.1 * 7.56 = 8.316 pixels apart
    // vertically.
    const double arm = 0.028 * 270;
    RgbaImage crisp(480, 270), glow(480, 270);
    ASSERT_TRUE(draw("impact_chevrons", crisp, glow, SILENCE, 3.0));
    for (const auto& c : chevrons) {
        const PointF tip = c.points[1];
        const double side = tip.x < 240 ? -1 : 1;
        EXPECT_DOUBLE_EQ(c.energy, 0);
        // The arm ends trail the tip on the side of the centre: left of x = 240 `side` is -1, so
        // points[0] lies to the right of the tip and the chevron points left.
        EXPECT_NEAR(c.points[0].x, tip.x - side * arm, 1e-9);
        EXPECT_NEAR(c.points[2].y - c.points[0].y, 1.1 * arm, 1e-9);
        EXPECT_EQ(alpha_at(crisp, tip.x, tip.y), int(25 * OPACITY));
    }
}

TEST(ExperimentalNeuralConstellation, LinksOnlyFromTheLowerIndexToANearNeighbour) {
    for (const Audio* audio : {&SILENCE, &LOUD})
        for (const double seconds : {0.0, 17.5, 123.25}) {
            SceneFixture f(480, 270, *audio, seconds);
            const auto nodes = experimental::_neural_nodes(f.scene);
            // 0.58 of the 105.3 pixel radius, about 61 pixels.
            const double limit = 0.58 * f.scene.radius;
            const auto links = experimental::_neural_links(nodes, limit);
            EXPECT_FALSE(links.empty());
            for (const auto& link : links) {
                // Storing a link only under its lower index keeps a pair from being listed from
                // both ends.
                EXPECT_LT(link.from, link.to);
                EXPECT_LE(link.distance, limit);
                // At most one other node is nearer to `from` than `to`.
                int nearer = 0;
                for (int k = 0; k < int(nodes.size()); ++k)
                    nearer += k != link.from && k != link.to &&
                              std::hypot(nodes[k].at.x - nodes[link.from].at.x, nodes[k].at.y - nodes[link.from].at.y) <
                                  link.distance;
                // Together with the strict comparison above, this says `to` is one of the two
                // nearest neighbours of `from`; nodes at an equal distance do not count as nearer.
                EXPECT_LE(nearer, 1);
            }
        }
}

TEST(ExperimentalNeuralConstellation, FarAndHigherNodesDrawNoLinkOfTheirOwn) {
    // 0 is far from everyone; 1 and 2 are close; 3 sits equally near both but has only lower neighbours.
    const std::vector<experimental::NeuralNode> nodes = {
        {{500, 500}, 0.5}, {{0, 0}, 0.5}, {{10, 0}, 0.5}, {{5, 4}, 0.5}};
    const auto links = experimental::_neural_links(nodes, 50);
    std::vector<std::pair<int, int>> pairs;
    for (const auto& l : links) pairs.emplace_back(l.from, l.to);
    // Links come grouped by `from`, nearest first: node 1 reaches 3 at about 6.4 and then 2 at 10.
    // Node 2 also has 1 and 3 as its nearest, but 1 is a lower index, so only 3 remains. Node 0 is
    // some 700 away, far past the limit of 50.
    EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{1, 3}, {1, 2}, {2, 3}}));
}

TEST(ExperimentalVerticalCathedral, SilenceHasNoGlowAndCapsOnEvenColumns) {
    // 500 x 250: the aisle ends on whole rows (125 -+ 80) and the caps reach 3 pixels each way.
    RgbaImage crisp(500, 250), glow(500, 250);
    ASSERT_TRUE(draw("vertical_cathedral", crisp, glow, SILENCE, 4.0, true, 0.96 * 0.82));
    EXPECT_FALSE(has_ink(glow));
    for (int i = 0; i < 17; ++i) {
        // Seventeen columns spread evenly from x = 40 to x = 460, 26.25 pixels apart.
        const double x = 500 * (0.08 + 0.84 * i / 16.0);
        EXPECT_EQ(alpha_at(crisp, x, 20), int(16 * OPACITY)) << "column " << i;
        // Row 125 is in the middle of the open aisle, between the inner ends at rows 45 and 205.
        EXPECT_EQ(alpha_at(crisp, x, 125), 0) << "column " << i;
        // Probing 2 pixels to the side misses the column's own stroke but falls within a cap's
        // reach of 3, so ink here can only be a cap.
        for (const double y : {45.0, 205.0})
            EXPECT_EQ(alpha_at(crisp, x + 2, y), i % 2 == 0 ? int(16 * OPACITY) : 0) << "column " << i;
    }
}

TEST(ExperimentalGlassShards, NeverWritesGlow) {
    for (const Audio* audio : {&SILENCE, &LOUD}) {
        RgbaImage crisp(480, 270), glow(480, 270);
        ASSERT_TRUE(draw("glass_shards", crisp, glow, *audio, 9.0, true, 0.96 * 0.82));
        EXPECT_TRUE(has_ink(crisp));
        // Checks the recorded drawn area, while the next line checks the pixels themselves, so a
        // write that went unrecorded would still be noticed.
        EXPECT_TRUE(glow.dirty().empty());
        EXPECT_FALSE(has_ink(glow));
    }
}

TEST(ExperimentalShieldResonance, RingsKeepInsideTheShieldAndOutsideTheGaps) {
    const PointF centre{240, 135};
    const double Rs = 200;
    // Wholly outside 0.86 Rs: nothing.
    EXPECT_TRUE(experimental::_shield_ring_segments(centre, centre, 0.9 * Rs, 3, Rs).empty());
    // The strike is about 11 pixels off centre, so a ring of radius 260 comes no nearer the centre
    // than about 249, well outside the limit of 0.86 * 200 = 172.
    EXPECT_TRUE(experimental::_shield_ring_segments(centre, {250, 140}, 1.3 * Rs, 0, Rs).empty());
    // The strikes lie 26 to 36 pixels off centre, so the largest ring, of radius 190, crosses the
    // limit of 172 and has to be cut, while the smallest, of radius 60, fits inside whole.
    for (const double ring : {0.3 * Rs, 0.7 * Rs, 0.95 * Rs})
        for (int k = 0; k < 8; ++k) {
            const PointF strike{centre.x + 0.18 * Rs * std::cos(k), centre.y + 0.13 * Rs * std::sin(k)};
            const auto segments = experimental::_shield_ring_segments(centre, strike, ring, k, Rs);
            for (const auto& segment : segments) {
                // Runs of one or two points are not returned.
                EXPECT_GT(segment.size(), 2u);
                for (const PointF& p : segment) {
                    EXPECT_LT(std::hypot(p.x - centre.x, p.y - centre.y), 0.86 * Rs);
                    const double theta = std::atan2(p.y - strike.y, p.x - strike.x);
                    // A gap is where this sine exceeds 0.9, which happens five times per turn. The
                    // slack covers rounding when the angle is recovered from the point.
                    EXPECT_LE(std::sin(5 * theta + 1.9 * k), 0.9 + 1e-6);
                }
            }
        }
    // A ring well inside the shield breaks at its five gaps (six runs when a gap does not straddle angle 0).
    const auto inner = experimental::_shield_ring_segments(centre, centre, 0.4 * Rs, 0, Rs);
    // For k = 0 the first gap spans roughly 13 to 23 degrees, so angle 0 falls inside a run. That
    // run counts once if its two parts are joined and twice if it is split there.
    EXPECT_GE(inner.size(), 5u);
    EXPECT_LE(inner.size(), 6u);
}

// ---- every mode ---------------------------------------------------------------------------------------

TEST(ExperimentalModes, UnrecognisedModesReturnFalseAndDrawNothing) {
    // Names must match exactly: a different case or a trailing space is as unknown as an empty
    // name.
    for (const std::string_view mode : {"", "orbit", "SEISMIC_HORIZON", "seismic_horizon ", "golden_eclipse"}) {
        // The layers start with marks on them, so clearing a layer for an unknown mode would fail
        // the test just as drawing would.
        RgbaImage crisp(64, 48, Rgba{1, 2, 3, 4}), glow(64, 48);
        glow.at(5, 5) = {9, 9, 9, 9};
        const RgbaImage crisp_before = crisp, glow_before = glow;
        EXPECT_FALSE(draw(mode, crisp, glow, LOUD, 2.0)) << mode;
        EXPECT_FALSE(draw_particles(mode, crisp, glow, LOUD, 2.0)) << mode;
        EXPECT_TRUE(crisp == crisp_before && glow == glow_before) << mode;
    }
}

class ExperimentalEveryMode : public testing::TestWithParam<std::string_view> {};

TEST_P(ExperimentalEveryMode, DrawsALoudFrameDeterministically) {
    const std::string_view mode = GetParam();
    for (const auto& [w, h] : {std::pair{480, 270}, std::pair{270, 480}}) {
        RgbaImage crisp(w, h), glow(w, h), crisp2(w, h), glow2(w, h);
        ASSERT_TRUE(draw(mode, crisp, glow, LOUD, 41.7));
        ASSERT_TRUE(draw(mode, crisp2, glow2, LOUD, 41.7));
        EXPECT_TRUE(has_ink(crisp)) << w << " x " << h;
        EXPECT_TRUE(crisp == crisp2 && glow == glow2);
        // The spectrum of glass_shards leaves glow empty even when loud. Its particles get no such
        // exception: the check on `halos` below applies to every mode.
        if (mode != "glass_shards") {
            EXPECT_TRUE(has_ink(glow)) << w << " x " << h;
        }

        RgbaImage dots(w, h), halos(w, h), dots2(w, h), halos2(w, h);
        ASSERT_TRUE(draw_particles(mode, dots, halos, LOUD, 41.7));
        ASSERT_TRUE(draw_particles(mode, dots2, halos2, LOUD, 41.7));
        EXPECT_TRUE(has_ink(dots) && has_ink(halos));
        EXPECT_TRUE(dots == dots2 && halos == halos2);

        // Composited box by box as they were recorded, the particles give what their whole layers give
        // over the spectrum, and leave their layers clear.
        DrawnRegions drawn;
        RgbaImage tracked_dots(w, h), tracked_halos(w, h);
        ASSERT_TRUE(draw_particles(mode, tracked_dots, tracked_halos, LOUD, 41.7, &drawn));
        // Copied before _composite_and_clear_drawn changes crisp and glow, so both ways of
        // compositing start from the same spectrum.
        RgbaImage whole_crisp = crisp, whole_glow = glow;
        raster::alpha_composite(whole_crisp, dots);
        raster::alpha_composite(whole_glow, halos);
        _composite_and_clear_drawn(crisp, glow, tracked_dots, tracked_halos, drawn);
        EXPECT_EQ(crisp, whole_crisp) << w << " x " << h;
        EXPECT_EQ(glow, whole_glow) << w << " x " << h;
        // Clearing only the recorded regions must leave the layers wholly blank, so a region
        // missing from `drawn` would show up here as leftover pixels.
        EXPECT_TRUE(tracked_dots == RgbaImage(w, h) && tracked_halos == RgbaImage(w, h));
    }
    // Silence and a frame without neon still draw, and without neon nothing reaches glow.
    RgbaImage crisp(480, 270), glow(480, 270);
    EXPECT_TRUE(draw(mode, crisp, glow, SILENCE, 0.0, false));
    EXPECT_FALSE(has_ink(glow));
}

// The mode doubles as the test's name, and GoogleTest accepts only letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(Experimental, ExperimentalEveryMode, testing::ValuesIn(ALL_EXPERIMENTAL),
                         [](const auto& mode) { return std::string(mode.param); });

TEST(ExperimentalParticles, SilenceLeavesFaintDotsWithoutHalosOrCores) {
    for (const std::string_view mode : {"night_swarm", "seismic_horizon", "vertical_cathedral", "glass_shards"}) {
        RgbaImage crisp(480, 270), glow(480, 270);
        ASSERT_TRUE(draw_particles(mode, crisp, glow, SILENCE, 5.5));
        EXPECT_FALSE(has_ink(glow)) << mode;
        int dots = 0;
        for (int y = 0; y < 270; ++y)
            for (int x = 0; x < 480; ++x) {
                const Rgba p = crisp.at(x, y);
                if (!p.a) continue;
                ++dots;
                EXPECT_GE(p.a, 17) << mode;
                EXPECT_LE(p.a, 27) << mode;
                // Comparing the colour exactly, and not just the alpha, is what rules out a white
                // core: each dot pixel must be (246, 189, 195), the accent moved 0.72 of the way
                // to white.
                EXPECT_EQ((Rgb{p.r, p.g, p.b}), experimental::_lighten(ACCENT, 0.72)) << mode;  // no white core
            }
        // Without this an empty layer would pass, because the checks above run only on pixels that
        // have ink.
        EXPECT_GT(dots, 0) << mode;
    }
}

}  // namespace
}  // namespace tarvik::render
