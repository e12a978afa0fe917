#pragma once
// Compositions of the cinematic body that no gallery product selects: translucent bars, the rune
// spectrum, the spirit-rune border constellation, the twin portals, the crimson halo and the rune light
// orbit title. Each is built from the same helpers as the main ring. Private to the renderer.

#include <string_view>
#include <vector>

#include "models/presets.h"
#include "models/project.h"
#include "raster/image.h"
#include "render/cinematic.h"
#include "render/regions.h"

namespace tarvik::render {

// The geometry of the cinematic body (step 6) and the bar values (step 7).
struct CinematicGeometry {
    int w = 0, h = 0;
    double m = 0;                 // min(w, h)
    raster::PointF centre;        // C
    double radius = 0;            // R
    double rotation = 0;          // of the rune ring, radians
    raster::Rgb rune_color;       // the outer rune colour
    bool portrait = false;
    int bar_count = 0;            // N
    double bar_max = 0;
    int line_width = 2;           // bl
    std::vector<double> bars;     // N values
};

// The three layers of the body that the compositions draw into, and boxes that together hold each
// layer's ink, recorded as the stages draw: a ring larger than the frame shows as two arcs, and the
// glow's blur and the composites then visit the arcs without reading the layers between them.
struct CinematicLayers {
    raster::RgbaImage& glow;
    raster::RgbaImage& neon;
    raster::RgbaImage& crisp;
    DrawnRegions& ink;
};

inline bool _is_twin_portal(std::string_view composition) noexcept {
    return composition == "twin_portal" || composition == "twin_portal_sync";
}

// Mirrored translucent columns across the frame with horizontal dust (before the ring steps).
void _draw_translucent_bars(const CinematicLayers& layers, const CinematicGeometry& g, const FrameValues& v);

// Rune glyphs on the ring, lifted and brightened by their bars, shuffled by rune_spectrum_seed, with
// the same dust (before the ring steps).
void _draw_rune_spectrum(const CinematicLayers& layers, const models::Project& project, const CinematicGeometry& g,
                         const FrameValues& v);

// A sparse constellation of nodes and threads along the frame border in spirit_rune_color.
void _draw_spirit_constellation(const CinematicLayers& layers, const models::Project& project,
                                const models::VisualizerPreset& preset, const CinematicGeometry& g,
                                const FrameValues& v);

// Two portals side by side, each a small spectrum ring in a rune colour ("twin_portal_sync" mirrors the
// right one so both pulse alike); `inner_runes` adds their glyph rings (the rune stage).
void _draw_twin_portals(const CinematicLayers& layers, const models::Project& project, const CinematicGeometry& g,
                        const FrameValues& v, std::string_view composition);
void _draw_twin_portal_runes(const CinematicLayers& layers, const models::Project& project,
                             const CinematicGeometry& g, std::string_view composition);

// The crimson frame's halo: a faint inner ring and the energy layout's word orbit inside the bars.
void _draw_crimson_halo(const CinematicLayers& layers, const models::Project& project, const CinematicGeometry& g,
                        const FrameValues& v);

// The whole frame of "rune_light_orbit_title": runes and lights orbiting the title in the middle of
// the frame, a progress line with the time counter, glow, composite and watermark.
raster::RgbImage _render_rune_light_orbit_title(raster::RgbImage base, const models::Project& project,
                                                const models::VisualizerPreset& preset, const CinematicGeometry& g,
                                                const FrameValues& v);

}  // namespace tarvik::render
