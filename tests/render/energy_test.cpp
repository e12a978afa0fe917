// The energy pipeline and the logo reactor: frame values, bar and ring geometry, opacity and neon,
// the tunnel shade, the reactor disc's logo and name, experimental placement, blur and composite by
// drawn regions against the whole-layer ones, and every composition value drawing a well-formed frame.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "energy_fixtures.h"
#include "param_name.h"
#include "raster/codec.h"
#include "raster/composite.h"
#include "render/energy/energy.h"
#include "render/energy/energy_internal.h"
#include "render/utilities.h"

namespace tarvik::render {
namespace {

using namespace energy_testing;
using raster::PointF;
using raster::Rgb;
using raster::Rgba;
using raster::RgbaImage;

constexpr double PI = std::numbers::pi;
constexpr Rgb ACCENT{224, 22, 43};  // the energy preset's spectrum_color "#E0162B"
constexpr Rgb HOT{241, 150, 159};   // ACCENT lightened by 0.55

VarkFrame frame_at(const models::Project& project, const models::AudioAnalysis& song, int w = 1920, int h = 1080,
                   double seconds = 1.0) {
    return _vark_frame(project, energy_preset(), song, seconds, w, h);
}
VarkFrame frame_at(const models::Project&, const models::AudioAnalysis&&, int = 0, int = 0, double = 0) = delete;

TEST(VarkFrame, ReactorGeometryAndPulseAtTheDefaults) {
    const auto project = energy_project();
    const auto silence = constant_song(0.0), loud_song = constant_song(1.35, 1.0);
    const VarkFrame quiet = frame_at(project, silence);
    EXPECT_DOUBLE_EQ(quiet.center.x, 1574.4);
    EXPECT_DOUBLE_EQ(quiet.center.y, 648.0);
    EXPECT_DOUBLE_EQ(quiet.radius, 172.8);
    EXPECT_DOUBLE_EQ(quiet.pulse, 0.0);
    EXPECT_EQ(quiet.hot, HOT);
    // The pulse is capped at 0.12 x 1.4 however loud the song.
    const VarkFrame loud = frame_at(project, loud_song);
    EXPECT_NEAR(loud.pulse, 0.168, 1e-12);
    EXPECT_NEAR(loud.reactive_radius, 172.8 * 1.168, 1e-9);
}

TEST(VarkFrame, OpacityIsClampedAndNumbersMustBeNumbers) {
    auto project = energy_project();
    const auto silence = constant_song(0.0);
    project.effect_options["spectrum_opacity"] = 0;
    EXPECT_DOUBLE_EQ(frame_at(project, silence).opacity, 0.1);
    project.effect_options["spectrum_opacity"] = 7;
    EXPECT_DOUBLE_EQ(frame_at(project, silence).opacity, 1.0);
    project.effect_options["reactor_x"] = "left";
    EXPECT_THROW(frame_at(project, silence), models::EffectOptionError);
}

// Pixels of `column` between rows y0 and y1 that hold exactly `color`.
int column_count(const RgbaImage& img, int column, int y0, int y1, Rgba color) {
    int n = 0;
    for (int y = y0; y <= y1; ++y) n += img.at(column, y) == color;
    return n;
}

TEST(LogoReactor, BarsAreSixPixelsWideAndTheRingStrokeEight) {
    const auto project = energy_project();
    // Only bin 0 sounds, so bar 0 (straight up from x = 1574.4) reaches past all the others.
    const auto song = frame_testing::steady_song(0, 0, 0, 0, [](int i) { return i == 0 ? 1.3 : 0.0; });
    const VarkFrame f = frame_at(project, song);
    RgbaImage crisp(1920, 1080), glow(1920, 1080);
    _draw_logo_reactor(crisp, glow, project, f);
    int width = 0, glow_width = 0;
    for (int x = 1500; x <= 1650; ++x) {
        width += crisp.at(x, 648 - 240) == Rgba{HOT.r, HOT.g, HOT.b, 220};  // alpha int(240 x 0.92)
        glow_width += glow.at(x, 648 - 240) == Rgba{ACCENT.r, ACCENT.g, ACCENT.b, 180};
    }
    EXPECT_EQ(width, 6);
    EXPECT_EQ(glow_width, 22);
    EXPECT_EQ(column_count(crisp, 1574, 0, 648, Rgba{HOT.r, HOT.g, HOT.b, 245}), 8);
}

// Runs of `color` met going once around the circle of `radius` about `c`.
int runs_on_circle(const RgbaImage& img, PointF c, double radius, Rgba color) {
    constexpr int STEPS = 4000;
    std::vector<bool> on(STEPS);
    for (int s = 0; s < STEPS; ++s) {
        const double a = 2 * PI * s / STEPS;
        const int x = int(std::lround(c.x + std::cos(a) * radius)), y = int(std::lround(c.y + std::sin(a) * radius));
        on[std::size_t(s)] = img.at(x, y) == color;
    }
    int runs = 0;
    for (int s = 0; s < STEPS; ++s) runs += on[std::size_t(s)] && !on[std::size_t((s + STEPS - 1) % STEPS)];
    return runs;
}

TEST(LogoReactor, SilenceStillShowsNinetySixBarsOfBaseLength) {
    const auto project = energy_project();
    for (const double level : {0.0, 1.0}) {
        const auto song = constant_song(level);
        const VarkFrame f = frame_at(project, song);
        RgbaImage crisp(1920, 1080), glow(1920, 1080);
        _draw_logo_reactor(crisp, glow, project, f);
        const Rgba bar{HOT.r, HOT.g, HOT.b, 220};
        const double inner = 1.02 * f.reactive_radius;
        EXPECT_EQ(runs_on_circle(crisp, f.center, inner + 0.06 * f.radius, bar), 96) << level;
        // Bar 0's length: 0.12 r in silence, r (0.12 + 0.42 m) once the song plays.
        const double m = std::min(1.35, 0.8 * level + 0.18 * level);
        const double expected = f.radius * (0.12 + 0.42 * m);
        EXPECT_NEAR(column_count(crisp, 1574, 0, 648, bar), expected, 1.0) << level;
    }
}

TEST(LogoReactor, OpacityZeroDrawsBarsAtAlphaTwentyFour) {
    auto project = energy_project();
    project.effect_options["spectrum_opacity"] = 0.0;
    const auto silence = constant_song(0.0);
    const VarkFrame f = frame_at(project, silence);
    RgbaImage crisp(1920, 1080), glow(1920, 1080);
    _draw_logo_reactor(crisp, glow, project, f);
    EXPECT_EQ(column_count(crisp, 1574, 300, 475, Rgba{HOT.r, HOT.g, HOT.b, 24}), 20);
}

// A whole energy frame over a plain grey background.
raster::RgbImage vark_frame_image(const models::Project& project, const models::AudioAnalysis& song, double seconds,
                                  int w = 480, int h = 270) {
    return _render_vark_composition(raster::RgbImage(w, h, raster::Rgb{70, 72, 80}), project, energy_preset(),
                                    song, seconds);
}

TEST(VarkPipeline, NeonOffDropsEveryGlow) {
    // Glow from the bars, particle halos, fragment glow text and HUD halos all live on the glow layer:
    // with spectrum_neon off, switching their own glow options must change nothing.
    auto project = energy_project();
    project.effect_options["title_particles_enabled"] = false;  // title sparks glow on the text layer
    const auto song = constant_song(0.9, 0.6);
    auto without_glows = project;
    without_glows.effect_options["particle_glow"] = false;
    without_glows.effect_options["vark_fragments_neon"] = false;
    for (const double seconds : {3.4, 7.9}) {
        project.effect_options["spectrum_neon"] = true;
        without_glows.effect_options["spectrum_neon"] = true;
        EXPECT_NE(vark_frame_image(project, song, seconds), vark_frame_image(without_glows, song, seconds));
        project.effect_options["spectrum_neon"] = false;
        without_glows.effect_options["spectrum_neon"] = false;
        EXPECT_EQ(vark_frame_image(project, song, seconds), vark_frame_image(without_glows, song, seconds));
    }
}

TEST(TunnelShade, CornersOutsideTheDiamondAtAlphaNinetyFive) {
    RgbaImage shade(1920, 1080);
    _draw_tunnel_shade(shade, ACCENT);
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1919, 0}, std::pair{0, 1079}, std::pair{1919, 1079},
                               std::pair{100, 100}, std::pair{1800, 980}})
        EXPECT_EQ(shade.at(x, y), (Rgba{0, 0, 0, 95})) << x << ", " << y;
    EXPECT_EQ(shade.at(960, 540).a, 0);
    EXPECT_EQ(shade.at(500, 500).a, 0);
    // The outline passes through the diamond's top corner T = (960, 21.6).
    EXPECT_EQ(shade.at(960, 22), (Rgba{ACCENT.r, ACCENT.g, ACCENT.b, 105}));
}

TEST(TunnelShade, DarkensUnderTheReactorThatFollows) {
    auto tunnel = energy_project("tunnel_vision");
    auto plain = energy_project("pulse_ring");
    const auto song = constant_song(0.0);
    const raster::RgbImage shaded = _render_vark_composition(
        raster::RgbImage(1920, 1080, raster::Rgb{128, 128, 128}), tunnel, energy_preset(), song, 1.0);
    const raster::RgbImage bare = _render_vark_composition(
        raster::RgbImage(1920, 1080, raster::Rgb{128, 128, 128}), plain, energy_preset(), song, 1.0);
    // A bare corner: grey 128 under black at alpha 95.
    EXPECT_NEAR(shaded.at(4, 1075).r, 128 * 160 / 255.0, 1.0);
    EXPECT_EQ(bare.at(4, 1075).r, 128);
    // Bar 36 points down-right into the shaded corner; the bar lies over the shade, not under it.
    const raster::Rgb on_bar = shaded.at(1706, 780), bare_bar = bare.at(1706, 780);
    EXPECT_GT(bare_bar.r, 200);
    EXPECT_NEAR(on_bar.r, bare_bar.r, 8);
    EXPECT_NEAR(on_bar.g, bare_bar.g, 8);
}

// Pixels of the layer whose colour is close to pure green, and their bounding box.
struct GreenArea {
    int count = 0, x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
GreenArea green_area(const RgbaImage& img) {
    GreenArea g;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const Rgba p = img.at(x, y);
            if (p.g > 200 && p.r < 60 && p.b < 60 && p.a > 200) {
                ++g.count;
                g.x0 = std::min(g.x0, x), g.y0 = std::min(g.y0, y), g.x1 = std::max(g.x1, x), g.y1 = std::max(g.y1, y);
            }
        }
    return g;
}

int near_white_text(const RgbaImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.at(x, y) == Rgba{245, 245, 248, 245};
    return n;
}

TEST(ReactorDisc, AWideLogoKeepsItsAspectAndCustomOnlyShowsTheArtist) {
    TempDir dir;
    const auto logo = dir.path() / "wide.png";
    raster::save_png(raster::RgbImage(200, 50, raster::Rgb{0, 255, 0}), logo.string());
    auto project = energy_project();
    project.logo_path = logo;  // the watermark's custom logo, the reactor's second choice
    project.effect_options["watermark_logo_tone"] = "custom";

    RgbaImage layer(800, 800);
    _draw_reactor_logo(layer, project, PointF{400, 400}, 200, 0.0, ACCENT);
    // d = 128, square side int(1.35 d) = 172: the 4 : 1 logo becomes 172 x 43, centred.
    const GreenArea g = green_area(layer);
    EXPECT_EQ(g.x1 - g.x0 + 1, 172);
    EXPECT_EQ(g.y1 - g.y0 + 1, 43);
    EXPECT_EQ(g.x0, 314);
    EXPECT_EQ(g.y0, 378);
    EXPECT_EQ(near_white_text(layer), 0);

    // Only the reactor's own logo counts now, and there is none: the artist's name instead.
    project.effect_options["reactor_logo_custom_only"] = true;
    RgbaImage named(800, 800);
    _draw_reactor_logo(named, project, PointF{400, 400}, 200, 0.0, ACCENT);
    EXPECT_EQ(green_area(named).count, 0);
    EXPECT_GT(near_white_text(named), 50);

    // A reactor logo that does not exist also shows the name, even though a watermark logo does.
    project.effect_options["reactor_logo_custom_only"] = false;
    project.reactor_logo_path = dir.path() / "missing.png";
    RgbaImage missing(800, 800);
    _draw_reactor_logo(missing, project, PointF{400, 400}, 200, 0.0, ACCENT);
    EXPECT_EQ(missing, named);
}

TEST(ReactorDisc, AReplacedLogoFileIsShownOnTheNextFrame) {
    TempDir dir;
    const auto file = dir.path() / "logo.png";
    auto project = energy_project();
    project.reactor_logo_path = file;
    const auto disc = [&] {
        RgbaImage layer(400, 400);
        _draw_reactor_logo(layer, project, PointF{200, 200}, 100, 0.0, ACCENT);
        return layer.at(200, 200);
    };
    raster::save_png(raster::RgbImage(64, 64, raster::Rgb{0, 255, 0}), file.string());
    EXPECT_EQ(disc(), (Rgba{0, 255, 0, 255}));
    // The same size and a later modification time, as an editor saving over the file leaves it.
    raster::save_png(raster::RgbImage(64, 64, raster::Rgb{0, 0, 255}), file.string());
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(5));
    EXPECT_EQ(disc(), (Rgba{0, 0, 255, 255}));
}

TEST(ReactorDisc, EachSizeOfTheLogoIsScaledAgainTheSame) {
    TempDir dir;
    const auto file = dir.path() / "logo.png";
    raster::RgbImage noise(90, 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 90; ++x)
            noise.at(x, y) = {std::uint8_t(x * 37 + y * 11), std::uint8_t(x * y), 90};
    noise.mark_all();
    raster::save_png(noise, file.string());
    auto project = energy_project();
    project.reactor_logo_path = file;
    const auto disc = [&](double pulse) {
        RgbaImage layer(400, 400);
        _draw_reactor_logo(layer, project, PointF{200, 200}, 100, pulse, ACCENT);
        return layer;
    };
    const RgbaImage small = disc(0.0), large = disc(0.1);
    EXPECT_NE(small, large);
    EXPECT_EQ(disc(0.0), small);  // served from the scaled logos kept, the same pixels
    EXPECT_EQ(disc(0.1), large);
}

TEST(ReactorDisc, AnEmptyArtistReadsArtistAndABrokenLogoFails) {
    auto project = energy_project();
    project.effect_options["reactor_logo_custom_only"] = true;
    project.artist = "  ";
    RgbaImage empty(600, 600), spelled(600, 600);
    _draw_reactor_logo(empty, project, PointF{300, 300}, 150, 0.1, ACCENT);
    project.artist = "artist";
    _draw_reactor_logo(spelled, project, PointF{300, 300}, 150, 0.1, ACCENT);
    EXPECT_EQ(empty, spelled);

    TempDir dir;
    project.reactor_logo_path = dir.path() / "broken.png";
    std::ofstream(*project.reactor_logo_path) << "not an image";
    EXPECT_THROW(_draw_reactor_logo(empty, project, PointF{300, 300}, 150, 0.1, ACCENT), raster::ImageError);
}

TEST(ExperimentalPlacement, IdentityAtTheDefaultsScaledAndMovedOtherwise) {
    auto options = energy_project("seismic_horizon").effect_options;
    const LayerPlacement defaults = _experimental_placement(options, 1920, 1080);
    EXPECT_TRUE(defaults.identity());
    options["reactor_size"] = 0.08;
    options["reactor_x"] = 0.92;
    const LayerPlacement half = _experimental_placement(options, 1920, 1080);
    EXPECT_DOUBLE_EQ(half.scale, 0.5);
    EXPECT_NEAR(half.target.x, 0.6 * 1920, 1e-9);
    EXPECT_DOUBLE_EQ(half.target.y, 540);
    options["reactor_size"] = 0.02;
    EXPECT_DOUBLE_EQ(_experimental_placement(options, 1920, 1080).scale, 0.3);
}

TEST(ExperimentalPlacement, TheIdentityShortcutMatchesTheTransform) {
    RgbaImage layer(160, 90);
    for (int y = 10; y < 80; ++y)
        for (int x = 20; x < 140; ++x)
            layer.at(x, y) = Rgba{std::uint8_t(x), std::uint8_t(2 * y), std::uint8_t(x ^ y), std::uint8_t((x * y) % 256)};
    layer.mark_all();
    const LayerPlacement identity{{80, 45}, {80, 45}, 1.0};
    RgbaImage shortcut(160, 90), transformed(160, 90);
    _place_layer(shortcut, layer, identity);
    raster::alpha_composite(transformed, _transform_visualizer_layer(layer, {80, 45}, {80, 45}, 1.0));
    EXPECT_EQ(shortcut, transformed);
}

// Every value of vark_composition, named or not, gives a finished frame of the asked size.
class EveryComposition : public testing::TestWithParam<const char*> {};

TEST_P(EveryComposition, DrawsAWellFormedFrameInBothOrientations) {
    auto project = energy_project();
    project.effect_options["vark_composition"] = GetParam();
    const auto song = moving_song();
    for (const auto& [w, h] : {std::pair{192, 108}, std::pair{108, 192}})
        for (const double seconds : {0.0, 5.3}) {
            const raster::RgbImage frame = vark_frame_image(project, song, seconds, w, h);
            EXPECT_EQ(frame.width(), w);
            EXPECT_EQ(frame.height(), h);
        }
    project.effect_options["title_layout"] = "orbit_plate";
    EXPECT_EQ(vark_frame_image(project, song, 2.0).width(), 480);
}

INSTANTIATE_TEST_SUITE_P(VarkCompositions, EveryComposition,
                         testing::Values("logo_reactor", "tunnel_vision", "power_field", "living_flow",
                                         "motivation_halo", "flow_reactor", "motivation_waves",
                                         "translucent_bars", "kinetic_title_plate", "light_orbit_title",
                                         "seismic_horizon", "impact_chevrons", "kinetic_typography",
                                         "no_such_composition"),
                         [](const auto& row) { return test_names::join(row.param); });

}  // namespace
}  // namespace tarvik::render
