// Framings: every product in portrait and square keeps its visualizer inside the frame, with a margin,
// and off the titles, at silence and at the loudest levels; the framing tables never override a user's
// own value; landscape frames are drawn from the project as it is.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame_fixtures.h"
#include "models/catalog.h"
#include "models/framing.h"
#include "models/presets.h"
#include "raster/codec.h"
#include "render/frame.h"
#include "render/energy/energy_internal.h"
#include "render/frame_internal.h"

namespace tarvik::render {
namespace {

using raster::BoxI;
using raster::RgbImage;

constexpr int INK = 12;  // a channel step above the canvas that a viewer sees as drawn

struct Level {
    const char* name;
    models::AudioAnalysis song;
};

const std::vector<Level>& _levels() {
    static const std::vector<Level> levels{
        {"silent", frame_testing::silent_song()},
        {"loudest", frame_testing::steady_song(1.35, 1.35, 1.35, 1.0, [](int) { return 1.35; })},
    };
    return levels;
}

// The plain canvas of a frame without a cover: the preset's colour under the shade vignette.
RgbImage _canvas(const models::Project& project, const models::VisualizerPreset& preset,
                 const models::AudioAnalysis& song, double seconds, int w, int h) {
    const auto audio = song.at(seconds);
    const double pulse = _colour_pulse(project.effect_options, audio.bands[0], audio.onset);
    RgbImage base(w, h, preset.background);
    _treat_and_shade(base, false, pulse, _vignette_mask(w, h), 1 - 0.58 * pulse);
    return base;
}

// The pixels where `a` and `b` differ by more than INK in some channel.
std::vector<bool> _difference(const RgbImage& a, const RgbImage& b) { return frame_testing::difference_mask(a, b, INK); }

// The boxes of the title lines: runs of rows holding title ink (gaps under 1 % of the height join),
// each as wide as the ink in it.
std::vector<BoxI> _line_boxes(const std::vector<bool>& mask, int w, int h) {
    std::vector<BoxI> boxes;
    const int gap = std::max(2, h / 100);
    for (int y = 0; y < h; ++y) {
        int x0 = w, x1 = -1;
        for (int x = 0; x < w; ++x)
            if (mask[std::size_t(y) * std::size_t(w) + std::size_t(x)]) x0 = std::min(x0, x), x1 = std::max(x1, x);
        if (x1 < 0) continue;
        if (!boxes.empty() && y - boxes.back().y1 <= gap) {
            BoxI& b = boxes.back();
            b = {std::min(b.x0, x0), b.y0, std::max(b.x1, x1), y};
        } else {
            boxes.push_back({x0, y, x1, y});
        }
    }
    return boxes;
}

struct Placement {
    int outside_margin = 0;  // visualizer pixels nearer the edge than the margin
    int over_titles = 0;     // visualizer pixels inside a title line's box
    BoxI ink;                // the visualizer's ink box
};

Placement _placement(const std::string& product, int w, int h, const models::AudioAnalysis& song, double seconds) {
    models::Project project = models::apply_product(models::Project{}, product);
    // Frame decorations that belong to the frame's edges, not to the visualizer.
    project.effect_options["watermark_enabled"] = false;
    project.effect_options["crimson_scanlines_enabled"] = false;
    project.effect_options["vark_hud_enabled"] = false;
    project.effect_options["vark_fragments_enabled"] = false;
    project.effect_options["title_particles_enabled"] = false;
    models::VisualizerPreset preset = models::get_preset(project.preset_id);
    // A mid-grey canvas shows darkening ink (a mode's shaded face) as well as light.
    preset.background = {128, 128, 128};
    const RgbImage canvas = _canvas(project, preset, song, seconds, w, h);
    project.title = "Night Drive Forever";
    project.artist = "Brann & Vela";
    const RgbImage with_titles = render_frame(project, preset, song, seconds, std::pair{w, h});
    // Titles off: no texts, no counter or progress, and a header layout (the bottom split draws its
    // counter and progress line always).
    project.title.clear();
    project.artist.clear();
    preset.show_progress = false;
    project.effect_options["title_layout"] = "top_header";
    const RgbImage without_titles = render_frame(project, preset, song, seconds, std::pair{w, h});
    if (const char* dump = std::getenv("TARVIK_FRAMING_DUMP"))
        raster::save_png(with_titles, std::string(dump) + "/" + product + "_" + std::to_string(w) + "x" +
                                          std::to_string(h) + "_" + std::to_string(int(song.bands[0] * 100)) + ".png");

    std::vector<bool> visualizer = _difference(without_titles, canvas);
    // Two drawings belong to the frame's edges, not to the visualizer: the crimson frame's beat outline
    // around the frame, and the tunnel's shade, a diamond from the middles of the frame's sides.
    if (product == "crimson_frame") {
        const int band = std::max(3, int(0.008 * h)) + 1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (x < band || y < band || x >= w - band || y >= h - band)
                    visualizer[std::size_t(y) * std::size_t(w) + std::size_t(x)] = false;
    }
    if (product == "tunnel_vision") {
        raster::RgbaImage shade(w, h);
        _draw_tunnel_shade(shade, raster::Rgb{255, 255, 255});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (shade.at(x, y).a > 0) visualizer[std::size_t(y) * std::size_t(w) + std::size_t(x)] = false;
    }
    const std::vector<BoxI> titles = _line_boxes(_difference(with_titles, without_titles), w, h);
    const int margin = int(0.02 * std::min(w, h));
    Placement p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!visualizer[std::size_t(y) * std::size_t(w) + std::size_t(x)]) continue;
            p.ink = p.ink.united({x, y, x, y});
            if (x < margin || y < margin || x >= w - margin || y >= h - margin) ++p.outside_margin;
            for (const BoxI& b : titles)
                if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1) {
                    ++p.over_titles;
                    break;
                }
        }
    return p;
}

struct Case {
    std::string product;
    int w, h;
};

std::vector<Case> _cases() {
    std::vector<Case> cases;
    for (const auto& product : models::PUBLIC_SHOWCASE_CATALOG)
        for (const auto& [w, h] : {std::pair{1080, 1920}, std::pair{1080, 1080}}) cases.push_back({product.id, w, h});
    return cases;
}

class FramedVisualizer : public ::testing::TestWithParam<Case> {};

TEST_P(FramedVisualizer, StaysInsideTheMarginAndOffTheTitles) {
    const Case& c = GetParam();
    for (const Level& level : _levels()) {
        SCOPED_TRACE(level.name);
        const Placement p = _placement(c.product, c.w, c.h, level.song, 4.2);
        EXPECT_EQ(p.outside_margin, 0);
        EXPECT_EQ(p.over_titles, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryProduct, FramedVisualizer, ::testing::ValuesIn(_cases()),
                         [](const ::testing::TestParamInfo<Case>& c) {
                             return c.param.product + "_" + std::to_string(c.param.w) + "x" +
                                    std::to_string(c.param.h);
                         });

}  // namespace
}  // namespace tarvik::render
