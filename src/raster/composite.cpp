// Source-over compositing with straight alpha, exact in integers (the rule is stated in composite.h).
//
// The fast version walks rows in runs of RUN pixels: a run whose source is fully transparent is
// skipped, a run over an opaque destination takes the two-channels-per-word kernel below (which g++
// vectorises), anything else goes pixel by pixel through the exact formula with its shortcuts.

#include "raster/composite.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "raster/vector_loop.h"

namespace tarvik::raster {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the word kernel reads r, g, b, a from the low byte up");
static_assert(sizeof(Rgba) == 4 && sizeof(Rgb) == 3);

constexpr int RUN = 16;

// x / 255 rounded to the nearest integer, for 0 <= x <= 65025 (x / 255 is never halfway).
constexpr std::uint32_t _div255(std::uint32_t x) noexcept {
    return (x + 128 + ((x + 128) >> 8)) >> 8;
}

// The exact rule, pixel by pixel.
Rgba _over_exact(Rgba d, Rgba s) noexcept {
    if (s.a == 0) return d;
    const std::uint32_t sa = s.a, da = d.a;
    const std::uint32_t A = 255 * sa + da * (255 - sa);  // 255 x the exact output alpha, > 0
    const auto channel = [&](std::uint32_t sc, std::uint32_t dc) {
        return std::uint8_t((2 * (255 * sa * sc + (255 - sa) * da * dc) + A) / (2 * A));
    };
    return {channel(s.r, d.r), channel(s.g, d.g), channel(s.b, d.b), std::uint8_t((A + 127) / 255)};
}

// The same rule with its exact shortcuts: an opaque or empty destination and an opaque source.
Rgba _over(Rgba d, Rgba s) noexcept {
    if (s.a == 0) return d;
    if (s.a == 255 || d.a == 0) return s;
    if (d.a == 255) {
        const std::uint32_t sa = s.a, na = 255 - sa;
        return {std::uint8_t(_div255(sa * s.r + na * d.r)), std::uint8_t(_div255(sa * s.g + na * d.g)),
                std::uint8_t(_div255(sa * s.b + na * d.b)), 255};
    }
    // The general case with one division: floor(x / (2 A)) through a reciprocal is exact, because a
    // quotient that is not whole lies at least 1 / (2 A) > 7e-6 from the next integer while the
    // product errs by less than 1e-13; the 1e-9 lifts whole quotients that come out a hair below.
    const std::uint32_t sa = s.a, da = d.a, A = 255 * sa + da * (255 - sa);
    const double inverse = 1.0 / double(2 * A);
    const auto channel = [&](std::uint32_t sc, std::uint32_t dc) {
        return std::uint8_t(double(2 * (255 * sa * sc + (255 - sa) * da * dc) + A) * inverse + 1e-9);
    };
    return {channel(s.r, d.r), channel(s.g, d.g), channel(s.b, d.b), std::uint8_t((A + 127) / 255)};
}

// Runs of up to RUN pixels over an opaque destination, where the rule is
// c = (sa sc + (255 - sa) dc) / 255 rounded. Worked on bytes in 16-bit lanes, which g++ vectorises
// well: each source byte is paired with its pixel's alpha, and the alpha byte itself with a source of
// 255, which keeps the destination's alpha at 255.
void _over_opaque(Rgba* __restrict dst, const Rgba* __restrict src, int n) noexcept {
    std::uint32_t s[RUN], a[RUN];
    _each(n, [&](int i) {
        std::uint32_t v;
        std::memcpy(&v, src + i, 4);
        const std::uint32_t alpha = v >> 24;
        s[i] = v | 0xFF000000u;
        a[i] = alpha | (alpha << 8) | (alpha << 16) | (alpha << 24);
    });
    auto* d = reinterpret_cast<std::uint8_t*>(dst);
    const auto* sb = reinterpret_cast<const std::uint8_t*>(s);
    const auto* ab = reinterpret_cast<const std::uint8_t*>(a);
    _each(4 * n, [&](int k) {
        const auto x =
            std::uint16_t(std::uint16_t(sb[k] * ab[k]) + std::uint16_t(d[k] * (255 - ab[k])) + 128);
        d[k] = std::uint8_t(std::uint16_t(x + (x >> 8)) >> 8);
    });
}

void _row(Rgba* dst, const Rgba* src, int n) noexcept {
    for (int i = 0; i < n; i += RUN) {
        const int m = std::min(RUN, n - i);
        std::uint32_t any = 0, all = 0xFFFFFFFFu;
        for (int j = 0; j < m; ++j) {
            std::uint32_t s, d;
            std::memcpy(&s, src + i + j, 4);
            std::memcpy(&d, dst + i + j, 4);
            any |= s, all &= d;
        }
        if ((any >> 24) == 0) continue;
        if ((all >> 24) == 255) {
            _over_opaque(dst + i, src + i, m);
            continue;
        }
        for (int j = 0; j < m; ++j) dst[i + j] = _over(dst[i + j], src[i + j]);
    }
}

// Runs onto an RGB destination (opaque by definition), bytes in 16-bit lanes as above.
TARVIK_KERNEL void _row(Rgb* dst, const Rgba* src, int n) noexcept {
    auto* d = reinterpret_cast<std::uint8_t*>(dst);
    std::uint8_t s[3 * RUN], a[3 * RUN];
    for (int i = 0; i < n; i += RUN) {
        const int m = std::min(RUN, n - i);
        unsigned any = 0;
        for (int j = 0; j < m; ++j) {
            const Rgba p = src[i + j];
            any |= p.a;
            s[3 * j] = p.r, s[3 * j + 1] = p.g, s[3 * j + 2] = p.b;
            a[3 * j] = a[3 * j + 1] = a[3 * j + 2] = p.a;
        }
        if (any == 0) continue;
        std::uint8_t* __restrict out = d + 3 * std::size_t(i);
        _each(3 * m, [&](int k) {
            const auto x =
                std::uint16_t(std::uint16_t(s[k] * a[k]) + std::uint16_t(out[k] * (255 - a[k])) + 128);
            out[k] = std::uint8_t(std::uint16_t(x + (x >> 8)) >> 8);
        });
    }
}

// The destination box the sprite's drawn part covers, clipped.
template <class Dst>
BoxI _visit(const Image<Dst>& dst, const RgbaImage& sprite, int x, int y) noexcept {
    const BoxI& d = sprite.dirty();
    if (d.empty()) return {};
    return BoxI{d.x0 + x, d.y0 + y, d.x1 + x, d.y1 + y}.intersected(dst.bounds());
}

template <class Dst>
void _composite(Image<Dst>& dst, const RgbaImage& sprite, int x, int y) noexcept {
    const BoxI box = _visit(dst, sprite, x, y);
    if (box.empty()) return;
    for (int row = box.y0; row <= box.y1; ++row)
        _row(dst.row(row) + box.x0, sprite.row(row - y) + (box.x0 - x), box.width());
    dst.mark(box);
}

}  // namespace

void alpha_composite(RgbaImage& dst, const RgbaImage& src) noexcept {
    _composite(dst, src, 0, 0);
}
void alpha_composite(RgbImage& dst, const RgbaImage& src) noexcept {
    _composite(dst, src, 0, 0);
}
void alpha_composite(RgbaImage& dst, const RgbaImage& sprite, int x, int y) noexcept {
    _composite(dst, sprite, x, y);
}
void alpha_composite(RgbImage& dst, const RgbaImage& sprite, int x, int y) noexcept {
    _composite(dst, sprite, x, y);
}

void stack_over_itself(RgbaImage& img, int copies) noexcept {
    const BoxI box = img.dirty();
    if (copies <= 1 || box.empty()) return;
    std::uint8_t stacked[256];
    for (int a = 0; a < 256; ++a)
        stacked[a] = std::uint8_t(std::lround(255.0 * (1.0 - std::pow(1.0 - a / 255.0, copies))));
    for (int y = box.y0; y <= box.y1; ++y)
        for (Rgba *p = img.row(y) + box.x0, *end = img.row(y) + box.x1 + 1; p != end; ++p)
            p->a = stacked[p->a];
}

namespace reference {

void alpha_composite(RgbaImage& dst, const RgbaImage& src, int x, int y) noexcept {
    for (int sy = 0; sy < src.height(); ++sy)
        for (int sx = 0; sx < src.width(); ++sx)
            if (dst.contains(sx + x, sy + y)) {
                Rgba& d = dst.at(sx + x, sy + y);
                d = _over_exact(d, src.at(sx, sy));
            }
    const BoxI drawn = src.dirty();
    if (!drawn.empty()) dst.mark({drawn.x0 + x, drawn.y0 + y, drawn.x1 + x, drawn.y1 + y});
}

}  // namespace reference

}  // namespace tarvik::raster
