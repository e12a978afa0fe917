#pragma once
// The energy layout ("urban_pulse"): its frame pipeline around the reactor, and the two overlays the
// crimson frame of the cinematic body borrows from it.

#include <array>
#include <span>

#include "models/audio_analysis.h"
#include "models/presets.h"
#include "models/project.h"
#include "raster/image.h"
#include "render/regions.h"

namespace tarvik::render {

// The finished, watermarked RGB frame of the energy layout, of the background's size. `background`
// is the shaded base of the frame pipeline; the layers are composited onto it.
raster::RgbImage _render_vark_composition(raster::RgbImage background, const models::Project& project,
                                          const models::VisualizerPreset& preset,
                                          const models::AudioAnalysis& analysis, double seconds);

// Short phrases fading in and out at fixed places, drawn into crisp and (neon) glow; draws nothing
// when vark_fragments_enabled is off. `spectrum` is the frame's raw spectrum, `bands` (bass, mids, highs).
// With `regions`, each fragment's boxes are recorded there.
void _draw_vark_mindset_fragments(raster::RgbaImage& crisp, raster::RgbaImage& glow,
                                  const models::Project& project, std::span<const float> spectrum,
                                  const std::array<double, 3>& bands, double onset, double seconds,
                                  DrawnRegions* regions = nullptr);

// The word orbit: the phrases of motivation_text circling `center` at `radius` in `color`. `activity`
// (levels per angle) and `onset` drive its reaction only when `reactive` is set.
void _draw_motivation_halo(raster::RgbaImage& layer, const models::Project& project, raster::PointF center,
                           double radius, double seconds, raster::Rgb color, std::span<const double> activity = {},
                           double onset = 0.0, bool reactive = false);

}  // namespace tarvik::render
