#pragma once
// Drawing helpers shared by every look: colours, the unit hash, fonts and font fitting, tracked text,
// the cover crop and cache, the move-and-scale of a whole effect layer, and the rune alphabet.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "models/project.h"
#include "raster/image.h"
#include "raster/text.h"

namespace tarvik::render {

using FontPtr = std::shared_ptr<const raster::Font>;

// sin(12.9898 v + 78.233) * 0.5 + 0.5: the stand-in for every random choice of a drawing.
double _unit_hash(double v) noexcept;

// Parses "#RRGGBB" (surrounding space trimmed, every leading '#' removed, either case); anything
// else, including a missing or non-text value, gives `fallback`.
raster::Rgb _hex_color(const models::EffectMap& options, std::string_view key, raster::Rgb fallback);
raster::Rgb _hex_color_text(std::string_view text, raster::Rgb fallback);

// Every channel c becomes int(c + (255 - c) * amount).
raster::Rgb _lighten(raster::Rgb color, double amount = 0.42) noexcept;

// Scales by max(w / width, h / height) * zoom with Lanczos, resizing to (ceil(width * s),
// ceil(height * s)), and crops the centred w x h window, computing only that window.
raster::RgbImage _cover(const raster::RgbImage& image, int w, int h, double zoom = 1.0);

// The decoded cover for a path, from a process-wide cache of 8 entries (LRU, thread-safe).
// Decoding errors propagate and are not cached.
std::shared_ptr<const raster::RgbImage> load_cover(const std::string& path);

// Font families: the macOS and Windows files first, then fontconfig's nearest installed family,
// then the built-in font. Fonts are per thread (see raster::Font::open).
FontPtr _font(int size, bool bold = false, bool cinematic = false);
FontPtr _display_font(std::string_view mode, int size, bool bold = true);
FontPtr _rune_font(int size);

// Shrinks from the preferred size by max(1, size / 18) steps until the text's advance width fits
// `max_width` or the size reaches the minimum. Returns the font and its size.
std::pair<FontPtr, int> _fit_display_font(std::string_view text, std::string_view mode, int preferred_size,
                                          double max_width, int min_size = 12, bool bold = true);
std::pair<FontPtr, int> _fit_standard_font(std::string_view text, int preferred_size, double max_width,
                                           int min_size = 10, bool bold = false);

// Letter-spaced text centred on at.x, each character left-middle anchored on at.y.
void _tracked_text(raster::RgbaImage& layer, raster::PointF at, std::string_view text, const raster::Font& font,
                   raster::Rgba fill, double tracking);

// The content at `origin` placed at `target`, enlarged by `scale` (clamped to 0.3..2.8) about that
// point; bicubic, transparent outside, same size as the input.
raster::RgbaImage _transform_visualizer_layer(const raster::RgbaImage& layer, raster::PointF origin,
                                              raster::PointF target, double scale);

// The 24 runes of the ring, in order (U+16A0 ... U+16DF).
extern const std::array<char32_t, 24> RUNE_ALPHABET;

// UTF-8 of one code point (runes are drawn one by one).
std::string utf8_of(char32_t ch);

}  // namespace tarvik::render
