// Particles: orbit particles keep a floor of energy at silence, field particles stay in their field,
// title sparks follow the lines of the resolved title layout; glow and neon switch halos and cores.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "param_name.h"
#include "raster/image.h"
#include "render/particles.h"

namespace tarvik::render {
namespace {

using raster::PointF;
using raster::Rgb;
using raster::Rgba;
using raster::RgbaImage;

// The exact channel values matter: the neon test expects plain cores to hold this very colour and
// lightened cores not to hold it.
constexpr Rgb ACCENT{240, 185, 78};

// The limits start inverted, above and below any 8-bit alpha, so the first counted pixel sets
// both. An image without ink gives back 256, -1 and 0.
struct AlphaRange {
    int min = 256, max = -1, pixels = 0;
};

AlphaRange alpha_range(const RgbaImage& img) {
    AlphaRange r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (const int a = img.at(x, y).a) {
                // Transparent pixels are left out; otherwise the background would make every
                // minimum 0 instead of the alpha of the faintest ink.
                r.min = std::min(r.min, a);
                r.max = std::max(r.max, a);
                ++r.pixels;
            }
    return r;
}

bool contains_colour(const RgbaImage& img, Rgb c) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const Rgba p = img.at(x, y);
            // The match is exact per channel and takes any alpha above 0, because the layers keep
            // colour apart from alpha: a faint core still holds its full colour. Fully transparent
            // pixels show no colour, so theirs is not counted.
            if (p.a && p.r == c.r && p.g == c.g && p.b == c.b) return true;
        }
    return false;
}

// The parameter is the time at which the frame is drawn.
class OrbitAtSilence : public ::testing::TestWithParam<double> {};

// E = 0.3 at silence: every core's alpha lies between int(170 * 0.3 * 0.42) and int(170 * 0.3).
TEST_P(OrbitAtSilence, ParticlesNeverVanish) {
    // Halos go to the first layer and cores to the second, so their alphas can be measured apart.
    RgbaImage glow(960, 540), crisp(960, 540);
    _draw_particles(glow, crisp, {480, 270}, 210, 90, GetParam(), 0.0, 0.0, ACCENT, false, true);
    const AlphaRange cores = alpha_range(crisp);
    // With 90 particles asked for, more than 90 inked pixels means that they cover more than one
    // pixel each on average.
    EXPECT_GT(cores.pixels, 90);
    EXPECT_GE(cores.min, 21);
    EXPECT_LE(cores.max, 51);
    const AlphaRange halos = alpha_range(glow);
    // The halo limits are half of the core limits, cut to whole numbers: 21 / 2 gives 10 and 51 /
    // 2 gives 25.
    EXPECT_GE(halos.min, 10);
    EXPECT_LE(halos.max, 25);
}

// The times run from the very start through one thirtieth of a second to a full hour, so the floor
// must hold for small and large phases alike.
INSTANTIATE_TEST_SUITE_P(Times, OrbitAtSilence, ::testing::Values(0.0, 1.0 / 30, 7.5, 61.25, 3600.0),
                         [](const auto& row) { return test_names::join("at", row.param); });

// Both drawings use the same time, count and radius; just the two level arguments differ, 0
// against 1. Glow is off, so the cores alone are compared.
TEST(OrbitParticles, LoudHighsAndOnsetBrightenAndGrowThem) {
    RgbaImage glow(960, 540), quiet(960, 540), loud(960, 540);
    _draw_particles(glow, quiet, {480, 270}, 210, 90, 4.0, 0.0, 0.0, ACCENT, false, false);
    _draw_particles(glow, loud, {480, 270}, 210, 90, 4.0, 1.0, 1.0, ACCENT, false, false);
    // At silence no core passes 51, so 150 can be reached just through the levels.
    EXPECT_GT(alpha_range(loud).max, 150);
    EXPECT_GT(alpha_range(loud).pixels, alpha_range(quiet).pixels);
}

TEST(OrbitParticles, NothingForNoCount) {
    // Both levels, neon and glow are on below, so a particle drawn by mistake would leave ink in
    // at least one of the layers.
    RgbaImage glow(200, 100), crisp(200, 100);
    _draw_particles(glow, crisp, {100, 50}, 40, 0, 1.0, 1.0, 1.0, ACCENT, true, true);
    _draw_particles(glow, crisp, {100, 50}, 40, -5, 1.0, 1.0, 1.0, ACCENT, true, true);
    // Both calls draw on the same pair of layers, so one sum covers a count of zero and a negative
    // count.
    EXPECT_EQ(alpha_range(glow).pixels + alpha_range(crisp).pixels, 0);
}

TEST(OrbitParticles, GlowSwitchesHalosAndNeonTheWhiteHotCores) {
    RgbaImage glow(960, 540), crisp(960, 540);
    _draw_particles(glow, crisp, {480, 270}, 210, 90, 2.0, 0.5, 0.5, ACCENT, true, false);
    // The levels are at one half and neon is on, yet the halo layer must stay empty: the last
    // argument alone decides about halos.
    EXPECT_EQ(alpha_range(glow).pixels, 0);
    EXPECT_TRUE(contains_colour(crisp, {255, 255, 248}));
    EXPECT_FALSE(contains_colour(crisp, ACCENT));  // neon cores are lightened

    RgbaImage plain(960, 540);
    // The glow layer is used again, which works because it was just found empty: ink found in it
    // now comes from this call.
    _draw_particles(glow, plain, {480, 270}, 210, 90, 2.0, 0.5, 0.5, ACCENT, false, true);
    EXPECT_GT(alpha_range(glow).pixels, 0);
    EXPECT_FALSE(contains_colour(plain, {255, 255, 248}));
    EXPECT_TRUE(contains_colour(plain, ACCENT));
}

// The fractions describe the expected field and serve to build the limits; the drawing itself gets
// just the mode and must arrive at the same field.
struct FieldCase {
    const char* mode;
    double width, height, sway;  // fractions of the radius
};

class FieldParticles : public ::testing::TestWithParam<FieldCase> {};

// Over two minutes (two full rises of the slowest particle) every particle stays inside its field
// plus its sway and size, so the rise wraps back to the bottom; at silence each keeps the floor
// alpha int(118 * 0.09).
TEST_P(FieldParticles, StayInTheirFieldAndKeepAFloorAtSilence) {
    const FieldCase& f = GetParam();
    const double radius = 200;
    const PointF c{400, 300};
    // The sway widens the field sideways only, and 3 pixels allow for the particle's size. For
    // "power" with radius 200, half_w is 155 + 2 + 3 = 160 and half_h is 155 + 3 = 158.
    const double half_w = f.width * radius / 2 + f.sway * radius + 3, half_h = f.height * radius / 2 + 3;
    // A step of 2.7 gives 45 sample times, the last at 118.8.
    for (double t = 0; t < 120; t += 2.7) {
        // Fresh layers for each time keep the ink of an earlier time out of the measurements.
        RgbaImage glow(800, 600), crisp(800, 600);
        _draw_field_particles(glow, crisp, c, radius, t, 0.0, 0.0, ACCENT, false, false, f.mode);
        const AlphaRange r = alpha_range(crisp);
        // This has to stop the test, since the alpha limits of an empty layer mean nothing.
        ASSERT_GT(r.pixels, 0) << "t = " << t;
        // 118 * 0.09 is 10.62, cut to 10. Minimum and maximum are both held to it, so neither a
        // fainter edge pixel nor a brighter overlap is accepted.
        EXPECT_EQ(r.min, 10);
        EXPECT_EQ(r.max, 10);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                if (crisp.at(x, y).a) {
                    ASSERT_LE(std::abs(x - c.x), half_w) << f.mode << " t = " << t;
                    ASSERT_LE(std::abs(y - c.y), half_h) << f.mode << " t = " << t;
                }
    }
}

// "anything" stands for a mode the drawing does not know: it must still get a field, with a size
// of its own.
INSTANTIATE_TEST_SUITE_P(Modes, FieldParticles,
                         ::testing::Values(FieldCase{"power", 1.55, 1.55, 0.01},
                                           FieldCase{"totem", 1.42, 1.75, 0.018},
                                           FieldCase{"filaments", 1.72, 1.9, 0.018},
                                           FieldCase{"anything", 1.5, 1.7, 0.018}),
                         [](const auto& row) { return test_names::join(row.param.mode); });

struct ZoneCase {
    const char* name;
    int w, h;
    const char* layout;
    std::vector<SparkZone> zones;  // as fractions of W and H
};

class TitleSparkZones : public ::testing::TestWithParam<ZoneCase> {};

// The expected fractions are scaled by the layer size, while the spark count is compared as it is.
// For portrait_bottom_split the first line must start at 0.07 * 1080 = 75.6 and lie at 0.875 *
// 1920 = 1680.
TEST_P(TitleSparkZones, FollowTheLinesOfTheLayout) {
    const ZoneCase& z = GetParam();
    const auto zones = _title_spark_zones(z.w, z.h, z.layout);
    // The loop indexes both lists with the same i, so it must not run when their lengths differ.
    ASSERT_EQ(zones.size(), z.zones.size());
    for (std::size_t i = 0; i < zones.size(); ++i) {
        EXPECT_DOUBLE_EQ(zones[i].left, z.zones[i].left * z.w) << i;
        EXPECT_DOUBLE_EQ(zones[i].right, z.zones[i].right * z.w) << i;
        EXPECT_DOUBLE_EQ(zones[i].y, z.zones[i].y * z.h) << i;
        EXPECT_EQ(zones[i].count, z.zones[i].count) << i;
    }
}

// The rows also fix the choice of layout: a square layer gets the landscape zones, an unknown
// layout in portrait gets those of top_header, and orbit_plate has the same single line in both
// orientations.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TitleSparkZones,
    ::testing::Values(
        ZoneCase{"portrait_bottom_split", 1080, 1920, "bottom_split", {{0.07, 0.93, 0.875, 4}, {0.1, 0.9, 0.935, 5}}},
        ZoneCase{"portrait_orbit_plate", 1080, 1920, "orbit_plate", {{0.11, 0.89, 0.94, 6}}},
        ZoneCase{"landscape_orbit_plate", 1920, 1080, "orbit_plate", {{0.11, 0.89, 0.94, 6}}},
        ZoneCase{"portrait_top_header",
                 1080,
                 1920,
                 "top_header",
                 {{0.08, 0.92, 0.075, 5}, {0.1, 0.78, 0.112, 3}, {0.12, 0.88, 0.935, 4}}},
        ZoneCase{"portrait_unknown",
                 304,
                 540,
                 "whatever",
                 {{0.08, 0.92, 0.075, 5}, {0.1, 0.78, 0.112, 3}, {0.12, 0.88, 0.935, 4}}},
        ZoneCase{"landscape_bottom_split", 1920, 1080, "bottom_split", {{0.16, 0.84, 0.905, 6}, {0.17, 0.83, 0.948, 7}}},
        ZoneCase{"square_bottom_split", 500, 500, "bottom_split", {{0.16, 0.84, 0.905, 6}, {0.17, 0.83, 0.948, 7}}},
        ZoneCase{"landscape_top_header",
                 1920,
                 1080,
                 "top_header",
                 {{0.22, 0.78, 0.105, 8}, {0.29, 0.71, 0.185, 5}, {0.24, 0.76, 0.94, 7}}}),
    [](const auto& row) { return std::string(row.param.name); });

// The parameters are width, height and layout.
class TitleSparksDrawn : public ::testing::TestWithParam<std::tuple<int, int, const char*>> {};

// Without glow every spark, trail included, lies on one of its zone lines: within the sine sway
// (at most H * 0.0105) plus the spark's size, and between the zone's ends less the trail.
TEST_P(TitleSparksDrawn, InkStaysOnTheZoneLines) {
    const auto [w, h, layout] = GetParam();
    RgbaImage layer(w, h);
    const auto zones = _title_spark_zones(w, h, layout);
    for (double t : {0.0, 3.3, 47.9}) {
        // The layer is shared by the three times and must be emptied first, or the ink of the
        // previous time would be checked again.
        layer.fill({});
        _draw_horizontal_accent_particles(layer, t, 0.0, 0.0, ACCENT, true, false, layout);
        int inked = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!layer.at(x, y).a) continue;
                ++inked;
                bool on_a_line = false;
                for (const SparkZone& z : zones) {
                    // For a height of 540 this is 5.67 of sway, 2.079 of spark size and 1 pixel
                    // for rounding, about 8.75 in all. The 1.2 takes over as the spark size on
                    // small layers.
                    const double reach = h * 0.0105 + std::max(1.2, h * 0.00385) + 1;
                    // The left end gets an extra 0.017 of the width for the trail, 16.32 pixels at
                    // 960; the right end gets none. One fitting zone is enough, since a pixel
                    // belongs to just one of the lines.
                    on_a_line |= std::abs(y - z.y) <= reach && x >= z.left - w * 0.017 - reach && x <= z.right + reach;
                }
                ASSERT_TRUE(on_a_line) << layout << " (" << x << ", " << y << ") t = " << t;
            }
        // Without this a layer with no sparks at all would pass, as the loop would find nothing to
        // check.
        EXPECT_GT(inked, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TitleSparksDrawn,
                         ::testing::Values(std::tuple{960, 540, "bottom_split"},
                                           std::tuple{960, 540, "top_header"},
                                           std::tuple{304, 540, "bottom_split"},
                                           std::tuple{304, 540, "top_header"},
                                           std::tuple{960, 540, "orbit_plate"}),
                         [](const auto& row) {
                             // GoogleTest needs a unique name for each row; the layouts repeat, so
                             // the size is part of the name.
                             return test_names::join(std::to_string(std::get<0>(row.param)) + "x" +
                                                         std::to_string(std::get<1>(row.param)),
                                                     std::get<2>(row.param));
                         });

class TitleSparksStrips : public ::testing::TestWithParam<std::tuple<int, int, const char*>> {};

// Returns the largest difference in any channel of any pixel, 0 for equal images. The size is
// taken from the first image, so the second must be at least as large.
int max_channel_difference(const RgbaImage& a, const RgbaImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Rgba p = a.at(x, y), q = b.at(x, y);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
        }
    return worst;
}

// The strip-wise drawing gives the pixels of the plain whole-layer one, over existing text: exactly
// without glow; with glow the blur's float sums start on other rows, which may move a level by one.
TEST_P(TitleSparksStrips, MatchTheWholeLayerDrawing) {
    const auto [w, h, layout] = GetParam();
    for (double t : {0.0, 12.7}) {
        for (bool glow : {true, false}) {
            // The translucent fill plays the text already on the layer, so blending over existing
            // ink is compared too. The second image is copied before anything is drawn, which
            // gives both drawings the same start.
            RgbaImage fast(w, h, Rgba{30, 40, 50, 90}), plain = fast;
            _draw_horizontal_accent_particles(fast, t, 0.7, 0.4, ACCENT, true, glow, layout);
            reference::_draw_horizontal_accent_particles(plain, t, 0.7, 0.4, ACCENT, true, glow, layout);
            ASSERT_LE(max_channel_difference(fast, plain), glow ? 1 : 0)
                << w << " x " << h << " " << layout << " t = " << t << " glow " << glow;
        }
    }
}

// The sizes reach from 64 x 36, where the zone lines lie a few pixels apart, to 2560 x 1440, in
// both orientations and with one to three lines.
INSTANTIATE_TEST_SUITE_P(
    Sizes, TitleSparksStrips,
    ::testing::Values(std::tuple{960, 540, "bottom_split"}, std::tuple{1920, 1080, "top_header"},
                      std::tuple{1080, 1920, "top_header"}, std::tuple{304, 540, "bottom_split"},
                      std::tuple{2560, 1440, "bottom_split"}, std::tuple{640, 360, "orbit_plate"},
                      std::tuple{64, 36, "top_header"}),
    [](const auto& row) {
        return test_names::join(
            std::to_string(std::get<0>(row.param)) + "x" + std::to_string(std::get<1>(row.param)),
            std::get<2>(row.param));
    });

TEST(TitleSparks, SilenceKeepsThemVisibleAndGlowAddsABlurredHalo) {
    RgbaImage bare(960, 540), glowing(960, 540);
    _draw_horizontal_accent_particles(bare, 5.0, 0.0, 0.0, ACCENT, true, false);
    _draw_horizontal_accent_particles(glowing, 5.0, 0.0, 0.0, ACCENT, true, true);
    EXPECT_TRUE(contains_colour(bare, {255, 251, 226}));
    // The blur spreads each spark over its surroundings, so the glowing layer must have more than
    // twice the inked pixels, not just brighter ones.
    EXPECT_GT(alpha_range(glowing).pixels, alpha_range(bare).pixels * 2);
    // E = 0.24 at silence: sparks reach int(185 * 0.24 * 0.98) = 43, their white cores 1.25 times that.
    EXPECT_LE(alpha_range(bare).max, 54);
}

}  // namespace
}  // namespace tarvik::render
