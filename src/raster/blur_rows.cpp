/*
 * Adds up rows of bytes into 16-bit words, blends three rows of words back into bytes, and zeroes
 * byte rows. The public functions at the end choose on each call between an AVX-512 body and the
 * portable loop in plain. Both do the same integer arithmetic, so the choice affects speed and not
 * the result. The wide bodies finish a row with lane masks instead of a scalar loop, and so touch
 * nothing past the n elements given.
 */
#include "raster/blur_rows.h"

#include <algorithm>
#include <cstring>

#include "raster/byte_permutes.h"
#include "raster/vector_loop.h"

namespace tarvik::raster::detail {

namespace {
// Also the width of one 512-bit vector: _clear_row_wide handles one vector per step of this size,
// so a larger value would skip bytes there.
constexpr int CLEAR_BLOCK = 64;  // bytes: one cache line
}  // namespace

namespace plain {

void clear_row(std::uint8_t* row, int n) noexcept {
    for (int i = 0; i < n; i += CLEAR_BLOCK) {
        // The last block may be short: n = 100 gives blocks of 64 and 36 bytes.
        const int m = std::min(CLEAR_BLOCK, n - i);
        if (std::any_of(row + i, row + i + m, [](std::uint8_t v) { return v != 0; }))
            std::memset(row + i, 0, std::size_t(m));
    }
}

TARVIK_KERNEL void sum_rows(const std::uint8_t* const* rows, int count, std::uint16_t* d, int n) noexcept {
    // The loop below accumulates into d, so it has to start from zero; a count of 0 leaves a row
    // of zeros.
    std::fill(d, d + n, std::uint16_t(0));
    for (int r = 0; r < count; ++r) {
        const std::uint8_t* s = rows[r];
        // Added as int and cut back to 16 bits, the same arithmetic as the vector add in _sum32.
        _each(n, [&](int i) { d[i] = std::uint16_t(d[i] + s[i]); });
    }
}

// __restrict promises that d overlaps none of the three inputs.
TARVIK_KERNEL void mix_rows(const std::uint16_t* __restrict a, const std::uint16_t* __restrict b,
              const std::uint16_t* __restrict c, const std::uint16_t weights[3], std::uint8_t* __restrict d,
              int n) noexcept {
    const std::uint32_t wa = weights[0], wb = weights[1], wc = weights[2];
    _each<32>(n, [&](int i) {
        // w is 32 bits unsigned so that the product, at most 65535 * 65535, fits.
        const auto high = [](std::uint16_t v, std::uint32_t w) { return std::uint16_t((v * w) >> 16); };
        // 128 is half a level, for rounding. With weights 16384, 32768, 16384 and all rows at
        // 51200 (level 200), the halves are 12800 + 25600 + 12800 = 51200, and 51328 >> 8 is 200.
        d[i] = std::uint8_t(std::uint16_t(high(a[i], wa) + high(b[i], wb) + high(c[i], wc) + 128) >> 8);
    });
}

}  // namespace plain

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

#define TARVIK_WIDE_WORDS gnu::target("avx512f,avx512bw,avx512vl")

bool _has_wide_words() {
    // The processor is asked once, but the switch is read on every call so that tests can flip it.
    static const bool has = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    return has && permutes::allowed.load(std::memory_order_relaxed);
}

// Mask of the first n (clamped to 0..32) lanes.
__mmask32 _first_lanes(int n) noexcept {
    // Shifting a 32-bit value by 32 is undefined, so full vectors are handled apart. n = 5 gives
    // binary 11111.
    return n >= 32 ? ~__mmask32(0) : n <= 0 ? __mmask32(0) : (__mmask32(1) << n) - 1;
}

// The sums of 32 bytes of each row (the first `lanes` of them), widened to words.
[[TARVIK_WIDE_WORDS, gnu::always_inline]] inline __m512i _sum32(const std::uint8_t* const* rows, int count,
                                                                std::ptrdiff_t at, __mmask32 lanes) noexcept {
    __m512i sum = _mm512_setzero_si512();
    for (int r = 0; r < count; ++r)
        sum = _mm512_add_epi16(sum, _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(lanes, rows[r] + at)));
    return sum;
}

// Every sum is made in registers, the rows read once and the sums written once.
[[TARVIK_WIDE_WORDS]] void _sum_rows_wide(const std::uint8_t* const* rows, int count, std::uint16_t* d,
                                          int n) noexcept {
    int i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i low = _sum32(rows, count, i, ~__mmask32(0));
        const __m512i high = _sum32(rows, count, i + 32, ~__mmask32(0));
        _mm512_storeu_si512(d + i, low);
        _mm512_storeu_si512(d + i + 32, high);
    }
    // For n = 100 the loop above does 64 and this one does 32, then 4 through a mask.
    for (; i < n; i += 32) {
        const __mmask32 lanes = _first_lanes(n - i);
        _mm512_mask_storeu_epi16(d + i, lanes, _sum32(rows, count, i, lanes));
    }
}

// The blocks of 64 bytes that hold anything are cleared; the others are left unwritten, so that
// their cache lines stay clean.
[[TARVIK_WIDE_WORDS]] void _clear_row_wide(std::uint8_t* row, int n) noexcept {
    for (int i = 0; i < n; i += CLEAR_BLOCK) {
        // The loop condition keeps n - i above 0, so the shift is between 1 and 63.
        const __mmask64 lanes = n - i >= 64 ? ~__mmask64(0) : (__mmask64(1) << (n - i)) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(lanes, row + i);
        if (_mm512_test_epi8_mask(v, v)) _mm512_mask_storeu_epi8(row + i, lanes, _mm512_setzero_si512());
    }
}

// 32 results as words.
[[TARVIK_WIDE_WORDS, gnu::always_inline]] inline __m512i _mix32(const std::uint16_t* a, const std::uint16_t* b,
                                                                const std::uint16_t* c, __m512i wa, __m512i wb,
                                                                __m512i wc, __mmask32 lanes) noexcept {
    const __m512i pa = _mm512_mulhi_epu16(_mm512_maskz_loadu_epi16(lanes, a), wa);
    const __m512i pb = _mm512_mulhi_epu16(_mm512_maskz_loadu_epi16(lanes, b), wb);
    const __m512i pc = _mm512_mulhi_epu16(_mm512_maskz_loadu_epi16(lanes, c), wc);
    const __m512i sum = _mm512_add_epi16(_mm512_add_epi16(pa, pb), _mm512_add_epi16(pc, _mm512_set1_epi16(128)));
    return _mm512_srli_epi16(sum, 8);
}

[[TARVIK_WIDE_WORDS]] void _mix_rows_wide(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c,
                                          const std::uint16_t weights[3], std::uint8_t* d, int n) noexcept {
    // The casts keep the bits: 40000 passes as -25536, and the unsigned multiply reads it as 40000
    // again.
    const __m512i wa = _mm512_set1_epi16(short(weights[0])), wb = _mm512_set1_epi16(short(weights[1])),
                  wc = _mm512_set1_epi16(short(weights[2]));
    for (int i = 0; i < n; i += 32) {
        const __mmask32 lanes = _first_lanes(n - i);
        // Every word is at most 255 after the shift: taking its low byte is exact.
        _mm512_mask_cvtepi16_storeu_epi8(d + i, lanes, _mix32(a + i, b + i, c + i, wa, wb, wc, lanes));
    }
}

}  // namespace
#endif

void clear_row(std::uint8_t* row, int n) noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
    if (_has_wide_words()) return _clear_row_wide(row, n);
#endif
    plain::clear_row(row, n);
}

void sum_rows(const std::uint8_t* const* rows, int count, std::uint16_t* d, int n) noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
    if (_has_wide_words()) return _sum_rows_wide(rows, count, d, n);
#endif
    plain::sum_rows(rows, count, d, n);
}

void mix_rows(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c,
              const std::uint16_t weights[3], std::uint8_t* d, int n) noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
    if (_has_wide_words()) return _mix_rows_wide(a, b, c, weights, d, n);
#endif
    plain::mix_rows(a, b, c, weights, d, n);
}

}  // namespace tarvik::raster::detail
