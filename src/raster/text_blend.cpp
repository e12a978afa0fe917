#include "raster/text_blend.h"

#include "raster/vector_loop.h"

namespace tarvik::raster {

namespace {

// blend_coverage_pixel without branches, in 16-bit steps: |f - v| c + 127 is at most 65152, where x / 255 is
// (x + 1 + x / 256) / 256.
template <int CHANNELS>
inline void _blend_pixel(std::uint8_t* px, unsigned coverage, const std::uint8_t* fill) noexcept {
    for (int k = 0; k < CHANNELS; ++k) {
        const int old = px[k], d = int(fill[k]) - old;
        const unsigned x = unsigned(d < 0 ? -d : d) * coverage + 127;
        const int q = int((x + 1 + (x >> 8)) >> 8);
        px[k] = std::uint8_t(d < 0 ? old - q : old + q);
    }
}

template <int CHANNELS>
inline void _blend_bytes(std::uint8_t* __restrict px, const std::uint8_t* __restrict coverage, int n,
                         const std::uint8_t* fill) noexcept {
    std::uint8_t f[CHANNELS];
    for (int k = 0; k < CHANNELS; ++k) f[k] = fill[k];
    _each(n, [&](int i) { _blend_pixel<CHANNELS>(px + CHANNELS * i, coverage[i], f); });
}

TARVIK_KERNEL void _blend_gray(std::uint8_t* px, const std::uint8_t* coverage, int n, const std::uint8_t* fill) noexcept {
    _blend_bytes<1>(px, coverage, n, fill);
}
TARVIK_KERNEL void _blend_rgb(std::uint8_t* px, const std::uint8_t* coverage, int n, const std::uint8_t* fill) noexcept {
    _blend_bytes<3>(px, coverage, n, fill);
}
TARVIK_KERNEL void _blend_rgba(std::uint8_t* px, const std::uint8_t* coverage, int n, const std::uint8_t* fill) noexcept {
    _blend_bytes<4>(px, coverage, n, fill);
}

}  // namespace

template <class Px>
void blend_coverage(Px* row, const std::uint8_t* coverage, int n, Px fill) noexcept {
    static_assert(sizeof(Px) == 1 || sizeof(Px) == 3 || sizeof(Px) == 4, "pixels of bytes, no padding");
    auto* px = reinterpret_cast<std::uint8_t*>(row);
    const auto* f = reinterpret_cast<const std::uint8_t*>(&fill);
    if constexpr (sizeof(Px) == 1) _blend_gray(px, coverage, n, f);
    else if constexpr (sizeof(Px) == 3) _blend_rgb(px, coverage, n, f);
    else _blend_rgba(px, coverage, n, f);
}

template void blend_coverage(Gray8*, const std::uint8_t*, int, Gray8) noexcept;
template void blend_coverage(Rgb*, const std::uint8_t*, int, Rgb) noexcept;
template void blend_coverage(Rgba*, const std::uint8_t*, int, Rgba) noexcept;

namespace reference {

template <class Px>
void blend_coverage(Px* row, const std::uint8_t* coverage, int n, Px fill) noexcept {
    for (int x = 0; x < n; ++x)
        if (coverage[x] != 0) blend_coverage_pixel(row[x], fill, coverage[x]);
}

template void blend_coverage(Gray8*, const std::uint8_t*, int, Gray8) noexcept;
template void blend_coverage(Rgb*, const std::uint8_t*, int, Rgb) noexcept;
template void blend_coverage(Rgba*, const std::uint8_t*, int, Rgba) noexcept;

}  // namespace reference

}  // namespace tarvik::raster
