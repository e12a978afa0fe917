#pragma once
// Source-over compositing with straight alpha, exact in integers:
//   out_a = sa + da * (255 - sa) / 255
//   out_c = (sc * sa * 255 + dc * da * (255 - sa)) / (out_a * 255)      (each division rounded)
// and out = 0 when out_a = 0. Onto an RGB image the destination counts as opaque.

#include "raster/image.h"

namespace tarvik::raster {

// `src` over `dst`, images of the same size; only src's dirty box is visited. dst's dirty box grows.
void alpha_composite(RgbaImage& dst, const RgbaImage& src) noexcept;
void alpha_composite(RgbImage& dst, const RgbaImage& src) noexcept;

// `sprite` over `dst` with its top-left corner at (x, y), clipped to dst.
void alpha_composite(RgbaImage& dst, const RgbaImage& sprite, int x, int y) noexcept;
void alpha_composite(RgbImage& dst, const RgbaImage& sprite, int x, int y) noexcept;

namespace reference {
// Plain per-pixel versions of the above, kept to test the fast ones against.
void alpha_composite(RgbaImage& dst, const RgbaImage& src, int x, int y) noexcept;
}

}  // namespace tarvik::raster
