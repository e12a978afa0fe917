// The power field: a horizontal band of 56 mirrored spectrum bars across the middle of the frame, two
// swaying side lines and a small reactor disc in the middle of the band.

#include <algorithm>
#include <cmath>

#include "raster/draw.h"
#include "render/energy/energy_internal.h"

namespace tarvik::render {

namespace {

// One bar per spectrum value, taken from index 0 upward. Must be above 1, as the spacing divides
// by FIELD_BARS - 1.
constexpr int FIELD_BARS = 56;
constexpr int SIDE_LINE_POINTS = 80;

}  // namespace

void _draw_power_field(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                       const VarkFrame& f) {
    const double w = f.w, h = f.h;
    // The band's height is fixed; reactor_x and reactor_y don't move it, and of the reactor
    // geometry just radius and pulse are used.
    const double y0 = 0.54 * h;
    const raster::Rgba bar = raster::with_alpha(f.hot, int(220 * f.opacity));
    const raster::Rgba bar_glow = raster::with_alpha(f.accent, 150);
    const int bar_width = std::max(2, int(0.002 * w)), glow_width = std::max(5, int(0.008 * w));
    for (int i = 0; i < FIELD_BARS; ++i) {
        // Bars run evenly from 18 to 82 percent of the width: at 1920 pixels, from 345.6 to 1574.4
        // in steps of about 22.3.
        const double x = 0.18 * w + 0.64 * w * i / (FIELD_BARS - 1);
        // Half a bar's length: 4.5 percent of the height in silence, so the band stays visible,
        // and at most 26.6 percent at the cap.
        const double a = h * (0.045 + 0.17 * std::min(1.3, _spectrum_at(f.spectrum, std::size_t(i))));
        raster::draw_line(crisp, raster::PointF{x, y0 - a}, raster::PointF{x, y0 + a}, bar, bar_width);
        if (f.neon) raster::draw_line(glow, raster::PointF{x, y0 - a}, raster::PointF{x, y0 + a}, bar_glow, glow_width);
    }

    std::array<raster::PointF, SIDE_LINE_POINTS> line;
    for (const int side : {-1, 1}) {
        // The sway doesn't depend on side, so both lines bend in parallel around 19 and 81 percent
        // of the width.
        for (int k = 0; k < SIDE_LINE_POINTS; ++k)
            line[std::size_t(k)] = {w * (0.5 + 0.31 * side) + std::sin(0.43 * k + 2.1 * f.seconds) * 0.025 * w,
                                    h * (0.2 + 0.62 * k / (SIDE_LINE_POINTS - 1))};
        raster::draw_polyline(crisp, std::span<const raster::PointF>(line), raster::with_alpha(f.accent, 175),
                              std::max(2, int(0.002 * w)));
    }
    // Drawn last, to sit over the middle bars.
    _draw_reactor_logo(crisp, project, raster::PointF{0.5 * w, y0}, 0.72 * f.radius, f.pulse, f.accent);
}

}  // namespace tarvik::render
