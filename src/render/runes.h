#pragma once
// The runic ring of the cinematic body: rotated rune glyphs just inside the spectrum ring, a blurred
// halo on the neon overlay and a sharp copy on the crisp layer; plus, from the same pieces, the inner
// ring of the twin portals and the drifting spirit runes.

#include <string_view>

#include "models/presets.h"
#include "models/project.h"
#include "raster/image.h"
#include "render/regions.h"

namespace tarvik::render {

// One glyph sprite per rune, composited onto `layer` on a circle of `radius` about `centre`: the rune
// alphabet twice (48 glyphs; every second one, 24, when the layer is taller than wide), glyph 0 at the
// top for rotation 0, each glyph's top facing away from the centre. `scale` is m / 540; `intensity`
// (0..3) sets the glyph alpha int(min(255, 105 + 60 * intensity)).
void _draw_runic_ring(raster::RgbaImage& layer, raster::PointF centre, double radius, raster::Rgb color,
                      double scale, double rotation = 0.0, double intensity = 1.0);

// The rune stage of the cinematic body (does nothing unless preset.show_runes): the ring at radius
// R - max(18, 0.055 m) with the blurred halo composited over `neon` (option rune_neon) and the sharp
// ring on `crisp`, following the options rune_glow, rune_neon, ring_runes_enabled; skipped for the
// compositions that draw their own runes or none ("spirit_runes", "rune_spectrum",
// "translucent_bars", the cinematic experimental set). Also draws the drifting spirit runes when
// option spirit_runes_enabled holds. `rotation` is seconds / rune_rotation_seconds * 2 pi,
// `rune_color` the outer rune colour (option rune_color, else the preset's). With `drawn`, the boxes
// drawn into each layer are added to it.
void _draw_rune_stage(raster::RgbaImage& neon, raster::RgbaImage& crisp, const models::Project& project,
                      const models::VisualizerPreset& preset, std::string_view composition,
                      raster::PointF centre, double radius, double rotation, raster::Rgb rune_color,
                      double seconds, DrawnRegions* drawn = nullptr);

// Drifting rune glyphs (option spirit_runes_enabled) in option spirit_rune_color (fallback the
// preset's rune colour): a sparse field rising slowly over the frame and fading in and out; sharp
// glyphs on `crisp`, a blurred halo composited over `neon`.
void _draw_spirit_runes(raster::RgbaImage& neon, raster::RgbaImage& crisp, const models::Project& project,
                        const models::VisualizerPreset& preset, double seconds);

// The inner glyph ring of the twin portals: `_draw_runic_ring` turning the other way plus short
// radial ticks between the glyphs, in `color` (option inner_rune_color, fallback (120, 207, 255)).
void _draw_inner_runic_ring(raster::RgbaImage& layer, raster::PointF centre, double radius, raster::Rgb color,
                            double scale, double rotation = 0.0, double intensity = 1.0);

}  // namespace tarvik::render
