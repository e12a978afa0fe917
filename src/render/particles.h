#pragma once
// The particle drawings every layout shares: orbit particles around a ring, field particles rising
// through a rectangle, and title sparks along the text lines. All stateless: each particle is a
// function of its index, fixed seeds, the time and the audio levels.

#include <string_view>
#include <vector>

#include "models/project.h"
#include "raster/image.h"
#include "render/regions.h"

namespace tarvik::render {

// Orbit particles: `count` dots drifting around `ring_radius` about `centre` (nothing when
// count <= 0). Halos (radius 4.2 s) on `glow` when `glow_enabled`; cores on `crisp`, lightened and
// with white-hot centres when `neon`. Energy min(1.25, 0.3 + 0.52 highs + 0.75 onset): never zero.
// With `drawn`, each particle's boxes are added to it.
void _draw_particles(raster::RgbaImage& glow, raster::RgbaImage& crisp, raster::PointF centre,
                     double ring_radius, int count, double seconds, double highs, double onset,
                     raster::Rgb accent, bool neon, bool glow_enabled, DrawnRegions* drawn = nullptr);

// Field particles rising through a rectangle about `centre` sized from `radius` by `mode`
// ("power", "totem", "filaments", anything else), wrapping from top to bottom; at least 9 % visible.
void _draw_field_particles(raster::RgbaImage& glow, raster::RgbaImage& crisp, raster::PointF centre, double radius,
                           double seconds, double highs, double onset, raster::Rgb accent, bool neon,
                           bool glow_enabled, std::string_view mode);

// One horizontal line of title sparks: from `left` to `right` (pixels) around height `y`, `count` sparks.
struct SparkZone {
    double left = 0, right = 0, y = 0;
    int count = 0;
};

// The lines the title sparks follow for a W x H frame and a resolved title layout (the title, artist,
// time-counter and progress lines of that layout).
std::vector<SparkZone> _title_spark_zones(int w, int h, std::string_view title_layout);

// Title sparks gliding left to right along the zones of `title_layout`, composited over `layer`
// (the text layer): a blurred halo first when `glow_enabled`, then trails and cores (white-hot
// centres when `neon`).
void _draw_horizontal_accent_particles(raster::RgbaImage& layer, double seconds, double highs, double onset,
                                       raster::Rgb color, bool neon, bool glow_enabled,
                                       std::string_view title_layout = "bottom_split");

// The title sparks of a layout's text layer, when `title_particles_enabled` (or the older
// `accent_particles`) holds: `particle_neon` with the layout's own fallback, `particle_glow` on by default.
void _draw_title_sparks(raster::RgbaImage& text, const models::EffectMap& options, double seconds, double highs,
                        double onset, raster::Rgb color, bool neon_fallback, std::string_view title_layout);

namespace reference {
// The same drawing on two whole-frame layers: the plain version the strip-wise one is tested against.
void _draw_horizontal_accent_particles(raster::RgbaImage& layer, double seconds, double highs, double onset,
                                       raster::Rgb color, bool neon, bool glow_enabled,
                                       std::string_view title_layout = "bottom_split");
}  // namespace reference

}  // namespace tarvik::render
