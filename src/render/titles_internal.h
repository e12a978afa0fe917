#pragma once
// Helpers shared by the title drawings (private to the renderer).

#include <algorithm>
#include <string>
#include <string_view>

#include "raster/image.h"

namespace tarvik::render {

// Every channel times `factor`, truncated, not below `floor`.
inline raster::Rgb _scaled(raster::Rgb c, double factor, int floor = 0) noexcept {
    auto ch = [&](std::uint8_t v) { return std::uint8_t(std::clamp(int(v * factor), floor, 255)); };
    return {ch(c.r), ch(c.g), ch(c.b)};
}

// A horizontal progress line from x0 to x1 at y: the track, the active part up to the ratio and,
// when dot_radius > 0, a filled dot with an outline at the active end.
struct ProgressStyle {
    raster::Rgba track, active;
    int track_width = 2, active_width = 2;
    int dot_radius = 0, dot_outline_width = 1;
    raster::Rgba dot_fill{255, 244, 196, 255}, dot_outline;
};
void _draw_progress_line(raster::RgbaImage& layer, double x0, double x1, double y, double ratio,
                         const ProgressStyle& style) noexcept;

// The progress line of the standard headers: a dim track, a lightened active part and a dot outlined
// in the accent, sized for a frame `height` pixels high.
ProgressStyle _accent_progress_style(raster::Rgb accent, double height) noexcept;

}  // namespace tarvik::render
