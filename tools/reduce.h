#pragma once
// Shared by the artwork tools: shapes are drawn hard-edged on a large canvas and reduced with this.

#include "raster/image.h"

namespace tarvik::tools {

// Lanczos reduction to side x side on premultiplied colour, so transparent black never darkens edges.
raster::RgbaImage reduce_premultiplied(const raster::RgbaImage& big, int side);

}  // namespace tarvik::tools
