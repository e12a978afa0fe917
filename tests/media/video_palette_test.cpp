// The "From cover" colours of a project with a background video and no cover: the video's first frame.

#include "media/video_palette.h"

#include <gtest/gtest.h>

#include "media_test_support.h"
#include "models/catalog.h"
#include "raster/codec.h"
#include "raster/image.h"

namespace tarvik::media {
namespace {

using test_support::make_media;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_script;

// A 2 s video whose first second is `first` and the next one `second`.
std::filesystem::path two_colour_video(const std::filesystem::path& path, const char* first, const char* second) {
    // The concat filter puts ten frames of `first` before ten of `second` (10 fps for one second
    // each), so a palette taken from any frame after the tenth would show the wrong colour.
    make_media({"-f", "lavfi", "-i", std::string("color=c=") + first + ":size=160x90:rate=10:duration=1", "-f", "lavfi",
                "-i", std::string("color=c=") + second + ":size=160x90:rate=10:duration=1", "-filter_complex",
                "[0:v][1:v]concat=n=2:v=1[v]", "-map", "[v]", "-pix_fmt", "yuv420p", path.string()});
    return path;
}

// Skips the leading character and reads three pairs of hex digits, so "#20D060" becomes {32, 208,
// 96}; text too short to hold three pairs makes substr or stoi throw.
raster::Rgb rgb(const std::string& hex) {
    return {std::uint8_t(std::stoi(hex.substr(1, 2), nullptr, 16)), std::uint8_t(std::stoi(hex.substr(3, 2), nullptr, 16)),
            std::uint8_t(std::stoi(hex.substr(5, 2), nullptr, 16))};
}

TEST(VideoPalette, TheFirstFrameGivesTheColoursOnceAndAReplacedVideoIsNew) {
    TempDir dir;
    const auto video = two_colour_video(dir / "loop.mp4", "0x20D060", "0x2040E0");
    const auto colours = video_colours(video);
    ASSERT_TRUE(colours);
    // The tolerance of 10 absorbs the rounding of the yuv420p conversion, while the blue second
    // half lies far outside it.
    EXPECT_LT(models::delta_e(rgb(colours->spectrum), {0x20, 0xD0, 0x60}), 10) << colours->spectrum;
    {
        // Read once: a tool that can no longer decode anything changes nothing.
        ScopedEnv tool("BV_VISUALIZER_FFMPEG", write_script(dir / "broken-tool", "exit 1").string());
        EXPECT_EQ(video_colours(video), colours);
    }
    // The path stays the same and only the content changes, so a result remembered by path alone
    // would still be green and fail the red check below.
    two_colour_video(video, "0xE03020", "0x20D060");
    const auto replaced = video_colours(video);
    ASSERT_TRUE(replaced);
    EXPECT_LT(models::delta_e(rgb(replaced->spectrum), {0xE0, 0x30, 0x20}), 10) << replaced->spectrum;
    // A file that does not exist must give an empty result; an exception here would fail the test.
    EXPECT_FALSE(video_colours(dir / "missing.mp4"));
}

TEST(VideoPalette, FromCoverTakesTheVideoOnlyWithoutACover) {
    TempDir dir;
    models::Project project;
    project.video_path = two_colour_video(dir / "loop.mp4", "0x20D060", "0x2040E0");
    const auto colours = video_colours(*project.video_path);
    ASSERT_TRUE(colours);
    EXPECT_EQ(background_video_colours(project, "from_cover"), colours);
    // The project still has its video here, so the palette name alone decides that no video
    // colours are given.
    EXPECT_FALSE(background_video_colours(project, "crimson"));
    const models::Project configured =
        models::apply_product(project, "pulse_ring", "from_cover", background_video_colours(project, "from_cover"));
    EXPECT_EQ(models::effect_text(configured.effect_options, "spectrum_color", ""), colours->spectrum);
    EXPECT_EQ(models::effect_text(configured.effect_options, "particle_color", ""), colours->accent);
    // With a cover, the cover's colours win and the video is not asked.
    raster::RgbImage cover(64, 64, raster::Rgb{224, 48, 32});
    // The cover is red and the video starts green, so colours taken from the wrong source cannot
    // match by chance.
    project.image_path = dir / "cover.png";
    raster::save_png(cover, project.image_path->string());
    EXPECT_FALSE(background_video_colours(project, "from_cover"));
    EXPECT_EQ(models::effect_text(models::apply_product(project, "pulse_ring", "from_cover").effect_options,
                                  "spectrum_color", ""),
              models::cover_colours(*project.image_path)->spectrum);
}

}  // namespace
}  // namespace tarvik::media
