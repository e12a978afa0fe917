#pragma once
// Steps of the frame pipeline exposed for tests and benchmarks (private to the renderer).

#include <array>
#include <cstdint>

#include "models/project.h"
#include "raster/image.h"

namespace tarvik::render {

// The colour of the shade vignette.
inline constexpr raster::Rgb SHADE_COLOR{2, 5, 10};

// P of the colour treatment: 0 when bass_color_recovery is off, else the gated bass-and-onset pulse
// times bass_color_intensity (clamped to 0..1.5).
double _colour_pulse(const models::EffectMap& options, double bass, double onset);

// Saturation 0.76 + 0.42 P, contrast 0.93 + 0.15 P, brightness 0.91 + 0.12 P, in that order, by the
// imaging layer's own operations (the plain path the fused one is tested against).
void _treat_colours(raster::RgbImage& base, double pulse) noexcept;

// The vignette mask of a w x h frame: a 205-valued ellipse reaching int(0.08 m) past the sides and
// H / 2 past top and bottom, blurred with radius int(0.16 m).
raster::GrayImage _vignette_mask(int w, int h);

// Shade alpha per mask value v: int((255 - v / 2) * S).
std::array<std::uint8_t, 256> _shade_alphas(double shadow_recovery) noexcept;

// The shade layer: SHADE_COLOR at the alphas of `mask` (the plain path).
raster::RgbaImage _shade_layer(const raster::GrayImage& mask, double shadow_recovery);

// Steps 3 and 4 over `base` in place: when `treat`, the colour treatment of pulse P, then the shade.
// Equal to _treat_colours followed by compositing _shade_layer over the base.
void _treat_and_shade(raster::RgbImage& base, bool treat, double pulse, const raster::GrayImage& mask,
                      double shadow_recovery) noexcept;
// The same from `from` into `to` of its size (which may be `from` itself), in two passes: saturation
// from `from` into `to` with the sum of the new lumas (which the contrast needs), then contrast and
// brightness as one table and the shade, over `to`.
void _treat_and_shade(const raster::RgbImage& from, raster::RgbImage& to, bool treat, double pulse,
                      const raster::GrayImage& mask, double shadow_recovery) noexcept;

}  // namespace tarvik::render
