/*
 * Renders one still picture of a project at its song's peak moment and saves it as a PNG. The
 * output path is checked before any analysis or decoding starts, so a refused path costs no work.
 */
#include "media/thumbnail.h"

#include <cmath>

#include "media/exporter.h"
#include "media/video_background.h"
#include "raster/codec.h"
#include "render/frame.h"

namespace tarvik::media {

namespace fs = std::filesystem;

std::pair<int, int> thumbnail_size(int width, int height) {
    // The inner max keeps a zero side from dividing by zero. For 1000 x 700 the scale is about
    // 1.029, and halving, rounding and doubling gives 1028 x 720.
    const double scale = 720.0 / std::max(1, std::min(width, height));
    const auto even = [scale](int side) { return std::max(2, 2 * int(std::lround(side * scale / 2))); };
    return {even(width), even(height)};
}

fs::path thumbnail_path(const fs::path& video) {
    fs::path png = video;
    return png.replace_extension(".png");
}

void write_thumbnail(const models::Project& project, const models::VisualizerPreset& preset,
                     const models::AudioAnalysis& song, const std::optional<models::Clip>& clip,
                     const fs::path& output) {
    const fs::path target = fs::absolute(output);
    check_export_output(project, target);
    const models::Clip stretch = models::clip_within(song, clip.value_or(models::Clip{0, song.duration}));
    const double peak = models::peak_moment(song, stretch);
    const models::AudioAnalysis analysis = models::clip_analysis(song, stretch);
    const auto [w, h] = thumbnail_size(project.width, project.height);
    std::optional<VideoFrameReader> background;
    if (project.video_path) background.emplace(*project.video_path, w, h, project.fps, peak);
    // The renderer gets clip time: a peak at 42 s in a clip from 30 s is drawn at 12 s. The
    // background pointer refers to a picture inside the reader, which therefore has to outlive
    // this call.
    const raster::RgbImage frame = render::render_frame(project, preset, analysis, peak - stretch.start,
                                                        std::pair{w, h}, background ? &background->read() : nullptr);
    raster::save_png(frame, target.string());  // hidden file beside the target, renamed when complete
}

}  // namespace tarvik::media
