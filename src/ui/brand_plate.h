#pragma once
// The header's brand plate: "TARVIK STUDIO" in chipped, brushed-silver letters on dark stone.
#include <QPixmap>
#include <memory>

#include "raster/image.h"
#include "raster/text.h"

namespace tarvik::ui {

inline constexpr int BRAND_SCALE = 2;
inline constexpr int BRAND_WIDTH = 310 * BRAND_SCALE;
inline constexpr int BRAND_HEIGHT = 58 * BRAND_SCALE;

// The plate's font at 72 px: the first system font of the fixed list that opens, else a bold serif
// from fontconfig (one narrow enough for the whole name to fit the plate), else the built-in font.
std::shared_ptr<const raster::Font> brand_font();

// The plate at drawing scale (620 × 116, straight RGBA).
raster::RgbaImage brand_plate_image();

// The plate as a pixmap of device pixel ratio 2, shown at 310 × 58 logical pixels.
QPixmap _silver_brand_pixmap();

}  // namespace tarvik::ui
