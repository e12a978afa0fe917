#pragma once
// Byte permutes of AVX-512 VBMI for the kernels that work on RGB rows 64 pixels at a time: RGB bytes
// to three planes and back, and 256-entry byte tables. Only for x86-64 with GCC-style builtins; call
// the functions only where has_byte_permutes() holds. (Masked forms of shifts and permutes throughout:
// GCC 12 warns about the undefined source inside the plain ones.)

#include <atomic>

namespace tarvik::raster::permutes {
// Tests switch the byte-permute kernels off to check the plain ones on a processor that has both; the
// switch applies to the calls made afterwards, on every thread.
inline std::atomic<bool> allowed{true};
}  // namespace tarvik::raster::permutes

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define TARVIK_BYTE_PERMUTES_ISA "avx512f,avx512bw,avx512vbmi"
#define TARVIK_BYTE_PERMUTES gnu::target(TARVIK_BYTE_PERMUTES_ISA)

namespace tarvik::raster::permutes {

inline bool has_byte_permutes() {
    static const bool has = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return has && allowed.load(std::memory_order_relaxed);
}

struct alignas(64) Bytes64 {
    std::uint8_t b[64] = {};
};

[[TARVIK_BYTE_PERMUTES, gnu::always_inline]] inline __m512i load(const Bytes64& v) noexcept {
    return _mm512_load_si512(v.b);
}

// A shuffle of 192 bytes held in three vectors (bytes 0-63, 64-127, 128-191) into N vectors: byte m
// of output v is input byte from(v, m), taken from the first two vectors below 128 and from the third
// (where `from_third` says) above.
template <int N>
struct Shuffle192 {
    Bytes64 index[N], third_index[N];
    __mmask64 from_third[N] = {};
};
template <int N, class From>
constexpr Shuffle192<N> shuffle192(From from) {
    Shuffle192<N> s;
    for (int v = 0; v < N; ++v)
        for (int m = 0; m < 64; ++m) {
            const int at = from(v, m);
            s.index[v].b[m] = std::uint8_t(at & 127);
            s.third_index[v].b[m] = std::uint8_t(at & 63);
            if (at >= 128) s.from_third[v] |= __mmask64(1) << m;
        }
    return s;
}

// 64 RGB pixels into three planes, and back; three planes into 64 RGBX pixels (the fourth byte of
// each pixel is undefined).
inline constexpr Shuffle192<3> RGB_TO_PLANES = shuffle192<3>([](int plane, int m) { return 3 * m + plane; });
inline constexpr Shuffle192<3> PLANES_TO_RGB =
    shuffle192<3>([](int v, int m) { return (64 * v + m) % 3 * 64 + (64 * v + m) / 3; });
inline constexpr Shuffle192<4> PLANES_TO_RGBX =
    shuffle192<4>([](int v, int m) { return m % 4 == 3 ? 0 : m % 4 * 64 + 16 * v + m / 4; });

// Output vector v of the shuffle of (a, b, c).
template <int N>
[[TARVIK_BYTE_PERMUTES, gnu::always_inline]] inline __m512i shuffle(const Shuffle192<N>& s, int v, __m512i a,
                                                                    __m512i b, __m512i c) noexcept {
    const __m512i low = _mm512_permutex2var_epi8(a, load(s.index[v]), b);
    return _mm512_mask_permutexvar_epi8(low, s.from_third[v], load(s.third_index[v]), c);
}

// A table of 256 bytes in four vectors; lookup maps each byte of a vector through it.
struct ByteTable {
    __m512i part[4];
};
template <class Value>
[[TARVIK_BYTE_PERMUTES]] inline ByteTable byte_table(const Value* values) noexcept {
    alignas(64) std::uint8_t bytes[256];
    for (int i = 0; i < 256; ++i) bytes[i] = std::uint8_t(values[i]);
    return {{_mm512_load_si512(bytes), _mm512_load_si512(bytes + 64), _mm512_load_si512(bytes + 128),
             _mm512_load_si512(bytes + 192)}};
}
[[TARVIK_BYTE_PERMUTES, gnu::always_inline]] inline __m512i lookup(const ByteTable& t, __m512i v) noexcept {
    const __m512i low = _mm512_permutex2var_epi8(t.part[0], v, t.part[1]);
    const __m512i high = _mm512_permutex2var_epi8(t.part[2], v, t.part[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
}

// Mask of the first n (clamped to 0..64) bytes of a vector.
inline __mmask64 first_bytes(std::ptrdiff_t n) noexcept {
    return n >= 64 ? ~__mmask64(0) : n <= 0 ? __mmask64(0) : (__mmask64(1) << n) - 1;
}

// The first `bytes` bytes (up to 192: 64 RGB pixels) from `rgb` as three planes, zero past them.
[[TARVIK_BYTE_PERMUTES, gnu::always_inline]] inline void load_planes(const std::uint8_t* rgb,
                                                                     std::ptrdiff_t bytes,
                                                                     __m512i (&planes)[3]) noexcept {
    const __m512i a = _mm512_maskz_loadu_epi8(first_bytes(bytes), rgb);
    const __m512i b = _mm512_maskz_loadu_epi8(first_bytes(bytes - 64), rgb + 64);
    const __m512i c = _mm512_maskz_loadu_epi8(first_bytes(bytes - 128), rgb + 128);
    for (int p = 0; p < 3; ++p) planes[p] = shuffle(RGB_TO_PLANES, p, a, b, c);
}

// Three planes back as RGB pixels, the first `bytes` bytes of them stored at `rgb`.
[[TARVIK_BYTE_PERMUTES, gnu::always_inline]] inline void store_planes(const __m512i (&planes)[3],
                                                                      std::uint8_t* rgb,
                                                                      std::ptrdiff_t bytes) noexcept {
    for (int v = 0; v < 3; ++v)
        _mm512_mask_storeu_epi8(rgb + 64 * v, first_bytes(bytes - 64 * v),
                                shuffle(PLANES_TO_RGB, v, planes[0], planes[1], planes[2]));
}

}  // namespace tarvik::raster::permutes

#endif
