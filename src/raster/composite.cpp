// Source-over compositing with straight alpha, exact in integers (the rule is stated in composite.h).
//
// The fast version walks rows in runs of RUN pixels: a run whose source is fully transparent is
// skipped, a run over an opaque destination takes the two-channels-per-word kernel below (which g++
// vectorises), anything else goes pixel by pixel through the exact formula with its shortcuts (the
// vector kernels also copy the drawn pixels of a run over a fully transparent destination).

#include "raster/composite.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "raster/byte_permutes.h"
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

#if defined(__x86_64__) && defined(__GNUC__)
// The opaque-destination rule on 16 pixels in 16-bit lanes with AVX-512: the same operations as
// _over_opaque (each byte paired with its pixel's alpha, the alpha byte with a source of 255). `d`
// holds the destination as RGBX; its X bytes come out as 255.
[[TARVIK_BYTE_PERMUTES, gnu::always_inline]] inline __m512i _over_opaque16(__m512i d, __m512i s) noexcept {
    const __m512i alpha_bytes = _mm512_set1_epi32(std::int32_t(0xff000000u));
    const __m512i spread = _mm512_set4_epi32(0x0f0f0f0f, 0x0b0b0b0b, 0x07070707, 0x03030303);
    const __m512i zero = _mm512_setzero_si512(), full = _mm512_set1_epi16(255), half = _mm512_set1_epi16(128);
    const __m512i alpha = _mm512_maskz_shuffle_epi8(~__mmask64(0), s, spread);
    const __m512i colour = _mm512_or_si512(s, alpha_bytes);
    __m512i mixed[2];
    for (int h = 0; h < 2; ++h) {
        const __m512i a = h ? _mm512_unpackhi_epi8(alpha, zero) : _mm512_unpacklo_epi8(alpha, zero);
        const __m512i c = h ? _mm512_unpackhi_epi8(colour, zero) : _mm512_unpacklo_epi8(colour, zero);
        const __m512i below = h ? _mm512_unpackhi_epi8(d, zero) : _mm512_unpacklo_epi8(d, zero);
        const __m512i x = _mm512_add_epi16(
            _mm512_add_epi16(_mm512_mullo_epi16(c, a), _mm512_mullo_epi16(below, _mm512_sub_epi16(full, a))),
            half);
        mixed[h] = _mm512_maskz_srli_epi16(
            ~__mmask32(0), _mm512_add_epi16(x, _mm512_maskz_srli_epi16(~__mmask32(0), x, 8)), 8);
    }
    return _mm512_packus_epi16(mixed[0], mixed[1]);
}

// The general rule on 16 pixels in 32-bit lanes: out_c = floor(X / (2 A)) with
// X = 2 (255 sa sc + (255 - sa) da dc) + A. An approximate quotient (float, through a 14-bit
// reciprocal) is within one of the true one and is put right with exact integer products, all below
// 2^31. The rule gives the shortcuts' results too (an opaque or empty pixel on either side); only an
// empty source over an empty destination (A = 0) must keep the destination, as every empty source does.
[[TARVIK_BYTE_PERMUTES, gnu::always_inline]] inline __m512i _over_general16(__m512i d, __m512i s) noexcept {
    const __m512i byte = _mm512_set1_epi32(0xff), one = _mm512_set1_epi32(1);
    const __m512i sa = _mm512_maskz_srli_epi32(0xffff, s, 24), da = _mm512_maskz_srli_epi32(0xffff, d, 24);
    const __m512i weight_d = _mm512_mullo_epi32(da, _mm512_sub_epi32(byte, sa));  // (255 - sa) da
    const __m512i weight_s = _mm512_mullo_epi32(sa, byte);                        // 255 sa
    const __m512i A = _mm512_add_epi32(weight_s, weight_d), twice_a = _mm512_add_epi32(A, A);
    const __m512 inverse = _mm512_maskz_rcp14_ps(0xffff, _mm512_maskz_cvtepi32_ps(0xffff, twice_a));
    // (A + 127) / 255 by a multiply: exact for numerators below 66052.
    __m512i out = _mm512_maskz_slli_epi32(
        0xffff,
        _mm512_maskz_srli_epi32(
            0xffff, _mm512_mullo_epi32(_mm512_add_epi32(A, _mm512_set1_epi32(127)), _mm512_set1_epi32(32897)),
            23),
        24);
    for (int c = 0; c < 3; ++c) {
        const __m512i sc = _mm512_and_si512(_mm512_maskz_srli_epi32(0xffff, s, 8 * c), byte);
        const __m512i dc = _mm512_and_si512(_mm512_maskz_srli_epi32(0xffff, d, 8 * c), byte);
        const __m512i sum =
            _mm512_add_epi32(_mm512_mullo_epi32(weight_s, sc), _mm512_mullo_epi32(weight_d, dc));
        const __m512i x = _mm512_add_epi32(_mm512_add_epi32(sum, sum), A);
        __m512i q =
            _mm512_maskz_cvttps_epi32(0xffff, _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(0xffff, x), inverse));
        const __m512i product = _mm512_mullo_epi32(q, twice_a);
        q = _mm512_mask_sub_epi32(q, _mm512_cmpgt_epi32_mask(product, x), q, one);
        q = _mm512_mask_add_epi32(q, _mm512_cmple_epi32_mask(_mm512_add_epi32(product, twice_a), x), q, one);
        out = _mm512_or_si512(out, _mm512_maskz_slli_epi32(0xffff, q, 8 * c));
    }
    return _mm512_mask_mov_epi32(out, _mm512_cmpeq_epi32_mask(sa, _mm512_setzero_si512()), d);
}

// _row for RGBA with the runs of 16 pixels in vectors; returns how many pixels it did.
[[TARVIK_BYTE_PERMUTES]] int _row_permutes(Rgba* dst, const Rgba* src, int n) noexcept {
    const __m512i alpha_bytes = _mm512_set1_epi32(std::int32_t(0xff000000u));
    int i = 0;
    for (; i + RUN <= n; i += RUN) {
        const __m512i s = _mm512_loadu_si512(src + i), d = _mm512_loadu_si512(dst + i);
        const __mmask16 drawn = _mm512_test_epi32_mask(s, alpha_bytes);
        if (!drawn) continue;
        if (!_mm512_test_epi32_mask(d, alpha_bytes)) {  // an empty destination takes the drawn pixels
            _mm512_storeu_si512(dst + i, _mm512_mask_mov_epi32(d, drawn, s));
            continue;
        }
        if (_mm512_cmpneq_epi32_mask(_mm512_and_si512(d, alpha_bytes), alpha_bytes)) {
            _mm512_storeu_si512(dst + i, _over_general16(d, s));
            continue;
        }
        _mm512_storeu_si512(dst + i, _over_opaque16(d, s));
    }
    return i;
}

// Byte permutes of 16 pixels from RGB to RGBX (the X bytes unused) and back.
constexpr permutes::Bytes64 _bytes64(int (*at)(int)) {
    permutes::Bytes64 v;
    for (int m = 0; m < 64; ++m) v.b[m] = std::uint8_t(at(m));
    return v;
}
constexpr permutes::Bytes64 RGB_TO_RGBX16 =
    _bytes64([](int m) { return m % 4 == 3 ? 0 : m / 4 * 3 + m % 4; });
constexpr permutes::Bytes64 RGBX_TO_RGB16 = _bytes64([](int m) { return m < 48 ? m / 3 * 4 + m % 3 : 0; });

// Runs of 16 pixels onto RGB, widened to RGBX and back with byte permutes; returns how many pixels
// it did.
[[TARVIK_BYTE_PERMUTES]] int _row_permutes(Rgb* dst, const Rgba* src, int n) noexcept {
    const __m512i to_rgbx = permutes::load(RGB_TO_RGBX16), to_rgb = permutes::load(RGBX_TO_RGB16);
    const __m512i alpha_bytes = _mm512_set1_epi32(std::int32_t(0xff000000u));
    constexpr __mmask64 RGB_BYTES = (__mmask64(1) << 48) - 1;
    int i = 0;
    for (; i + RUN <= n; i += RUN) {
        const __m512i s = _mm512_loadu_si512(src + i);
        if (!_mm512_test_epi32_mask(s, alpha_bytes)) continue;
        auto* d = reinterpret_cast<std::uint8_t*>(dst + i);
        const __m512i below =
            _mm512_maskz_permutexvar_epi8(~__mmask64(0), to_rgbx, _mm512_maskz_loadu_epi8(RGB_BYTES, d));
        // Stored as 32 + 16 bytes: a masked 64-byte store would reach into the next run's bytes, and
        // the next run's load would wait for it to leave the store buffer.
        const __m512i out = _mm512_maskz_permutexvar_epi8(~__mmask64(0), to_rgb, _over_opaque16(below, s));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm512_maskz_extracti64x4_epi64(0xf, out, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm512_maskz_extracti32x4_epi32(0xf, out, 2));
    }
    return i;
}

// The alpha of each pixel in `box` mapped through `table` (built once into vectors), 16 pixels at a
// time; returns how many pixels of each row it did.
[[TARVIK_BYTE_PERMUTES]] int _map_alphas_permutes(RgbaImage& img, const BoxI& box,
                                                  const std::uint8_t* table) noexcept {
    constexpr __mmask64 ALPHAS = 0x8888888888888888ull;
    const permutes::ByteTable t = permutes::byte_table(table);
    const int whole = box.width() / RUN * RUN;
    for (int y = box.y0; y <= box.y1; ++y)
        for (Rgba *p = img.row(y) + box.x0, *end = p + whole; p != end; p += RUN) {
            const __m512i v = _mm512_loadu_si512(p);
            _mm512_storeu_si512(p, _mm512_mask_blend_epi8(ALPHAS, v, permutes::lookup(t, v)));
        }
    return whole;
}
#endif

void _row(Rgba* dst, const Rgba* src, int n) noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
    if (permutes::has_byte_permutes()) {
        const int done = _row_permutes(dst, src, n);
        dst += done, src += done, n -= done;
    }
#endif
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
#if defined(__x86_64__) && defined(__GNUC__)
    if (permutes::has_byte_permutes()) {
        const int done = _row_permutes(dst, src, n);
        dst += done, src += done, n -= done;
    }
#endif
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

// The columns of `box` widened to whole runs of RUN pixels within columns lo..hi (as far as they
// allow), so that a narrow box (a thin bar) goes through the vector kernels instead of the
// pixel-by-pixel tail.
std::pair<int, int> _runs_within(const BoxI& box, int lo, int hi) noexcept {
    const int width = (box.width() + RUN - 1) / RUN * RUN;
    const int x1 = std::min(hi, box.x0 + width - 1);
    return {std::max(lo, x1 - width + 1), x1};
}

// The columns of `box` widened to whole runs where the sprite and the destination allow: the
// sprite is transparent outside its dirty box, so the extra pixels change nothing.
template <class Dst>
std::pair<int, int> _whole_runs(const Image<Dst>& dst, const RgbaImage& sprite, int x,
                                const BoxI& box) noexcept {
    return _runs_within(box, std::max(0, x), std::min(dst.width(), x + sprite.width()) - 1);
}

// The sprite's pixels that `box` (in dst) takes in: its rows, and its columns widened to whole runs.
template <class Dst>
BoxI _visited(const Image<Dst>& dst, const RgbaImage& sprite, int x, int y, const BoxI& box) noexcept {
    const auto [x0, x1] = _whole_runs(dst, sprite, x, box);
    return {x0 - x, box.y0 - y, x1 - x, box.y1 - y};
}

// Runs `each_row(dst_row, sprite_row, n)` over the marked parts of the sprite's `visited` pixels (the
// rest is zero and composites as nothing), marking the tiles they reach in dst; dst's dirty box grows
// by `box` alone, as it always has (ink beside a part, in the widened columns, lands beside it).
template <class Dst, class Sprite, class EachRow>
void _over_marked(Image<Dst>& dst, Sprite& sprite, int x, int y, const BoxI& box, const BoxI& visited,
                  EachRow&& each_row) noexcept {
    assert(sprite.unmarked_are_zero(visited));
    const BoxI before = dst.dirty();
    sprite.for_each_marked(visited, [&](const BoxI& part) {
        // Widened within `visited` into the unmarked (zero) tiles beside it, as the tiles' edges
        // need not fall on the runs.
        const auto [x0, x1] = _runs_within(part, visited.x0, visited.x1);
        for (int row = part.y0; row <= part.y1; ++row)
            each_row(dst.row(row + y) + (x0 + x), sprite.row(row) + x0, x1 - x0 + 1);
        dst.mark_tiles({part.x0 + x, part.y0 + y, part.x1 + x, part.y1 + y});
    });
    dst.set_window(before.united(box));
}

template <class Dst>
void _composite(Image<Dst>& dst, const RgbaImage& sprite, int x, int y) noexcept {
    const BoxI box = _visit(dst, sprite, x, y);
    if (box.empty()) return;
    _over_marked(dst, sprite, x, y, box, _visited(dst, sprite, x, y, box),
                 [](Dst* to, const Rgba* from, int n) { _row(to, from, n); });
}

#if defined(__x86_64__) && defined(__GNUC__)
// _clear_ink for the whole runs of 16 pixels; returns how many pixels it did.
[[TARVIK_BYTE_PERMUTES]] int _clear_ink_permutes(Rgba* row, int n) noexcept {
    int i = 0;
    for (; i + RUN <= n; i += RUN) {
        const __m512i v = _mm512_loadu_si512(row + i);
        if (_mm512_test_epi32_mask(v, v)) _mm512_storeu_si512(row + i, _mm512_setzero_si512());
    }
    return i;
}
#endif

// Zeroes the runs of a row that hold anything; runs already zero are left unwritten.
void _clear_ink(Rgba* row, int n) noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
    if (permutes::has_byte_permutes()) {
        const int done = _clear_ink_permutes(row, n);
        row += done, n -= done;
    }
#endif
    for (int i = 0; i < n; i += RUN) {
        const int m = std::min(RUN, n - i);
        std::uint32_t any = 0;
        for (int j = 0; j < m; ++j) {
            std::uint32_t p;
            std::memcpy(&p, row + i + j, 4);
            any |= p;
        }
        if (any != 0) std::memset(static_cast<void*>(row + i), 0, std::size_t(m) * sizeof(Rgba));
    }
}

template <class Dst>
void _composite_and_clear(Image<Dst>& dst, RgbaImage& src, int x, int y) noexcept {
    const BoxI box = _visit(dst, src, x, y);
    if (!box.empty()) {
        const BoxI visited = _visited(dst, src, x, y, box);
        _over_marked(dst, src, x, y, box, visited, [](Dst* to, Rgba* from, int n) {
            _row(to, from, n);
            _clear_ink(from, n);
        });
        src.forget_cleared(visited);
    }
    if (!box.empty() && BoxI{box.x0 - x, box.y0 - y, box.x1 - x, box.y1 - y} == src.dirty())
        src.set_window({});
    else
        src.clear();  // drawn past dst's edge
}

#if defined(__x86_64__) && defined(__GNUC__)
// clear_transparent for the whole runs of 16 pixels; returns how many pixels it did.
[[TARVIK_BYTE_PERMUTES]] int _clear_transparent_permutes(Rgba* row, int n) noexcept {
    const __m512i alpha = _mm512_set1_epi32(std::int32_t(0xff000000u));
    int i = 0;
    for (; i + RUN <= n; i += RUN) {
        const __m512i v = _mm512_loadu_si512(row + i);
        const __mmask16 coloured = _mm512_test_epi32_mask(v, v) & _mm512_testn_epi32_mask(v, alpha);
        if (coloured) _mm512_mask_storeu_epi32(row + i, coloured, _mm512_setzero_si512());
    }
    return i;
}
#endif

}  // namespace

void clear_transparent(RgbaImage& img) noexcept {
    const BoxI box = img.dirty();
    assert(img.unmarked_are_zero(box));
    img.for_each_marked(box, [&](const BoxI& part) {
        const auto [x0, x1] = _runs_within(part, box.x0, box.x1);  // widened into zero tiles, as above
        for (int y = part.y0; y <= part.y1; ++y) {
            Rgba* row = img.row(y) + x0;
            int done = 0;
#if defined(__x86_64__) && defined(__GNUC__)
            if (permutes::has_byte_permutes()) done = _clear_transparent_permutes(row, x1 - x0 + 1);
#endif
            for (Rgba *p = row + done, *end = row + (x1 - x0 + 1); p != end; ++p)
                if (p->a == 0) *p = Rgba{};
        }
    });
}

void alpha_composite_and_clear(RgbaImage& dst, RgbaImage& src) noexcept {
    _composite_and_clear(dst, src, 0, 0);
}
void alpha_composite_and_clear(RgbImage& dst, RgbaImage& src) noexcept {
    _composite_and_clear(dst, src, 0, 0);
}
void alpha_composite_and_clear(RgbaImage& dst, RgbaImage& sprite, int x, int y) noexcept {
    _composite_and_clear(dst, sprite, x, y);
}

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
    int done = 0;  // pixels at the start of each row
#if defined(__x86_64__) && defined(__GNUC__)
    if (permutes::has_byte_permutes()) done = _map_alphas_permutes(img, box, stacked);
#endif
    for (int y = box.y0; y <= box.y1; ++y)
        for (Rgba *p = img.row(y) + box.x0 + done, *end = img.row(y) + box.x1 + 1; p != end; ++p)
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
