#pragma once
// Energy projects, steady songs and pixel helpers for the energy-layout tests (songs, covers and
// temporary folders come from the frame fixtures).

#include <string_view>

#include "frame_fixtures.h"
#include "models/audio_analysis.h"
#include "models/catalog.h"
#include "models/presets.h"
#include "models/project.h"
#include "raster/image.h"

namespace tarvik::render::energy_testing {

using frame_testing::moving_song;
using frame_testing::TempDir;

// Every frame alike: all bands and spectrum bins at `level`, the onset at `onset`.
inline models::AudioAnalysis constant_song(double level, double onset = 0.0) {
    return frame_testing::steady_song(level, level, level, onset, [level](int) { return level; });
}

// The project the gallery builds for an energy product (crimson palette).
inline models::Project energy_project(std::string_view product = "pulse_ring") {
    return models::apply_product(models::Project{}, product);
}

inline const models::VisualizerPreset& energy_preset() { return models::get_preset("varkon_red"); }

inline bool has_ink(const raster::RgbaImage& layer) {
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x)
            if (layer.at(x, y).a != 0) return true;
    return false;
}

inline bool same_rgb(raster::Rgb a, raster::Rgba b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

}  // namespace tarvik::render::energy_testing
