#include "raster/image.h"

namespace tarvik::raster {

RgbaImage to_rgba(const RgbImage& src, std::uint8_t alpha) {
    RgbaImage out(src.width(), src.height());
    const std::size_t n = std::size_t(src.width()) * std::size_t(src.height());
    const Rgb* s = src.data();
    Rgba* d = out.data();
    for (std::size_t i = 0; i < n; ++i) d[i] = {s[i].r, s[i].g, s[i].b, alpha};
    if (alpha != 0 && !src.empty()) out.mark_all();
    return out;
}

RgbImage to_rgb(const RgbaImage& src) {
    RgbImage out(src.width(), src.height());
    const std::size_t n = std::size_t(src.width()) * std::size_t(src.height());
    const Rgba* s = src.data();
    Rgb* d = out.data();
    for (std::size_t i = 0; i < n; ++i) d[i] = {s[i].r, s[i].g, s[i].b};
    if (!src.empty()) out.mark_all();
    return out;
}

}  // namespace tarvik::raster
