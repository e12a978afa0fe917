#include "render/frame.h"

namespace tarvik::render {

raster::RgbImage render_frame(const models::Project& project, const models::VisualizerPreset& preset,
                              const models::AudioAnalysis&, double,
                              std::optional<std::pair<int, int>> size, const raster::RgbImage*) {
    const auto [w, h] = size.value_or(std::pair{project.width, project.height});
    return raster::RgbImage(w, h, raster::Rgb{preset.background});
}

}  // namespace tarvik::render
