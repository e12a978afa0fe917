/*
 * Prepares what the experimental modes draw with: lightened colours, smoothed audio levels, placed
 * outlines and fonts. Both forms of _energy_values end in the double version, so float and double
 * spectra are treated alike. Each font lookup tries fixed paths, then an installed face, then the
 * built-in font, and the only state kept between calls is the installed path each lookup
 * remembers.
 */
#include "render/experimental/helpers.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "raster/text.h"

namespace tarvik::render::experimental {

raster::Rgb _lighten(raster::Rgb color, double amount) noexcept {
    // Clamping comes before the narrowing, so an amount outside 0..1 can't wrap around. A channel
    // of 100 at 0.58 becomes 189.
    auto channel = [amount](std::uint8_t c) { return std::uint8_t(std::clamp(int(c + (255 - c) * amount), 0, 255)); };
    return {channel(color.r), channel(color.g), channel(color.b)};
}

double _wrap(double v, double m) noexcept {
    // fmod keeps the sign of v: for v = -30 and m = 100 it returns -30, which becomes 70. m must
    // be positive.
    const double r = std::fmod(v, m);
    return r < 0 ? r + m : r;
}

std::vector<double> _energy_values(std::span<const double> spectrum, int count) {
    const std::size_t n = std::size_t(std::max(0, count));
    std::vector<double> raw(n, 0.0);
    if (!spectrum.empty())
        for (std::size_t i = 0; i < n; ++i) raw[i] = spectrum[i % spectrum.size()];
    // So few values skip the smoothing, since the zeros beyond the ends would pull two equal
    // levels of 1.0 down to 0.8.
    if (n <= 2) {
        for (double& v : raw) v = std::clamp(v, 0.0, 1.5);
        return raw;
    }
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Neighbours come from raw, not out, so smoothed values don't feed into the next one.
        const double left = i > 0 ? raw[i - 1] : 0.0, right = i + 1 < n ? raw[i + 1] : 0.0;
        out[i] = std::clamp(0.2 * left + 0.6 * raw[i] + 0.2 * right, 0.0, 1.5);
    }
    return out;
}

std::vector<double> _energy_values(std::span<const float> spectrum, int count) {
    const std::vector<double> wide(spectrum.begin(), spectrum.end());
    return _energy_values(std::span<const double>(wide), count);
}

std::vector<raster::PointF> _shape(std::span<const raster::PointF> points, double x, double y, double size,
                                   double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    std::vector<raster::PointF> out;
    out.reserve(points.size());
    // Turning precedes scaling and moving: (1, 0) turned by a quarter, at size 10 around (50, 50),
    // lands on (50, 60).
    for (const auto& p : points) out.push_back({x + (p.x * c - p.y * s) * size, y + (p.x * s + p.y * c) * size});
    return out;
}

namespace {

FontPtr _first_of(std::initializer_list<const char*> paths, int size) {
    for (const char* path : paths)
        if (auto font = raster::Font::open(path, size)) return font;
    return nullptr;
}

// Installed files found once per process: fontconfig answers the same for the whole run.
FontPtr _installed(const std::optional<std::string>& path, int size) {
    return path ? raster::Font::open(*path, size) : nullptr;
}

}  // namespace

FontPtr _font(int size, bool /*bold: the probe list is the same either way*/) {
    if (auto font = _first_of({"/System/Library/Fonts/Supplemental/Arial Bold.ttf",
                               "/System/Library/Fonts/Helvetica.ttc", "C:/Windows/Fonts/arialbd.ttf"},
                              size))
        return font;
    // This search runs only once a call gets past the fixed paths, and a failed search is
    // remembered too.
    static const std::optional<std::string> installed = raster::find_font_file("Liberation Sans:bold");
    if (auto font = _installed(installed, size)) return font;
    return raster::Font::builtin();
}

FontPtr _music_font(int size) {
    if (auto font = _first_of({"/System/Library/Fonts/Apple Symbols.ttf",
                               "/System/Library/Fonts/Supplemental/Arial Unicode.ttf",
                               "C:/Windows/Fonts/seguisym.ttf", "C:/Windows/Fonts/arial.ttf"},
                              size))
        return font;
    // The search asks for the two note characters instead of a family name, so the face is chosen
    // by what it can draw.
    static const std::optional<std::string> installed = raster::find_font_file(":charset=266a-266b");
    if (auto font = _installed(installed, size)) return font;
    return raster::Font::builtin();
}

}  // namespace tarvik::render::experimental
