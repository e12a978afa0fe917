#pragma once
// The EXIF orientation of a photo: how the stored pixels are turned or mirrored for display, as a
// camera or phone records it instead of turning the pixels themselves. Every photo viewer applies it.
// The parser reads only the first image directory's Orientation tag and checks every offset against
// the bytes it was given.

#include <cstdint>
#include <span>

#include "raster/image.h"

namespace tarvik::raster {

// Where a file keeps its EXIF block (the TIFF structure that starts with "II*\0" or "MM\0*"): a JPEG's
// APP1 segment "Exif\0\0", a PNG's eXIf chunk or a WebP's EXIF chunk. Empty when there is none.
std::span<const std::uint8_t> jpeg_exif(std::span<const std::uint8_t> file);
std::span<const std::uint8_t> png_exif(std::span<const std::uint8_t> file);
std::span<const std::uint8_t> webp_exif(std::span<const std::uint8_t> file);

// The Orientation tag (1 to 8) of an EXIF block; 1 (as stored) when it is missing, damaged or not 1 to 8.
int exif_orientation(std::span<const std::uint8_t> exif);

// The image as it is shown for `orientation`: 2 mirrors left to right, 3 turns half round, 4 mirrors top
// to bottom, 5 mirrors along the main diagonal, 6 turns a quarter clockwise, 7 mirrors along the other
// diagonal, 8 turns a quarter anticlockwise; 5 to 8 swap width and height. 1 (or anything else) returns
// the image as it is.
template <class Px>
Image<Px> oriented(Image<Px> img, int orientation);

}  // namespace tarvik::raster
