// "solar_orbit", the organic layout's default: spectrum ticks standing outside a pulsing orbit, three
// dots circling at their own radii and the orbit outline.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/draw.h"
#include "render/organic/organic_internal.h"

namespace tarvik::render {

namespace {

// `scale` multiplies the pulsing orbit radius, so the dots breathe with the outline. `phase` is
// the starting angle in radians and also decides the direction of travel.
struct _OrbitDot {
    double scale, phase;
};
constexpr _OrbitDot ORBIT_DOTS[] = {{0.72, 0.0}, {1.27, 1.8}, {1.48, 3.7}};

}  // namespace

void _draw_solar_orbit(raster::RgbaImage& crisp, raster::RgbaImage& glow, const IlvoFrame& f) {
    constexpr double TAU = 2 * std::numbers::pi;
    const std::vector<double> values = _ilvo_values(f.spectrum, f.portrait ? 52 : 84);
    const double n = double(values.size());
    const double r = f.radius;
    const raster::PointF c = f.center;
    const double r0 = r * (1 + 0.055 * f.pulse);
    const double rotation = f.seconds * f.motion * 0.11;

    const double tick_width = std::max(1, int(0.012 * r));
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Subtracting a quarter turn puts the first tick at the top, as y grows downwards. With 84
        // ticks, number 21 then points right.
        const double a = double(i) / n * TAU - std::numbers::pi / 2;
        const double e = std::min(1.2, 0.78 * values[i] + 0.18 * f.bass + 0.18 * f.onset);
        // Ticks start on the orbit and keep a stub of 0.035 r in silence; at the energy limit of
        // 1.2 they reach 0.299 r.
        const double outer = r0 + r * (0.035 + 0.22 * e);
        raster::draw_line(crisp, {c.x + r0 * std::cos(a), c.y + r0 * std::sin(a)},
                          {c.x + outer * std::cos(a), c.y + outer * std::sin(a)},
                          raster::with_alpha(f.hot, int((45 + 190 * std::min(1.0, e)) * f.opacity)), tick_width);
    }

    const double dot_radius = std::max(2.0, r * (0.018 + 0.018 * f.highs));
    for (const _OrbitDot& dot : ORBIT_DOTS) {
        // Phases below 2 turn clockwise at 0.11 rad/s for motion 1. The dot with phase 3.7 turns
        // the other way at 0.72 of that rate.
        const double angle = rotation * (dot.phase < 2 ? 1.0 : -0.72) + dot.phase;
        raster::fill_circle(crisp,
                            {c.x + r0 * dot.scale * std::cos(angle), c.y + r0 * dot.scale * std::sin(angle)},
                            dot_radius, raster::with_alpha(f.hot, 225));
    }

    // The box uses r0, the radius the ticks start from, so the outline drawn last covers their
    // inner ends.
    const raster::BoxF box{c.x - r0, c.y - r0, c.x + r0, c.y + r0};
    raster::outline_ellipse(crisp, box, raster::with_alpha(f.accent, int(205 * f.opacity)),
                            std::max(2, int(0.018 * r)));
    if (f.neon) raster::outline_ellipse(glow, box, raster::with_alpha(f.hot, 120), std::max(7, int(0.09 * r)));
}

}  // namespace tarvik::render
