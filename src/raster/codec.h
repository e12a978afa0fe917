#pragma once
// Image files: JPEG, PNG and WebP in; PNG out.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "raster/image.h"

namespace tarvik::raster {

// Every decoding failure; the message names the file and says what is wrong with it.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Images with more pixels than this are refused before their pixels are allocated.
inline constexpr std::int64_t MAX_IMAGE_PIXELS = 178'956'970;

// Decodes JPEG (baseline, progressive, grey, CMYK), PNG (palette, grey, 16-bit, interlaced, with or
// without alpha) or WebP (lossy, lossless, alpha; the first frame of an animation), chosen by content.
RgbImage load_rgb(const std::string& path);    // alpha is dropped
RgbaImage load_rgba(const std::string& path);  // opaque formats get alpha 255

// Writes an 8-bit PNG; throws ImageError when the file cannot be written.
void save_png(const RgbImage& img, const std::string& path);
void save_png(const RgbaImage& img, const std::string& path);
void save_png(const GrayImage& img, const std::string& path);

}  // namespace tarvik::raster
