// Image decoders on arbitrary bytes. RGB and RGBA decoding of one file must agree on its size and
// colours (RGB drops alpha).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "raster/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik::raster;
    const std::span<const std::uint8_t> bytes(data, size);
    std::optional<RgbaImage> rgba;
    try {
        rgba = decode_rgba(bytes, "input");
    } catch (const ImageError&) {
    }
    std::optional<RgbImage> rgb;
    try {
        rgb = decode_rgb(bytes, "input");
    } catch (const ImageError&) {
    }
    if (rgb.has_value() != rgba.has_value()) std::abort();
    if (!rgb) return 0;
    if (rgb->width() != rgba->width() || rgb->height() != rgba->height() || rgb->width() < 1 || rgb->height() < 1)
        std::abort();
    for (int y = 0; y < rgb->height(); ++y)
        for (int x = 0; x < rgb->width(); ++x) {
            const Rgba p = rgba->at(x, y);
            if (rgb->at(x, y) != Rgb{p.r, p.g, p.b}) std::abort();
        }
    return 0;
}
