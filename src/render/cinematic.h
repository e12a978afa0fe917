#pragma once
// The cinematic body of the frame pipeline: the spectrum ring (and its crimson-frame variant) with its
// outline, runes, particles, beat ring and glow, the experimental modes of the cinematic layout, the
// urban overlay and the text stage. Private to the renderer.

#include <span>
#include <string_view>
#include <vector>

#include "models/audio_analysis.h"
#include "models/presets.h"
#include "models/project.h"
#include "raster/image.h"
#include "render/utilities.h"

namespace tarvik::render {

// What steps 1 to 4 of the pipeline found for this frame, shared with every body.
struct FrameValues : FrameAudio {
    raster::Rgb spectrum_color, particle_color, spectrum_hot;
    double opacity = 0.9;               // spectrum_opacity, clamped to 0.08..1
    bool neon = true;                   // spectrum_neon
};

// N, the number of spectrum bars: the preset's bar_count in landscape; in portrait
// max(36, round(0.36 bar_count)) on the "urban_pulse" layout and max(30, round(0.58 bar_count))
// elsewhere (halves to even).
int _bar_count(const models::VisualizerPreset& preset, int w, int h) noexcept;

// The raw spectrum extended cyclically to n values and rotated right by n / 4: bar i shows raw bin
// ((i - n / 4) mod n) mod bins.
std::vector<double> _bar_values(std::span<const float> spectrum, int n);

// Glow strength G (0..2.5) applied to the glow layer: alphas scaled by G below 1; above 1 the layer
// composited over itself int(G) - 1 times plus once more at the fractional part's alpha.
void _apply_glow_strength(raster::RgbaImage& glow, double strength);

// The final blur radius of the glow layer: int(glow_radius * (0.82 + 0.18 G)).
int _glow_blur_radius(int glow_radius, double strength) noexcept;

// The finished, watermarked frame drawn over the shaded `base`. `composition` is the cinematic
// composition in force ("mechanical_ring" for the crimson frame); `vark_composition` is the energy
// layout's own value ("crimson_frame" or "crimson_frame_halo") on that layout, else empty.
raster::RgbImage _render_cinematic(raster::RgbImage base, const models::Project& project,
                                   const models::VisualizerPreset& preset, const FrameValues& values,
                                   std::string_view composition, std::string_view vark_composition);

}  // namespace tarvik::render
