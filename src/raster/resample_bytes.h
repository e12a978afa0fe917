#pragma once
// Inside the resize: Lanczos taps in the form every kernel reads, the fixed-point weights of the
// integer kernels, and the byte-permute kernel for grey and RGB images.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tarvik::raster::detail {

// Lanczos taps of a run of outputs.
struct LanczosTaps {
    double scale = 1;             // source pixels per output
    int size = 0;                 // taps per output, the same for all
    std::vector<int> start;       // first source index of each output
    std::vector<int> count;       // taps actually inside the source
    std::vector<double> weights;  // size per output, normalised to sum 1, zero past count
};

// Fixed-point weights: Q14, the n of one output summing to exactly 1 (so constant rows stay constant),
// packed in pairs (tap 2p in the low 16 bits of pairs[p], tap 2p + 1 in the high ones).
constexpr int FIXED_BITS = 14;
void fixed_pairs(const float* w, int n, std::int32_t* pairs);

// Whether the processor has the byte-permute kernel (AVX-512 with VBMI and VNNI).
bool has_permute_kernel();

// Whether outputs with these taps fit the kernel's byte tables along x. It depends on the scale
// alone, never on the window, so a window is the crop of the whole.
bool permute_fits(const LanczosTaps& tx);

// Output rows [first, end) of the window, written.
using WrittenRows = std::function<void(int first, int end)>;

// The kernel, for 1 (grey) or 3 (RGB) channels: each source row the window reads is filtered along x
// once, into 16-bit values with 6 fractional bits, and each output row sums those rows along y. `src`
// is the first source row, `out` the window's first pixel; strides are in bytes. `written` (when
// set) hears of the output rows in bands as they are done.
void resize_bytes_permute(const std::uint8_t* src, std::ptrdiff_t src_stride, int channels,
                          const LanczosTaps& tx, const LanczosTaps& ty, std::uint8_t* out,
                          std::ptrdiff_t out_stride, const WrittenRows& written = {});

}  // namespace tarvik::raster::detail
