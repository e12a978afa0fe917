#pragma once
// Titles and progress on the text layer: the title-layout choice, the cinematic header with its rune
// engraving, the bottom split every layout shares, the urban header, the classic panel, the time
// counter and the orbit title plate.

#include <string>
#include <string_view>

#include "models/presets.h"
#include "models/project.h"
#include "raster/image.h"

namespace tarvik::render {

// Option title_layout as text; "auto" becomes "top_header" when h > w, else "bottom_split".
std::string _resolved_title_layout(const models::Project& project, int w, int h);

// A title or artist as the headers show it: surrounding white space (Unicode White_Space) removed,
// upper-cased with full Unicode case mapping (UTF-8).
std::string _display_text(std::string_view text);

// "MM:SS / MM:SS" of the truncated whole seconds of `seconds` and `duration` (3725 s -> "62:05").
std::string _time_counter_text(double seconds, double duration);

// clamp(seconds / max(0.001, duration), 0, 1).
double _progress_ratio(double seconds, double duration) noexcept;

// Cinematic header: title with shadow, highlight and rune engraving, artist between separator lines,
// progress line (preset.show_progress); hands over to the bottom split when that layout is resolved.
void _draw_cinematic_titles(raster::RgbaImage& layer, const models::Project& project,
                            const models::VisualizerPreset& preset, double seconds, double duration);

// The cinematic header's time counter, centred at (W / 2, 0.905 H) in (225, 200, 153, 240).
void _draw_cinematic_time_counter(raster::RgbaImage& layer, double seconds, double duration);

// Bottom split: artist, time counter and title on one line near the bottom, progress below it.
// `title` and `artist` are already display texts (_display_text); empty ones are not drawn.
void _draw_cinematic_bottom_split(raster::RgbaImage& layer, const models::Project& project,
                                  const models::VisualizerPreset& preset, double seconds, double duration,
                                  std::string_view title, std::string_view artist);

// Urban header of the energy layout: left-aligned title with a side bar, tracked artist, progress
// line with the time counter (preset.show_progress); hands over to the bottom split when resolved so.
void _draw_urban_titles(raster::RgbaImage& layer, const models::Project& project,
                        const models::VisualizerPreset& preset, double seconds, double duration);

// Classic panel of the fallback layout: the upper-cased title on a rounded plate, the artist as typed.
void _draw_classic_titles(raster::RgbaImage& layer, const models::Project& project,
                          const models::VisualizerPreset& preset);

// The "orbit_plate" title layout: drawn over the composited `frame` — a translucent plate placed by
// title_orbit_x / _y / _size with the title and artist, lights orbiting its rim, and a progress line
// with sparks. Every layout hands its frame here when title_layout is "orbit_plate". Over an opaque
// RGBA frame the colours come out as over the same frame without its alpha.
void _draw_orbit_plate_title(raster::RgbaImage& frame, const models::Project& project,
                             const models::VisualizerPreset& preset, double seconds, double duration, double highs,
                             double onset);
void _draw_orbit_plate_title(raster::RgbImage& frame, const models::Project& project,
                             const models::VisualizerPreset& preset, double seconds, double duration, double highs,
                             double onset);

}  // namespace tarvik::render
