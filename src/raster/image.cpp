/*
 * Converts whole images between RGB and RGBA by running one flat loop over both pixel arrays,
 * which works because rows have no padding.
 */
#include "raster/image.h"

#include "raster/vector_loop.h"

namespace tarvik::raster {

namespace {

// The __restrict pointers require that s and d never overlap, which to_rgba meets with a freshly
// allocated destination.
TARVIK_KERNEL void _rgb_to_rgba(const Rgb* __restrict s, Rgba* __restrict d, std::size_t n,
                                std::uint8_t alpha) noexcept {
    for (std::size_t i = 0; i < n; ++i) d[i] = {s[i].r, s[i].g, s[i].b, alpha};
}

TARVIK_KERNEL void _rgba_to_rgb(const Rgba* __restrict s, Rgb* __restrict d, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) d[i] = {s[i].r, s[i].g, s[i].b};
}

}  // namespace

RgbaImage to_rgba(const RgbImage& src, std::uint8_t alpha) {
    RgbaImage out(src.width(), src.height());
    const std::size_t n = std::size_t(src.width()) * std::size_t(src.height());
    const Rgb* s = src.data();
    Rgba* d = out.data();
    _rgb_to_rgba(s, d, n, alpha);
    if (alpha != 0 && !src.empty()) out.mark_all();
    return out;
}

RgbImage to_rgb(const RgbaImage& src) {
    // Leaving pixels unset relies on the kernel writing all n of them; the whole image is already
    // marked dirty here.
    auto out = RgbImage::uninitialized(src.width(), src.height());
    const std::size_t n = std::size_t(src.width()) * std::size_t(src.height());
    _rgba_to_rgb(src.data(), out.data(), n);
    return out;
}

}  // namespace tarvik::raster
