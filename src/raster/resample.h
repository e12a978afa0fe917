#pragma once
// Resizing (three-lobe Lanczos, separable, support widened when shrinking) and bicubic transforms
// (a = -0.5, transparent outside the source). Pixel (i, j) sits at the real point (i, j).

#include <functional>
#include <type_traits>

#include "raster/image.h"

namespace tarvik::raster {

// Resize to out_w x out_h.
template <class Px>
Image<Px> resize_lanczos(const Image<Px>& src, int out_w, int out_h);

// The window (x0, y0)-(x0 + w - 1, y0 + h - 1) of the resize of `src` to full_w x full_h, computing
// only the pixels of the window. Equal to cropping resize_lanczos(src, full_w, full_h).
template <class Px>
Image<Px> resize_lanczos_window(const Image<Px>& src, int full_w, int full_h, int x0, int y0, int w, int h);

// Rows [first, end) of a result, final from then on.
template <class Px>
using FinishedRows = std::function<void(Image<Px>& out, int first, int end)>;

// resize_lanczos_window that hands the rows of the result to `finished` in bands as they are
// written (while they are still in the cache), every row once and in order, so that a pass over the
// result can follow the resize band by band. The result is the same.
template <class Px>
Image<Px> resize_lanczos_window(const Image<Px>& src, int full_w, int full_h, int x0, int y0, int w, int h,
                                const std::type_identity_t<FinishedRows<Px>>& finished);

// Rotation clockwise on screen by `degrees`, enlarged so nothing is cut off (new area transparent),
// about the image centre.
RgbaImage rotate_bicubic(const RgbaImage& src, double degrees_clockwise);
// Half a turn, pixel for pixel. Applied to rotate_bicubic(src, d) it gives what
// rotate_bicubic(src, d + 180) gives (their samples lie at mirrored points), for the cost of a copy.
RgbaImage rotate_half_turn(const RgbaImage& src);

// Inverse affine map: output pixel (x, y) samples the source at (a x + b y + c, d x + e y + f).
struct Affine {
    double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
};

// out_w x out_h image sampled through `inverse` with bicubic interpolation; only output pixels whose
// sample can touch the source's dirty box are computed, the rest stay transparent.
RgbaImage affine_bicubic(const RgbaImage& src, int out_w, int out_h, const Affine& inverse);

// RGBA is resampled premultiplied (so transparent pixels lend no colour to edges); a result pixel
// of alpha 0 is (0, 0, 0, 0).

// A byte-image resize uses the widest of these kernels the processor has: a vertical pass in floats,
// in fixed point with AVX2 or with AVX-512 VNNI (the last two give the same bytes), each followed by
// a float horizontal pass; or, where the scale lets each 16 outputs of a row read at most 128 source
// bytes, the permute kernel (AVX-512 VBMI and VNNI), which filters each source row along x first in
// fixed point. All give results within one level of the reference. Lowering the limit (tests do, to
// check each kernel on a machine that has them all) applies to the resizes started afterwards, on
// every thread.
enum class ByteKernel { floating, avx2, vnni, permute };
void limit_byte_kernel(ByteKernel widest);

namespace reference {
// Plain versions in double precision, kept to test the fast ones against (equal within 1 level).
template <class Px>
Image<Px> resize_lanczos(const Image<Px>& src, int out_w, int out_h);
RgbaImage affine_bicubic(const RgbaImage& src, int out_w, int out_h, const Affine& inverse);
}  // namespace reference

}  // namespace tarvik::raster
