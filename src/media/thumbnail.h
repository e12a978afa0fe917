#pragma once
// The thumbnail beside an export: one frame at the clip's peak, in the export's framing.

#include <filesystem>
#include <optional>
#include <utility>

#include "models/audio_analysis.h"
#include "models/best_moment.h"
#include "models/presets.h"
#include "models/project.h"

namespace tarvik::media {

// The export's aspect with its shorter side 720 pixels, both sides even: 1280 x 720 for 16:9,
// 720 x 1280 for 9:16, 720 x 720 for 1:1.
std::pair<int, int> thumbnail_size(int width, int height);

// Beside the video, with its name: "song.mp4" gives "song.png".
std::filesystem::path thumbnail_path(const std::filesystem::path& video);

// Writes the PNG of the frame at peak_moment of `clip` (the whole song when absent), drawn as the
// clip's export draws it (the clip's own time), through a hidden temporary file renamed onto `output`.
// Throws MediaError for an output that is one of the project's files.
void write_thumbnail(const models::Project& project, const models::VisualizerPreset& preset,
                     const models::AudioAnalysis& song, const std::optional<models::Clip>& clip,
                     const std::filesystem::path& output);

}  // namespace tarvik::media
