// The organic layout: frame values and placement, the golden eclipse's arcs, the node ring, silk
// ribbons and their particles, totem and filaments, the header, neon, every composition value drawing
// a well-formed frame, and one reference image per organic product.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "frame_fixtures.h"
#include "models/catalog.h"
#include "models/presets.h"
#include "param_name.h"
#include "raster/byte_permutes.h"
#include "raster/composite.h"
#include "reference_image.h"
#include "render/experimental/experimental.h"
#include "render/frame.h"
#include "render/organic/organic_internal.h"
#include "render/utilities.h"

namespace tarvik::render {
namespace {

using frame_testing::moving_song;
using frame_testing::silent_song;
using frame_testing::steady_song;
using raster::PointF;
using raster::Rgb;
using raster::Rgba;
using raster::RgbaImage;

// Exercises the organic drawing code at three depths: geometry helpers that return orbits, nodes,
// ribbons, bars or shards as plain data, draw functions that paint into a crisp and a glow layer,
// and whole frames through render_frame. Most tests build a project with organic_project, turn it
// into an IlvoFrame with frame_of, and hand that frame to the helper under test. The frame keeps a
// view into its song, so the shared songs are function statics and the others are named locals.
// Silent songs pin down the resting look, while moving or level songs show that sound changes it.
// Expected numbers are mostly recomputed in the tests from fractions of the frame size.
constexpr double PI = std::numbers::pi;

// One preset serves the whole file, the reference images of the other products included, so a
// change to this preset can move many expectations at once.
const models::VisualizerPreset& organic_preset() {
    return models::get_preset("ilvo_maresa_sunset");
}

// Only the composition is replaced: the other options stay those of the solar_orbit product,
// whichever composition is asked for. An unknown name is accepted here, and the tests of the
// fallback ring rely on that.
models::Project organic_project(std::string_view composition = "solar_orbit") {
    models::Project project = models::apply_product(models::Project{}, "solar_orbit");
    project.effect_options["ilvo_composition"] = std::string(composition);
    return project;
}

// The frame's spectrum is a view into the song: the song must outlive the frame.
IlvoFrame frame_of(const models::Project& project, const models::AudioAnalysis& song, int w = 1920,
                   int h = 1080, double seconds = 2.0) {
    // The defaults put the moment at 2 s in a landscape full HD frame, which is where expected
    // values such as 960 and 583.2 come from.
    return _ilvo_frame(project, organic_preset(), song, seconds, w, h);
}
// A temporary song binds to this overload rather than to the const reference above, so passing one
// fails to compile instead of leaving the frame's spectrum view dangling. The default arguments
// let it catch short calls as well as full ones.
IlvoFrame frame_of(const models::Project&, models::AudioAnalysis&&, int = 0, int = 0, double = 0) = delete;

// Built on first use and kept until the program ends, so a frame made from it can be stored or
// returned without its spectrum view going stale.
const models::AudioAnalysis& moving() {
    static const models::AudioAnalysis song = moving_song();
    return song;
}
const models::AudioAnalysis& silence() {
    static const models::AudioAnalysis song = silent_song();
    return song;
}

// Every band, bin and the onset at one level.
models::AudioAnalysis level_song(double level) {
    return steady_song(level, level, level, level, [level](int) { return level; });
}

// Ink means an alpha above zero, however faint; the colour of a fully transparent pixel is
// ignored.
bool has_ink(const RgbaImage& layer) {
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x)
            if (layer.at(x, y).a != 0) return true;
    return false;
}

// The colour must match exactly, while the alpha may be anything but zero. A pixel whose colour
// was mixed with another during drawing does not count, so this finds places where the pure colour
// survived.
bool has_colour(const RgbaImage& layer, Rgb colour) {
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x) {
            const Rgba p = layer.at(x, y);
            if (p.a != 0 && p.r == colour.r && p.g == colour.g && p.b == colour.b) return true;
        }
    return false;
}

// Gathers the distinct alphas and leaves zero out, so a layer painted at one strength gives a set
// of one value and an empty layer gives an empty set.
std::set<int> alphas_of(const RgbaImage& layer) {
    std::set<int> alphas;
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x)
            if (layer.at(x, y).a != 0) alphas.insert(layer.at(x, y).a);
    return alphas;
}

// ---- frame values and placement --------------------------------------------------------------------

TEST(IlvoFrame, DefaultsOnAFullHdFrame) {
    // The centre is 0.5 of the width and 0.54 of the height, and the radius 0.25 of the height:
    // 1080 x 0.25 = 270. The glow radius is not proportional to it: 270 gives 20, but 40 still
    // gives 5.
    const IlvoFrame f = frame_of(organic_project(), silence());
    EXPECT_DOUBLE_EQ(f.center.x, 960.0);
    EXPECT_DOUBLE_EQ(f.center.y, 583.2);
    EXPECT_DOUBLE_EQ(f.radius, 270.0);
    EXPECT_EQ(_ilvo_glow_radius(f.radius), 20);
    EXPECT_EQ(_ilvo_glow_radius(40.0), 5);
    EXPECT_EQ(f.hot, _lighten(f.accent, 0.62));
    EXPECT_EQ(_ilvo_orbit_particle_count(organic_preset(), false), 48);
    EXPECT_EQ(_ilvo_orbit_particle_count(organic_preset(), true), 32);  // 48 x 0.68 truncated
}

// Opacity outside the range is pulled to 0.08 or 1.0 without an error, so an opacity of zero still
// leaves the spectrum faintly visible. A value of the wrong type is refused instead.
TEST(IlvoFrame, OpacityIsClampedAndNumbersMustBeNumbers) {
    auto project = organic_project();
    project.effect_options["spectrum_opacity"] = 0.0;
    EXPECT_DOUBLE_EQ(frame_of(project, silence()).opacity, 0.08);
    project.effect_options["spectrum_opacity"] = 3.0;
    EXPECT_DOUBLE_EQ(frame_of(project, silence()).opacity, 1.0);
    for (const char* key :
         {"ilvo_center_x", "ilvo_center_y", "ilvo_size", "ilvo_motion", "spectrum_opacity"}) {
        // A fresh project for each key keeps the other options valid, so the exception can be put
        // down to the one key named in the failure message.
        auto broken = organic_project();
        broken.effect_options[key] = "wide";
        EXPECT_THROW(render_frame(broken, organic_preset(), silent_song(), 1.0, std::pair{64, 36}),
                     models::EffectOptionError)
            << key;
    }
}

// x and y are fractions of the frame's width and height, and size is the radius as a fraction of
// the 1080 height. The scale is size / 0.25 held to 0.3 .. 2.8: 0.5 gives 2.0, 0.8 gives 3.2 and
// is cut to 2.8, 0.05 gives 0.2 and is raised to 0.3.
struct PlacementCase {
    double x, y, size;
    double scale;  // expected, after the clamp
};

class IlvoPlacementTable : public testing::TestWithParam<PlacementCase> {};

// The origin and the canonical radius must stay the same in each row, since they describe the
// layer before it is moved; only target and scale follow the options. The canonical radius is 1080
// x 0.25 x 1.32 = 356.4 even when size is 0.8, where the frame's own radius grows to 864 without a
// clamp.
TEST_P(IlvoPlacementTable, MovesTheCanonicalLayersOntoTheCentre) {
    const PlacementCase& c = GetParam();
    auto project = organic_project("audio_topography");
    project.effect_options["ilvo_center_x"] = c.x;
    project.effect_options["ilvo_center_y"] = c.y;
    project.effect_options["ilvo_size"] = c.size;
    const IlvoFrame f = frame_of(project, silence());
    const IlvoPlacement p = _ilvo_placement(f);
    EXPECT_DOUBLE_EQ(p.origin.x, 960.0);
    EXPECT_DOUBLE_EQ(p.origin.y, 583.2);
    EXPECT_DOUBLE_EQ(p.canonical_radius, 1080 * 0.25 * 1.32);
    EXPECT_NEAR(p.target.x, f.center.x, 1e-9);
    EXPECT_NEAR(p.target.y, f.center.y, 1e-9);
    EXPECT_DOUBLE_EQ(p.scale, c.scale);
    // The hand-drawn compositions take the size as it is.
    EXPECT_DOUBLE_EQ(f.radius, 1080 * c.size);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, IlvoPlacementTable,
    testing::Values(PlacementCase{0.5, 0.54, 0.25, 1.0}, PlacementCase{0.3, 0.7, 0.5, 2.0},
                    PlacementCase{0.5, 0.54, 0.8, 2.8}, PlacementCase{0.5, 0.54, 0.05, 0.3}),
    [](const auto& row) {
        return test_names::join("x", row.param.x, "y", row.param.y, "size", row.param.size);
    });

TEST(IlvoPlacement, ExperimentalLayersStopGrowingAtTheClamp) {
    // Returns just the crisp layer; the glow layer and the paths are there because the draw call
    // needs somewhere to write them.
    const auto drawn = [](double size) {
        auto project = organic_project("audio_topography");
        project.effect_options["ilvo_size"] = size;
        const IlvoFrame f = frame_of(project, moving(), 480, 270);
        RgbaImage crisp(480, 270), glow(480, 270);
        std::vector<SilkPath> paths;
        _draw_ilvo_composition(crisp, glow, paths, project, f);
        return crisp;
    };
    const RgbaImage at_08 = drawn(0.8), at_10 = drawn(1.0);
    EXPECT_TRUE(has_ink(at_08));
    EXPECT_TRUE(at_08 == at_10);  // 3.2 and 4.0 both become 2.8
    // A size of 0.6 scales by 2.4, below the clamp, so it has to look different. Without this
    // check the equality above would also hold if size were ignored altogether.
    EXPECT_FALSE(at_08 == drawn(0.6));
}

// Every byte in every channel, on rows below, at and past the 64 pixels of the byte-permute kernel,
// with it and with the plain one.
TEST(IlvoWarmth, TintsEveryPixelLikeACompositedLayer) {
    // The kernel switch is global, so a value left at false would carry over into later tests. The
    // destructor sets it to true on any way out of the test, whatever it was before.
    struct Restore {
        ~Restore() { raster::permutes::allowed = true; }
    } restore;
    for (const bool permute_kernels : {true, false}) {
        raster::permutes::allowed = permute_kernels;
        for (const int w : {1, 37, 64, 65, 256}) {
            // The extra row makes w x h exceed 256 for each width, so the pixel counter passes
            // through all byte values: width 37 gives 7 rows and 259 pixels, width 65 gives 4 rows
            // and 260.
            const int h = 256 / w + 1;
            raster::RgbImage output(w, h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int i = y * w + x;
                    // The conversions wrap modulo 256. As 7 is odd, 7 x i also reaches all 256
                    // values while i runs through 256 steps, and the three channels run
                    // differently, so swapped channels would show up.
                    output.at(x, y) = {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(7 * i)};
                }
            output.mark_all();
            RgbaImage expected = raster::to_rgba(output);
            // The expected image comes from the reference compositor laying a full-size layer of
            // WARMTH over a copy, taken before _apply_warmth changes the output in place.
            raster::reference::alpha_composite(expected, RgbaImage(w, h, WARMTH), 0, 0);
            _apply_warmth(output);
            EXPECT_TRUE(output == raster::to_rgb(expected)) << w << " " << permute_kernels;
        }
    }
}

// With the default placement the experimental drawing goes straight into the empty composition layers;
// it must give what drawing into fresh layers and compositing them gives.
TEST(IlvoExperimentalBranch, DrawingInPlaceEqualsCompositingFreshLayers) {
    // 0.08 is the lowest opacity the clamp lets through, where alphas are small and a rounding
    // difference between the two routes would be most likely to matter.
    for (const double opacity : {0.78, 0.08}) {
        auto project = organic_project("neural_constellation");
        project.title = "Golden Hour";
        project.effect_options["spectrum_opacity"] = opacity;
        const IlvoFrame f = frame_of(project, moving(), 320, 180);
        RgbaImage crisp(320, 180), glow(320, 180);
        std::vector<SilkPath> paths;
        _draw_ilvo_composition(crisp, glow, paths, project, f);

        RgbaImage e_crisp(320, 180), e_glow(320, 180), plain_crisp(320, 180), plain_glow(320, 180);
        // The arguments restate what the composition code must derive by itself: the centre at 0.5
        // and 0.54 of the frame, the canonical radius 180 x 0.25 x 1.32 = 59.4, and a time
        // stretched by the motion option. With a motion of 1, 2 s would become 2 x 1.3 = 2.6 s.
        draw_experimental_spectrum(f.composition, e_crisp, e_glow, {160, 0.54 * 180}, 180 * 0.25 * 1.32,
                                   f.spectrum, f.bands, f.onset, f.seconds * (0.75 + 0.55 * f.motion),
                                   f.accent, f.opacity, f.neon, project.title);
        raster::alpha_composite(plain_crisp, e_crisp);
        raster::alpha_composite(plain_glow, e_glow);
        EXPECT_TRUE(has_ink(crisp));
        EXPECT_TRUE(crisp == plain_crisp) << opacity;
        EXPECT_TRUE(glow == plain_glow) << opacity;
        // The dirty regions must agree too, so that drawing in place reports the same touched area
        // as compositing a separate layer does.
        EXPECT_EQ(crisp.dirty(), plain_crisp.dirty());
    }
}

// ---- golden eclipse and node ring -------------------------------------------------------------------

TEST(GoldenEclipse, GatesBreakEachOrbitIntoItsArcs) {
    // Silence and full level must give the same counts: sound may change how an arc looks but not
    // where the orbit is broken. The list of songs lives as long as the loop, so the views inside
    // the frames stay valid.
    for (const auto& song : {silent_song(), level_song(1.0)}) {
        const auto orbits = _eclipse_orbits(frame_of(organic_project("golden_eclipse"), song));
        const int closed[3] = {5, 6, 6};
        const std::size_t last[3] = {3, 10, 14};
        for (int o = 0; o < 3; ++o) {
            EXPECT_EQ(int(orbits[o].closed.size()), closed[o]) << "orbit " << o;
            EXPECT_EQ(orbits[o].last.points.size(), last[o]) << "orbit " << o;
            // A closed arc needs two points or more to be a line at all. The run still open when
            // the orbit ends is kept apart in last and has its own expected length.
            for (const EclipseRun& arc : orbits[o].closed) EXPECT_GT(arc.points.size(), 1u);
        }
    }
}

TEST(GoldenEclipse, SilenceDrawsFaintArcsWithoutHighlights) {
    const IlvoFrame quiet = frame_of(organic_project("golden_eclipse"), silence(), 480, 270);
    for (const EclipseOrbit& orbit : _eclipse_orbits(quiet))
        for (const EclipseRun& arc : orbit.closed) EXPECT_DOUBLE_EQ(arc.impact, 0.0);
    RgbaImage crisp(480, 270), glow(480, 270);
    _draw_golden_eclipse(crisp, glow, quiet);
    EXPECT_EQ(alphas_of(glow), std::set<int>{20});  // only closed arcs glow, at int(20 + 105 x 0)
    EXPECT_FALSE(has_colour(crisp, {255, 248, 222}));

    // The song has to be a named variable, because the frame reads from it until the drawing below
    // is done.
    const auto loud_song = level_song(1.0);
    const IlvoFrame loud = frame_of(organic_project("golden_eclipse"), loud_song, 480, 270);
    RgbaImage loud_crisp(480, 270), loud_glow(480, 270);
    _draw_golden_eclipse(loud_crisp, loud_glow, loud);
    // The counterpart to the silent check: the highlight colour does appear at full level, so its
    // absence in silence is not merely a colour that is never painted.
    EXPECT_TRUE(has_colour(loud_crisp, {255, 248, 222}));
}

// The first line of each node is its link to the next one, wrapping at the end; a chord jumps five
// nodes ahead. In a ring of 30, node 28 links to 29 and has a chord to 33 % 30 = 3. Half the nodes
// are even, so 20 nodes give 10 chords and 30 give 15.
TEST(NodeRing, ChordsLeaveOnlyFromEvenNodes) {
    for (const int n : {20, 30}) {
        int chords = 0;
        for (int i = 0; i < n; ++i) {
            const std::vector<RingLine> lines = _node_ring_lines(i, n);
            ASSERT_FALSE(lines.empty());
            EXPECT_FALSE(lines[0].chord);
            EXPECT_EQ(lines[0].to, (i + 1) % n);
            for (const RingLine& line : lines) {
                EXPECT_EQ(line.from, i);
                if (!line.chord) continue;
                ++chords;
                EXPECT_EQ(i % 2, 0) << "chord from node " << i;
                EXPECT_EQ(line.to, (i + 5) % n);
            }
        }
        EXPECT_EQ(chords, n / 2);
    }
}

TEST(NodeRing, SilenceLeavesAFiveLobedRingOfSmallDotsWithoutGlow) {
    for (const auto& [w, h, count] : {std::tuple{480, 270, 30}, std::tuple{270, 480, 20}}) {
        const IlvoFrame f = frame_of(organic_project("no_such_composition"), silence(), w, h, 3.3);
        const std::vector<RingNode> nodes = _node_ring_nodes(f);
        ASSERT_EQ(int(nodes.size()), count);
        for (const RingNode& node : nodes) {
            // The distance from the centre must stay between 0.72 x 0.58 and 0.72 x 0.98 of the
            // radius. For the 480 x 270 frame, with a radius of 67.5, that is about 28.2 to 47.6
            // pixels; the 1e-9 only absorbs rounding.
            const double d = std::hypot(node.at.x - f.center.x, node.at.y - f.center.y);
            EXPECT_GE(d, 0.72 * 0.58 * f.radius - 1e-9);
            EXPECT_LE(d, 0.72 * 0.98 * f.radius + 1e-9);
        }
        RgbaImage crisp(w, h), glow(w, h);
        _draw_node_ring(crisp, glow, f);
        EXPECT_FALSE(has_ink(glow));
        // The last node's dot is drawn after every line that ends there.
        const PointF last = nodes.back().at;
        EXPECT_EQ(crisp.at(int(std::lround(last.x)), int(std::lround(last.y))),
                  (Rgba{f.hot.r, f.hot.g, f.hot.b, 120}));
    }
}

// ---- silk waves ------------------------------------------------------------------------------------

struct SilkCase {
    // glowing holds the indices of the ribbons expected to glow, counted from 0 in the order
    // _silk_ribbons returns them.
    int w, h;
    bool neon;
    std::set<int> glowing;
};

class SilkRibbons : public testing::TestWithParam<SilkCase> {};

TEST_P(SilkRibbons, CountAndGlowFollowTheOrientation) {
    const SilkCase& c = GetParam();
    auto project = organic_project("silk_waves");
    project.effect_options["spectrum_neon"] = c.neon;
    project.effect_options["ilvo_center_x"] = 0.2;  // the ribbons keep their span anyway
    const IlvoFrame f = frame_of(project, moving(), c.w, c.h);
    const std::vector<SilkRibbon> ribbons = _silk_ribbons(f);
    // A landscape frame has seven ribbons and a portrait frame five, which is why index 5 is
    // missing from the portrait set of glowing ribbons.
    ASSERT_EQ(int(ribbons.size()), c.w > c.h ? 7 : 5);
    std::set<int> glowing;
    for (int k = 0; k < int(ribbons.size()); ++k) {
        const SilkPath& path = ribbons[std::size_t(k)].path;
        // Points and energies run in parallel, one energy for each point, so both lengths have to
        // change together.
        ASSERT_EQ(path.points.size(), 128u);
        ASSERT_EQ(path.energies.size(), 128u);
        // The ends are fixed fractions of the width, 153.6 and 1766.4 on a 1920 frame. Had the
        // ribbons followed the centre set to 0.2 above, both ends would have moved to the left.
        EXPECT_DOUBLE_EQ(path.points.front().x, 0.08 * c.w);
        EXPECT_DOUBLE_EQ(path.points.back().x, 0.92 * c.w);
        if (ribbons[std::size_t(k)].glow) glowing.insert(k);
    }
    EXPECT_EQ(glowing, c.glowing);
}

INSTANTIATE_TEST_SUITE_P(Orientations, SilkRibbons,
                         testing::Values(SilkCase{1920, 1080, true, {1, 3, 5}},
                                         SilkCase{1080, 1920, true, {1, 3}}, SilkCase{1920, 1080, false, {}}),
                         [](const auto& row) {
                             return test_names::join(
                                 std::to_string(row.param.w) + "x" + std::to_string(row.param.h),
                                 row.param.neon ? "neon" : "plain");
                         });

TEST(SilkParticles, ParticleJRidesRibbonThreeJPlusOne) {
    for (const auto& [w, h, count, ribbons] : {std::tuple{480, 270, 17, 7}, std::tuple{270, 480, 11, 5}}) {
        const IlvoFrame f = frame_of(organic_project("silk_waves"), moving(), w, h);
        RgbaImage crisp(w, h), glow(w, h);
        std::vector<SilkPath> paths;
        // Drawing comes first because it fills paths, which the particles then ride; an empty list
        // would yield no particles.
        _draw_silk_waves(crisp, glow, paths, f);
        ASSERT_EQ(int(paths.size()), ribbons);
        const std::vector<SilkParticle> particles = _silk_particles(paths, f);
        ASSERT_EQ(int(particles.size()), count);
        for (int j = 0; j < count; ++j) {
            const SilkParticle& p = particles[std::size_t(j)];
            // Neither 7 nor 5 is divisible by 3, so the step of three visits each ribbon once
            // before any repeats: with seven ribbons the order is 1, 4, 0, 3, 6, 2, 5.
            EXPECT_EQ(p.path, (3 * j + 1) % ribbons) << "particle " << j;
            EXPECT_GE(p.at.x, 0.08 * w);
            EXPECT_LE(p.at.x, 0.92 * w);
            EXPECT_LT(p.tail.x, p.at.x);  // the tail trails behind, to the left
        }
    }
    // With no ribbons there is no path to assign, and the answer must be an empty list rather than
    // particles with an invalid index.
    EXPECT_TRUE(_silk_particles({}, frame_of(organic_project("silk_waves"), moving())).empty());
}

TEST(SilkParticles, GlideRightAlongTheirRibbonAndWrap) {
    const auto project = organic_project("silk_waves");
    const auto song = silent_song(80);
    // Rebuilds the ribbons for the given moment and reads the x of particle 0 without drawing
    // anything, so two moments can be compared directly.
    const auto particle_at = [&](double seconds) {
        const IlvoFrame f = frame_of(project, song, 480, 270, seconds);
        const std::vector<SilkRibbon> ribbons = _silk_ribbons(f);
        std::vector<SilkPath> paths;
        for (const auto& ribbon : ribbons) paths.push_back(ribbon.path);
        return _silk_particles(paths, f)[0].at.x;
    };
    // Particle 0 travels 0.65 x 0.025 of the ribbon per second: once round in about 61.5 s.
    EXPECT_LT(particle_at(10.0), particle_at(12.0));
    // One lap takes 1 / 0.01625 = 61.54 s, so the particle seen at 5 s must be back at the same x
    // at about 66.54 s. The tolerance covers the rounding in that division.
    EXPECT_NEAR(particle_at(5.0 + 1 / (0.65 * 0.025)), particle_at(5.0), 1e-6);
}

// ---- tribal totem and sunset filaments ---------------------------------------------------------------

TEST(TribalTotem, EnvelopeAndBandChoice) {
    for (const auto& [w, h, n] : {std::tuple{1920, 1080, 23}, std::tuple{1080, 1920, 13}}) {
        // Only the first level, the bass, is above zero, so any energy in a bar shows that the bar
        // listens to the bass.
        const auto bass_only = steady_song(0.5, 0.0, 0.0, 0.0, [](int) { return 0.0; });
        const IlvoFrame f = frame_of(organic_project("tribal_totem"), bass_only, w, h);
        const std::vector<TotemBar> bars = _totem_bars(f);
        ASSERT_EQ(int(bars.size()), n);
        // Both counts are odd, so n / 2 rounds down to the true middle, 11 of 23 or 6 of 13, and
        // that bar stands exactly on the centre with the full envelope.
        const TotemBar& middle = bars[std::size_t(n / 2)];
        EXPECT_DOUBLE_EQ(middle.x, f.center.x);
        EXPECT_DOUBLE_EQ(middle.envelope, 1.0);
        // The outermost bars stop just short of the cosine's zero, so they stay a little above
        // 0.38: about 0.422 with 23 bars and 0.455 with 13.
        const double outer = 0.38 + 0.62 * std::cos((n - 1) / 2.0 / (n / 2.0) * PI / 2);
        EXPECT_NEAR(bars.front().envelope, outer, 1e-12);
        EXPECT_NEAR(bars.back().envelope, outer, 1e-12);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(bars[std::size_t(i)].energy, i % 2 == 1 ? 0.15 : 0.0, 1e-6) << "bar " << i;
    }
    // The mirror case: with the mids alone the even bars carry the 0.15 and the odd ones rest,
    // which together with the loop above shows that bars alternate between the two bands.
    const auto mids_only = steady_song(0.0, 0.5, 0.0, 0.0, [](int) { return 0.0; });
    const std::vector<TotemBar> bars = _totem_bars(frame_of(organic_project("tribal_totem"), mids_only));
    EXPECT_NEAR(bars[0].energy, 0.15, 1e-6);
    EXPECT_NEAR(bars[1].energy, 0.0, 1e-6);
}

TEST(TribalTotemAndFilaments, FollowTheCentre) {
    auto project = organic_project();
    project.effect_options["ilvo_center_x"] = 0.3;
    const IlvoFrame f = frame_of(project, moving());
    EXPECT_DOUBLE_EQ(_totem_bars(f)[11].x, 0.3 * 1920);
    // The filaments stand symmetrically about the centre, each shard nudged by at most 0.0014 W.
    double left = 1e9, right = -1e9;
    // The start values lie far outside the frame, so the first shard replaces both. If there were
    // no shards the midpoint would come out as 0, far from the expected 576, and the test would
    // fail.
    for (const FilamentShard& s : _filament_shards(f)) {
        left = std::min(left, s.from.x);
        right = std::max(right, s.from.x);
    }
    EXPECT_NEAR((left + right) / 2, 0.3 * 1920, 0.0014 * 1920);
}

TEST(SunsetFilaments, SilenceDrawsFaintShardsWithoutGlow) {
    auto project = organic_project("sunset_filaments");
    project.effect_options["spectrum_opacity"] = 0.5;
    for (const auto& [w, h, n] : {std::tuple{480, 270, 17}, std::tuple{270, 480, 11}}) {
        const IlvoFrame f = frame_of(project, silence(), w, h);
        const std::vector<FilamentShard> shards = _filament_shards(f);
        // The shards come as one flat list, group after group, so this index runs on across both
        // loops. Groups hold 3, 4 or 5 shards in turn, which makes 67 for 17 groups and 43 for 11.
        std::size_t at = 0;
        for (int i = 0; i < n; ++i)
            for (int s = 0; s < 3 + i % 3; ++s, ++at) {
                // Stops the test before it would read past the end of a list that is too short;
                // the comparison after the loops catches one that is too long.
                ASSERT_LT(at, shards.size());
                // The same index hash as the shards use, giving a repeatable spread of strengths.
                // For i = 1 and s = 1, k is 78 and k % 4 is 2, so the alpha is int(22 x 0.76 x
                // 0.5) = 8. At this opacity the alphas run from 6 to 9.
                const int k = (47 * i + 31 * s) % 97;
                EXPECT_EQ(shards[at].colour.a, int(22 * (0.58 + 0.09 * (k % 4)) * 0.5)) << i << "/" << s;
                EXPECT_EQ(shards[at].glow_alpha, 0);
                EXPECT_LE(shards[at].to.y, f.center.y + f.radius * 0.12 + 1e-9);
            }
        EXPECT_EQ(at, shards.size());
        RgbaImage crisp(w, h), glow(w, h);
        _draw_sunset_filaments(crisp, glow, f);
        EXPECT_TRUE(has_ink(crisp));
        EXPECT_FALSE(has_ink(glow));
    }
}

// ---- header -----------------------------------------------------------------------------------------

bool row_band_has_ink(const RgbaImage& layer, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < layer.width(); ++x)
            if (layer.at(x, y).a != 0) return true;
    return false;
}

TEST(IlvoTitles, HeaderHasNoTimeCounterButTheBottomSplitDoes) {
    auto project = organic_project();
    project.title = "Golden Hour";
    project.artist = "Brann & Vela";
    const int w = 960, h = 540;
    const double duration = 10.0;
    project.effect_options["title_layout"] = "top_header";
    RgbaImage header(w, h);
    _draw_ilvo_titles(header, project, organic_preset(), 5.0, duration);
    // The row bands follow the height: for 540 rows the title is looked for in 53 to 59, the
    // artist in 87 to 91 and the counter in 464 to 494. The progress dot at row 502 has its centre
    // below the counter band.
    EXPECT_TRUE(row_band_has_ink(header, int(0.105 * h) - 3, int(0.105 * h) + 3));  // title
    EXPECT_TRUE(row_band_has_ink(header, int(0.165 * h) - 2, int(0.165 * h) + 2));  // artist
    EXPECT_FALSE(row_band_has_ink(header, int(0.86 * h), int(0.915 * h)));          // no counter line
    // The progress dot sits at the ratio along 0.25 W .. 0.75 W.
    EXPECT_EQ(header.at(w / 2, int(std::lround(0.93 * h))), (Rgba{255, 240, 198, 245}));

    project.effect_options["title_layout"] = "auto";  // landscape: the bottom split with its counter
    RgbaImage split(w, h);
    _draw_ilvo_titles(split, project, organic_preset(), 5.0, duration);
    EXPECT_TRUE(row_band_has_ink(split, int(0.86 * h), int(0.915 * h)));
    EXPECT_FALSE(row_band_has_ink(split, 0, int(0.5 * h)));
}

// ---- the whole frame --------------------------------------------------------------------------------

TEST(IlvoPipeline, UnknownCompositionsDrawTheNodeRing) {
    const auto project = organic_project("spiral_of_nothing");
    const IlvoFrame f = frame_of(project, moving(), 480, 270);
    RgbaImage crisp(480, 270), glow(480, 270), ring_crisp(480, 270), ring_glow(480, 270);
    std::vector<SilkPath> paths;
    _draw_ilvo_composition(crisp, glow, paths, project, f);
    _draw_node_ring(ring_crisp, ring_glow, f);
    EXPECT_TRUE(crisp == ring_crisp);
    // Both layers are compared with a ring drawn directly from the same frame, so the fallback
    // must add nothing of its own, and it must leave no silk paths behind for the particles to
    // ride.
    EXPECT_TRUE(glow == ring_glow);
    EXPECT_TRUE(paths.empty());
}

TEST(IlvoPipeline, WithoutNeonNoGlowSurvivesNotEvenParticleHalos) {
    for (const char* composition : {"solar_orbit", "silk_waves", "tribal_totem"}) {
        const auto frame = [&](bool neon, bool particle_glow) {
            auto project = organic_project(composition);
            project.effect_options["spectrum_neon"] = neon;
            project.effect_options["particle_glow"] = particle_glow;
            // Title particles are switched off so that the comparison rests on the particles of
            // the composition itself.
            project.effect_options["title_particles_enabled"] = false;
            return render_frame(project, organic_preset(), moving_song(), 3.0, std::pair{320, 180});
        };
        EXPECT_TRUE(frame(false, true) == frame(false, false)) << composition;
        // With neon on, the halo option must make a visible difference; otherwise the equality
        // without neon would prove nothing.
        EXPECT_FALSE(frame(true, true) == frame(true, false)) << composition;
    }
}

TEST(IlvoPipeline, ParticlesCanBeSwitchedOffByEitherKey) {
    const auto particles_drawn = [](const char* key, bool on) {
        auto project = organic_project("tribal_totem");
        // The product may already set the newer key, and then the older one would not be
        // consulted. Erasing it first lets the last case really test the older key; the other two
        // set the newer key again on the next line.
        project.effect_options.erase("spectrum_particles_enabled");
        project.effect_options[key] = on;
        const IlvoFrame f = frame_of(project, moving(), 320, 180);
        RgbaImage crisp(320, 180), glow(320, 180);
        // The composition itself is not drawn, so any ink in the crisp layer comes from particles.
        // The empty path list suits the totem, which has no ribbons.
        _draw_ilvo_particles(crisp, glow, {}, project, organic_preset(), f);
        return has_ink(crisp);
    };
    EXPECT_TRUE(particles_drawn("spectrum_particles_enabled", true));
    EXPECT_FALSE(particles_drawn("spectrum_particles_enabled", false));
    EXPECT_FALSE(particles_drawn("particles", false));  // the older key when the newer one is missing
}

std::vector<std::string> every_composition() {
    std::vector<std::string> all{"solar_orbit",    "silk_waves",       "tribal_totem",   "sunset_filaments",
                                 "golden_eclipse", "afro_pulse_crown", "liquid_mandala", "unknown_value"};
    // The entries are string views, and a std::string can be made from one only explicitly, hence
    // emplace_back. A mode added to ILVO_EXPERIMENTAL is tested without a change here.
    for (const std::string_view mode : ILVO_EXPERIMENTAL) all.emplace_back(mode);
    return all;
}

class IlvoEveryComposition : public testing::TestWithParam<std::string> {};

// Ink is demanded in the crisp layer alone, since a composition may rightly have no glow. Both
// orientations are drawn because several compositions change their element counts with them.
TEST_P(IlvoEveryComposition, DrawsSomethingAndRendersAWellFormedFrame) {
    auto project = organic_project(GetParam());
    project.title = "Golden Hour";
    for (const auto& [w, h] : {std::pair{240, 135}, std::pair{135, 240}}) {
        const IlvoFrame f = frame_of(project, moving(), w, h);
        RgbaImage crisp(w, h), glow(w, h);
        std::vector<SilkPath> paths;
        _draw_ilvo_composition(crisp, glow, paths, project, f);
        EXPECT_TRUE(has_ink(crisp)) << w << "x" << h;
        const raster::RgbImage frame =
            render_frame(project, organic_preset(), moving_song(), 2.0, std::pair{w, h});
        EXPECT_EQ(frame.width(), w);
        EXPECT_EQ(frame.height(), h);
    }
    // Odd placements and sizes still give a frame, moved layers included.
    for (const auto& [x, y, size] :
         {std::tuple{0.0, 1.0, 2.0}, std::tuple{0.9, 0.1, 0.0}, std::tuple{0.5, 0.5, -0.4}}) {
        // The three options are overwritten on each turn, so nothing carries over from the
        // previous one. By the ratio and clamp of the placement table, size 2.0 would scale by 8
        // and is cut to 2.8, while 0 and -0.4 end at 0.3.
        project.effect_options["ilvo_center_x"] = x;
        project.effect_options["ilvo_center_y"] = y;
        project.effect_options["ilvo_size"] = size;
        EXPECT_EQ(render_frame(project, organic_preset(), moving_song(), 2.0, std::pair{160, 90}).width(),
                  160);
    }
}

INSTANTIATE_TEST_SUITE_P(Organic, IlvoEveryComposition, testing::ValuesIn(every_composition()),
                         [](const auto& row) { return test_names::join(row.param); });

// ---- reference images -------------------------------------------------------------------------------

struct OrganicReference {
    // Names both the stored image and the test case, so it must be unique: solar_orbit appears
    // twice as a product and is told apart only by this name.
    const char* name;
    const char* product;
    int w, h;
};

class OrganicReferences : public testing::TestWithParam<OrganicReference> {};

TEST_P(OrganicReferences, MatchTheStoredFrame) {
    const OrganicReference& c = GetParam();
    // Declared before the project and alive until the test ends, because the project points at a
    // cover image inside this directory while the frame is rendered.
    frame_testing::TempDir dir;
    // Unlike organic_project, this applies the options of the product under test, so a stored
    // frame also covers the catalog's settings and not just the composition.
    models::Project project = models::apply_product(models::Project{}, c.product);
    project.image_path = frame_testing::write_cover(dir / "cover.png", 640, 480);
    project.title = "Golden Hour";
    project.artist = "Brann & Vela";
    // The portrait reference holds the landscape composition drawn into a portrait frame.
    if (c.h > c.w) project.effect_options["canvas_format"] = "landscape";
    const raster::RgbImage frame =
        render_frame(project, organic_preset(), moving_song(), 3.4, std::pair{c.w, c.h});
    frame_testing::expect_matches_reference(frame, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Products, OrganicReferences,
    testing::Values(OrganicReference{"organic_tribal_totem", "tribal_totem", 480, 270},
                    OrganicReference{"organic_solar_orbit", "solar_orbit", 480, 270},
                    OrganicReference{"organic_solar_orbit_portrait", "solar_orbit", 270, 480},
                    OrganicReference{"organic_silk_waves", "silk_waves", 480, 270},
                    OrganicReference{"organic_golden_eclipse", "golden_eclipse", 480, 270},
                    OrganicReference{"organic_sunset_filaments", "sunset_filaments", 480, 270},
                    OrganicReference{"organic_audio_topography", "audio_topography", 480, 270},
                    OrganicReference{"organic_neural_constellation", "neural_constellation", 480, 270}),
    [](const testing::TestParamInfo<OrganicReference>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tarvik::render
