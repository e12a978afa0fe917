// Where the lyric lines land in every product and framing at a loud moment: off the titles' ink,
// inside the frame, and as far as the layout allows off the visualizer's main piece.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "frame_fixtures.h"
#include "models/catalog.h"
#include "models/presets.h"
#include "raster/codec.h"
#include "render/frame.h"

namespace tarvik::render {
namespace {

using raster::BoxI;
using raster::RgbImage;

constexpr int INK = 12;  // a channel step a viewer sees as drawn

// The pixels where `a` and `b` differ by more than INK in some channel.
std::vector<bool> _difference(const RgbImage& a, const RgbImage& b) { return frame_testing::difference_mask(a, b, INK); }

struct Case {
    std::string product;
    int w, h;
};

struct Overlap {
    BoxI lyrics;          // the lyric lines' ink box
    int lyric_ink = 0;    // pixels of it
    int over_titles = 0;  // lyric ink pixels where the titles draw ink
    int over_visualizer = 0;  // lyric ink pixels where the visualizer draws ink
};

Overlap _overlap(const Case& c, const std::filesystem::path& lyrics) {
    const models::AudioAnalysis song = frame_testing::steady_song(1.35, 1.35, 1.35, 1.0, [](int) { return 1.35; });
    models::Project project = models::apply_product(models::Project{}, c.product);
    project.effect_options["watermark_enabled"] = false;
    project.title = "Night Drive Forever";
    project.artist = "Brann & Vela";
    const models::VisualizerPreset& preset = models::get_preset(project.preset_id);
    const auto draw = [&](const models::Project& p) { return render_frame(p, preset, song, 4.2, std::pair{c.w, c.h}); };
    const RgbImage titles = draw(project);
    models::Project with_lyrics = project;
    with_lyrics.lyrics_path = lyrics;
    const RgbImage sung = draw(with_lyrics);
    models::Project bare = project;
    bare.title.clear();
    bare.artist.clear();
    const RgbImage untitled = draw(bare);
    if (const char* dump = std::getenv("TARVIK_LYRICS_DUMP"))
        raster::save_png(sung, std::string(dump) + "/" + c.product + "_" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png");
    const std::vector<bool> lyric_ink = _difference(sung, titles), title_ink = _difference(titles, untitled);
    // The visualizer: what moves between a loud and a silent frame of the bare project.
    const RgbImage silent = render_frame(bare, preset, frame_testing::silent_song(), 4.2, std::pair{c.w, c.h});
    const std::vector<bool> visualizer = _difference(untitled, silent);
    Overlap o;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(c.w) + std::size_t(x);
            if (!lyric_ink[i]) continue;
            o.lyrics = o.lyrics.united({x, y, x, y});
            ++o.lyric_ink;
            o.over_titles += title_ink[i];
            o.over_visualizer += visualizer[i];
        }
    return o;
}

std::vector<Case> _cases() {
    std::vector<Case> cases;
    for (const auto& product : models::PUBLIC_SHOWCASE_CATALOG)
        for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1080, 1920}, std::pair{1080, 1080}})
            cases.push_back({product.id, w, h});
    return cases;
}

// Products whose main piece fills the band's height in a framing, so that no band between it and the
// titles is left: a centred piece across the landscape middle, a ring that reaches the square's title
// row, a field over the whole frame. Their lines are drawn over the piece, with their outline.
struct Occupied {
    const char* product;
    int w, h;
};
constexpr Occupied OCCUPIED[] = {
    {"tribal_totem", 1920, 1080},        {"solar_orbit", 1920, 1080},     {"golden_eclipse", 1920, 1080},
    {"audio_topography", 1920, 1080},    {"neural_constellation", 1920, 1080},
    {"power_field", 1920, 1080},         {"power_field", 1080, 1920},     {"power_field", 1080, 1080},
    {"pulse_ring", 1080, 1080},          {"tunnel_vision", 1080, 1080},   {"crimson_frame", 1080, 1080},
    {"motivation_flow_reactor", 1080, 1080}, {"shield_resonance", 1080, 1080},
};

bool _occupied(const Case& c) {
    return std::any_of(std::begin(OCCUPIED), std::end(OCCUPIED),
                       [&](const Occupied& o) { return c.product == o.product && c.w == o.w && c.h == o.h; });
}

class LyricsPlacement : public ::testing::TestWithParam<Case> {};

TEST_P(LyricsPlacement, OffTheTitlesInsideTheFrameAndOffTheMainPieceWhereTheLayoutLeavesRoom) {
    const Case& c = GetParam();
    frame_testing::TempDir dir;
    const auto lyrics = dir / "song.lrc";
    std::ofstream(lyrics) << "[00:03.00]Under the same cold stars tonight\n[00:08.00]We rise again, we rise again\n";
    const Overlap o = _overlap(c, lyrics);
    ASSERT_GT(o.lyric_ink, 0);
    EXPECT_EQ(o.over_titles, 0);
    const int margin = int(0.02 * std::min(c.w, c.h));
    EXPECT_GE(o.lyrics.x0, margin);
    EXPECT_LE(o.lyrics.x1, c.w - 1 - margin);
    EXPECT_GE(o.lyrics.y0, margin);
    EXPECT_LE(o.lyrics.y1, c.h - 1 - margin);
    // Glows and particles cross any band; the piece itself does not, where there is room.
    if (!_occupied(c)) {
        EXPECT_LE(o.over_visualizer, o.lyric_ink / 5) << o.over_visualizer << " of " << o.lyric_ink;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryProduct, LyricsPlacement, ::testing::ValuesIn(_cases()),
                         [](const ::testing::TestParamInfo<Case>& c) {
                             return c.param.product + "_" + std::to_string(c.param.w) + "x" + std::to_string(c.param.h);
                         });

}  // namespace
}  // namespace tarvik::render
