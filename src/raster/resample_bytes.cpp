#include "raster/resample_bytes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "raster/byte_permutes.h"

namespace tarvik::raster::detail {

void fixed_pairs(const float* w, int n, std::int32_t* pairs) {
    // (Called for every output row and column: the usual handful of taps stays off the heap.)
    int on_stack[64];
    std::vector<int> on_heap(n > 64 ? std::size_t(n) : 0);
    int* fixed = n > 64 ? on_heap.data() : on_stack;
    int total = 0, largest = 0;
    for (int k = 0; k < n; ++k) {
        fixed[k] = int(std::lround(double(w[k]) * (1 << FIXED_BITS)));
        total += fixed[k];
        if (std::abs(fixed[k]) > std::abs(fixed[largest])) largest = k;
    }
    if (n > 0) fixed[largest] += (1 << FIXED_BITS) - total;
    for (int p = 0; 2 * p < n; ++p) {
        const int low = fixed[2 * p], high = 2 * p + 1 < n ? fixed[2 * p + 1] : 0;
        pairs[p] = std::int32_t(std::uint32_t(std::uint16_t(low)) | std::uint32_t(std::uint16_t(high)) << 16);
    }
}

namespace {

constexpr int GROUP = 16;       // outputs of one row filtered by one vector
constexpr int BLOCK = 64;       // values of one vertical step, one byte vector of output
constexpr int ROW_BITS = 6;     // fractional bits of the row-filtered values
constexpr int MAX_TABLE = 128;  // source bytes one group may reach (two byte vectors)
constexpr int WRITTEN_BAND = 16;  // output rows told of at once: a few hundred kB at most

// Bytes of the source the 16 outputs of a group reach past the group's first tap: their starts lie
// at most ceil(15 scale) + 1 apart, and each reads 2 * pairs taps.
int _reach(int taps, double scale) {
    return int(std::ceil((GROUP - 1) * scale)) + 1 + 2 * ((taps + 1) / 2);
}

}  // namespace

bool permute_fits(const LanczosTaps& tx) {
    return _reach(tx.size, tx.scale) <= MAX_TABLE;
}

#if defined(__x86_64__) && defined(__GNUC__)

bool has_permute_kernel() {
    static const bool has_vnni = __builtin_cpu_supports("avx512vnni");
    return has_vnni && permutes::has_byte_permutes();
}

namespace {

// (Masked forms of shifts and permutes throughout, as in byte_permutes.h.)
#define TARVIK_PERMUTE gnu::target("avx512f,avx512bw,avx512vnni,avx512vbmi")

using permutes::Bytes64;
using permutes::first_bytes;
using permutes::load;

// The low byte of each 16-bit lane: permuted bytes land there and the high bytes stay zero.
constexpr __mmask64 LOW_BYTES = 0x5555555555555555ull;

// How a row is filtered along x: group g of 16 outputs reads the source bytes from base[g] on; pair p
// of its taps is, in lane i, the two source bytes index[g * pairs + p] picks times the two Q14
// weights of weight[g * pairs + p] (zero past an output's taps and for outputs past the window).
struct _RowFilter {
    int groups = 0, pairs = 0, table = 0;
    std::vector<int> base;
    std::vector<Bytes64> index, weight;
};

_RowFilter _row_filter(const LanczosTaps& tx, int first_column, int groups, int table) {
    const int outputs = int(tx.start.size());
    _RowFilter f;
    f.groups = groups;
    f.pairs = (tx.size + 1) / 2;
    f.table = table;
    f.base.resize(std::size_t(groups));
    f.index.resize(std::size_t(groups) * std::size_t(f.pairs));
    f.weight.resize(f.index.size());
    std::vector<float> w(std::size_t(tx.size));
    std::vector<std::int32_t> pairs(std::size_t(f.pairs));
    for (int g = 0; g < groups; ++g) {
        const int base = tx.start[std::size_t(std::min(g * GROUP, outputs - 1))] - first_column;
        f.base[std::size_t(g)] = base;
        for (int i = 0; i < GROUP && g * GROUP + i < outputs; ++i) {
            const std::size_t o = std::size_t(g * GROUP + i);
            const int n = tx.count[o], offset = tx.start[o] - first_column - base;
            for (int k = 0; k < n; ++k)
                w[std::size_t(k)] = float(tx.weights[o * std::size_t(tx.size) + std::size_t(k)]);
            fixed_pairs(w.data(), n, pairs.data());
            for (int p = 0; p < f.pairs; ++p) {
                Bytes64& index = f.index[std::size_t(g * f.pairs + p)];
                index.b[4 * i] = std::uint8_t(std::min(offset + 2 * p, table - 1));
                index.b[4 * i + 2] = std::uint8_t(std::min(offset + 2 * p + 1, table - 1));
                const std::int32_t pair = 2 * p < n ? pairs[std::size_t(p)] : 0;
                std::memcpy(f.weight[std::size_t(g * f.pairs + p)].b + 4 * i, &pair, sizeof pair);
            }
        }
    }
    return f;
}

// Pixels [0, width) of a source row (from its first column) into `channels` planes, each zero
// from `width` to the next multiple of 64.
[[TARVIK_PERMUTE]] void _split_row(const std::uint8_t* src, int width, int channels,
                                   std::uint8_t* const* planes) noexcept {
    const std::ptrdiff_t bytes = std::ptrdiff_t(width) * channels;
    for (int m = 0; m < width; m += 64) {
        const std::ptrdiff_t at = std::ptrdiff_t(m) * channels;
        if (channels == 1) {
            _mm512_storeu_si512(planes[0] + m, _mm512_maskz_loadu_epi8(first_bytes(bytes - at), src + at));
            continue;
        }
        __m512i rgb[3];
        permutes::load_planes(src + at, bytes - at, rgb);
        for (int p = 0; p < 3; ++p) _mm512_storeu_si512(planes[p] + m, rgb[p]);
    }
}

// The planes of a source row filtered along x: f.groups * 16 values of each with ROW_BITS fractional
// bits. Each group's taps are loaded once for all the planes.
template <int TABLES, int CHANNELS>
[[TARVIK_PERMUTE]] void _filter_row(const std::uint8_t* const* planes, const _RowFilter& f,
                                    std::ptrdiff_t length, std::int16_t* out) noexcept {
    const __m512i half = _mm512_set1_epi32(1 << (FIXED_BITS - ROW_BITS - 1));
    for (int g = 0; g < f.groups; ++g) {
        __m512i low[CHANNELS], high[CHANNELS], acc[CHANNELS];
        for (int c = 0; c < CHANNELS; ++c) {
            const std::uint8_t* s = planes[c] + f.base[std::size_t(g)];
            low[c] = _mm512_loadu_si512(s);
            high[c] = TABLES == 2 ? _mm512_loadu_si512(s + 64) : low[c];
            acc[c] = _mm512_setzero_si512();
        }
        const Bytes64* index = f.index.data() + std::size_t(g) * std::size_t(f.pairs);
        const Bytes64* weight = f.weight.data() + std::size_t(g) * std::size_t(f.pairs);
        for (int p = 0; p < f.pairs; ++p) {
            const __m512i i = load(index[p]), w = load(weight[p]);
            for (int c = 0; c < CHANNELS; ++c) {
                const __m512i taps = TABLES == 1
                                         ? _mm512_maskz_permutexvar_epi8(LOW_BYTES, i, low[c])
                                         : _mm512_maskz_permutex2var_epi8(LOW_BYTES, low[c], i, high[c]);
                acc[c] = _mm512_dpwssd_epi32(acc[c], taps, w);
            }
        }
        for (int c = 0; c < CHANNELS; ++c) {
            const __m512i v =
                _mm512_maskz_srai_epi32(0xffff, _mm512_add_epi32(acc[c], half), FIXED_BITS - ROW_BITS);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c * length + std::ptrdiff_t(g) * GROUP),
                                _mm512_maskz_cvtsepi32_epi16(0xffff, v));
        }
    }
}

// Two filtered rows a and b of `length` values (a multiple of 64) interleaved value by value, as the
// vertical sums read them: per 64 values, the low and high unpacks of their first 32, then of the rest.
[[TARVIK_PERMUTE]] void _interleave_rows(const std::int16_t* a, const std::int16_t* b, int length,
                                         std::int16_t* out) noexcept {
    for (int x = 0; x < length; x += BLOCK) {
        for (int h = 0; h < 2; ++h) {
            const __m512i ra = _mm512_loadu_si512(a + x + 32 * h), rb = _mm512_loadu_si512(b + x + 32 * h);
            _mm512_storeu_si512(out + 2 * x + 64 * h, _mm512_unpacklo_epi16(ra, rb));
            _mm512_storeu_si512(out + 2 * x + 64 * h + 32, _mm512_unpackhi_epi16(ra, rb));
        }
    }
}

// Values [0, length) of the rows of `n` interleaved pairs summed with their Q14 weight pairs, rounded
// and clamped to bytes. The unpacked halves are packed back in the same lanes, so the order holds.
[[TARVIK_PERMUTE]] void _sum_pairs(const std::int16_t* const* pairs_of_rows, const std::int32_t* weights,
                                   int n, int length, std::uint8_t* out) noexcept {
    constexpr int SHIFT = FIXED_BITS + ROW_BITS;
    const __m512i half = _mm512_set1_epi32(1 << (SHIFT - 1));
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    for (int x = 0; x < length; x += BLOCK) {
        __m512i acc[4] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(),
                          _mm512_setzero_si512()};
        for (int p = 0; p < n; ++p) {
            const std::int16_t* pair = pairs_of_rows[p] + 2 * x;
            const __m512i w = _mm512_set1_epi32(weights[p]);
            for (int v = 0; v < 4; ++v)
                acc[v] = _mm512_dpwssd_epi32(acc[v], _mm512_loadu_si512(pair + 32 * v), w);
        }
        for (__m512i& a : acc) a = _mm512_maskz_srai_epi32(0xffff, _mm512_add_epi32(a, half), SHIFT);
        const __m512i words0 = _mm512_packs_epi32(acc[0], acc[1]),
                      words1 = _mm512_packs_epi32(acc[2], acc[3]);
        _mm512_storeu_si512(out + x,
                            _mm512_maskz_permutexvar_epi64(0xff, order, _mm512_packus_epi16(words0, words1)));
    }
}

// Planes of `length` bytes (a multiple of 64) as RGB pixels.
[[TARVIK_PERMUTE]] void _join_planes(const std::uint8_t* const* planes, int length,
                                     std::uint8_t* out) noexcept {
    for (int m = 0; m < length; m += 64) {
        const __m512i rgb[3] = {_mm512_loadu_si512(planes[0] + m), _mm512_loadu_si512(planes[1] + m),
                                _mm512_loadu_si512(planes[2] + m)};
        permutes::store_planes(rgb, out + std::ptrdiff_t(m) * 3, 192);
    }
}

std::size_t _round_up(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

}  // namespace

void resize_bytes_permute(const std::uint8_t* src, std::ptrdiff_t src_stride, int channels,
                          const LanczosTaps& tx, const LanczosTaps& ty, std::uint8_t* out,
                          std::ptrdiff_t out_stride, const WrittenRows& written) {
    const int outputs = int(tx.start.size()), rows = int(ty.start.size());
    if (outputs == 0 || rows == 0) return;
    int x0 = tx.start.front(), x1 = 0;
    for (int i = 0; i < outputs; ++i) x1 = std::max(x1, tx.start[std::size_t(i)] + tx.count[std::size_t(i)]);
    const std::size_t length = _round_up(std::size_t(outputs), BLOCK);  // values per filtered plane
    const _RowFilter filter =
        _row_filter(tx, x0, int(length) / GROUP, _reach(tx.size, tx.scale) <= 64 ? 64 : 128);

    // Source planes (with room for the widest table read past the last group), filtered rows in a
    // ring of slots, output planes and one output row.
    const std::size_t plane_size = _round_up(std::size_t(x1 - x0), 64) + MAX_TABLE;
    std::vector<std::uint8_t> source(plane_size * std::size_t(channels));
    std::vector<std::uint8_t> planes_out(length * std::size_t(channels)), row(length * std::size_t(channels));
    std::uint8_t* source_planes[3] = {};
    std::uint8_t* output_planes[3] = {};
    for (int c = 0; c < channels; ++c) {
        source_planes[c] = source.data() + plane_size * std::size_t(c);
        output_planes[c] = planes_out.data() + length * std::size_t(c);
    }
    // Filtered rows are kept by pairs of source rows (2k, 2k + 1), interleaved as the vertical sums read
    // them, in a ring of slots: each pair is filtered and interleaved once for all the output rows that
    // read it. An output row whose first tap is odd starts one row early with a weight of zero. A row
    // past the last one any tap reads is taken as zeros (its weight is zero too).
    int rows_end = 0;
    for (int j = 0; j < rows; ++j)
        rows_end = std::max(rows_end, ty.start[std::size_t(j)] + ty.count[std::size_t(j)]);
    const int slots = ty.size / 2 + 2;
    const std::size_t pair_size = 2 * length;  // values of one plane of one pair
    std::vector<std::int16_t> interleaved(std::size_t(slots) * std::size_t(channels) * pair_size);
    std::vector<std::int16_t> filtered(2 * std::size_t(channels) * length);
    std::vector<int> tags(std::size_t(slots), -1);
    const auto filter_row = filter.table == 64 ? (channels == 1 ? _filter_row<1, 1> : _filter_row<1, 3>)
                                               : (channels == 1 ? _filter_row<2, 1> : _filter_row<2, 3>);
    auto filtered_pair = [&](int k, int c) -> const std::int16_t* {
        const std::size_t slot = std::size_t(k % slots);
        std::int16_t* planes = interleaved.data() + slot * std::size_t(channels) * pair_size;
        if (tags[slot] != k) {
            for (int r = 0; r < 2; ++r) {
                std::int16_t* values = filtered.data() + std::size_t(r * channels) * length;
                const int y = 2 * k + r;
                if (y >= rows_end) {
                    std::fill_n(values, std::size_t(channels) * length, std::int16_t(0));
                    continue;
                }
                _split_row(src + std::ptrdiff_t(y) * src_stride + std::ptrdiff_t(x0) * channels, x1 - x0,
                           channels, source_planes);
                filter_row(source_planes, filter, std::ptrdiff_t(length), values);
            }
            for (int p = 0; p < channels; ++p)
                _interleave_rows(filtered.data() + std::size_t(p) * length,
                                 filtered.data() + std::size_t(channels + p) * length, int(length),
                                 planes + std::size_t(p) * pair_size);
            tags[slot] = k;
        }
        return planes + std::size_t(c) * pair_size;
    };

    std::vector<float> wy(std::size_t(ty.size) + 1);
    std::vector<std::int32_t> weights(std::size_t(ty.size) / 2 + 1);
    std::vector<const std::int16_t*> pairs_of_rows(weights.size());
    for (int j = 0; j < rows; ++j) {
        const int first = ty.start[std::size_t(j)], early = first % 2;
        const int n = ty.count[std::size_t(j)] + early;
        wy[0] = 0.0f;
        for (int k = early; k < n; ++k)
            wy[std::size_t(k)] =
                float(ty.weights[std::size_t(j) * std::size_t(ty.size) + std::size_t(k - early)]);
        fixed_pairs(wy.data(), n, weights.data());
        const int pairs = (n + 1) / 2;
        for (int c = 0; c < channels; ++c) {
            for (int q = 0; q < pairs; ++q)
                pairs_of_rows[std::size_t(q)] = filtered_pair((first - early) / 2 + q, c);
            _sum_pairs(pairs_of_rows.data(), weights.data(), pairs, int(length), output_planes[c]);
        }
        std::uint8_t* dest = out + std::ptrdiff_t(j) * out_stride;
        if (channels == 1) {
            std::memcpy(dest, output_planes[0], std::size_t(outputs));
        } else {
            _join_planes(output_planes, int(length), row.data());
            std::memcpy(dest, row.data(), std::size_t(outputs) * 3);
        }
        if (written && ((j + 1) % WRITTEN_BAND == 0 || j + 1 == rows))
            written(j / WRITTEN_BAND * WRITTEN_BAND, j + 1);
    }
}

#else

bool has_permute_kernel() {
    return false;
}

void resize_bytes_permute(const std::uint8_t*, std::ptrdiff_t, int, const LanczosTaps&, const LanczosTaps&,
                          std::uint8_t*, std::ptrdiff_t, const WrittenRows&) {}

#endif

}  // namespace tarvik::raster::detail
