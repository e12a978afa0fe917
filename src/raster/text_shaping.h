#pragma once
// Bidirectional order (ICU) and shaping (HarfBuzz) of the texts that need them (private to
// src/raster). Positions are 26.6 pixels.

#include <cstdint>
#include <string>
#include <vector>

#include <hb.h>

namespace tarvik::raster {

// A run of one direction, in UTF-16 units of the paragraph.
struct _BidiRun {
    std::int32_t start = 0, length = 0;
    bool rtl = false;
};

// The paragraph's runs in visual order, left to right (the paragraph direction from its first
// strong character, left to right when it has none).
std::vector<_BidiRun> _visual_runs(const std::u16string& text);

struct _ShapedGlyph {
    std::uint32_t index = 0;
    std::int32_t x_advance = 0, x_offset = 0, y_offset = 0;  // y up, as HarfBuzz gives it
};

// The glyphs of text[start, start + length) shaped with `font` in the context of the whole text,
// left to right on screen.
std::vector<_ShapedGlyph> _shape(hb_font_t* font, const std::u16string& text, std::int32_t start,
                                 std::int32_t length, bool rtl);

}  // namespace tarvik::raster
