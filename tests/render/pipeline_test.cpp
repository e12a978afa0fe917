// The frame pipeline: background and colour treatment, vignette, bar values and counts, glow strength,
// the dispatch, the open compositions, and determinism across threads.

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "frame_fixtures.h"
#include "models/catalog.h"
#include "models/presets.h"
#include "param_name.h"
#include "raster/byte_permutes.h"
#include "raster/codec.h"
#include "raster/composite.h"
#include "raster/draw.h"
#include "render/cinematic.h"
#include "render/frame.h"
#include "render/frame_internal.h"

namespace tarvik::render {
namespace {

using frame_testing::TempDir;
using raster::Rgb;

// The result is a reference to the shared preset; a test that needs another background takes a
// copy first.
const models::VisualizerPreset& cinematic_preset() { return models::get_preset("viking_gold"); }

// The shaded colour of the frame centre over `background`, as the vignette defines it.
Rgb shaded_centre(int w, int h, Rgb background, double shadow_recovery) {
    const raster::GrayImage mask = _vignette_mask(w, h);
    // The shade table is indexed by the mask's grey level, so the mask pixel at the centre picks
    // the alpha that the vignette has there.
    const int a = _shade_alphas(shadow_recovery)[mask.at(w / 2, h / 2)];
    // Integer blend rounded to the nearest level by the added 127. With a shade channel of 0, a =
    // 51 and c = 41 the sum is 8364 + 127, and dividing by 255 gives 33; without the 127 it would
    // be 32.
    const auto over = [a](int shade, int c) { return std::uint8_t((shade * a + c * (255 - a) + 127) / 255); };
    return {over(SHADE_COLOR.r, background.r), over(SHADE_COLOR.g, background.g), over(SHADE_COLOR.b, background.b)};
}

TEST(Background, PlainColourIsShadedButNeverTreated) {
    models::VisualizerPreset preset = cinematic_preset();
    preset.background = {200, 40, 40};  // vivid, so any colour treatment would show
    const models::Project project;      // no cover
    for (const double level : {0.0, 1.0}) {  // P = 0 and P = 1
        // The level fills the first and fourth arguments and every spectrum bin is 0, so the pulse
        // is either absent or full while the bars stay at rest.
        const auto song = frame_testing::steady_song(level, 0, 0, level, [](int) { return 0.0; });
        const raster::RgbImage frame = render_frame(project, preset, song, 1.0, std::pair{480, 270});
        // The shadow recovery is 1 at silence and 0.42 at full pulse. The match is exact because
        // nothing but the shade may touch a plain background: any treatment would shift this
        // strong red.
        EXPECT_EQ(frame.at(240, 135), shaded_centre(480, 270, preset.background, 1 - 0.58 * level)) << level;
    }
}

TEST(Background, FullPulseGivesTheListedFactors) {
    TempDir dir;
    // A cover of one colour stays that colour however it is scaled, and its mean luma is the luma
    // of that single colour, so the result can be worked out by hand.
    raster::save_png(frame_testing::solid(64, 64, {180, 90, 40}), (dir / "cover.png").string());
    models::Project project;
    project.image_path = dir / "cover.png";
    const auto song = frame_testing::steady_song(1.0, 0, 0, 1.0, [](int) { return 0.0; });
    const raster::RgbImage frame = render_frame(project, cinematic_preset(), song, 1.0, std::pair{480, 270});

    // Saturation 1.18 about the luma, contrast 1.08 about the mean luma, brightness 1.03, then the
    // vignette at 0.42 of its strength.
    const auto saturate = [](double c, double luma) { return std::clamp(std::round(luma + 1.18 * (c - luma)), 0.0, 255.0); };
    // (53820 + 52830 + 4560) / 1000 is 111.21, so the luma is 111. Saturation then turns (180, 90,
    // 40) into (192, 86, 27): channels above the luma rise and those below it fall.
    const double luma = std::round((299 * 180 + 587 * 90 + 114 * 40) / 1000.0);
    const double r1 = saturate(180, luma), g1 = saturate(90, luma), b1 = saturate(40, luma);
    // The mean is taken after the saturation step, from the rounded channels: 110.968, which again
    // gives 111.
    const double mean = std::round((299 * r1 + 587 * g1 + 114 * b1) / 1000.0);
    const auto finish = [mean](double c) {
        // Contrast is rounded before brightness is applied, as two separate 8-bit steps would do
        // it. Red goes from 192 to 198.48, is rounded to 198, and 198 * 1.03 = 203.94 gives 204;
        // the whole colour becomes (204, 87, 21).
        return std::uint8_t(std::clamp(std::round(std::round(mean + 1.08 * (c - mean)) * 1.03), 0.0, 255.0));
    };
    const Rgb expected = shaded_centre(480, 270, {finish(r1), finish(g1), finish(b1)}, 0.42);
    // Two levels of slack are left between this hand calculation and the rounding steps of the
    // real drawing.
    EXPECT_LE(frame_testing::channel_distance(frame.at(240, 135), expected), 2)
        << int(frame.at(240, 135).r) << "," << int(frame.at(240, 135).g) << "," << int(frame.at(240, 135).b);
}

TEST(Background, FusedTreatmentAndShadeEqualThePlainSteps) {
    // A width of 97 is one full run of 64 pixels and a rest of 33, so both the wide kernel and its
    // tail are used.
    raster::RgbImage image(97, 61);
    std::uint32_t seed = 7;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // A linear congruential step with a fixed seed gives the same picture in every run.
            // The upper bytes are used because the low bits of such a generator repeat after short
            // periods.
            seed = seed * 1664525u + 1013904223u;
            // Blue is a ramp instead, which wraps past 255 through the cast.
            image.at(x, y) = {std::uint8_t(seed >> 24), std::uint8_t(seed >> 16), std::uint8_t(x * 4 + y)};
        }
    // The first rows: colours whose luma sum lies half-way between two lumas (rounded to the even one).
    int tie = 0;
    // The limit stands in all three loops because each has to end by itself once two rows of 97
    // pixels are full. The first hit is (0, 0, 250): its sum of 28500 lies between lumas 28 and 29
    // and must round to 28.
    for (int r = 0; r < 256 && tie < 2 * 97; r += 7)
        for (int g = 0; g < 256 && tie < 2 * 97; g += 5)
            for (int b = 0; b < 256 && tie < 2 * 97; ++b)
                if ((299 * r + 587 * g + 114 * b) % 1000 == 500) {
                    // The running number is split into column and row, so the ties fill rows 0 and
                    // 1 from left to right.
                    image.at(tie % 97, tie / 97) = {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
                    ++tie;
                }
    image.mark_all();
    const raster::GrayImage mask = _vignette_mask(97, 61);
    // With the byte-permute kernels (where the processor has them) and with the plain ones.
    struct Restore {
        // The kernel switch is shared by the whole program. Resetting it in a destructor restores
        // it on every way out of the test, so later tests do not run with the plain kernels by
        // accident.
        ~Restore() { raster::permutes::allowed = true; }
    } restore;
    for (const bool permute_kernels : {true, false}) {
        raster::permutes::allowed = permute_kernels;
        for (const bool treat : {true, false})
            for (const double pulse : {0.0, 0.37, 1.0, 1.5}) {
                // Both start as copies of the same picture, since each way of drawing changes its
                // image in place.
                raster::RgbImage fused = image, plain = image;
                // The same recovery goes to both ways. At a pulse of 1.5 it is 0.13, so the range
                // beyond a full pulse is compared as well.
                const double recovery = 1 - 0.58 * pulse;
                _treat_and_shade(fused, treat, pulse, mask, recovery);
                // The order is fixed: colours are treated first, then the shade is laid over them.
                // With the shade first, the treatment would change the darkened colours and the
                // images would differ.
                if (treat) _treat_colours(plain, pulse);
                raster::alpha_composite(plain, _shade_layer(mask, recovery));
                // Equality is exact here, ties included; the fused pass may not be off by even one
                // level.
                EXPECT_EQ(fused, plain) << treat << " " << pulse << " " << permute_kernels;
            }
    }
}

// The treatment into another image gives what it gives in place, and leaves its source as it was:
// widths below, at and past the kernels' 64 pixels, with both kernels.
TEST(Background, TreatmentIntoAnotherImageEqualsTheTreatmentInPlace) {
    struct Restore {
        ~Restore() { raster::permutes::allowed = true; }
    } restore;
    // 131 is two runs of 64 and a rest of 3, while 5 never fills a run.
    for (const int w : {5, 64, 131}) {
        raster::RgbImage image(w, 9);
        std::uint32_t seed = 3;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < w; ++x) {
                seed = seed * 1664525u + 1013904223u;
                image.at(x, y) = {std::uint8_t(seed >> 24), std::uint8_t(seed >> 16), std::uint8_t(seed >> 8)};
            }
        image.mark_all();
        const raster::GrayImage mask = _vignette_mask(w, 9);
        for (const bool permute_kernels : {true, false}) {
            raster::permutes::allowed = permute_kernels;
            for (const bool treat : {true, false}) {
                raster::RgbImage in_place = image;
                _treat_and_shade(in_place, treat, 0.37, mask, 0.8);
                // Declared const and kept apart from `image`, so that the comparison at the end
                // can show whether the call wrote to its source.
                const raster::RgbImage source = image;
                // The target starts without defined pixels, so it can match the in-place result
                // reliably only if the call writes each of them.
                raster::RgbImage into = raster::RgbImage::uninitialized(w, 9);
                _treat_and_shade(source, into, treat, 0.37, mask, 0.8);
                // The in-place result is the measure here; the test before this one ties that form
                // to the plain steps.
                EXPECT_EQ(into, in_place) << w << " " << treat << " " << permute_kernels;
                EXPECT_EQ(source, image) << w << " " << treat << " " << permute_kernels;
            }
        }
    }
}

// The two options are held as option values rather than as bool and double, so a row can pass them
// on just as a project would.
struct PulseCase {
    double bass, onset;
    models::EffectMap recovery, intensity;
    double expected;
};

class ColourPulse : public ::testing::TestWithParam<PulseCase> {};

// The options are built from scratch with just these two keys, so no other setting can influence
// the pulse.
TEST_P(ColourPulse, IsGatedByBassAndOnset) {
    models::EffectMap options = models::EffectMap::object();
    options["bass_color_recovery"] = GetParam().recovery;
    options["bass_color_intensity"] = GetParam().intensity;
    EXPECT_NEAR(_colour_pulse(options, GetParam().bass, GetParam().onset), GetParam().expected, 1e-9);
}

// The rows show the gates: bass counts from 0.72 and onset from 0.38, each reaching its full value
// at 1. In the fourth row 0.86 and 0.69 both lie half-way, so 0.5 * 0.5 = 0.25 is raised to 1.65.
// Intensity 3 ends at 1.5, a negative one at 0, and a switched-off recovery gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColourPulse,
    ::testing::Values(PulseCase{1.0, 1.0, true, 1.0, 1.0}, PulseCase{0.72, 1.0, true, 1.0, 0.0},
                      PulseCase{1.0, 0.38, true, 1.0, 0.0},
                      PulseCase{0.86, 0.69, true, 1.0, std::pow(0.25, 1.65)},
                      PulseCase{1.2, 1.0, true, 3.0, 1.5}, PulseCase{1.0, 1.0, true, -1.0, 0.0},
                      PulseCase{1.0, 1.0, false, 1.0, 0.0}),
    [](const auto& row) {
        // Several rows share bass 1 and onset 1, so the row index is needed to keep the names
        // unique.
        return test_names::join(row.index, "bass", row.param.bass, "onset", row.param.onset);
    });

TEST(Background, BackgroundFrameReplacesTheCover) {
    models::Project project;
    project.image_path = "/nonexistent/cover.png";  // never opened when a video frame is given
    // The video frame is smaller than the frame asked for, so it also has to be scaled up.
    const raster::RgbImage video = frame_testing::solid(64, 36, {230, 20, 20});
    const raster::RgbImage frame =
        render_frame(project, cinematic_preset(), frame_testing::silent_song(), 0.5, std::pair{320, 180}, &video);
    const Rgb centre = frame.at(160, 90);
    EXPECT_GT(centre.r, 50);
    // The proportion of red to green is checked rather than an exact colour, as treatment and
    // shade still apply to the video frame.
    EXPECT_GT(centre.r, 3 * centre.g);
}

TEST(Background, UnreadableCoverAndBadSizesFail) {
    models::Project project;
    project.image_path = "/nonexistent/cover.png";
    EXPECT_THROW(render_frame(project, cinematic_preset(), frame_testing::silent_song(), 0.5, std::pair{32, 18}),
                 raster::ImageError);
    // This project has no cover, so the exception can come only from the width of 0.
    EXPECT_THROW(render_frame(models::Project{}, cinematic_preset(), frame_testing::silent_song(), 0.5, std::pair{0, 18}),
                 std::invalid_argument);
}

struct BarCountCase {
    const char* preset;
    int w, h, expected;
};

// Each row names a preset and a frame size; the preset is looked up by its id inside the test.
class BarCount : public ::testing::TestWithParam<BarCountCase> {};

TEST_P(BarCount, FollowsOrientationAndLayout) {
    EXPECT_EQ(_bar_count(models::get_preset(GetParam().preset), GetParam().w, GetParam().h), GetParam().expected);
}

// Both presets change their count with the orientation, 96 to 56 and 120 to 43, and the square
// frame counts as landscape.
INSTANTIATE_TEST_SUITE_P(Presets, BarCount,
                         ::testing::Values(BarCountCase{"viking_gold", 1920, 1080, 96},
                                           BarCountCase{"viking_gold", 1080, 1920, 56},
                                           BarCountCase{"varkon_red", 1920, 1080, 120},
                                           BarCountCase{"varkon_red", 1080, 1920, 43},
                                           BarCountCase{"viking_gold", 500, 500, 96}),
                         [](const auto& row) {
                             return test_names::join(row.param.preset, std::to_string(row.param.w) + "x" +
                                                                           std::to_string(row.param.h));
                         });

TEST(BarValues, RotateRightByAQuarterAndRepeatTheSpectrum) {
    std::vector<float> spectrum(96);
    // Each bin holds its own index, so a bar's value tells directly which bin it shows.
    for (int i = 0; i < 96; ++i) spectrum[std::size_t(i)] = float(i);
    const std::vector<double> cinematic = _bar_values(spectrum, 96);
    // Position i shows bin i - 24, wrapped around 96: position 0 takes bin 72, position 24 bin 0
    // and position 95 bin 71.
    EXPECT_EQ(cinematic[0], 72);
    EXPECT_EQ(cinematic[24], 0);
    EXPECT_EQ(cinematic[95], 71);
    // The crimson ring: 120 values (bins 0-95 then 0-23) rotated by 30.
    const std::vector<double> crimson = _bar_values(spectrum, 120);
    EXPECT_EQ(crimson[30], 0);
    // The index is 5: 5 - 30 wraps to 95 of 120, the last bin before the spectrum repeats.
    EXPECT_EQ(crimson[125 - 120 + 0], 95);
    EXPECT_EQ(crimson[6], 0);  // position 96: the repeat starts again at bin 0
    EXPECT_EQ(crimson[29], 23);
    EXPECT_EQ(crimson[0], 90);
    // With fewer bars than bins just the first 43 bins are used. A quarter of 43 is cut to 10, so
    // bin 0 sits at position 10 and position 0 shows bin 43 - 10 = 33.
    const std::vector<double> portrait = _bar_values(spectrum, 43);
    EXPECT_EQ(portrait[10], 0);
    EXPECT_EQ(portrait[0], 33);
}

// A quiet cinematic or crimson project with nothing but the spectrum ring switched on.
models::Project ring_only(models::Project project) {
    // The project came in by value, so these switches change a copy and the caller's project keeps
    // its own options.
    auto& o = project.effect_options;
    o["spectrum_neon"] = false;
    o["spectrum_particles_enabled"] = false;
    o["title_particles_enabled"] = false;
    o["ring_runes_enabled"] = false;
    o["watermark_enabled"] = false;
    o["vark_fragments_enabled"] = false;
    o["crimson_scanlines_enabled"] = false;
    return project;
}

// All four levels are 0 and a single bin is full, so whatever differs from the silent frame comes
// from that bin's bar.
models::AudioAnalysis one_bin(int bin) {
    return frame_testing::steady_song(0, 0, 0, 0, [bin](int i) { return i == bin ? 1.0 : 0.0; });
}

// Comparing with the silent frame cancels everything that is drawn without sound; the margin of 30
// ignores faint spill such as soft edges.
bool lit(const raster::RgbImage& frame, const raster::RgbImage& silent, int x, int y) {
    return frame_testing::channel_distance(frame.at(x, y), silent.at(x, y)) > 30;
}

TEST(SpectrumRing, CinematicBarZeroPointsUpAndShowsBin72) {
    models::Project project = ring_only(models::Project{});
    project.effect_options["viking_orbit_size"] = 0.05;  // the ring shrinks to 0.45 of its size: R = 99.6
    const auto draw = [&](const models::AudioAnalysis& song) {
        return render_frame(project, cinematic_preset(), song, 1.0, std::pair{480, 270});
    };
    const raster::RgbImage silent = draw(frame_testing::silent_song());
    const raster::RgbImage up = draw(one_bin(72)), right = draw(one_bin(0));
    // The sample lies 112 pixels from the centre, about 12 outside the ring's 99.6, where nothing
    // but a raised bar reaches. Bin 72 is bar 0 and points up; bin 0 is bar 24 of 96, a quarter
    // turn clockwise, and points right.
    EXPECT_TRUE(lit(up, silent, 240, 135 - 112));
    // The opposite check matters as much: a ring that lit up as a whole would pass the first one.
    EXPECT_FALSE(lit(up, silent, 240 + 112, 135));
    EXPECT_TRUE(lit(right, silent, 240 + 112, 135));
    EXPECT_FALSE(lit(right, silent, 240, 135 - 112));
}

TEST(SpectrumRing, CrimsonRingRotatesItsHundredAndTwentyBarsByThirty) {
    const models::Project project = ring_only(models::apply_product(models::Project{}, "crimson_frame"));
    const auto& preset = models::get_preset("varkon_red");
    const raster::RgbImage silent = render_frame(project, preset, frame_testing::silent_song(), 1.0, std::pair{480, 270});
    // Bin 0 is bar 30, pointing right; its bar runs from 210 to about 227 px from the centre.
    const raster::RgbImage right = render_frame(project, preset, one_bin(0), 1.0, std::pair{480, 270});
    // 221 lies inside the bar's span from 210 to 227, and x = 461 is still within the 480 pixels
    // of the frame.
    EXPECT_TRUE(lit(right, silent, 240 + 221, 135));
    // Bin 24 is the first that the repeat no longer covers, so it has one bar only, number 54,
    // well away from the right-hand side.
    const raster::RgbImage other = render_frame(project, preset, one_bin(24), 1.0, std::pair{480, 270});
    EXPECT_FALSE(lit(other, silent, 240 + 221, 135));
}

TEST(GlowStrength, ZeroClearsTheLayerAndTwoAndAHalfStacksIt) {
    raster::RgbaImage glow(8, 8);
    // The rectangle leaves a clear border, so (3, 3) tests the ink and (0, 0) shows that scaling
    // adds none where there was none.
    raster::fill_rect(glow, raster::BoxF{2, 2, 4, 4}, raster::Rgba{200, 0, 0, 100});
    raster::RgbaImage cleared = glow;
    // Each strength works on its own copy, because the call changes the layer in place.
    _apply_glow_strength(cleared, 0.0);
    EXPECT_EQ(cleared.at(3, 3).a, 0);
    raster::RgbaImage halved = glow;
    _apply_glow_strength(halved, 0.5);
    EXPECT_EQ(halved.at(3, 3).a, 50);
    // 2.5: the copy over itself once (100 -> 161), then a half-alpha copy (50 -> 179).
    raster::RgbaImage stacked = glow;
    _apply_glow_strength(stacked, 2.5);
    // Source-over, step by step: 100 + 100 * 155 / 255 is 160.8, so 161; then 50 + 161 * 205 / 255
    // is 179.4, so 179. The colour stays 200 because equal colours are laid over each other.
    EXPECT_EQ(stacked.at(3, 3), (raster::Rgba{200, 0, 0, 179}));
    EXPECT_EQ(stacked.at(0, 0).a, 0);

    // The blur radius follows the strength far less than the alpha does: at strength 0 it is still
    // 0.8 of the base, and at 2.5 it is 38, about a quarter more.
    EXPECT_EQ(_glow_blur_radius(30, 0.0), 24);
    EXPECT_EQ(_glow_blur_radius(30, 1.0), 30);
    EXPECT_EQ(_glow_blur_radius(30, 2.5), 38);
}

TEST(GlowStrength, ShowsInTheFrameAndRefusesText) {
    models::Project project;
    project.effect_options["viking_orbit_size"] = 0.05;
    const auto song = frame_testing::moving_song();
    const raster::RgbImage normal = render_frame(project, cinematic_preset(), song, 2.0, std::pair{320, 180});
    // The same project is changed step by step, so the glow option is the only difference between
    // this frame and the normal one.
    project.effect_options["glow"] = 0;
    EXPECT_NE(render_frame(project, cinematic_preset(), song, 2.0, std::pair{320, 180}), normal);
    project.effect_options["glow"] = "bright";
    // A text value must end in an exception and not be taken as some default strength.
    EXPECT_THROW(render_frame(project, cinematic_preset(), song, 2.0, std::pair{320, 180}), models::EffectOptionError);
}

// Every catalog product dispatches to a drawing that fills a frame of the asked size, in both
// orientations.
class EveryProduct : public ::testing::TestWithParam<std::string> {};

// The preset is the one that applying the product left in the project. Nothing is said about the
// picture itself: the test asks that the drawing does not throw and that the size is kept.
TEST_P(EveryProduct, DrawsAFrameOfTheAskedSize) {
    const models::Project project = models::apply_product(models::Project{}, GetParam(), "gold");
    const auto& preset = models::get_preset(project.preset_id);
    const auto song = frame_testing::moving_song();
    for (const auto& [w, h] : {std::pair{160, 90}, std::pair{90, 160}}) {
        const raster::RgbImage frame = render_frame(project, preset, song, 3.3, std::pair{w, h});
        EXPECT_EQ(frame.width(), w);
        EXPECT_EQ(frame.height(), h);
    }
}

// The ids come from the catalog itself, so a product added there is tested without a change here.
std::vector<std::string> product_ids() {
    std::vector<std::string> ids;
    for (const auto& product : models::PUBLIC_SHOWCASE_CATALOG) ids.push_back(product.id);
    return ids;
}

INSTANTIATE_TEST_SUITE_P(Catalog, EveryProduct, ::testing::ValuesIn(product_ids()),
                         [](const auto& row) { return test_names::join(row.param); });

// The compositions and the title layout that no product selects each draw something of their own.
struct OpenCase {
    const char* product;
    const char* key;
    const char* value;
    const char* plain;  // the value drawn for comparison
};

class OpenComposition : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenComposition, DrawsItsOwnLook) {
    const OpenCase& c = GetParam();
    models::Project project = models::apply_product(models::Project{}, c.product);
    // The title gives the title layouts some text to place.
    project.title = "Northern Song";
    const auto& preset = models::get_preset(project.preset_id);
    const auto song = frame_testing::moving_song();
    const std::string key = c.key;
    // The copy is taken after product and title are set, so the two projects differ in the one
    // option and any difference between the frames is due to it.
    models::Project plain = project;
    plain.effect_options[key] = c.plain;
    project.effect_options[key] = c.value;
    for (const auto& [w, h] : {std::pair{320, 180}, std::pair{180, 320}}) {
        const raster::RgbImage frame = render_frame(project, preset, song, 2.7, std::pair{w, h});
        ASSERT_EQ(frame.width(), w);
        // Only a difference is required, in both orientations; how the composition looks is not
        // checked.
        EXPECT_NE(frame, render_frame(plain, preset, song, 2.7, std::pair{w, h})) << c.value;
    }
}

// "unknown" names no composition, so those rows compare with whatever is drawn for an unrecognised
// value; the others compare with another named one.
INSTANTIATE_TEST_SUITE_P(
    Cinematic, OpenComposition,
    ::testing::Values(OpenCase{"vertical_cathedral", "viking_composition", "rune_light_orbit_title",
                               "unknown"},
                      OpenCase{"vertical_cathedral", "viking_composition", "translucent_bars", "unknown"},
                      OpenCase{"vertical_cathedral", "viking_composition", "rune_spectrum", "unknown"},
                      OpenCase{"vertical_cathedral", "viking_composition", "spirit_runes", "unknown"},
                      OpenCase{"vertical_cathedral", "viking_composition", "twin_portal", "unknown"},
                      OpenCase{"vertical_cathedral", "viking_composition", "twin_portal_sync", "unknown"},
                      OpenCase{"crimson_frame", "vark_composition", "crimson_frame_halo", "crimson_frame"},
                      OpenCase{"vertical_cathedral", "title_layout", "orbit_plate", "bottom_split"},
                      OpenCase{"crimson_frame", "title_layout", "orbit_plate", "bottom_split"}),
    [](const auto& row) { return test_names::join(row.param.product, row.param.value); });

TEST(Determinism, SameFrameTwiceAndAcrossThreads) {
    TempDir dir;
    const auto cover = frame_testing::write_cover(dir / "cover.png", 500, 400);
    std::vector<models::Project> projects;
    // Every layout family: frames share scratch layers, so what one frame leaves must never show in
    // the next (the threads below draw different sequences).
    for (const char* product : {"vertical_cathedral", "crimson_frame", "pulse_ring", "tunnel_vision",
                                "seismic_horizon", "golden_eclipse", "silk_waves", "audio_topography"}) {
        models::Project project = models::apply_product(models::Project{}, product);
        project.image_path = cover;
        project.title = "Determinism";
        projects.push_back(project);
    }
    models::Project classic;  // the record's own default: the mechanical ring
    classic.image_path = cover;
    projects.push_back(classic);
    const auto song = frame_testing::moving_song();
    const std::vector<double> times{0.4, 1.9, 3.3, 6.1};

    const auto draw = [&](const models::Project& p, double t) {
        return render_frame(p, models::get_preset(p.preset_id), song, t, std::pair{320, 180});
    };
    std::vector<raster::RgbImage> serial;
    // The frames lie project by project, so frame i belongs to project i / 4 and time i % 4.
    for (const auto& p : projects)
        for (double t : times) serial.push_back(draw(p, t));
    // This frame is drawn again after all the other projects have run, which would show leftovers
    // in a shared scratch layer.
    EXPECT_EQ(draw(projects[0], times[1]), serial[1]);

    // Two threads draw interleaved halves of the same list at once.
    std::vector<raster::RgbImage> threaded(serial.size());
    const auto half = [&](std::size_t start) {
        // Steps of 2 give one thread the even frames and the other the odd ones. Frame 6, for
        // example, is project 1 at time 3.3.
        for (std::size_t i = start; i < serial.size(); i += 2)
            threaded[i] = draw(projects[i / times.size()], times[i % times.size()]);
    };
    // The async policy forces a real second thread; with the default policy the work could be put
    // off until get() and then run one after the other.
    auto other = std::async(std::launch::async, half, 1);
    half(0);
    // Waits for the second half and passes on an exception thrown there. It has to come before the
    // comparison, which reads the elements that thread writes.
    other.get();
    for (std::size_t i = 0; i < serial.size(); ++i) EXPECT_EQ(threaded[i], serial[i]) << i;
}

}  // namespace
}  // namespace tarvik::render
