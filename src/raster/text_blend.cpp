/*
 * Blends a row of glyph coverage into pixels of one, three or four bytes, treating each channel as
 * an independent byte. The public template turns the row and the fill into byte pointers and picks
 * a kernel by pixel size; four-byte pixels go to a 512-bit version when the processor has the byte
 * permutes. Vector and scalar kernels share one integer formula, so a change to its rounding must
 * be made in both, and in the per-pixel function of the header that the reference loop calls.
 */
#include "raster/text_blend.h"

#include <algorithm>
#include <cstring>

#include "raster/byte_permutes.h"
#include "raster/vector_loop.h"

namespace tarvik::raster {

namespace {

// blend_coverage_pixel without branches, in 16-bit steps: |f - v| c + 127 is at most 65152, where x / 255 is
// (x + 1 + x / 256) / 256.
template <int CHANNELS>
inline void _blend_pixel(std::uint8_t* px, unsigned coverage, const std::uint8_t* fill) noexcept {
    // For old 200, fill 50 and coverage 128, d is -150 and x is 150 * 128 + 127 = 19327; (19327 +
    // 1 + 75) >> 8 gives q = 75, so the channel becomes 125. Working on the magnitude and
    // restoring the sign afterwards rounds falling and rising channels alike.
    for (int k = 0; k < CHANNELS; ++k) {
        const int old = px[k], d = int(fill[k]) - old;
        const unsigned x = unsigned(d < 0 ? -d : d) * coverage + 127;
        const int q = int((x + 1 + (x >> 8)) >> 8);
        px[k] = std::uint8_t(d < 0 ? old - q : old + q);
    }
}

// The __restrict qualifiers are a promise by the caller: the pixel row and the coverage row must
// not overlap.
template <int CHANNELS>
inline void _blend_bytes(std::uint8_t* __restrict px, const std::uint8_t* __restrict coverage, int n,
                         const std::uint8_t* fill) noexcept {
    // Stores through px cannot reach this local copy, so the fill stays constant for the whole
    // loop.
    std::uint8_t f[CHANNELS];
    for (int k = 0; k < CHANNELS; ++k) f[k] = fill[k];
    _each(n, [&](int i) { _blend_pixel<CHANNELS>(px + CHANNELS * i, coverage[i], f); });
}

// The channel count is fixed in each of these plain functions, so the inlined template body is
// compiled anew for every instruction set that TARVIK_KERNEL names.
TARVIK_KERNEL void _blend_gray(std::uint8_t* px, const std::uint8_t* coverage, int n, const std::uint8_t* fill) noexcept {
    _blend_bytes<1>(px, coverage, n, fill);
}
TARVIK_KERNEL void _blend_rgb(std::uint8_t* px, const std::uint8_t* coverage, int n, const std::uint8_t* fill) noexcept {
    _blend_bytes<3>(px, coverage, n, fill);
}
TARVIK_KERNEL void _blend_rgba(std::uint8_t* px, const std::uint8_t* coverage, int n, const std::uint8_t* fill) noexcept {
    _blend_bytes<4>(px, coverage, n, fill);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Each of 16 coverage bytes spread over the 4 bytes of its pixel.
inline constexpr permutes::Bytes64 SPREAD_TO_PIXELS = [] {
    permutes::Bytes64 v;
    // Bytes 0 to 3 get index 0, bytes 4 to 7 index 1, up to index 15 for the last pixel.
    for (int m = 0; m < 64; ++m) v.b[m] = std::uint8_t(m / 4);
    return v;
}();

// _blend_pixel in 32 lanes of 16 bits: old levels v, fill levels f, coverages c.
[[TARVIK_BYTE_PERMUTES, gnu::always_inline]] inline __m512i _blend_lanes(__m512i v, __m512i f, __m512i c) noexcept {
    const __m512i d = _mm512_sub_epi16(f, v);
    // The product reaches 255 * 255 = 65025, beyond a signed lane but within 16 unsigned bits, so
    // its low half is exact. The right shifts below must therefore be the logical ones.
    const __m512i x = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_abs_epi16(d), c), _mm512_set1_epi16(127));
    const __m512i q =
        _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(x, _mm512_set1_epi16(1)), _mm512_srli_epi16(x, 8)), 8);
    // Lanes where the fill is darker than the old level subtract q; the others add it.
    const __mmask32 below = _mm512_cmplt_epi16_mask(d, _mm512_setzero_si512());
    return _mm512_mask_sub_epi16(_mm512_add_epi16(v, q), below, v, q);
}

// The same as _blend_pixel<4>, 16 pixels a vector in 16-bit lanes; the last, partial run masked, so
// that the narrow rows of small glyphs take one step instead of a pixel at a time.
[[TARVIK_BYTE_PERMUTES]] void _blend_rgba_permutes(std::uint8_t* px, const std::uint8_t* coverage, int n,
                                                   const std::uint8_t* fill) noexcept {
    const __m512i spread = permutes::load(SPREAD_TO_PIXELS), zero = _mm512_setzero_si512();
    std::uint32_t f32;
    std::memcpy(&f32, fill, 4);
    const __m512i f = _mm512_set1_epi32(std::int32_t(f32));
    const __m512i f_lo = _mm512_unpacklo_epi8(f, zero), f_hi = _mm512_unpackhi_epi8(f, zero);
    for (int i = 0; i < n; i += 16) {
        // With n = 21 the first pass takes 16 pixels, the second k = 5: 20 pixel bytes and 5
        // coverage bytes. The masks keep loads and stores inside both rows.
        const int k = std::min(16, n - i);
        const __mmask64 bytes = permutes::first_bytes(4 * k);
        std::uint8_t* p = px + 4 * std::ptrdiff_t(i);
        const __m512i v = _mm512_maskz_loadu_epi8(bytes, p);
        const __m512i c = _mm512_maskz_permutexvar_epi8(~__mmask64(0), spread,
                                                        _mm512_maskz_loadu_epi8(permutes::first_bytes(k), coverage + i));
        // Unpacking interleaves within each 128-bit lane, not across the vector. The pack below
        // works in the same lanes and so restores the byte order, and as results stay in 0..255
        // its saturation changes nothing.
        const __m512i lo = _blend_lanes(_mm512_unpacklo_epi8(v, zero), f_lo, _mm512_unpacklo_epi8(c, zero));
        const __m512i hi = _blend_lanes(_mm512_unpackhi_epi8(v, zero), f_hi, _mm512_unpackhi_epi8(c, zero));
        _mm512_mask_storeu_epi8(p, bytes, _mm512_packus_epi16(lo, hi));
    }
}
#endif

}  // namespace

template <class Px>
void blend_coverage(Px* row, const std::uint8_t* coverage, int n, Px fill) noexcept {
    static_assert(sizeof(Px) == 1 || sizeof(Px) == 3 || sizeof(Px) == 4, "pixels of bytes, no padding");
    auto* px = reinterpret_cast<std::uint8_t*>(row);
    const auto* f = reinterpret_cast<const std::uint8_t*>(&fill);
    if constexpr (sizeof(Px) == 1) _blend_gray(px, coverage, n, f);
    else if constexpr (sizeof(Px) == 3) _blend_rgb(px, coverage, n, f);
    else {
#if defined(__x86_64__) && defined(__GNUC__)
        // This check must come before the call, since the permute kernel holds instructions that
        // other processors cannot execute.
        if (permutes::has_byte_permutes()) return _blend_rgba_permutes(px, coverage, n, f);
#endif
        _blend_rgba(px, coverage, n, f);
    }
}

// The template body is visible only here, so a new pixel type needs its own instantiation line to
// link.
template void blend_coverage(Gray8*, const std::uint8_t*, int, Gray8) noexcept;
template void blend_coverage(Rgb*, const std::uint8_t*, int, Rgb) noexcept;
template void blend_coverage(Rgba*, const std::uint8_t*, int, Rgba) noexcept;

namespace reference {

template <class Px>
void blend_coverage(Px* row, const std::uint8_t* coverage, int n, Px fill) noexcept {
    // Skipping zero coverage only saves work: the formula would move the channel by 127 / 255,
    // which is 0.
    for (int x = 0; x < n; ++x)
        if (coverage[x] != 0) blend_coverage_pixel(row[x], fill, coverage[x]);
}

template void blend_coverage(Gray8*, const std::uint8_t*, int, Gray8) noexcept;
template void blend_coverage(Rgb*, const std::uint8_t*, int, Rgb) noexcept;
template void blend_coverage(Rgba*, const std::uint8_t*, int, Rgba) noexcept;

}  // namespace reference

}  // namespace tarvik::raster
