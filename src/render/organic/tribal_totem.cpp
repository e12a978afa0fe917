// "tribal_totem": a row of symmetric vertical bars about the centre, their heights following the
// spectrum under a bell-shaped envelope, capped with dots.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/draw.h"
#include "render/organic/organic_internal.h"

namespace tarvik::render {

std::vector<TotemBar> _totem_bars(const IlvoFrame& f) {
    const std::vector<double> values = _ilvo_values(f.spectrum, f.portrait ? 13 : 23);
    const int n = int(values.size());
    const double spacing = 0.13 * f.radius;
    std::vector<TotemBar> bars;
    bars.reserve(values.size());
    for (int i = 0; i < n; ++i) {
        // The distance from the middle is signed, so the bars spread evenly to both sides: -11 to
        // 11 for 23 bars.
        const double d = i - (n - 1) / 2.0;
        TotemBar bar;
        bar.x = f.center.x + d * spacing;
        // Odd bars answer the bass, even ones the mids.
        bar.energy = std::min(1.2, 0.78 * values[std::size_t(i)] + 0.3 * (i % 2 == 1 ? f.bass : f.mids));
        // Dividing by n / 2 rather than by the outermost distance keeps the angle below a quarter
        // turn. With 23 bars the middle one gets 1 and the outermost about 0.42.
        bar.envelope = 0.38 + 0.62 * std::cos(std::abs(d) / (n / 2.0) * std::numbers::pi / 2);
        // At the energy limit of 1.2 the middle bar extends 1.144 radii each way; in silence it
        // keeps 0.16.
        bar.half_height = f.radius * (0.16 + 0.82 * bar.energy) * bar.envelope;
        bar.width = std::max(2, int(f.radius * (0.012 + 0.012 * bar.energy)));
        bar.alpha = int((45 + 175 * bar.energy) * f.opacity);
        bars.push_back(bar);
    }
    return bars;
}

void _draw_tribal_totem(raster::RgbaImage& crisp, raster::RgbaImage& glow, const IlvoFrame& f) {
    const double baseline = f.center.y;
    for (const TotemBar& bar : _totem_bars(f)) {
        const raster::PointF top{bar.x, baseline - bar.half_height},
            bottom{bar.x, baseline + bar.half_height};
        raster::draw_line(crisp, top, bottom, raster::with_alpha(f.hot, bar.alpha), bar.width);
        // The cap is a radius, so the dots are at least one and a half times as wide as the bar.
        // They are drawn after it to cover its ends.
        const double cap = std::max(2.0, 0.75 * bar.width);
        raster::fill_circle(crisp, top, cap, raster::with_alpha(f.accent, bar.alpha));
        raster::fill_circle(crisp, bottom, cap, raster::with_alpha(f.accent, bar.alpha));
        if (f.neon && bar.energy > 0.18)
            raster::draw_line(glow, top, bottom, raster::with_alpha(f.accent, int(100 * std::min(1.0, bar.energy))),
                              5 * bar.width);
    }
}

}  // namespace tarvik::render
