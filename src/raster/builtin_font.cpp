#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "raster/glyph_font.h"

namespace tarvik::raster {
namespace {

// The built-in font: printable ASCII in a 6 x 10 cell, drawn for this program. Each glyph is 9 rows
// of 5 pixels (two hex digits per row, the high bit of the five on the left): rows 0-6 stand on the
// baseline, rows 7-8 are descenders. One blank row above makes the ascender 8, the descender 2.
constexpr const char* BUILTIN_GLYPHS[95] = {
    "000000000000000000", "040404040400040000", "0a0a0a000000000000", "0a0a1f0a1f0a0a0000",  //  !"#
    "040f140e051e040000", "181902040813030000", "0c12140815120d0000", "040408000000000000",  // $%&'
    "020408080804020000", "080402020204080000", "0004150e1504000000", "0004041f0404000000",  // ()*+
    "00000000000c0c0408", "0000001f0000000000", "00000000000c0c0000", "010102040810100000",  // ,-./
    "0e11131519110e0000", "040c140404041f0000", "0e11010608101f0000", "1e01010e01011e0000",  // 0123
    "02060a121f02020000", "1f101e0101110e0000", "0608101e11110e0000", "1f0102040808080000",  // 4567
    "0e11110e11110e0000", "0e11110f01020c0000", "000c0c000c0c000000", "000c0c000c0c040800",  // 89:;
    "010204080402010000", "00001f001f00000000", "100804020408100000", "0e1101020400040000",  // <=>?
    "0e11171516100f0000", "040a11111f11110000", "1e11111e11111e0000", "0f10101010100f0000",  // @ABC
    "1c12111111121c0000", "1f10101e10101f0000", "1f10101e1010100000", "0f10101311110e0000",  // DEFG
    "1111111f1111110000", "0e04040404040e0000", "0702020202120c0000", "111214181412110000",  // HIJK
    "1010101010101f0000", "111b15151111110000", "111915131111110000", "0e11111111110e0000",  // LMNO
    "1e11111e1010100000", "0e11111115120d0000", "1e11111e1412110000", "0f10100e01011e0000",  // PQRS
    "1f0404040404040000", "1111111111110e0000", "1111110a0a04040000", "1111111515150a0000",  // TUVW
    "11110a040a11110000", "11110a040404040000", "1f01020408101f0000", "0e08080808080e0000",  // XYZ[
    "101008040201010000", "0e02020202020e0000", "040a11000000000000", "000000000000001f00",  // \]^_
    "080402000000000000", "00000e010f110f0000", "10101e1111111e0000", "00000f1010100f0000",  // `abc
    "01010f1111110f0000", "00000e111f100f0000", "0608081e0808080000", "00000f1111110f010e",  // defg
    "10101e111111110000", "04000c0404040e0000", "02000602020202120c", "101012141814120000",  // hijk
    "0c04040404040e0000", "00001a151515150000", "00001e111111110000", "00000e1111110e0000",  // lmno
    "00001e1111111e1010", "00000f1111110f0101", "000016181010100000", "00000f100e011e0000",  // pqrs
    "08081e080808060000", "0000111111110f0000", "000011110a0a040000", "0000111515150a0000",  // tuvw
    "0000110a040a110000", "0000111111110f010e", "00001f0204081f0000", "030404080404030000",  // xyz{
    "040404040404040400", "180404020404180000", "000008150200000000",                        // |}~
};

constexpr int GLYPH_W = 5, GLYPH_H = 9, ADVANCE = 6, ASCENDER = 8, DESCENDER = -2, CAP_ROWS = 7;

int _hex(char c) {
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

// A glyph's coverage (0 or 255) trimmed to its ink, with its place in the cell.
struct _Bitmap {
    std::vector<std::uint8_t> coverage;
    int x = 0, y = 0, width = 0, height = 0;  // top-left relative to the cell's left end of the baseline
};

// The glyph grown by `stroke` pixels in every direction (a disc) when that is positive.
_Bitmap _glyph_bitmap(int index, int stroke) {
    const char* rows = BUILTIN_GLYPHS[index];
    const int w = GLYPH_W + 2 * stroke, h = GLYPH_H + 2 * stroke;
    std::vector<std::uint8_t> cell(std::size_t(w) * std::size_t(h), 0);
    for (int y = 0; y < GLYPH_H; ++y) {
        const int bits = _hex(rows[2 * y]) * 16 + _hex(rows[2 * y + 1]);
        for (int x = 0; x < GLYPH_W; ++x) {
            if (!(bits >> (GLYPH_W - 1 - x) & 1)) continue;
            for (int dy = -stroke; dy <= stroke; ++dy)
                for (int dx = -stroke; dx <= stroke; ++dx)
                    if (dx * dx + dy * dy <= stroke * stroke)
                        cell[std::size_t(y + stroke + dy) * std::size_t(w) + std::size_t(x + stroke + dx)] =
                            255;
        }
    }
    BoxI ink;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (cell[std::size_t(y) * std::size_t(w) + std::size_t(x)]) ink = ink.united({x, y, x, y});
    _Bitmap out;
    if (ink.empty()) return out;
    out.x = ink.x0 - stroke;
    out.y = ink.y0 - stroke - CAP_ROWS;
    out.width = ink.width();
    out.height = ink.height();
    for (int y = ink.y0; y <= ink.y1; ++y)
        out.coverage.insert(out.coverage.end(), cell.begin() + std::ptrdiff_t(y) * w + ink.x0,
                            cell.begin() + std::ptrdiff_t(y) * w + ink.x1 + 1);
    return out;
}

int _glyph_index(char32_t ch) {
    return ch >= 0x20 && ch <= 0x7e ? int(ch - 0x20) : '?' - 0x20;
}

class _BuiltinFont final : public _GlyphFont {
  public:
    bool is_builtin() const override { return true; }
    int size() const override { return ASCENDER - DESCENDER; }
    double ascender() const override { return ASCENDER; }
    double descender() const override { return DESCENDER; }

    double advance(std::string_view utf8) const override {
        int n = 0;
        while (!utf8.empty()) _next_code_point(utf8), ++n;
        return double(n) * ADVANCE;
    }
    double char_advance(char32_t) const override { return ADVANCE; }
    bool has_glyphs(std::string_view utf8) const override {
        while (!utf8.empty())
            if (const char32_t ch = _next_code_point(utf8); ch < 0x20 || ch > 0x7E) return false;
        return true;
    }

    const std::vector<_GlyphMask>& masks(std::string_view utf8, int stroke) const override {
        stroke = std::max(stroke, 0);
        masks_.clear();
        for (int x = 0; !utf8.empty(); x += ADVANCE) {
            const int index = _glyph_index(_next_code_point(utf8));
            const _Bitmap& g = glyph(index, stroke);
            if (g.width > 0) masks_.push_back({g.coverage.data(), g.width, g.height, x + g.x, g.y});
        }
        return masks_;
    }

  private:
    const _Bitmap& glyph(int index, int stroke) const {
        if (std::size_t(stroke) >= glyphs_.size()) glyphs_.resize(std::size_t(stroke) + 1);
        auto& set = glyphs_[std::size_t(stroke)];
        if (!set[std::size_t(index)]) set[std::size_t(index)] = _glyph_bitmap(index, stroke);
        return *set[std::size_t(index)];
    }

    // Rendered glyphs by stroke radius, made on first use.
    mutable std::vector<std::array<std::optional<_Bitmap>, 95>> glyphs_;
    mutable std::vector<_GlyphMask> masks_;
};

}  // namespace

std::shared_ptr<const Font> Font::builtin() {
    // Per thread like every font: the glyph cache inside is not shared.
    thread_local const std::shared_ptr<const Font> font = std::make_shared<const _BuiltinFont>();
    return font;
}

}  // namespace tarvik::raster
