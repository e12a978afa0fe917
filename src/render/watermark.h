#pragma once
// The last step of every frame: the project's logo, or a small text plate, in one corner.

#include "models/project.h"
#include "raster/image.h"

namespace tarvik::render {

// `frame` with the watermark the project asks for (watermark_* options); unchanged when it is off or
// its logo file is missing. An existing logo that cannot be decoded throws raster::ImageError; a
// non-numeric opacity or size throws models::EffectOptionError.
raster::RgbImage _draw_watermark(raster::RgbImage frame, const models::Project& project);

}  // namespace tarvik::render
