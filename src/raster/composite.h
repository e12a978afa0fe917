#pragma once
// Source-over compositing with straight alpha, exact in integers:
//   out_a = sa + da * (255 - sa) / 255
//   out_c = (sc * sa * 255 + dc * da * (255 - sa)) / (out_a * 255)
// Precisely: with A = 255 sa + da (255 - sa) (255 times the exact output alpha),
//   out_a = A / 255 rounded to the nearest integer (never halfway),
//   out_c = (255 sa sc + (255 - sa) da dc) / A rounded to the nearest integer, halves up,
// and a source pixel with sa = 0 leaves the destination pixel as it is (so skipping the source's
// clean area changes nothing). Onto an RGB image the destination counts as opaque (da = 255).

#include "raster/image.h"

namespace tarvik::raster {

// `src` over `dst`, images of the same size; only the rows of src's dirty box are visited (its columns
// widened to whole runs of 16 pixels where the images allow: src is transparent outside its dirty
// box). dst's dirty box grows by src's.
void alpha_composite(RgbaImage& dst, const RgbaImage& src) noexcept;
void alpha_composite(RgbImage& dst, const RgbaImage& src) noexcept;

// The same, leaving `src` transparent with an empty dirty box: the last use of a scratch layer clears
// it row by row while the row is still in cache, and writes only the parts that held anything. A
// layer may be composited part by part by setting its dirty box to each part in turn: every pixel
// goes over once (ink beside a part, in the widened columns, goes over and is cleared with it).
void alpha_composite_and_clear(RgbaImage& dst, RgbaImage& src) noexcept;
void alpha_composite_and_clear(RgbImage& dst, RgbaImage& src) noexcept;

// `sprite` over `dst` with its top-left corner at (x, y), clipped to dst.
void alpha_composite(RgbaImage& dst, const RgbaImage& sprite, int x, int y) noexcept;
void alpha_composite(RgbImage& dst, const RgbaImage& sprite, int x, int y) noexcept;
// The same, leaving `sprite` transparent with an empty dirty box.
void alpha_composite_and_clear(RgbaImage& dst, RgbaImage& sprite, int x, int y) noexcept;

// Pixels of zero alpha that keep a colour become transparent black, which is what compositing `img`
// over an empty layer leaves of them: shapes replace pixels, so a shape drawn with alpha 0 leaves its
// colour behind, and a blur would spread it. Drawing straight onto an empty layer and then clearing
// gives what drawing apart and compositing over it gives. Only runs that hold such pixels are written.
void clear_transparent(RgbaImage& img) noexcept;

// `img` over itself `copies` times in one step: source-over is associative, and a pixel over itself
// keeps its colour while its alpha becomes 1 - (1 - a)^copies (rounded once instead of per copy).
void stack_over_itself(RgbaImage& img, int copies) noexcept;

namespace reference {
// Plain per-pixel versions of the above, kept to test the fast ones against.
void alpha_composite(RgbaImage& dst, const RgbaImage& src, int x, int y) noexcept;
}  // namespace reference

}  // namespace tarvik::raster
