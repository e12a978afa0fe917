#pragma once
// Helpers of the experimental modes: smoothed per-element energies, unit shapes, the module's own
// lightening (default 0.45, stronger than the renderer's 0.42) and its two font probes.
// They live in their own namespace so they never meet the renderer's helpers of the same names.

#include <cstdint>
#include <span>
#include <vector>

#include "raster/image.h"
#include "render/utilities.h"

namespace tarvik::render::experimental {

using render::_unit_hash;

// Every channel c becomes int(c + (255 - c) * amount).
raster::Rgb _lighten(raster::Rgb color, double amount = 0.45) noexcept;

// The spectrum repeated cyclically or cut to `count` values; for count > 2 smoothed with the kernel
// (0.2, 0.6, 0.2) with zeros beyond both ends; clipped to 0..1.5. An empty spectrum reads as silence.
std::vector<double> _energy_values(std::span<const double> spectrum, int count);
std::vector<double> _energy_values(std::span<const float> spectrum, int count);

// Unit points turned by `angle`, scaled by `size` and moved to (x, y).
std::vector<raster::PointF> _shape(std::span<const raster::PointF> points, double x, double y, double size,
                                   double angle);

// A bold sans face: the macOS and Windows files, then the nearest installed face, then the built-in font.
FontPtr _font(int size, bool bold = true);
// A face that carries the music notes U+266A and U+266B, with the same fallbacks.
FontPtr _music_font(int size);

// The colour with an alpha, the alpha clamped to 0..255 after truncation toward zero.
inline raster::Rgba _rgba(raster::Rgb c, double alpha) noexcept {
    const double a = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
    return {c.r, c.g, c.b, std::uint8_t(a)};
}

// Smoothstep e^2 (3 - 2e) of an energy in 0..1.
inline double _smooth(double e) noexcept { return e * e * (3 - 2 * e); }

// Remainder in [0, m), also for negative values.
double _wrap(double v, double m) noexcept;

}  // namespace tarvik::render::experimental
