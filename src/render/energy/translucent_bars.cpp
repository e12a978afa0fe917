// "translucent_bars": a row of translucent spectrum columns along the lower part of the frame, bass in
// the middle, with the reactor disc, and the dust that drifts through the columns.

#include <algorithm>
#include <cmath>

#include "raster/draw.h"
#include "render/energy/energy_internal.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

// The count must stay even for the mirroring: columns 23 and 24 both read bin 0, and columns 0 and
// 47 both read bin 46.
constexpr int COLUMNS = 48;
constexpr int DUST = 26;
constexpr int DUST_SEED = 523;
// Fractions of the frame shared by the bars and the dust, so the dust stays over the row. LEFT +
// SPAN is 0.94, which leaves equal margins on both sides.
constexpr double LEFT = 0.06, SPAN = 0.88, BASELINE = 0.88;

}  // namespace

void _draw_translucent_bars(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                            const VarkFrame& f) {
    const double w = f.w, h = f.h, base = BASELINE * h;
    // A column fills 62 percent of its pitch: at a width of 1920, about 21.8 of 35.2 pixels.
    const double pitch = SPAN * w / COLUMNS, half = 0.31 * pitch;
    const int cap_width = std::max(2, int(0.004 * h));
    for (int i = 0; i < COLUMNS; ++i) {
        // Mirrored: the lowest bins stand in the middle of the row.
        const int bin = 2 * (i < COLUMNS / 2 ? COLUMNS / 2 - 1 - i : i - COLUMNS / 2);
        // Silence still leaves 5 percent of the frame height, and the cap at 1.3 holds the tallest
        // column to 51.8 percent.
        const double height = h * (0.05 + 0.36 * std::min(1.3, _spectrum_at(f.spectrum, std::size_t(bin))));
        const double x = LEFT * w + (i + 0.5) * pitch, top = base - height;
        const raster::BoxF column{x - half, top, x + half, base};
        if (f.neon) raster::fill_rect(glow, column, raster::with_alpha(f.accent, 70));
        raster::fill_rect(crisp, column, raster::with_alpha(f.hot, int(62 * f.opacity)));
        raster::draw_line(crisp, raster::PointF{x - half, top}, raster::PointF{x + half, top},
                          raster::with_alpha(f.hot, int(235 * f.opacity)), cap_width);
    }
    raster::draw_line(crisp, raster::PointF{LEFT * w, base}, raster::PointF{(LEFT + SPAN) * w, base},
                      raster::with_alpha(f.accent, int(160 * f.opacity)), std::max(1, int(0.002 * h)));
    // Drawn last, so the disc covers the columns behind it.
    _draw_reactor_logo(crisp, project, f.center, f.reactive_radius, f.pulse, f.accent);
}

void _draw_translucent_dust(raster::RgbaImage& crisp, raster::RgbaImage& glow, const VarkFrame& f, bool neon,
                            bool glow_enabled) {
    const double w = f.w, h = f.h, base = BASELINE * h;
    // The base of 0.3 keeps the dust faintly visible in silence.
    const double energy = std::min(1.0, 0.3 + 0.5 * f.highs + 0.7 * f.onset);
    const raster::Rgb core = neon ? _lighten(f.particle_color, 0.6) : f.particle_color;
    for (int i = 0; i < DUST; ++i) {
        // k is fixed for each speck, and every property hashes it with a different factor.
        // Positions therefore depend only on the time, and frames need no state from earlier ones.
        const double k = i + DUST_SEED;
        const double lane = base - h * (0.04 + 0.4 * _unit_hash(3.7 * k));
        const double speed = 0.02 + 0.03 * _unit_hash(1.9 * k);
        double travel = std::fmod(_unit_hash(5.3 * k) + f.seconds * speed, 1.0);
        // fmod keeps the sign of its first argument, so a negative time could give -0.25, which
        // becomes 0.75 here.
        if (travel < 0) travel += 1;
        const double x = LEFT * w + travel * SPAN * w;
        const double y = lane + std::sin(0.8 * f.seconds + k) * 0.01 * h;
        const int a = int(150 * energy * (0.5 + 0.5 * _unit_hash(7.7 * k)));
        const double s = std::max(1.0, h * (0.0016 + 0.0014 * _unit_hash(2.3 * k)));
        if (glow_enabled) raster::fill_circle(glow, raster::PointF{x, y}, 3 * s, raster::with_alpha(f.particle_color, a / 2));
        // The faint tail extends to the left because the specks drift to the right.
        raster::draw_line(crisp, raster::PointF{x - 0.012 * w, y}, raster::PointF{x, y},
                          raster::with_alpha(f.particle_color, a / 3), std::max(1, int(s)));
        raster::fill_circle(crisp, raster::PointF{x, y}, s, raster::with_alpha(core, a));
    }
}

}  // namespace tarvik::render
