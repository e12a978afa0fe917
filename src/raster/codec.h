#pragma once
// Image files: JPEG, PNG and WebP in; PNG out.

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "raster/image.h"

namespace tarvik::raster {

// Every decoding failure; the message names the file and says what is wrong with it.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Images with more pixels than this are refused before their pixels are allocated. Fuzzing builds
// take a far smaller limit: a few bytes can declare the largest image, whose allocation alone takes
// seconds, and the fuzzer would stall on such inputs.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr std::int64_t MAX_IMAGE_PIXELS = 1'000'000;
#else
inline constexpr std::int64_t MAX_IMAGE_PIXELS = 178'956'970;
#endif

// Decodes JPEG (baseline, progressive, grey, CMYK), PNG (palette, grey, 16-bit, interlaced, with or
// without alpha) or WebP (lossy, lossless, alpha; the first frame of an animation), chosen by content,
// and shows it upright: an EXIF orientation (JPEG APP1, PNG eXIf, WebP EXIF) is applied.
RgbImage load_rgb(const std::string& path);    // alpha is dropped
RgbaImage load_rgba(const std::string& path);  // opaque formats get alpha 255
// The same decoders on a file's bytes already in memory; `name` stands for the file in messages.
RgbImage decode_rgb(std::span<const std::uint8_t> data, const std::string& name);
RgbaImage decode_rgba(std::span<const std::uint8_t> data, const std::string& name);

// Writes an 8-bit PNG through a hidden temporary file renamed onto `path` once complete (a failed write
// leaves an earlier file as it was); throws ImageError when the file cannot be written, when `path` is
// a folder or not a regular file, or when it is one of the job's `inputs`.
void save_png(const RgbImage& img, const std::string& path, const std::vector<std::filesystem::path>& inputs = {});
void save_png(const RgbaImage& img, const std::string& path, const std::vector<std::filesystem::path>& inputs = {});
void save_png(const GrayImage& img, const std::string& path, const std::vector<std::filesystem::path>& inputs = {});

}  // namespace tarvik::raster
