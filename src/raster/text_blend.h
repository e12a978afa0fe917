#pragma once
// The blend of glyph coverage into a row of pixels: every channel of a pixel, alpha included, moves
// from its old value v toward the fill's f by the coverage c (0..255), to v + (f - v) c / 255 rounded
// to the nearest integer (never halfway). A coverage of 0 leaves the pixel as it is.

#include <cstddef>
#include <cstdint>

#include "raster/image.h"

namespace tarvik::raster {

template <class Px>
void blend_coverage(Px* row, const std::uint8_t* coverage, int n, Px fill) noexcept;

// One pixel of it.
template <class Px>
inline void blend_coverage_pixel(Px& px, Px fill, int coverage) noexcept {
    static_assert(sizeof(Px) == 1 || sizeof(Px) == 3 || sizeof(Px) == 4, "pixels of bytes, no padding");
    auto* v = reinterpret_cast<std::uint8_t*>(&px);
    const auto* f = reinterpret_cast<const std::uint8_t*>(&fill);
    for (std::size_t k = 0; k < sizeof(Px); ++k) {
        const int t = (int(f[k]) - int(v[k])) * coverage;
        v[k] = std::uint8_t(int(v[k]) + (t >= 0 ? (t + 127) / 255 : -((127 - t) / 255)));
    }
}

namespace reference {
// Pixel by pixel, kept to test the fast one against.
template <class Px>
void blend_coverage(Px* row, const std::uint8_t* coverage, int n, Px fill) noexcept;
}  // namespace reference

}  // namespace tarvik::raster
