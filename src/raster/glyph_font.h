#pragma once
// What draw_text needs from a font (private to src/raster): the glyphs of a text as coverage masks
// placed in whole pixels. Both the FreeType fonts and the built-in bitmap font provide it.

#include <cstdint>
#include <string_view>
#include <vector>

#include "raster/text.h"

namespace tarvik::raster {

// One glyph's coverage (0..255, `width` bytes per row) with its top-left pixel relative to the text
// origin (the left end of the baseline). A colour glyph also has its own colours (straight alpha,
// alpha equal to the coverage), which take the place of the fill's colour.
struct _GlyphMask {
    const std::uint8_t* coverage = nullptr;
    int width = 0, height = 0;
    int x = 0, y = 0;
    const Rgba* color = nullptr;
};

class _GlyphFont : public Font {
  public:
    // The masks of the text's glyphs, the outlines stroked with radius `stroke` when it is positive.
    // Valid until the next call on this font (fonts belong to one thread).
    virtual const std::vector<_GlyphMask>& masks(std::string_view utf8, int stroke) const = 0;

    BoxF ink_box(std::string_view utf8, PointF at, Anchor anchor, int stroke) const final;
};

// The text origin, rounded to whole pixels, for drawing `utf8` at `at` with `anchor`.
void _text_origin(const Font& font, std::string_view utf8, PointF at, Anchor anchor, int& x, int& y);

// The next code point of a UTF-8 text (advancing it); malformed bytes read as U+FFFD.
char32_t _next_code_point(std::string_view& utf8);

}  // namespace tarvik::raster
