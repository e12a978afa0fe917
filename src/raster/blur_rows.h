#pragma once
// The integer row kernels at the two ends of the fast blur: summing the image rows of a block row
// when shrinking (and clearing them, when the blur is composited on the way), and mixing three
// enlarged rows into one row of the result. Each has a plain form
// and an AVX-512 one with the same results; the plain one is what the other is tested against.

#include <cstdint>

namespace tarvik::raster::detail {

// d[i] = the sum of rows[0][i] ... rows[count - 1][i], bytes into 16-bit sums (count <= 257, so
// no sum can wrap).
void sum_rows(const std::uint8_t* const* rows, int count, std::uint16_t* d, int n) noexcept;

// d[i] = rows a, b, c weighted by weights[0 ... 2] (Q16, summing to 2^16) and rounded: rows hold
// levels times 256, so each product's high half is in 256ths of a level.
void mix_rows(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c,
              const std::uint16_t weights[3], std::uint8_t* d, int n) noexcept;

// Sets the n bytes of a row to zero, writing only the blocks that are not zero already.
void clear_row(std::uint8_t* row, int n) noexcept;

namespace plain {
void clear_row(std::uint8_t* row, int n) noexcept;
void sum_rows(const std::uint8_t* const* rows, int count, std::uint16_t* d, int n) noexcept;
void mix_rows(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c,
              const std::uint16_t weights[3], std::uint8_t* d, int n) noexcept;
}  // namespace plain

}  // namespace tarvik::raster::detail
