#pragma once
// Rendered glyphs as the text layer keeps them (private to src/raster): FreeType bitmaps copied into
// coverage, colour strikes scaled to the pixel size, and the outline of a colour glyph.

#include <cstdint>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "raster/image.h"

namespace tarvik::raster {

// One rendered glyph: its coverage (and, for a colour glyph, its colours) and placement from the pen
// position.
struct _Glyph {
    FT_Pos advance = 0;  // 26.6
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> coverage;
    std::vector<Rgba> color;  // straight alpha; empty for an outline glyph
};

// A FreeType coverage bitmap (grey or one bit per pixel) copied into `g`.
void _copy_bitmap(const FT_Bitmap& bm, _Glyph& g);

// A colour bitmap (premultiplied BGRA at the strike's size) scaled by `scale` into straight colours.
void _copy_color_bitmap(const FT_Bitmap& bm, double scale, _Glyph& g);

// The coverage of `g` widened by a disc of radius `radius`: the outline of a colour glyph, which has
// no curves to stroke.
void _dilate(const _Glyph& g, int radius, _Glyph& out);

}  // namespace tarvik::raster
