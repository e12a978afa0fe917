/*
 * Turns rendered FreeType bitmaps into the tightly packed coverage, and colours where there are
 * any, that a glyph keeps. The two copying functions set size and pixels but leave advance, left
 * and top alone, while the dilation derives a complete placement from an existing glyph.
 */
#include "raster/glyph_bitmap.h"

#include <algorithm>
#include <cmath>

#include "raster/resample.h"

namespace tarvik::raster {

void _copy_bitmap(const FT_Bitmap& bm, _Glyph& g) {
    g.width = int(bm.width);
    g.height = int(bm.rows);
    g.coverage.assign(std::size_t(g.width) * std::size_t(g.height), 0);
    for (int y = 0; y < g.height; ++y) {
        // Rows are stepped by pitch, which can exceed the bytes a row's pixels need; the coverage
        // has no such padding.
        const unsigned char* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
        std::uint8_t* out = g.coverage.data() + std::size_t(y) * std::size_t(g.width);
        // One-bit rows hold their leftmost pixel in the highest bit: x = 10 reads byte 1, bit 5.
        for (int x = 0; x < g.width; ++x)
            out[x] =
                bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0) : row[x];
    }
}

void _copy_color_bitmap(const FT_Bitmap& bm, double scale, _Glyph& g) {
    RgbaImage strike(int(bm.width), int(bm.rows));
    for (int y = 0; y < strike.height(); ++y) {
        const unsigned char* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
        for (int x = 0; x < strike.width(); ++x)
            strike.row(y)[x] = {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]};
    }
    strike.mark_all();
    // Premultiplied colours resize without dark fringes; they are made straight afterwards.
    const RgbaImage scaled = resize_lanczos(strike, std::max(1, int(std::lround(strike.width() * scale))),
                                            std::max(1, int(std::lround(strike.height() * scale))));
    g.width = scaled.width();
    g.height = scaled.height();
    g.coverage.resize(std::size_t(g.width) * std::size_t(g.height));
    g.color.resize(g.coverage.size());
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const Rgba p = scaled.row(y)[x];
            const std::size_t i = std::size_t(y) * std::size_t(g.width) + std::size_t(x);
            // Divides by alpha with rounding: c = 64, a = 128 gives (16320 + 64) / 128 = 128. The
            // cap keeps the quotient within a byte when c exceeds a, and zero alpha yields black
            // instead of a division by zero.
            const auto straight = [a = p.a](std::uint8_t c) {
                return a == 0 ? std::uint8_t(0) : std::uint8_t(std::min(255, (c * 255 + a / 2) / a));
            };
            g.coverage[i] = p.a;
            g.color[i] = {straight(p.r), straight(p.g), straight(p.b), p.a};
        }
}

// Must not be called with the same glyph as source and result, since the result's coverage is
// reset before the source is read. The box grows by the radius on each side, so no index below
// leaves it.
void _dilate(const _Glyph& g, int radius, _Glyph& out) {
    out.advance = g.advance;
    out.left = g.left - radius;
    out.top = g.top + radius;
    out.width = g.width + 2 * radius;
    out.height = g.height + 2 * radius;
    out.coverage.assign(std::size_t(out.width) * std::size_t(out.height), 0);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const std::uint8_t c = g.coverage[std::size_t(y) * std::size_t(g.width) + std::size_t(x)];
            if (c == 0) continue;
            for (int dy = -radius; dy <= radius; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    if (dx * dx + dy * dy > radius * radius) continue;
                    std::uint8_t& o = out.coverage[std::size_t(y + dy + radius) * std::size_t(out.width) +
                                                   std::size_t(x + dx + radius)];
                    // Overlapping discs keep the strongest coverage, so the order of pixels does
                    // not matter.
                    o = std::max(o, c);
                }
        }
}

}  // namespace tarvik::raster
