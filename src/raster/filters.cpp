// Per-pixel operations and small filters (the Gaussian blur lives in blur.cpp).
//
// Rounding: wherever a result is "rounded" it goes to the nearest integer with halves to even, the
// rule of the whole renderer; results are then clipped to 0..255. Operations that keep a zero pixel
// zero visit only the dirty box; the others visit every pixel and mark the whole image.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <string>

#include "raster/filters.h"

namespace tarvik::raster {

namespace {

std::uint8_t _clip(double v) noexcept {
    return std::uint8_t(std::clamp(v, 0.0, 255.0));
}

// Nearest integer, halves to even, kept within a range where int arithmetic is safe.
int _rounded(double v) noexcept {
    return int(std::nearbyint(std::clamp(v, -4096.0, 4096.0)));
}

// (299 r + 587 g + 114 b) / 1000, rounded (halves to even).
std::uint8_t _luma(Rgb p) noexcept {
    const int s = 299 * p.r + 587 * p.g + 114 * p.b;
    const int q = s / 1000, rest = s % 1000;
    return std::uint8_t(q + (rest > 500 || (rest == 500 && (q & 1)) ? 1 : 0));
}

// Calls f(pixel) for every pixel of `box`.
template <class Px, class F>
void _each_in(Image<Px>& img, const BoxI& box, F&& f) {
    for (int y = box.y0; y <= box.y1 && !box.empty(); ++y) {
        Px* row = img.row(y);
        for (int x = box.x0; x <= box.x1; ++x) f(row[x]);
    }
}

template <class A, class B>
void _require_same_size(const Image<A>& a, const Image<B>& b, const char* what) {
    if (a.width() != b.width() || a.height() != b.height())
        throw std::invalid_argument(std::string(what) + ": the images differ in size");
}

// One step of splitmix64 (Steele et al.): a small, fast generator whose sequence is fixed by the seed
// on every platform.
std::uint64_t _next(std::uint64_t& state) noexcept {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform in (0, 1].
double _unit(std::uint64_t& state) noexcept {
    return double((_next(state) >> 11) + 1) * 0x1.0p-53;
}

}  // namespace

GrayImage min_filter_5x5(const GrayImage& src) {
    const int W = src.width(), H = src.height();
    GrayImage rows(W, H), out(W, H);
    if (src.empty()) return out;
    for (int y = 0; y < H; ++y) {
        const Gray8* s = src.row(y);
        Gray8* d = rows.row(y);
        for (int x = 0; x < W; ++x) {
            Gray8 m = 255;
            for (int k = -2; k <= 2; ++k) m = std::min(m, s[std::clamp(x + k, 0, W - 1)]);
            d[x] = m;
        }
    }
    for (int y = 0; y < H; ++y) {
        Gray8* d = out.row(y);
        for (int x = 0; x < W; ++x) d[x] = 255;
        for (int k = -2; k <= 2; ++k) {
            const Gray8* s = rows.row(std::clamp(y + k, 0, H - 1));
            for (int x = 0; x < W; ++x) d[x] = std::min(d[x], s[x]);
        }
    }
    out.set_dirty(src.dirty());  // a minimum is never above the pixel itself: clean pixels stay zero
    return out;
}

GrayImage gaussian_noise(int width, int height, double sigma, std::uint64_t seed) {
    GrayImage out(std::max(width, 0), std::max(height, 0));
    if (out.empty()) return out;
    std::uint64_t state = seed;
    const std::size_t n = std::size_t(out.width()) * std::size_t(out.height());
    Gray8* d = out.data();
    // Box-Muller: two uniform numbers give two independent normal ones.
    for (std::size_t i = 0; i < n; i += 2) {
        const double radius = std::sqrt(-2.0 * std::log(_unit(state)));
        const double angle = 2 * std::numbers::pi * _unit(state);
        d[i] = _clip(128 + _rounded(sigma * radius * std::cos(angle)));
        if (i + 1 < n) d[i + 1] = _clip(128 + _rounded(sigma * radius * std::sin(angle)));
    }
    out.mark_all();
    return out;
}

RgbImage two_colour_map(const GrayImage& grey, Rgb dark, Rgb light) {
    RgbImage out(grey.width(), grey.height());
    if (grey.empty()) return out;
    // floor(g (light - dark) / 255), also for a light colour darker than the dark one.
    const auto level = [](int g, int from, int to) {
        const int num = g * (to - from);
        return std::uint8_t(from + (num >= 0 ? num / 255 : -((-num + 254) / 255)));
    };
    Rgb table[256];
    for (int g = 0; g < 256; ++g)
        table[g] = {level(g, dark.r, light.r), level(g, dark.g, light.g), level(g, dark.b, light.b)};
    const std::size_t n = std::size_t(grey.width()) * std::size_t(grey.height());
    for (std::size_t i = 0; i < n; ++i) out.data()[i] = table[grey.data()[i]];
    out.mark_all();
    return out;
}

void apply_lut(GrayImage& img, const Lut& lut) noexcept {
    if (lut[0] != 0) img.mark_all();
    _each_in(img, img.dirty(), [&](Gray8& p) { p = lut[p]; });
}

void apply_lut(RgbImage& img, const Lut& r, const Lut& g, const Lut& b) noexcept {
    if (r[0] != 0 || g[0] != 0 || b[0] != 0) img.mark_all();
    _each_in(img, img.dirty(), [&](Rgb& p) { p = {r[p.r], g[p.g], b[p.b]}; });
}

GrayImage get_channel(const RgbaImage& img, int channel) {
    if (channel < 0 || channel > 3)
        throw std::invalid_argument("get_channel: channel " + std::to_string(channel));
    GrayImage out(img.width(), img.height());
    const std::size_t n = std::size_t(img.width()) * std::size_t(img.height());
    const auto* s = reinterpret_cast<const std::uint8_t*>(img.data()) + channel;
    for (std::size_t i = 0; i < n; ++i) out.data()[i] = s[4 * i];
    out.set_dirty(img.dirty());
    return out;
}

void set_channel(RgbaImage& img, int channel, const GrayImage& values) {
    if (channel < 0 || channel > 3)
        throw std::invalid_argument("set_channel: channel " + std::to_string(channel));
    _require_same_size(img, values, "set_channel");
    // Outside both dirty boxes the pixel and the value are zero already.
    const BoxI box = img.dirty().united(values.dirty());
    for (int y = box.y0; y <= box.y1 && !box.empty(); ++y) {
        auto* d = reinterpret_cast<std::uint8_t*>(img.row(y)) + channel;
        const Gray8* s = values.row(y);
        for (int x = box.x0; x <= box.x1; ++x) d[4 * x] = s[x];
    }
    img.mark(values.dirty());
}

GrayImage subtract(const GrayImage& a, const GrayImage& b) {
    _require_same_size(a, b, "subtract");
    GrayImage out(a.width(), a.height());
    const std::size_t n = std::size_t(a.width()) * std::size_t(a.height());
    for (std::size_t i = 0; i < n; ++i) out.data()[i] = Gray8(std::max(0, a.data()[i] - b.data()[i]));
    out.set_dirty(a.dirty());
    return out;
}

GrayImage multiply(const GrayImage& a, const GrayImage& b) {
    _require_same_size(a, b, "multiply");
    GrayImage out(a.width(), a.height());
    const std::size_t n = std::size_t(a.width()) * std::size_t(a.height());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned x = unsigned(a.data()[i]) * b.data()[i];  // x / 255 is never halfway
        out.data()[i] = Gray8((x + 128 + ((x + 128) >> 8)) >> 8);
    }
    out.set_dirty(a.dirty().intersected(b.dirty()));
    return out;
}

GrayImage luma(const RgbImage& img) {
    GrayImage out(img.width(), img.height());
    const std::size_t n = std::size_t(img.width()) * std::size_t(img.height());
    for (std::size_t i = 0; i < n; ++i) out.data()[i] = _luma(img.data()[i]);
    out.set_dirty(img.dirty());
    return out;
}

// Saturation: grey g = the pixel's luma; each channel c becomes g + f (c - g), rounded and clipped.
void adjust_saturation(RgbImage& img, double f) noexcept {
    if (std::isnan(f)) return;
    int step[511];  // f d rounded, for d = c - g in -255..255
    for (int d = -255; d <= 255; ++d) step[d + 255] = _rounded(f * d);
    _each_in(img, img.dirty(), [&](Rgb& p) {
        const int g = _luma(p);
        p = {_clip(g + step[p.r - g + 255]), _clip(g + step[p.g - g + 255]), _clip(g + step[p.b - g + 255])};
    });
}

// Contrast: M = the mean luma of all pixels, rounded; each channel c becomes M + f (c - M), rounded
// and clipped.
void adjust_contrast(RgbImage& img, double f) noexcept {
    if (std::isnan(f) || img.empty()) return;
    const std::size_t n = std::size_t(img.width()) * std::size_t(img.height());
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += _luma(img.data()[i]);
    const int mean = int(std::nearbyint(double(sum) / double(n)));
    Lut lut;
    for (int c = 0; c < 256; ++c) lut[std::size_t(c)] = _clip(mean + _rounded(f * (c - mean)));
    apply_lut(img, lut, lut, lut);
}

// Brightness: each channel c becomes f c, rounded and clipped.
void adjust_brightness(RgbImage& img, double f) noexcept {
    if (std::isnan(f)) return;
    Lut lut;
    for (int c = 0; c < 256; ++c) lut[std::size_t(c)] = _clip(_rounded(f * c));
    apply_lut(img, lut, lut, lut);
}

}  // namespace tarvik::raster
