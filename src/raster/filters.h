#pragma once
// Filters and per-pixel operations. Blur and composite work only inside the dirty box.

#include <array>
#include <cstdint>

#include "raster/image.h"

namespace tarvik::raster {

// Gaussian blur of standard deviation `radius`, each channel independently (straight alpha, no
// premultiplication), in place. Only the dirty box grown by the kernel's reach is read and written;
// the dirty box grows accordingly. Radius <= 0 does nothing.
void gaussian_blur(RgbaImage& img, double radius) noexcept;
void gaussian_blur(GrayImage& img, double radius) noexcept;
// gaussian_blur of `layer` composited over `dst` (an image of the same size), leaving `layer`
// transparent with an empty dirty box: the bytes of gaussian_blur followed by
// alpha_composite_and_clear, without the blurred layer ever being written. Returns the box of `dst`
// the blur covers.
BoxI gaussian_blur_over(RgbImage& dst, RgbaImage& layer, double radius) noexcept;
// How far, in pixels, gaussian_blur spreads a pixel: the dirty box grows by this much (0 for radius <= 0).
int gaussian_blur_reach(double radius) noexcept;

// Each pixel becomes the minimum of its 5 x 5 neighbourhood (edges clamp).
GrayImage min_filter_5x5(const GrayImage& src);

// Grey image whose every pixel is 128 + sigma * N(0, 1), clamped to 0..255. Seeded, so reproducible.
GrayImage gaussian_noise(int width, int height, double sigma, std::uint64_t seed);

// Two-colour mapping: grey g becomes dark + floor(g * (light - dark) / 255) per channel.
RgbImage two_colour_map(const GrayImage& grey, Rgb dark, Rgb light);

using Lut = std::array<std::uint8_t, 256>;
void apply_lut(GrayImage& img, const Lut& lut) noexcept;
void apply_lut(RgbImage& img, const Lut& r, const Lut& g, const Lut& b) noexcept;

// Channel 0..3 (r, g, b, a) of an RGBA image, and its replacement.
GrayImage get_channel(const RgbaImage& img, int channel);
void set_channel(RgbaImage& img, int channel, const GrayImage& values);

// a - b clamped at 0, and a * b / 255 (rounded), pixel by pixel; sizes must match.
GrayImage subtract(const GrayImage& a, const GrayImage& b);
GrayImage multiply(const GrayImage& a, const GrayImage& b);

// BT.601 luma: (299 r + 587 g + 114 b) / 1000, rounded.
GrayImage luma(const RgbImage& img);

// Factor f blends from a reference (f = 0) through the image (f = 1) and beyond, rounded to the
// nearest level (halves to even) and clipped to 0..255:
// saturation against the image's luma grey, contrast against a flat grey of the image's mean luma,
// brightness against black (every channel times f).
void adjust_saturation(RgbImage& img, double f) noexcept;
void adjust_contrast(RgbImage& img, double f) noexcept;
void adjust_brightness(RgbImage& img, double f) noexcept;

namespace reference {
// Exact floating-point Gaussian (sampled kernel to 4 deviations, edge pixels repeated) over the
// whole image, rounded; slow, kept to measure the fast blur against.
void gaussian_blur(RgbaImage& img, double radius) noexcept;
void gaussian_blur(GrayImage& img, double radius) noexcept;
}  // namespace reference

}  // namespace tarvik::raster
