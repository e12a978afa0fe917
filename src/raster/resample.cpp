// The 64-byte vectors below (also inside the standard containers holding them) never cross this
// file's boundary, so the note that their calling convention differs between targets is moot.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "raster/resample.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "raster/byte_permutes.h"
#include "raster/floats16.h"
#include "raster/resample_bytes.h"
#include "raster/vector_loop.h"

namespace tarvik::raster {
namespace {

// ---------------------------------------------------------------------------------------------
// Pixel layout

template <class Px>
struct _Layout;
template <>
struct _Layout<Gray8> {
    static constexpr int C = 1;
};
template <>
struct _Layout<Rgb> {
    static constexpr int C = 3;
};
template <>
struct _Layout<Rgba> {
    static constexpr int C = 4;
};

template <class Px>
const std::uint8_t* _bytes(const Image<Px>& img, int y) {
    return reinterpret_cast<const std::uint8_t*>(img.row(y));
}
template <class Px>
std::uint8_t* _bytes(Image<Px>& img, int y) {
    return reinterpret_cast<std::uint8_t*>(img.row(y));
}

inline std::uint8_t _to_u8(float v) noexcept {
    v = std::clamp(v, 0.0f, 255.0f);
    return std::uint8_t(v + 0.5f);
}
inline std::uint8_t _to_u8(double v) noexcept {
    v = std::clamp(v, 0.0, 255.0);
    return std::uint8_t(v + 0.5);
}

// Straight -> premultiplied (colour scaled by alpha / 255) and back. Resampling straight alpha would
// pull the colour of transparent pixels (black, in a fresh layer) into the edges of what is drawn.
template <class F>
inline void _premultiply(const std::uint8_t* px, F* out) noexcept {
    const F a = F(px[3]) * (F(1) / F(255));
    out[0] = F(px[0]) * a;
    out[1] = F(px[1]) * a;
    out[2] = F(px[2]) * a;
    out[3] = F(px[3]);
}
template <class F>
inline void _unpremultiply(const F* v, std::uint8_t* out) noexcept {
    const std::uint8_t a = _to_u8(v[3]);
    if (a == 0) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    const F k = F(255) / v[3];
    out[0] = _to_u8(v[0] * k);
    out[1] = _to_u8(v[1] * k);
    out[2] = _to_u8(v[2] * k);
    out[3] = a;
}

// ---------------------------------------------------------------------------------------------
// Filters

constexpr double LANCZOS_SUPPORT = 3.0;

// sinc(x) sinc(x / 3) with one sine: sin(pi x) = s (3 - 4 s^2) for s = sin(pi x / 3).
double _lanczos(double x) {
    if (!(x > -LANCZOS_SUPPORT && x < LANCZOS_SUPPORT)) return 0.0;
    if (x == 0.0) return 1.0;
    const double t = x * (std::numbers::pi / LANCZOS_SUPPORT), s = std::sin(t);
    return s * (3.0 - 4.0 * s * s) * s / (LANCZOS_SUPPORT * t * t);
}

// Bicubic convolution kernel with a = -0.5.
template <class F>
inline F _cubic(F x) noexcept {
    constexpr F a = F(-0.5);
    x = std::abs(x);
    if (x <= F(1)) return ((a + F(2)) * x - (a + F(3))) * x * x + F(1);
    if (x < F(2)) return ((a * x - F(5) * a) * x + F(8) * a) * x - F(4) * a;
    return F(0);
}

// Lanczos taps of the outputs first .. first + count - 1 of a resize from `in` to `out` samples.
// Output i covers the source interval [i, i + 1) * in / out (in pixel-edge units); when shrinking the
// filter is widened by the scale so every source pixel contributes. Each output's taps depend only on
// its own index, which is what makes a window of the resize equal to the crop of the whole.
using _Taps = detail::LanczosTaps;

_Taps _lanczos_taps(int in, int out, int first, int count) {
    _Taps t;
    t.start.resize(std::size_t(count));
    t.count.resize(std::size_t(count));
    if (in == out) {  // the identity: one exact tap
        t.size = 1;
        t.weights.assign(std::size_t(count), 1.0);
        for (int i = 0; i < count; ++i) t.start[std::size_t(i)] = first + i, t.count[std::size_t(i)] = 1;
        return t;
    }
    const double scale = double(in) / double(out);
    t.scale = scale;
    const double filter_scale = std::max(scale, 1.0);
    const double support = LANCZOS_SUPPORT * filter_scale;
    t.size = int(std::ceil(support)) * 2 + 1;
    t.weights.assign(std::size_t(count) * std::size_t(t.size), 0.0);
    for (int i = 0; i < count; ++i) {
        const double centre = (first + i + 0.5) * scale;
        const int lo = std::max(int(centre - support + 0.5), 0);
        const int hi = std::min(int(centre + support + 0.5), in);
        const int n = std::clamp(hi - lo, 0, t.size);
        double* w = t.weights.data() + std::size_t(i) * std::size_t(t.size);
        double total = 0;
        for (int k = 0; k < n; ++k) {
            w[k] = _lanczos((k + lo - centre + 0.5) / filter_scale);
            total += w[k];
        }
        if (total != 0.0)
            for (int k = 0; k < n; ++k) w[k] /= total;
        t.start[std::size_t(i)] = lo;
        t.count[std::size_t(i)] = n;
    }
    return t;
}

// ---------------------------------------------------------------------------------------------
// Kernels. Every output value is computed by the same instruction sequence wherever it lies, so the
// window of a resize is bit-identical to the crop of the whole resize.
//
// A resize is a vertical pass into a float line, then a horizontal pass. Lines hold 4 floats per
// pixel for RGB (the fourth unused) and RGBA, 1 for grey: four taps of a pixel then fill one
// 16-lane vector, and four output pixels are summed together.

template <int K, std::size_t... I>
[[gnu::always_inline]] inline Floats16 _rotate_lanes(Floats16 v, std::index_sequence<I...>) noexcept {
    return __builtin_shufflevector(v, v, int((I + K) & 15)...);
}
template <int K>
[[gnu::always_inline]] inline Floats16 _rotate_lanes(Floats16 v) noexcept {
    return _rotate_lanes<K>(v, std::make_index_sequence<16>{});
}

// The sum of all lanes, in lane 0.
[[gnu::always_inline]] inline Floats16 _fold_all(Floats16 v) noexcept {
    v += _rotate_lanes<8>(v);
    v += _rotate_lanes<4>(v);
    v += _rotate_lanes<2>(v);
    return v + _rotate_lanes<1>(v);
}

// Four pixels' accumulators (lanes g * 4 + c: tap group g, channel c) summed over g: pixel p's
// channel c lands in lane p * 4 + c. Each pixel's sum is (g0 + g2) + (g1 + g3) wherever it sits.
[[gnu::always_inline]] inline Floats16 _fold_four(Floats16 a, Floats16 b, Floats16 c, Floats16 d) noexcept {
    const Floats16 ab =
        __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23) +
        __builtin_shufflevector(a, b, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    const Floats16 cd =
        __builtin_shufflevector(c, d, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23) +
        __builtin_shufflevector(c, d, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    return __builtin_shufflevector(ab, cd, 0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19, 24, 25, 26, 27) +
           __builtin_shufflevector(ab, cd, 4, 5, 6, 7, 12, 13, 14, 15, 20, 21, 22, 23, 28, 29, 30, 31);
}

// GCC's unroll-and-jam of the tap loop (-O3) turns the vectorised block into scalar code. Clang (the
// fuzzing build) has no such pass and no optimize attribute.
#if defined(__clang__)
#define TARVIK_NO_JAM
#else
#define TARVIK_NO_JAM __attribute__((optimize("no-loop-unroll-and-jam")))
#endif

// 16 RGB pixels (48 values) as 64 floats of RGBX. The fourth lane of each pixel repeats a finite
// value, which nothing reads as a channel.
[[gnu::always_inline]] inline void _expand_rgbx(const float* in, float* out) noexcept {
    const Floats16 a0 = load16(in), a1 = load16(in + 16), a2 = load16(in + 32);
    const Floats16 q[4] = {
        __builtin_shufflevector(a0, a1, 0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0),
        __builtin_shufflevector(a0, a1, 12, 13, 14, 0, 15, 16, 17, 0, 18, 19, 20, 0, 21, 22, 23, 0),
        __builtin_shufflevector(a1, a2, 8, 9, 10, 0, 11, 12, 13, 0, 14, 15, 16, 0, 17, 18, 19, 0),
        __builtin_shufflevector(a2, a2, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0)};
    std::memcpy(out, q, sizeof q);
}

constexpr int BLOCK = 96;  // values per vertical block: 32 RGB pixels, 24 RGBA pixels, 96 grey pixels

// out = sum_k w[k] * rows[k][at .. at + BLOCK), in registers. With RGBX the block's RGB pixels are
// written 4 floats each, from 4 * at / 3 on.
template <class T, bool RGBX>
[[gnu::always_inline]] TARVIK_NO_JAM inline void _vertical_block(const T* const* rows, const float* w, int n,
                                                                  std::ptrdiff_t at, float* out) noexcept {
    float acc[BLOCK] = {};
    for (int k = 0; k < n; ++k) {
        const T* s = rows[k] + at;
        const float c = w[k];
        for (int b = 0; b < BLOCK; ++b) acc[b] += c * float(s[b]);
    }
    if constexpr (RGBX) {
        for (int h = 0; h < BLOCK; h += 48) _expand_rgbx(acc + h, out + (at + h) / 3 * 4);
    } else {
        std::memcpy(out + at, acc, sizeof acc);
    }
}

// The rows the block of `width` values at `at` reads: `rows` itself, or zero-padded copies of the
// block in `scratch` (n * width values) when it runs past the rows.
template <class T>
inline const T* const* _block_rows(const T* const* rows, int n, std::ptrdiff_t at, int width, std::ptrdiff_t length,
                                   T* scratch, const T** scratch_rows) noexcept {
    if (at + width <= length) return rows;
    for (int k = 0; k < n; ++k) {
        T* copy = scratch + std::ptrdiff_t(k) * width;
        std::fill(copy, copy + width, T{});
        std::copy(rows[k] + at, rows[k] + length, copy);
        scratch_rows[k] = copy - at;
    }
    return scratch_rows;
}

// The vertical pass over values [begin, end) of rows holding `length` values each, in whole BLOCKs
// aligned to absolute indices (so `out` must hold the rounded-up blocks). The block that runs past
// the rows is computed by the same kernel from zero-padded copies in `scratch` (n * BLOCK values).
template <class T, bool RGBX>
[[gnu::always_inline]] TARVIK_NO_JAM inline void _vertical_impl(const T* const* rows, const float* w, int n,
                                                                 std::ptrdiff_t begin, std::ptrdiff_t end,
                                                                 std::ptrdiff_t length, float* out,
                                                                 T* scratch,
                                                                 const T** scratch_rows) noexcept {
    for (std::ptrdiff_t at = begin / BLOCK * BLOCK; at < end; at += BLOCK)
        _vertical_block<T, RGBX>(_block_rows(rows, n, at, BLOCK, length, scratch, scratch_rows), w, n, at, out);
}

TARVIK_KERNEL TARVIK_NO_JAM void _vertical_grey(const std::uint8_t* const* rows, const float* w, int n,
                                                    std::ptrdiff_t begin, std::ptrdiff_t end,
                                                    std::ptrdiff_t length, float* out, std::uint8_t* scratch,
                                                    const std::uint8_t** scratch_rows) noexcept {
    _vertical_impl<std::uint8_t, false>(rows, w, n, begin, end, length, out, scratch, scratch_rows);
}
TARVIK_KERNEL TARVIK_NO_JAM void _vertical_rgb(const std::uint8_t* const* rows, const float* w, int n,
                                                   std::ptrdiff_t begin, std::ptrdiff_t end,
                                                   std::ptrdiff_t length, float* out, std::uint8_t* scratch,
                                                   const std::uint8_t** scratch_rows) noexcept {
    _vertical_impl<std::uint8_t, true>(rows, w, n, begin, end, length, out, scratch, scratch_rows);
}
TARVIK_KERNEL TARVIK_NO_JAM void _vertical_float(const float* const* rows, const float* w, int n,
                                                     std::ptrdiff_t begin, std::ptrdiff_t end,
                                                     std::ptrdiff_t length, float* out, float* scratch,
                                                     const float** scratch_rows) noexcept {
    _vertical_impl<float, false>(rows, w, n, begin, end, length, out, scratch, scratch_rows);
}

// Scratch space of the vertical pass for n rows.
template <class T>
struct _VerticalScratch {
    explicit _VerticalScratch(int n) : values(std::size_t(n) * BLOCK), rows(std::size_t(n)) {}
    std::vector<T> values;
    std::vector<const T*> rows;
};

#if defined(__x86_64__) && defined(__GNUC__)
// The vertical pass of byte rows in fixed point with AVX2: two rows at a time, their bytes paired
// with their weights (Q14, packed two to an int32) by one multiply-add of 16-bit lanes, summed exactly
// in 32 bits: fewer instructions per tap than the float kernel (no conversions), which stays for
// other processors.
using detail::FIXED_BITS;
constexpr int FIXED_BLOCK = 48;  // 16 RGB pixels

bool _has_avx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// 24 RGB values (f0: 0-7, f1: 8-15, f2: 16-23) as 8 RGBX pixels; each fourth lane repeats a finite value.
template <int I0, int I1, int I2, int I3, int I4, int I5, int I6, int I7>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 _pick(__m256 v) noexcept {
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(I0, I1, I2, I3, I4, I5, I6, I7));
}

[[gnu::target("avx2"), gnu::always_inline]] inline void _store_rgbx(__m256 f0, __m256 f1, __m256 f2,
                                                                    float* out) noexcept {
    // (_mm256_blend_ps is a macro in unoptimised builds: its arguments must not hold commas.)
    const __m256 p01 = _pick<6, 7, 0, 0, 0, 0, 0, 0>(f0), p11 = _pick<0, 0, 0, 0, 1, 2, 3, 0>(f1);
    const __m256 p12 = _pick<4, 5, 6, 4, 7, 0, 0, 0>(f1), p22 = _pick<0, 0, 0, 0, 0, 0, 1, 0>(f2);
    _mm256_storeu_ps(out, _pick<0, 1, 2, 0, 3, 4, 5, 0>(f0));
    _mm256_storeu_ps(out + 8, _mm256_blend_ps(p01, p11, 0xfc));
    _mm256_storeu_ps(out + 16, _mm256_blend_ps(p12, p22, 0xe0));
    _mm256_storeu_ps(out + 24, _pick<2, 3, 4, 2, 5, 6, 7, 2>(f2));
}

// One FIXED_BLOCK of the vertical pass into out (RGBX: 64 floats at 4 * at / 3).
template <bool RGBX>
[[gnu::target("avx2"), gnu::always_inline]] inline void _fixed_block(const std::uint8_t* const* rows,
                                                                     const std::int32_t* pairs, int n,
                                                                     std::ptrdiff_t at, float* out) noexcept {
    __m256i acc[6];
    for (__m256i& a : acc) a = _mm256_setzero_si256();
    for (int p = 0; 2 * p < n; ++p) {
        const std::uint8_t* ra = rows[2 * p] + at;
        const std::uint8_t* rb = rows[std::min(2 * p + 1, n - 1)] + at;
        const __m256i w = _mm256_set1_epi32(pairs[p]);
        for (int q = 0; q < 3; ++q) {
            const __m256i a =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ra + 16 * q)));
            const __m256i b =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rb + 16 * q)));
            // Lanes (a_i, b_i): values 0-3 and 8-11 in the low half, 4-7 and 12-15 in the high half.
            acc[2 * q] = _mm256_add_epi32(acc[2 * q], _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
            acc[2 * q + 1] =
                _mm256_add_epi32(acc[2 * q + 1], _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
        }
    }
    const __m256 scale = _mm256_set1_ps(1.0f / (1 << FIXED_BITS));
    __m256 f[6];  // values 8 i .. 8 i + 7
    for (int q = 0; q < 3; ++q) {
        f[2 * q] = _mm256_mul_ps(
            _mm256_cvtepi32_ps(_mm256_permute2x128_si256(acc[2 * q], acc[2 * q + 1], 0x20)), scale);
        f[2 * q + 1] = _mm256_mul_ps(
            _mm256_cvtepi32_ps(_mm256_permute2x128_si256(acc[2 * q], acc[2 * q + 1], 0x31)), scale);
    }
    if constexpr (RGBX) {
        _store_rgbx(f[0], f[1], f[2], out + at / 3 * 4);
        _store_rgbx(f[3], f[4], f[5], out + at / 3 * 4 + 32);
    } else {
        for (int i = 0; i < 6; ++i) _mm256_storeu_ps(out + at + 8 * i, f[i]);
    }
}

// As _vertical_impl, for byte rows with fixed-point weights, in FIXED_BLOCKs.
template <bool RGBX>
[[gnu::target("avx2")]] void _vertical_fixed(const std::uint8_t* const* rows, const std::int32_t* pairs,
                                             int n, std::ptrdiff_t begin, std::ptrdiff_t end,
                                             std::ptrdiff_t length, float* out, std::uint8_t* scratch,
                                             const std::uint8_t** scratch_rows) noexcept {
    for (std::ptrdiff_t at = begin / FIXED_BLOCK * FIXED_BLOCK; at < end; at += FIXED_BLOCK)
        _fixed_block<RGBX>(_block_rows(rows, n, at, FIXED_BLOCK, length, scratch, scratch_rows), pairs, n, at,
                           out);
}

// The same sums with 512-bit vectors and the multiply-add that also accumulates (VNNI): a third of
// the instructions per tap. The integer sums are exact, so both give the same floats.
#define TARVIK_VNNI gnu::target("avx512f,avx512bw,avx512vnni")

bool _has_vnni() {
    static const bool has = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vnni");
    return has;
}

// One BLOCK (96 values) of the vertical pass into out (RGBX: 128 floats at 4 * at / 3).
template <bool RGBX>
[[TARVIK_VNNI, gnu::always_inline]] inline void _vnni_block(const std::uint8_t* const* rows,
                                                            const std::int32_t* pairs, int n, std::ptrdiff_t at,
                                                            float* out) noexcept {
    __m512i acc[6];
    for (__m512i& a : acc) a = _mm512_setzero_si512();
    for (int p = 0; 2 * p < n; ++p) {
        const std::uint8_t* ra = rows[2 * p] + at;
        const std::uint8_t* rb = rows[std::min(2 * p + 1, n - 1)] + at;
        const __m512i w = _mm512_set1_epi32(pairs[p]);
        for (int q = 0; q < 3; ++q) {
            const __m512i a =
                _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ra + 32 * q)));
            const __m512i b =
                _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rb + 32 * q)));
            // 128-bit lane l of the low sums holds values 8 l .. 8 l + 3, of the high sums 8 l + 4 .. 8 l + 7.
            acc[2 * q] = _mm512_dpwssd_epi32(acc[2 * q], _mm512_unpacklo_epi16(a, b), w);
            acc[2 * q + 1] = _mm512_dpwssd_epi32(acc[2 * q + 1], _mm512_unpackhi_epi16(a, b), w);
        }
    }
    const __m512i first = _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
    const __m512i second = _mm512_setr_epi32(8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31);
    // (Converted as generic vectors: GCC 12 warns about the undefined source inside _mm512_cvtepi32_ps.)
    using Ints = std::int32_t __attribute__((vector_size(64)));
    float values[BLOCK];
    for (int q = 0; q < 3; ++q) {
        const __m512i low = acc[2 * q], high = acc[2 * q + 1];
        const Floats16 f[2] = {
            __builtin_convertvector((Ints)_mm512_permutex2var_epi32(low, first, high), Floats16),
            __builtin_convertvector((Ints)_mm512_permutex2var_epi32(low, second, high), Floats16)};
        for (int h = 0; h < 2; ++h) {
            const Floats16 scaled = f[h] * (1.0f / (1 << FIXED_BITS));
            std::memcpy(values + 32 * q + 16 * h, &scaled, sizeof scaled);
        }
    }
    if constexpr (RGBX) {
        for (int h = 0; h < BLOCK; h += 48) _expand_rgbx(values + h, out + (at + h) / 3 * 4);
    } else {
        std::memcpy(out + at, values, sizeof values);
    }
}

template <bool RGBX>
[[TARVIK_VNNI]] void _vertical_vnni(const std::uint8_t* const* rows, const std::int32_t* pairs, int n,
                                    std::ptrdiff_t begin, std::ptrdiff_t end, std::ptrdiff_t length, float* out,
                                    std::uint8_t* scratch, const std::uint8_t** scratch_rows) noexcept {
    for (std::ptrdiff_t at = begin / BLOCK * BLOCK; at < end; at += BLOCK)
        _vnni_block<RGBX>(_block_rows(rows, n, at, BLOCK, length, scratch, scratch_rows), pairs, n, at, out);
}
#endif

// Tap chunk J from a pixel's compact taps (tap t in lane t): lane l holds tap J * 16 / L + l / L.
template <int L, int J, std::size_t... I>
[[gnu::always_inline]] inline Floats16 _spread_taps(Floats16 taps, std::index_sequence<I...>) noexcept {
    return __builtin_shufflevector(taps, taps, int(J * (16 / L) + int(I) / L)...);
}

// Taps of one pixel that fit a single vector are kept compact and spread in registers; wider filters
// keep every chunk spread out in memory.
template <int L>
constexpr bool _compact(int chunks) {
    return chunks >= 1 && chunks * (16 / L) <= 16;
}

// The weighted sums of one pixel's taps in each of ROWS lines, lanes (tap group, channel) not yet
// folded. Compact taps are spread once for all the lines.
template <int L, int M, int ROWS>
[[gnu::always_inline]] inline std::array<Floats16, ROWS> _pixel_sums(const float* const* lines,
                                                                     const float* coef, int start, int i,
                                                                     int m) noexcept {
    std::array<Floats16, ROWS> sums;
    if constexpr (M > 0 && _compact<L>(M)) {
        const Floats16 taps = load16(coef + std::ptrdiff_t(i) * 16);
        constexpr auto LANES = std::make_index_sequence<16>{};
        Floats16 k[M];
        k[0] = _spread_taps<L, 0>(taps, LANES);
        if constexpr (M > 1) k[1] = _spread_taps<L, 1>(taps, LANES);
        if constexpr (M > 2) k[2] = _spread_taps<L, 2>(taps, LANES);
        if constexpr (M > 3) k[3] = _spread_taps<L, 3>(taps, LANES);
        for (int r = 0; r < ROWS; ++r) {
            const float* s = lines[r] + std::ptrdiff_t(start) * L;
            Floats16 acc = load16(s) * k[0];
            for (int j = 1; j < M; ++j) acc += load16(s + 16 * j) * k[j];
            sums[std::size_t(r)] = acc;
        }
    } else {
        const int chunks = M > 0 ? M : m;
        const float* k = coef + std::ptrdiff_t(i) * chunks * 16;
        for (int r = 0; r < ROWS; ++r) {
            const float* s = lines[r] + std::ptrdiff_t(start) * L;
            Floats16 acc = load16(s) * load16(k);
            for (int j = 1; j < chunks; ++j) acc += load16(s + 16 * j) * load16(k + 16 * j);
            sums[std::size_t(r)] = acc;
        }
    }
    return sums;
}

// A horizontal pass over ROWS lines: output i from its taps starting at pixel start[i], into
// outs[r][i * L ..]. `count` is a multiple of 4 for L = 4 (padding outputs with zero taps).
template <int L, int M, int ROWS>
[[gnu::always_inline]] inline void _horizontal_pixels(const float* const* lines, const float* coef,
                                                      const int* start, int count, int m,
                                                      float* const* outs) noexcept {
    if constexpr (L == 4) {
        for (int i = 0; i < count; i += 4) {
            const auto a = _pixel_sums<4, M, ROWS>(lines, coef, start[i], i, m);
            const auto b = _pixel_sums<4, M, ROWS>(lines, coef, start[i + 1], i + 1, m);
            const auto c = _pixel_sums<4, M, ROWS>(lines, coef, start[i + 2], i + 2, m);
            const auto d = _pixel_sums<4, M, ROWS>(lines, coef, start[i + 3], i + 3, m);
            for (int r = 0; r < ROWS; ++r) {
                const std::size_t k = std::size_t(r);
                const Floats16 v = _fold_four(a[k], b[k], c[k], d[k]);
                std::memcpy(outs[r] + std::ptrdiff_t(i) * 4, &v, sizeof v);
            }
        }
    } else {
        for (int i = 0; i < count; ++i)
            for (int r = 0; r < ROWS; ++r)
                outs[r][i] =
                    _fold_all(_pixel_sums<1, M, ROWS>(lines, coef, start[i], i, m)[std::size_t(r)])[0];
    }
}

template <int L, int ROWS>
[[gnu::always_inline]] inline void _horizontal_impl(const float* const* lines, const float* coef,
                                                    const int* start, int count, int m,
                                                    float* const* outs) noexcept {
    switch (m) {
        case 1:
            return _horizontal_pixels<L, 1, ROWS>(lines, coef, start, count, m, outs);
        case 2:
            return _horizontal_pixels<L, 2, ROWS>(lines, coef, start, count, m, outs);
        case 3:
            return _horizontal_pixels<L, 3, ROWS>(lines, coef, start, count, m, outs);
        case 4:
            return _horizontal_pixels<L, 4, ROWS>(lines, coef, start, count, m, outs);
        default:
            return _horizontal_pixels<L, 0, ROWS>(lines, coef, start, count, m, outs);
    }
}

TARVIK_KERNEL void _horizontal_grey(const float* line, const float* coef, const int* start, int count, int m,
                                    float* out) noexcept {
    _horizontal_impl<1, 1>(&line, coef, start, count, m, &out);
}
// One or two lines with the same taps.
TARVIK_KERNEL void _horizontal_quad(const float* const* lines, int rows, const float* coef, const int* start,
                                    int count, int m, float* const* outs) noexcept {
    if (rows == 2)
        _horizontal_impl<4, 2>(lines, coef, start, count, m, outs);
    else
        _horizontal_impl<4, 1>(lines, coef, start, count, m, outs);
}

// Clamps and rounds floats to bytes (_to_u8). RGB reads RGBX quads; RGBA undoes the
// premultiplication first (as _unpremultiply, without branches so that the loop vectorises).
template <int C>
[[gnu::always_inline]] inline void _store_impl(const float* __restrict in, int count,
                                               std::uint8_t* __restrict out) noexcept {
    for (int p = 0; p < count; ++p) {
        if constexpr (C == 1) {
            out[p] = _to_u8(in[p]);
        } else if constexpr (C == 3) {
            for (int c = 0; c < 3; ++c) out[p * 3 + c] = _to_u8(in[p * 4 + c]);
        } else {
            const float a = in[p * 4 + 3];
            const float k = a < 0.5f ? 0.0f : 255.0f / a;
            for (int c = 0; c < 3; ++c) out[p * 4 + c] = _to_u8(in[p * 4 + c] * k);
            out[p * 4 + 3] = _to_u8(a);
        }
    }
}

TARVIK_KERNEL void _store_grey(const float* in, int count, std::uint8_t* out) noexcept {
    _store_impl<1>(in, count, out);
}
TARVIK_KERNEL void _store_rgb(const float* in, int count, std::uint8_t* out) noexcept {
    _store_impl<3>(in, count, out);
}

using _Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using _Ints16 = std::int32_t __attribute__((vector_size(64)));

// Lane l of four pixels' values: true on the alpha lanes.
constexpr _Ints16 _ALPHA_LANES = {0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1};

[[gnu::always_inline]] inline Floats16 _alphas_spread(Floats16 v) noexcept {
    return __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
}

// _store_impl<4> four pixels at a time, with the same float operations: the colour times 255 / a (0
// below half a level of alpha), alpha itself, each clamped and rounded as _to_u8.
TARVIK_KERNEL void _store_rgba(const float* in, int count, std::uint8_t* out) noexcept {
    int p = 0;
    for (; p + 4 <= count; p += 4) {
        const Floats16 v = load16(in + std::ptrdiff_t(p) * 4), a = _alphas_spread(v);
        const Floats16 k = a < 0.5f ? Floats16{} : 255.0f / a;
        Floats16 x = _ALPHA_LANES ? v : v * k;
        x = x < 0.0f ? Floats16{} : x;
        x = x > 255.0f ? Floats16{} + 255.0f : x;
        const _Bytes16 bytes = __builtin_convertvector(__builtin_convertvector(x + 0.5f, _Ints16), _Bytes16);
        std::memcpy(out + std::ptrdiff_t(p) * 4, &bytes, sizeof bytes);
    }
    _store_impl<4>(in + std::ptrdiff_t(p) * 4, count - p, out + std::ptrdiff_t(p) * 4);
}

#if defined(__x86_64__) && defined(__GNUC__)
// _premultiply of pixels [0, n) rounded down to fours, with AVX2 and the same float operations;
// returns how many it did.
[[gnu::target("avx2")]] int _premultiply_avx2(const std::uint8_t* in, int n, float* out) noexcept {
    const __m256 scale = _mm256_set1_ps(1.0f / 255.0f);
    int p = 0;
    for (; p + 4 <= n; p += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + std::ptrdiff_t(p) * 4));
        for (int h = 0; h < 2; ++h) {
            const __m128i half = h == 0 ? bytes : _mm_srli_si128(bytes, 8);
            const __m256 v = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(half));
            const __m256 alpha = _mm256_mul_ps(_mm256_permute_ps(v, 0xff), scale);
            _mm256_storeu_ps(out + std::ptrdiff_t(p + 2 * h) * 4,
                             _mm256_blend_ps(_mm256_mul_ps(v, alpha), v, 0x88));  // alpha lanes as they are
        }
    }
    return p;
}
#endif

// _premultiply over n pixels.
void _premultiply_row(const std::uint8_t* in, int n, float* out) noexcept {
    int p = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (_has_avx2()) p = _premultiply_avx2(in, n, out);
#endif
    for (; p < n; ++p) _premultiply(in + std::ptrdiff_t(p) * 4, out + std::ptrdiff_t(p) * 4);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight RGBX pixels from `in` as eight int32 quads, clamped and rounded as _to_u8 does.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i _rounded(const float* in) noexcept {
    const __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(in), _mm256_setzero_ps()),
                                   _mm256_set1_ps(255.0f));
    return _mm256_cvttps_epi32(_mm256_add_ps(v, _mm256_set1_ps(0.5f)));
}

// _store_rgb with AVX2, eight pixels a step: packed to bytes and the fourth byte of each pixel
// dropped. A step writes 4 bytes past its pixels, which the next step overwrites; the plain loop
// takes the last pixels, so nothing is written past the row.
[[gnu::target("avx2")]] void _store_rgb_avx2(const float* in, int count, std::uint8_t* out) noexcept {
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i drop_fourth =
        _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                         0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int p = 0;
    for (; p + 10 <= count; p += 8) {
        const float* s = in + std::ptrdiff_t(p) * 4;
        // Pixels 0 2 4 6 in the low half, 1 3 5 7 in the high half, then put in order.
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(_rounded(s), _rounded(s + 8)),
                                                   _mm256_packs_epi32(_rounded(s + 16), _rounded(s + 24)));
        const __m256i rgb = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(packed, order), drop_fourth);
        std::uint8_t* d = out + std::ptrdiff_t(p) * 3;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(rgb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), _mm256_extracti128_si256(rgb, 1));
    }
    _store_impl<3>(in + std::ptrdiff_t(p) * 4, count - p, out + std::ptrdiff_t(p) * 3);
}
#endif

// `rows` (1, or 2 for RGB and RGBA) output rows of `count` pixels from `lines` (count rounded up to
// 4 in start and coef); each scratch holds 4 floats per rounded-up pixel. RGB bytes are stored with
// AVX2 when `avx2_store` says the processor has it.
template <int C>
void _horizontal(const float* const* lines, int rows, const float* coef, const int* start, int count, int m,
                 float* const* scratch, std::uint8_t* const* out,
                 [[maybe_unused]] bool avx2_store = false) noexcept {
    if constexpr (C == 1) {
        _horizontal_grey(lines[0], coef, start, count, m, scratch[0]);
        _store_grey(scratch[0], count, out[0]);
    } else {
        _horizontal_quad(lines, rows, coef, start, (count + 3) / 4 * 4, m, scratch);
        for (int r = 0; r < rows; ++r) {
            if constexpr (C == 3) {
#if defined(__x86_64__) && defined(__GNUC__)
                if (avx2_store) {
                    _store_rgb_avx2(scratch[r], count, out[r]);
                    continue;
                }
#endif
                _store_rgb(scratch[r], count, out[r]);
            } else {
                _store_rgba(scratch[r], count, out[r]);
            }
        }
    }
}

// Floats per pixel in a line.
template <int C>
constexpr int _line_floats = C == 1 ? 1 : 4;

// The taps of `count` outputs as the horizontal kernel reads them, padded with zero taps to a multiple
// of 4 outputs: compact (tap t in lane t of one vector) when they fit, else `chunks` vectors with tap
// t of chunk j in lanes t * L .. t * L + L - 1.
template <int L>
std::vector<float> _kernel_taps(const std::vector<double>& weights, int size, int count, int chunks) {
    constexpr int PER = 16 / L;
    const int padded = (count + 3) / 4 * 4;
    const bool compact = chunks <= 4 && _compact<L>(chunks);
    const int vectors = compact ? 1 : chunks;
    std::vector<float> out(std::size_t(padded) * std::size_t(vectors) * 16, 0.0f);
    for (int i = 0; i < count; ++i) {
        const double* w = weights.data() + std::size_t(i) * std::size_t(size);
        float* o = out.data() + std::size_t(i) * std::size_t(vectors) * 16;
        if (compact) {
            for (int t = 0; t < size; ++t) o[t] = float(w[t]);
            continue;
        }
        for (int j = 0; j < chunks; ++j)
            for (int t = 0; t < PER && j * PER + t < size; ++t)
                for (int c = 0; c < L; ++c) o[16 * j + t * L + c] = float(w[j * PER + t]);
    }
    return out;
}

// Premultiplied float copies of source rows, converted once each while the output rows advance.
class _PremultipliedRows {
  public:
    _PremultipliedRows(const RgbaImage& src, int slots, std::ptrdiff_t length)
        : src_(src),
          tags_(std::size_t(slots), -1),
          data_(std::size_t(slots) * std::size_t(length)),
          length_(length) {}

    // Pixels [x0, x1) of row y.
    const float* row(int y, int x0, int x1) {
        const std::size_t slot = std::size_t(y) % tags_.size();
        float* d = data_.data() + slot * std::size_t(length_);
        if (tags_[slot] != y) {
            const std::uint8_t* s = _bytes(src_, y);
            _premultiply_row(s + std::ptrdiff_t(x0) * 4, x1 - x0, d + std::ptrdiff_t(x0) * 4);
            tags_[slot] = y;
        }
        return d;
    }

  private:
    const RgbaImage& src_;
    std::vector<int> tags_;
    std::vector<float> data_;
    std::ptrdiff_t length_;
};

std::atomic<ByteKernel> _widest_byte_kernel{ByteKernel::permute};

template <class Px>
Image<Px> _resize(const Image<Px>& src, int full_w, int full_h, const BoxI& requested,
                  const FinishedRows<Px>& finished) {
    constexpr int C = _Layout<Px>::C;
    constexpr int L = _line_floats<C>;
    const BoxI window = requested.intersected({0, 0, full_w - 1, full_h - 1});
    if (src.empty() || window.empty()) {
        Image<Px> out(requested.width(), requested.height());
        if (finished) finished(out, 0, out.height());
        return out;
    }
    // Pixels outside the resize stay zero; a window inside it is written whole.
    Image<Px> out = window == requested ? Image<Px>::uninitialized(requested.width(), requested.height())
                                        : Image<Px>(requested.width(), requested.height());

    const _Taps tx = _lanczos_taps(src.width(), full_w, window.x0, window.width());
    const _Taps ty = _lanczos_taps(src.height(), full_h, window.y0, window.height());
    [[maybe_unused]] const ByteKernel kernel = _widest_byte_kernel.load(std::memory_order_relaxed);
    const BoxI written = {window.x0 - requested.x0, window.y0 - requested.y0, window.x1 - requested.x0,
                          window.y1 - requested.y0};
    if constexpr (C != 4) {
        if (kernel >= ByteKernel::permute && detail::has_permute_kernel() && detail::permute_fits(tx)) {
            // Bands as the kernel writes them when it writes the whole result, else all rows at the end.
            const bool bands = finished && window == requested;
            out.set_dirty(written);
            detail::WrittenRows rows;
            if (bands) rows = [&](int first, int end) { finished(out, first, end); };
            detail::resize_bytes_permute(_bytes(src, 0), std::ptrdiff_t(src.width()) * C, C, tx, ty,
                                         _bytes(out, written.y0) + std::ptrdiff_t(written.x0) * C,
                                         std::ptrdiff_t(out.width()) * C, rows);
            if (finished && !bands) finished(out, 0, out.height());
            return out;
        }
    }
    const int chunks = (tx.size + 16 / L - 1) / (16 / L);
    const std::vector<float> coef = _kernel_taps<L>(tx.weights, tx.size, window.width(), chunks);
    std::vector<int> start = tx.start;
    start.resize(std::size_t(window.width() + 3) / 4 * 4, tx.start.back());

    // Source columns the window's outputs read.
    int sx0 = src.width(), sx1 = 0;
    for (int i = 0; i < window.width(); ++i) {
        sx0 = std::min(sx0, tx.start[std::size_t(i)]);
        sx1 = std::max(sx1, tx.start[std::size_t(i)] + tx.count[std::size_t(i)]);
    }
    const std::ptrdiff_t length = std::ptrdiff_t(src.width()) * C;
    const std::ptrdiff_t begin = std::ptrdiff_t(sx0) * C, end = std::ptrdiff_t(sx1) * C;
    const std::size_t line_size =
        std::size_t((length + BLOCK - 1) / BLOCK * BLOCK / C * L + chunks * 16 + 16);
    std::vector<float> lines(2 * line_size, 0.0f), row_floats(2 * start.size() * 4);
    std::vector<float> wy(std::size_t(ty.size));
    [[maybe_unused]] std::vector<std::int32_t> pairs(std::size_t(ty.size + 1) / 2);
    using Source = std::conditional_t<C == 4, float, std::uint8_t>;
    std::vector<const Source*> taps(std::size_t(ty.size));
    _VerticalScratch<Source> scratch(ty.size);
    std::vector<_PremultipliedRows> premultiplied;  // RGBA only
    if constexpr (C == 4) premultiplied.emplace_back(src, std::min(ty.size, src.height()) + 1, length);

#if defined(__x86_64__) && defined(__GNUC__)
    const bool avx2 = kernel >= ByteKernel::avx2 && _has_avx2();
#else
    const bool avx2 = false;
#endif
    // The vertical pass of output row j into `line`.
    auto vertical = [&](int j, float* line) {
        const int first = ty.start[std::size_t(j)], n = ty.count[std::size_t(j)];
        for (int k = 0; k < n; ++k) {
            wy[std::size_t(k)] = float(ty.weights[std::size_t(j) * std::size_t(ty.size) + std::size_t(k)]);
            if constexpr (C == 4)
                taps[std::size_t(k)] = premultiplied.front().row(first + k, sx0, sx1);
            else
                taps[std::size_t(k)] = _bytes(src, first + k);
        }
        if constexpr (C == 4) {
            _vertical_float(taps.data(), wy.data(), n, begin, end, length, line, scratch.values.data(),
                            scratch.rows.data());
        } else {
#if defined(__x86_64__) && defined(__GNUC__)
            if (kernel >= ByteKernel::vnni && _has_vnni()) {
                detail::fixed_pairs(wy.data(), n, pairs.data());
                _vertical_vnni<C == 3>(taps.data(), pairs.data(), n, begin, end, length, line,
                                       scratch.values.data(), scratch.rows.data());
                return;
            }
            if (avx2) {
                detail::fixed_pairs(wy.data(), n, pairs.data());
                _vertical_fixed<C == 3>(taps.data(), pairs.data(), n, begin, end, length, line,
                                        scratch.values.data(), scratch.rows.data());
                return;
            }
#endif
            if constexpr (C == 1)
                _vertical_grey(taps.data(), wy.data(), n, begin, end, length, line, scratch.values.data(),
                               scratch.rows.data());
            else
                _vertical_rgb(taps.data(), wy.data(), n, begin, end, length, line, scratch.values.data(),
                              scratch.rows.data());
        }
    };

    // Colour rows go two at a time through the horizontal pass, which then spreads their taps once.
    const int step = C == 1 ? 1 : 2;
    for (int j = 0; j < window.height(); j += step) {
        const int rows = std::min(step, window.height() - j);
        float* line[2] = {lines.data(), lines.data() + line_size};
        float* floats[2] = {row_floats.data(), row_floats.data() + start.size() * 4};
        std::uint8_t* dest[2] = {};
        for (int r = 0; r < rows; ++r) {
            vertical(j + r, line[r]);
            dest[r] =
                _bytes(out, window.y0 - requested.y0 + j + r) + std::ptrdiff_t(window.x0 - requested.x0) * C;
        }
        _horizontal<C>(line, rows, coef.data(), start.data(), window.width(), chunks, floats, dest, avx2);
    }
    out.set_dirty(written);
    if (finished) finished(out, 0, out.height());
    return out;
}

// ---------------------------------------------------------------------------------------------
// Bicubic sampling

// Where a sample can fall and still read something: inside the source (Pillow-style, the area of
// its pixels) and within two pixels of the dirty box (the reach of the 4 x 4 kernel).
struct _Reach {
    double x0, x1, y0, y1;  // x0 <= sx < x1, y0 <= sy < y1
    bool contains(double sx, double sy) const { return sx >= x0 && sx < x1 && sy >= y0 && sy < y1; }
};

_Reach _reach(const RgbaImage& src) {
    const BoxI d = src.dirty();
    return {std::max(-0.5, d.x0 - 2.0), std::min(src.width() - 0.5, d.x1 + 2.0), std::max(-0.5, d.y0 - 2.0),
            std::min(src.height() - 0.5, d.y1 + 2.0)};
}

// Output pixels whose sample may fall inside the reach: the forward image of the reach's corners.
BoxI _output_region(const _Reach& r, int out_w, int out_h, const Affine& m) {
    const BoxI all = {0, 0, out_w - 1, out_h - 1};
    const double det = m.a * m.e - m.b * m.d;
    if (std::abs(det) < 1e-12) return all;
    double lo_x = 1e300, hi_x = -1e300, lo_y = 1e300, hi_y = -1e300;
    for (double sx : {r.x0, r.x1})
        for (double sy : {r.y0, r.y1}) {
            const double u = sx - m.c, v = sy - m.f;
            const double x = (m.e * u - m.b * v) / det, y = (-m.d * u + m.a * v) / det;
            lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x), lo_y = std::min(lo_y, y),
            hi_y = std::max(hi_y, y);
        }
    const double big = 1e9;
    const BoxI box = {
        int(std::floor(std::clamp(lo_x, -big, big))) - 1, int(std::floor(std::clamp(lo_y, -big, big))) - 1,
        int(std::ceil(std::clamp(hi_x, -big, big))) + 1, int(std::ceil(std::clamp(hi_y, -big, big))) + 1};
    return box.intersected(all);
}

// Sample (sx, sy) of the premultiplied source with edge-clamped taps, in double.
void _sample_bicubic(const RgbaImage& src, double sx, double sy, double* acc) {
    const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
    const double fx = sx - ix, fy = sy - iy;
    double wx[4], wy[4];
    for (int k = 0; k < 4; ++k) wx[k] = _cubic(fx + 1 - k), wy[k] = _cubic(fy + 1 - k);
    acc[0] = acc[1] = acc[2] = acc[3] = 0;
    for (int j = 0; j < 4; ++j) {
        const std::uint8_t* row = _bytes(src, std::clamp(iy - 1 + j, 0, src.height() - 1));
        double line[4] = {};
        for (int i = 0; i < 4; ++i) {
            double p[4];
            _premultiply(row + std::clamp(ix - 1 + i, 0, src.width() - 1) * 4, p);
            for (int c = 0; c < 4; ++c) line[c] += wx[i] * p[c];
        }
        for (int c = 0; c < 4; ++c) acc[c] += wy[j] * line[c];
    }
}

// sample(sx, sy, pixel) for each pixel of `region` whose sample (sx, sy) falls inside the reach; those
// pixels become out's dirty box.
template <class Sample>
[[gnu::always_inline]] inline void _each_sample(RgbaImage& out, const _Reach& reach, const BoxI& region,
                                                const Affine& m, Sample&& sample) {
    BoxI drawn;
    for (int y = region.y0; y <= region.y1; ++y) {
        std::uint8_t* row = _bytes(out, y);
        for (int x = region.x0; x <= region.x1; ++x) {
            const double sx = m.a * x + m.b * y + m.c, sy = m.d * x + m.e * y + m.f;
            if (!reach.contains(sx, sy)) continue;
            sample(sx, sy, row + x * 4);
            drawn = drawn.united({x, y, x, y});
        }
    }
    out.set_dirty(drawn);
}

RgbaImage _affine_general(const RgbaImage& src, int out_w, int out_h, const Affine& m) {
    RgbaImage out(std::max(out_w, 0), std::max(out_h, 0));
    if (src.empty() || out.empty() || src.dirty().empty()) return out;
    const _Reach reach = _reach(src);
    _each_sample(out, reach, _output_region(reach, out_w, out_h, m), m,
                 [&](double sx, double sy, std::uint8_t* pixel) {
                     double acc[4];
                     _sample_bicubic(src, sx, sy, acc);
                     _unpremultiply(acc, pixel);
                 });
    return out;
}

#if defined(__x86_64__) && defined(__GNUC__)
// _cubic of 16 lanes at once.
[[TARVIK_BYTE_PERMUTES, gnu::always_inline]] inline __m512 _cubic16(__m512 t) noexcept {
    const __m512 a = _mm512_set1_ps(-0.5f), x = _mm512_abs_ps(t);
    const __m512 inner =
        _mm512_fmadd_ps(_mm512_mul_ps(_mm512_fmsub_ps(_mm512_set1_ps(1.5f), x, _mm512_set1_ps(2.5f)), x), x,
                        _mm512_set1_ps(1.0f));
    const __m512 outer = _mm512_fmadd_ps(
        _mm512_fmadd_ps(_mm512_fmsub_ps(a, x, _mm512_set1_ps(-2.5f)), x, _mm512_set1_ps(-4.0f)), x,
        _mm512_set1_ps(2.0f));
    const __m512 far = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(x, _mm512_set1_ps(2.0f), _CMP_LT_OQ), outer);
    return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(x, _mm512_set1_ps(1.0f), _CMP_LE_OQ), far, inner);
}

// _affine_general in float, one output pixel per vector: the 4 x 4 taps of a sample are four rows of
// four premultiplied pixels (16 floats) of a copy of the source that already repeats its edges, so a
// sample is four multiply-adds and a sum of the vector's quarters. Within a level of the double one.
[[TARVIK_BYTE_PERMUTES]] RgbaImage _affine_general_vectors(const RgbaImage& src, int out_w, int out_h,
                                                           const Affine& m) {
    RgbaImage out(std::max(out_w, 0), std::max(out_h, 0));
    if (src.empty() || out.empty() || src.dirty().empty()) return out;
    const _Reach reach = _reach(src);
    // Every tap a sample inside the reach reads: floor(s) - 1 ... floor(s) + 2.
    const int x0 = int(std::floor(reach.x0)) - 1, x1 = int(std::floor(reach.x1)) + 2;
    const int y0 = int(std::floor(reach.y0)) - 1, y1 = int(std::floor(reach.y1)) + 2;
    const std::size_t stride = std::size_t(x1 - x0 + 1) * 4;
    std::vector<float> taps(stride * std::size_t(y1 - y0 + 1));
    for (int y = y0; y <= y1; ++y) {
        const std::uint8_t* row = _bytes(src, std::clamp(y, 0, src.height() - 1));
        float* t = taps.data() + std::size_t(y - y0) * stride;
        for (int x = x0; x <= x1; ++x)
            _premultiply(row + std::clamp(x, 0, src.width() - 1) * 4, t + (x - x0) * 4);
    }
    // Lane i of a pixel's row of taps holds channel i % 4 of tap i / 4.
    const __m512 tap_of_lane = _mm512_set_ps(3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0);
    _each_sample(
        out, reach, _output_region(reach, out_w, out_h, m),
        m, [&](double sx, double sy, std::uint8_t* pixel) __attribute__((target(TARVIK_BYTE_PERMUTES_ISA))) {
            const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
            const __m512 wx = _cubic16(_mm512_sub_ps(_mm512_set1_ps(float(sx - ix) + 1.0f), tap_of_lane));
            const __m512 wy = _cubic16(_mm512_sub_ps(_mm512_set1_ps(float(sy - iy) + 1.0f), tap_of_lane));
            const float* t = taps.data() + std::size_t(iy - 1 - y0) * stride + std::size_t(ix - 1 - x0) * 4;
            __m512 acc = _mm512_setzero_ps();
            for (int j = 0; j < 4; ++j)
                acc = _mm512_fmadd_ps(_mm512_loadu_ps(t + std::size_t(j) * stride),
                                      _mm512_maskz_permutexvar_ps(0xffff, _mm512_set1_epi32(4 * j), wy), acc);
            acc = _mm512_mul_ps(acc, wx);
            acc = _mm512_add_ps(acc, _mm512_maskz_shuffle_f32x4(0xffff, acc, acc, 0x4E));
            acc = _mm512_add_ps(acc, _mm512_maskz_shuffle_f32x4(0xffff, acc, acc, 0xB1));
            alignas(16) float v[4];
            _mm_store_ps(v, _mm512_maskz_extractf32x4_ps(0xf, acc, 0));
            _unpremultiply(v, pixel);
        });
    return out;
}
#endif

// The general bicubic map with the vector kernel where the processor has it.
RgbaImage _affine_general_fast(const RgbaImage& src, int out_w, int out_h, const Affine& m) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (permutes::has_byte_permutes()) return _affine_general_vectors(src, out_w, out_h, m);
#endif
    return _affine_general(src, out_w, out_h, m);
}

// One axis of a separable bicubic map: the outputs whose sample lies in [lo, hi), with their taps.
struct _AxisTaps {
    int first = 0, last = -1;    // outputs first .. last
    std::vector<int> start;      // first source index (of four)
    std::vector<float> weights;  // four per output
};

_AxisTaps _axis_taps(double scale, double offset, double lo, double hi, int out_size) {
    _AxisTaps t;
    for (int i = 0; i < out_size; ++i) {
        const double s = scale * i + offset;
        if (!(s >= lo && s < hi)) continue;
        if (t.last < t.first) t.first = i;
        t.last = i;
    }
    for (int i = t.first; i <= t.last; ++i) {
        const double s = scale * i + offset;
        const int is = int(std::floor(s));
        const double f = s - is;
        t.start.push_back(is - 1);
        for (int k = 0; k < 4; ++k) t.weights.push_back(float(_cubic(f + 1 - k)));
    }
    return t;
}

// Affine maps without rotation or shear (b = d = 0): a vertical 4-tap pass into a padded row, then
// 4 taps of 4 channels per output as one vector.
RgbaImage _affine_separable(const RgbaImage& src, int out_w, int out_h, const Affine& m) {
    RgbaImage out(std::max(out_w, 0), std::max(out_h, 0));
    if (src.empty() || out.empty() || src.dirty().empty()) return out;
    const _Reach reach = _reach(src);
    const _AxisTaps tx = _axis_taps(m.a, m.c, reach.x0, reach.x1, out_w);
    const _AxisTaps ty = _axis_taps(m.e, m.f, reach.y0, reach.y1, out_h);
    if (tx.last < tx.first || ty.last < ty.first) return out;

    // Rows are padded by two pixels each side holding the edge pixel (the clamped taps).
    const int w = src.width(), h = src.height();
    const std::ptrdiff_t length = std::ptrdiff_t(w + 4) * 4;
    const BoxI d = src.dirty();
    const int px0 = std::max(-2, d.x0 - 2), px1 = std::min(w + 1, d.x1 + 2);
    const std::ptrdiff_t padded = (length + BLOCK - 1) / BLOCK * BLOCK + 32;
    constexpr int SLOTS = 8;
    std::vector<float> rows(std::size_t(SLOTS) * std::size_t(length), 0.0f);
    int tags[SLOTS];
    std::fill(tags, tags + SLOTS, -1);
    auto source_row = [&](int y) -> const float* {
        const int slot = y % SLOTS;
        float* r = rows.data() + std::ptrdiff_t(slot) * length;
        if (tags[slot] != y) {
            const std::uint8_t* s = _bytes(src, y);
            // The inside in one run; the padding repeats the edge pixels.
            const int in0 = std::max(px0, 0), in1 = std::min(px1, w - 1);
            _premultiply_row(s + std::ptrdiff_t(in0) * 4, in1 - in0 + 1, r + std::ptrdiff_t(in0 + 2) * 4);
            for (int p = px0; p < in0; ++p) _premultiply(s, r + (p + 2) * 4);
            for (int p = in1 + 1; p <= px1; ++p) _premultiply(s + std::ptrdiff_t(w - 1) * 4, r + (p + 2) * 4);
            tags[slot] = y;
        }
        return r;
    };

    const int count = tx.last - tx.first + 1;
    std::vector<double> weights(tx.weights.begin(), tx.weights.end());
    const std::vector<float> coef = _kernel_taps<4>(weights, 4, count, 1);
    std::vector<int> start(std::size_t(count + 3) / 4 * 4, tx.start.back() + 2);
    for (int i = 0; i < count; ++i)
        start[std::size_t(i)] = tx.start[std::size_t(i)] + 2;  // into the padded row

    std::vector<float> line(std::size_t(padded), 0.0f);
    _VerticalScratch<float> scratch(4);
    std::vector<float> row_floats(start.size() * 4);
    for (int y = ty.first; y <= ty.last; ++y) {
        const std::size_t j = std::size_t(y - ty.first);
        const float* taps[4];
        for (int k = 0; k < 4; ++k) taps[k] = source_row(std::clamp(ty.start[j] + k, 0, h - 1));
        _vertical_float(taps, ty.weights.data() + j * 4, 4, std::ptrdiff_t(px0 + 2) * 4,
                        std::ptrdiff_t(px1 + 3) * 4, length, line.data(), scratch.values.data(),
                        scratch.rows.data());
        const float* lines[1] = {line.data()};
        float* floats[1] = {row_floats.data()};
        std::uint8_t* dest[1] = {_bytes(out, y) + tx.first * 4};
        _horizontal<4>(lines, 1, coef.data(), start.data(), count, 1, floats, dest);
    }
    out.set_dirty({tx.first, ty.first, tx.last, ty.last});
    return out;
}

}  // namespace

template <class Px>
Image<Px> resize_lanczos(const Image<Px>& src, int out_w, int out_h) {
    return _resize(src, out_w, out_h, {0, 0, out_w - 1, out_h - 1}, {});
}

template <class Px>
Image<Px> resize_lanczos_window(const Image<Px>& src, int full_w, int full_h, int x0, int y0, int w, int h) {
    return _resize(src, full_w, full_h, {x0, y0, x0 + w - 1, y0 + h - 1}, {});
}

template <class Px>
Image<Px> resize_lanczos_window(const Image<Px>& src, int full_w, int full_h, int x0, int y0, int w, int h,
                                const std::type_identity_t<FinishedRows<Px>>& finished) {
    return _resize(src, full_w, full_h, {x0, y0, x0 + w - 1, y0 + h - 1}, finished);
}

void limit_byte_kernel(ByteKernel widest) {
    _widest_byte_kernel.store(widest, std::memory_order_relaxed);
}

RgbaImage affine_bicubic(const RgbaImage& src, int out_w, int out_h, const Affine& inverse) {
    if (inverse.b == 0 && inverse.d == 0) return _affine_separable(src, out_w, out_h, inverse);
    return _affine_general_fast(src, out_w, out_h, inverse);
}

RgbaImage rotate_bicubic(const RgbaImage& src, double degrees_clockwise) {
    // Rounded so that quarter turns are exact.
    const double rad = std::fmod(degrees_clockwise, 360.0) * std::numbers::pi / 180.0;
    const double cs = std::round(std::cos(rad) * 1e15) / 1e15, sn = std::round(std::sin(rad) * 1e15) / 1e15;
    const int w = src.width(), h = src.height();
    const int out_w = int(std::ceil(std::abs(w * cs) + std::abs(h * sn) - 1e-9));
    const int out_h = int(std::ceil(std::abs(w * sn) + std::abs(h * cs) - 1e-9));
    // Clockwise on screen (y down) maps (x, y) to (x cos - y sin, x sin + y cos) about the centres;
    // the source is found through the transpose.
    const double ocx = (out_w - 1) / 2.0, ocy = (out_h - 1) / 2.0, icx = (w - 1) / 2.0, icy = (h - 1) / 2.0;
    const Affine inv = {cs, sn, icx - cs * ocx - sn * ocy, -sn, cs, icy + sn * ocx - cs * ocy};
    return _affine_general_fast(src, out_w, out_h, inv);
}

RgbaImage rotate_half_turn(const RgbaImage& src) {
    const int w = src.width(), h = src.height();
    RgbaImage out(w, h);
    const BoxI d = src.dirty();
    if (d.empty()) return out;
    for (int y = d.y0; y <= d.y1; ++y) {
        const Rgba* from = src.row(y) + d.x0;
        std::reverse_copy(from, from + d.width(), out.row(h - 1 - y) + (w - 1 - d.x1));
    }
    out.set_dirty({w - 1 - d.x1, h - 1 - d.y1, w - 1 - d.x0, h - 1 - d.y0});
    return out;
}

namespace reference {

template <class Px>
Image<Px> resize_lanczos(const Image<Px>& src, int out_w, int out_h) {
    constexpr int C = _Layout<Px>::C;
    Image<Px> out(out_w, out_h);
    if (src.empty() || out.empty()) return out;
    const _Taps tx = _lanczos_taps(src.width(), out_w, 0, out_w);
    const _Taps ty = _lanczos_taps(src.height(), out_h, 0, out_h);
    // Vertical pass into a double image, then horizontal, both on premultiplied values for RGBA.
    std::vector<double> mid(std::size_t(out_h) * std::size_t(src.width()) * C, 0.0);
    for (int y = 0; y < out_h; ++y)
        for (int x = 0; x < src.width(); ++x)
            for (int k = 0; k < ty.count[std::size_t(y)]; ++k) {
                const std::uint8_t* p = _bytes(src, ty.start[std::size_t(y)] + k) + x * C;
                double v[4] = {};
                if constexpr (C == 4)
                    _premultiply(p, v);
                else
                    for (int c = 0; c < C; ++c) v[c] = p[c];
                const double w = ty.weights[std::size_t(y) * std::size_t(ty.size) + std::size_t(k)];
                for (int c = 0; c < C; ++c)
                    mid[(std::size_t(y) * std::size_t(src.width()) + std::size_t(x)) * C + std::size_t(c)] +=
                        w * v[c];
            }
    for (int y = 0; y < out_h; ++y)
        for (int x = 0; x < out_w; ++x) {
            double v[4] = {};
            for (int k = 0; k < tx.count[std::size_t(x)]; ++k) {
                const double w = tx.weights[std::size_t(x) * std::size_t(tx.size) + std::size_t(k)];
                const std::size_t at =
                    (std::size_t(y) * std::size_t(src.width()) + std::size_t(tx.start[std::size_t(x)] + k)) *
                    C;
                for (int c = 0; c < C; ++c) v[c] += w * mid[at + std::size_t(c)];
            }
            std::uint8_t* o = _bytes(out, y) + x * C;
            if constexpr (C == 4)
                _unpremultiply(v, o);
            else
                for (int c = 0; c < C; ++c) o[c] = _to_u8(v[c]);
        }
    out.mark_all();
    return out;
}

RgbaImage affine_bicubic(const RgbaImage& src, int out_w, int out_h, const Affine& inverse) {
    return _affine_general(src, out_w, out_h, inverse);
}

template GrayImage resize_lanczos(const GrayImage&, int, int);
template RgbImage resize_lanczos(const RgbImage&, int, int);
template RgbaImage resize_lanczos(const RgbaImage&, int, int);

}  // namespace reference

template GrayImage resize_lanczos(const GrayImage&, int, int);
template RgbImage resize_lanczos(const RgbImage&, int, int);
template RgbaImage resize_lanczos(const RgbaImage&, int, int);
template GrayImage resize_lanczos_window(const GrayImage&, int, int, int, int, int, int);
template RgbImage resize_lanczos_window(const RgbImage&, int, int, int, int, int, int);
template RgbaImage resize_lanczos_window(const RgbaImage&, int, int, int, int, int, int);
template GrayImage resize_lanczos_window(const GrayImage&, int, int, int, int, int, int,
                                         const FinishedRows<Gray8>&);
template RgbImage resize_lanczos_window(const RgbImage&, int, int, int, int, int, int, const FinishedRows<Rgb>&);
template RgbaImage resize_lanczos_window(const RgbaImage&, int, int, int, int, int, int,
                                         const FinishedRows<Rgba>&);

}  // namespace tarvik::raster
