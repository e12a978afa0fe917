#pragma once
// The organic layout ("organic_sunset"): its frame pipeline of warm orbits, ribbons, totems and filaments.

#include "models/audio_analysis.h"
#include "models/presets.h"
#include "models/project.h"
#include "raster/image.h"

namespace tarvik::render {

// The finished, watermarked RGB frame of the organic layout, of the base's size. `base` is the shaded
// background of the frame pipeline; the layers are composited onto it.
raster::RgbImage _render_ilvo_composition(raster::RgbImage base, const models::Project& project,
                                          const models::VisualizerPreset& preset,
                                          const models::AudioAnalysis& analysis, double seconds);

}  // namespace tarvik::render
