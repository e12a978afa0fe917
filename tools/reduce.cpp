/*
 * Shrinks an image to a square by weighting colour with alpha, resampling a copy, then dividing
 * alpha back out, so callers get straight-alpha pixels.
 */
#include "reduce.h"

#include <algorithm>

#include "raster/resample.h"

namespace tarvik::tools {

raster::RgbaImage reduce_premultiplied(const raster::RgbaImage& big, int side) {
    using raster::Rgba;
    raster::RgbaImage pre = big;
    for (int y = 0; y < pre.height(); ++y)
        for (int x = 0; x < pre.width(); ++x) {
            Rgba& px = pre.at(x, y);
            // Integer division truncates: 200 at alpha 128 becomes 100.
            px = {std::uint8_t(px.r * px.a / 255), std::uint8_t(px.g * px.a / 255),
                  std::uint8_t(px.b * px.a / 255), px.a};
        }
    raster::RgbaImage small = raster::resize_lanczos(pre, side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            Rgba& px = small.at(x, y);
            // Zero alpha would make un divide by zero.
            if (px.a == 0) {
                px = {0, 0, 0, 0};
                continue;
            }
            auto un = [&](std::uint8_t c) {
                // Filtering can leave colour above alpha; uncapped, 70 at alpha 64 would give 278
                // and wrap to 22.
                return std::uint8_t(std::min(255, std::min<int>(c, px.a) * 255 / px.a));
            };
            px = {un(px.r), un(px.g), un(px.b), px.a};
        }
    return small;
}

}  // namespace tarvik::tools
