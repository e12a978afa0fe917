// Kept drawings: a title, counter, watermark plate or lyrics line copied from what was kept gives the
// same pixels as drawing it anew, and every input that changes the pixels changes what is kept. The
// orbit plate over an RGB frame gives what it gives over the same frame with its alpha.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "frame_fixtures.h"
#include "models/presets.h"
#include "models/project.h"
#include "raster/image.h"
#include "render/lyrics_layer.h"
#include "render/titles.h"
#include "render/watermark.h"

namespace tarvik::render {
namespace {

using raster::RgbaImage;

struct Inputs {
    models::Project project;
    models::VisualizerPreset preset;
    int w = 960, h = 540;
    double seconds = 3.2;
};

using TitleDrawing = std::function<void(RgbaImage&, const Inputs&)>;

// A layer that already has something written is drawn on anew, never copied into: marking one
// untouched pixel gives the reference drawing.
RgbaImage drawn_anew(const TitleDrawing& draw, const Inputs& in) {
    RgbaImage layer(in.w, in.h);
    layer.mark({0, 0, 0, 0});
    draw(layer, in);
    return layer;
}

RgbaImage drawn_kept(const TitleDrawing& draw, const Inputs& in) {
    RgbaImage layer(in.w, in.h);
    draw(layer, in);
    return layer;
}

Inputs inputs(const char* layout, int w, int h) {
    Inputs in;
    in.project.title = "Northern Lights";
    in.project.artist = "Tarvik";
    in.project.effect_options["title_layout"] = layout;
    in.preset = models::get_preset("viking_gold");
    in.preset.show_progress = true;
    in.w = w;
    in.h = h;
    return in;
}

struct TitleCase {
    const char* name;
    TitleDrawing draw;
    Inputs start;
};

std::vector<TitleCase> title_cases() {
    const TitleDrawing cinematic = [](RgbaImage& layer, const Inputs& in) {
        _draw_cinematic_titles(layer, in.project, in.preset, in.seconds, 200);
    };
    const TitleDrawing urban = [](RgbaImage& layer, const Inputs& in) {
        _draw_urban_titles(layer, in.project, in.preset, in.seconds, 200);
    };
    const TitleDrawing classic = [](RgbaImage& layer, const Inputs& in) {
        _draw_classic_titles(layer, in.project, in.preset);
    };
    return {
        {"cinematic header", cinematic, inputs("top_header", 540, 960)},
        {"bottom split landscape", cinematic, inputs("bottom_split", 960, 540)},
        {"bottom split portrait", cinematic, inputs("bottom_split", 540, 960)},
        {"urban header", urban, inputs("top_header", 960, 540)},
        {"classic panel", classic, inputs("auto", 960, 540)},
    };
}

// One change of input each, applied to the inputs before it: the kept drawing follows every one.
std::vector<std::pair<const char*, std::function<void(Inputs&)>>> changes() {
    return {
        {"later in the same second", [](Inputs& in) { in.seconds = 3.9; }},
        {"the next second", [](Inputs& in) { in.seconds = 4.1; }},
        {"another title", [](Inputs& in) { in.project.title = "Southern Lights"; }},
        {"another artist", [](Inputs& in) { in.project.artist = "Someone"; }},
        {"another size", [](Inputs& in) { in.w += 2, in.h += 2; }},
        {"another title colour", [](Inputs& in) { in.project.effect_options["title_color"] = "#40c0ff"; }},
        {"another title font", [](Inputs& in) { in.project.effect_options["title_font"] = "urban"; }},
        {"other preset colours", [](Inputs& in) { in.preset.text = {90, 200, 120}, in.preset.accent_hot = {250, 40, 40}; }},
    };
}

TEST(KeptTitles, CopiedPixelsAreThePixelsDrawnAnewThroughEveryChange) {
    for (const TitleCase& c : title_cases()) {
        Inputs in = c.start;
        const auto expect_as_drawn_anew = [&](const std::string& step) {
            const RgbaImage reference = drawn_anew(c.draw, in);
            // The first time draws (and keeps), the second copies.
            EXPECT_EQ(drawn_kept(c.draw, in), reference) << c.name << ", " << step;
            EXPECT_EQ(drawn_kept(c.draw, in), reference) << c.name << ", " << step << ", copied";
        };
        expect_as_drawn_anew("start");
        for (const auto& [change, apply] : changes()) {
            apply(in);
            expect_as_drawn_anew(change);
        }
        in = c.start;
        expect_as_drawn_anew("back to the start");
    }
}

TEST(KeptTitles, EachChangeShowsInSomeDrawing) {
    // Guards the test above: every change it makes is one that the pixels of some drawing show.
    for (const auto& [change, apply] : changes()) {
        bool shows = false;
        for (const TitleCase& c : title_cases()) {
            Inputs changed = c.start;
            apply(changed);
            shows = shows || drawn_kept(c.draw, changed) != drawn_kept(c.draw, c.start);
        }
        EXPECT_TRUE(shows) << change;
    }
}

// An opaque frame with something in it, for compositing over.
raster::RgbImage busy_frame(int w, int h) {
    raster::RgbImage frame(w, h);
    std::uint32_t seed = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            frame.at(x, y) = {std::uint8_t(seed >> 24), std::uint8_t(x * 255 / w), std::uint8_t(y * 255 / h)};
        }
    return frame;
}

TEST(KeptWatermark, TheTextPlateComesOutAsDrawnFirstForEachText) {
    models::Project project;
    project.effect_options["watermark_enabled"] = true;
    project.effect_options["watermark_text_only"] = true;
    const auto draw = [&](const std::string& text, const char* position) {
        project.effect_options["watermark_text"] = text;
        project.effect_options["watermark_position"] = position;
        return _draw_watermark(busy_frame(640, 360), project);
    };
    const raster::RgbImage first = draw("Kept Plate", "top_left"), moved = draw("Kept Plate", "bottom_right");
    const raster::RgbImage other = draw("Another Plate", "top_left");
    EXPECT_NE(first, moved);
    EXPECT_NE(first, other);
    EXPECT_EQ(draw("Kept Plate", "top_left"), first);
    EXPECT_EQ(draw("Another Plate", "top_left"), other);
    EXPECT_EQ(draw("Kept Plate", "bottom_right"), moved);
}

TEST(KeptLyrics, FadesAndSungWordsComeOutAsDrawnFirst) {
    const frame_testing::TempDir dir;
    const auto file = dir / "kept.lrc";
    std::ofstream(file) << "[00:01.00]<00:01.00>First <00:02.00>words <00:03.00>sung\n[00:05.00]Next line\n[00:08.00]\n";
    models::Project project;
    project.lyrics_path = file;
    const auto& preset = models::get_preset(project.preset_id);
    const auto draw = [&](double t) {
        raster::RgbImage frame = busy_frame(640, 360);
        draw_lyrics(frame, project, preset, t);
        return frame;
    };
    // Fading in, each word's time, fully shown between words, fading out, and the next line.
    const std::vector<double> times{1.05, 1.1, 1.5, 2.5, 3.5, 4.9, 5.5};
    std::vector<raster::RgbImage> first;
    for (double t : times) first.push_back(draw(t));
    for (std::size_t i = 0; i + 1 < times.size(); ++i) EXPECT_NE(first[i], first[i + 1]) << times[i];
    for (std::size_t i = times.size(); i-- > 0;) EXPECT_EQ(draw(times[i]), first[i]) << times[i];
    // Between two times of the same look the frames are the same, kept or not.
    EXPECT_EQ(draw(1.6), first[2]);
}

TEST(OrbitPlate, OverAnRgbFrameAsOverTheSameFrameWithItsAlpha) {
    for (const bool glow : {true, false}) {
        models::Project project;
        project.title = "Orbit";
        project.artist = "Plate";
        project.effect_options["title_layout"] = "orbit_plate";
        project.effect_options["particle_glow"] = glow;
        auto preset = models::get_preset("viking_gold");
        preset.show_progress = true;
        raster::RgbImage frame = busy_frame(640, 360);
        RgbaImage with_alpha = raster::to_rgba(frame);
        _draw_orbit_plate_title(frame, project, preset, 5.4, 30, 0.6, 0.3);
        _draw_orbit_plate_title(with_alpha, project, preset, 5.4, 30, 0.6, 0.3);
        EXPECT_EQ(frame, raster::to_rgb(with_alpha)) << glow;
    }
}

}  // namespace
}  // namespace tarvik::render
