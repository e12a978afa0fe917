#pragma once
// Text through FreeType, plus a small built-in bitmap font.
//
// Anchors are two letters: horizontal l / m / r (left edge, middle, right edge of the advance box),
// vertical a / m / s / d (ascender, middle between ascender and descender, baseline, descender).
// Glyph coverage c moves every channel of a pixel from its old value toward the fill by c, so alpha
// moves toward the fill's alpha. A stroke of width s is the glyph outline stroked with radius s,
// drawn in its own colour under the fill.
//
// A character the face lacks comes from the nearest installed face that has it (fontconfig's coverage
// query, same weight and slant where one exists), at the same pixel size, on the same baseline, with
// its own advance; characters shown as pictures by default come from a colour face (its bitmap strike
// scaled to the pixel size, drawn in its own colours). Advances, ink boxes and anchors cover the whole
// text. Text in scripts whose letters join or reorder (Arabic, Hebrew, Indic, Thai...) and emoji
// sequences are shaped with HarfBuzz in bidirectional order (ICU); all other text is laid out advance
// by advance with the face's kerning.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "raster/image.h"

namespace tarvik::raster {

struct Anchor {
    char h = 'l';  // 'l', 'm' or 'r'
    char v = 'a';  // 'a', 'm', 's' or 'd'
    constexpr Anchor() = default;
    constexpr Anchor(const char (&code)[3]) : h(code[0]), v(code[1]) {}
};

class Font {
public:
    // Opens the first face of a font file at a pixel size (a face of bitmap strikes only: its nearest
    // strike, scaled). nullptr when the file cannot be opened or is not a font (such a file is not
    // tried again). Fonts are cached per thread: the result must not be handed to another thread.
    static std::shared_ptr<const Font> open(const std::string& path, int pixel_size);
    // The built-in bitmap font (printable ASCII, fixed size; other characters draw as '?').
    static std::shared_ptr<const Font> builtin();

    virtual ~Font() = default;
    virtual bool is_builtin() const = 0;
    // The pixel size the font was opened at (the built-in font reports its own fixed size).
    virtual int size() const = 0;
    // Advance width of a UTF-8 string in pixels (with kerning where the font has it).
    virtual double advance(std::string_view utf8) const = 0;
    // Advance width of one character on its own.
    virtual double char_advance(char32_t ch) const = 0;
    // Distances from the baseline: ascender above (positive), descender below (negative).
    virtual double ascender() const = 0;
    virtual double descender() const = 0;
    // Bounding box of the ink the text would draw at `at` with `anchor`; stroke widens it.
    virtual BoxF ink_box(std::string_view utf8, PointF at = {}, Anchor anchor = {}, int stroke = 0) const = 0;
    // Whether every character of the text is drawn from a real glyph, of this face or of the face a
    // missing character falls back to; false when one would show as the missing-glyph box.
    virtual bool has_glyphs(std::string_view utf8) const = 0;
};

// Draws UTF-8 text. `stroke` > 0 draws the outline of that width in `stroke_fill` under the fill.
template <class Px>
void draw_text(Image<Px>& img, PointF at, std::string_view utf8, const Font& font, Px fill,
               Anchor anchor = {}, int stroke = 0, Px stroke_fill = Px{}) noexcept;

// Fontconfig look-up of an installed font file for a pattern such as "Liberation Sans:bold",
// "serif:bold" or ":charset=16a0" (a face that carries that character). Absent when nothing matches.
// Each pattern is asked once per process (installed fonts do not change while it runs); thread-safe.
std::optional<std::string> find_font_file(std::string_view pattern);

}  // namespace tarvik::raster
