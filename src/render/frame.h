#pragma once
// The renderer's single entry point.

#include <optional>
#include <utility>

#include "models/audio_analysis.h"
#include "models/presets.h"
#include "models/project.h"
#include "raster/image.h"

namespace tarvik::render {

// One finished RGB frame of the song at `seconds`, of `size` (W, H) or else the project's own size.
// `background_frame`, when given, replaces the cover. A pure function of its inputs: safe to call from
// any number of threads at once. Throws models::EffectOptionError for a non-numeric numeric option.
raster::RgbImage render_frame(const models::Project& project, const models::VisualizerPreset& preset,
                              const models::AudioAnalysis& analysis, double seconds,
                              std::optional<std::pair<int, int>> size = std::nullopt,
                              const raster::RgbImage* background_frame = nullptr);

}  // namespace tarvik::render
