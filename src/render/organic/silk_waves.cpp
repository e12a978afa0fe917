// "silk_waves": horizontal ribbons rippling across the frame, and the particles gliding along them.

#include <algorithm>
#include <cmath>

#include "raster/draw.h"
#include "render/organic/organic_internal.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

using raster::PointF;

// Each ribbon holds this many points, and x is spaced over SILK_POINTS - 1 intervals, so it has to
// stay above 1.
constexpr int SILK_POINTS = 128;

// Remainder in [0, m), also for negative values.
double _wrap(double v, double m) noexcept {
    // fmod keeps the sign of v, so a negative remainder is moved up by one m: -0.25 with m = 1
    // becomes 0.75.
    const double r = std::fmod(v, m);
    return r < 0 ? r + m : r;
}

}  // namespace

std::vector<SilkRibbon> _silk_ribbons(const IlvoFrame& f) {
    const std::vector<double> values = _ilvo_values(f.spectrum, SILK_POINTS);
    // The ribbons always span the same width; only their height follows the centre.
    const double left = 0.08 * f.w, right = 0.92 * f.w;
    const int count = f.portrait ? 5 : 7;
    std::vector<SilkRibbon> ribbons(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        SilkRibbon& ribbon = ribbons[std::size_t(k)];
        // Neighbouring ribbons start 0.72 rad apart and higher ones run faster, from 0.55 rad/s
        // for k = 0 to 0.79 for k = 6 at motion 1, so their spacing keeps changing.
        const double phase = 0.72 * k + f.seconds * f.motion * (0.55 + 0.04 * k);
        // Lanes are symmetric about the centre: with seven ribbons k = 0 sits 0.054 h above it, k
        // = 3 on it and k = 6 0.054 h below.
        const double lane = (k - (count - 1) / 2.0) * 0.018 * f.h;
        ribbon.path.points.reserve(values.size());
        ribbon.path.energies.reserve(values.size());
        for (int i = 0; i < SILK_POINTS; ++i) {
            const double x = left + (right - left) * i / (SILK_POINTS - 1);
            // Across the 128 points this wave turns through about 13.3 rad, a little over two
            // periods. A growing phase moves it left, while the slower secondary wave, with the
            // phase subtracted, moves right.
            const double wave = std::sin(0.105 * i + phase);
            const double secondary = std::sin(0.034 * i - 0.6 * phase);
            const double e = std::min(1.2, 0.7 * values[std::size_t(i)] + 0.25 * f.mids);
            const double y =
                f.center.y + lane + wave * f.radius * (0.18 + 0.42 * e) + secondary * f.radius * 0.1;
            ribbon.path.points.push_back({x, y});
            ribbon.path.energies.push_back(e);
        }
        // Later ribbons are lighter and more opaque: at full opacity alpha goes from 58 for k = 0
        // to 154 for k = 6.
        ribbon.colour = raster::with_alpha(_lighten(f.accent, 0.055 * k), int((58 + 16 * k) * f.opacity));
        ribbon.width = std::max(1, int(f.h * (0.0015 + 0.00018 * k)));
        // In portrait k stops at 4, so two ribbons glow there instead of three.
        ribbon.glow = f.neon && (k == 1 || k == 3 || k == 5);
    }
    return ribbons;
}

// Appends one path per ribbon to silk_paths, in ribbon order, which _silk_particles then needs to
// place its particles.
void _draw_silk_waves(raster::RgbaImage& crisp, raster::RgbaImage& glow, std::vector<SilkPath>& silk_paths,
                      const IlvoFrame& f) {
    const raster::Rgba glow_colour = raster::with_alpha(f.accent, 70);
    const int glow_width = std::max(5, int(0.009 * f.h));
    for (SilkRibbon& ribbon : _silk_ribbons(f)) {
        const std::span<const PointF> points(ribbon.path.points);
        raster::draw_polyline(crisp, points, ribbon.colour, ribbon.width);
        if (ribbon.glow) raster::draw_polyline(glow, points, glow_colour, glow_width);
        // The move comes last because `points` views this path's storage during both drawings.
        silk_paths.push_back(std::move(ribbon.path));
    }
}

std::vector<SilkParticle> _silk_particles(std::span<const SilkPath> silk_paths, const IlvoFrame& f) {
    // Without paths the modulo below would divide by zero.
    if (silk_paths.empty()) return {};
    const int count = f.portrait ? 11 : 17;
    std::vector<SilkParticle> particles;
    particles.reserve(std::size_t(count));
    for (int j = 0; j < count; ++j) {
        SilkParticle p;
        // Stepping by 3 visits every ribbon before repeating one, with five paths (1, 4, 2, 0, 3)
        // as with seven (1, 4, 0, 3, 6, 2, 5).
        p.path = (3 * j + 1) % int(silk_paths.size());
        const SilkPath& path = silk_paths[std::size_t(p.path)];
        const int length = int(path.points.size());
        // A position needs a segment of two points and an energy at its start, so unusable paths
        // are skipped and the result can hold fewer than `count` particles.
        if (length < 2 || path.energies.size() < path.points.size()) continue;
        const double seed = _wrap(0.61803398875 * j + 0.073 * (j % 4), 1.0);
        const double speed = 0.025 + 0.0035 * (j % 5);
        // Gliding left to right and wrapping to the left end.
        const double travel = _wrap(seed + f.seconds * f.motion * speed, 1.0);
        const double cursor = travel * (length - 1);
        // With 128 points, travel 0.5 gives cursor 63.5, so q = 63 and blend = 0.5. The limit
        // keeps q + 1 a valid index at the right end.
        const int q = std::min(length - 2, int(cursor));
        const double blend = cursor - q;
        const PointF a = path.points[std::size_t(q)], b = path.points[std::size_t(q) + 1];
        p.at = {a.x + (b.x - a.x) * blend, a.y + (b.y - a.y) * blend};
        p.energy = std::min(1.0, 0.62 * path.energies[std::size_t(q)] + 0.25 * f.highs + 0.38 * f.onset);
        p.alpha = int((62 + 158 * p.energy) * f.opacity);
        p.dot = std::max(1.5, f.radius * (0.01 + 0.01 * p.energy));
        const double tail = f.radius * (0.035 + 0.075 * p.energy);
        // The floor of 1 avoids dividing by zero when both points coincide. The tail points
        // backwards along the segment, against the direction of travel.
        const double step = std::max(1.0, std::hypot(b.x - a.x, b.y - a.y));
        p.tail = {p.at.x - (b.x - a.x) / step * tail, p.at.y - (b.y - a.y) / step * tail};
        particles.push_back(p);
    }
    return particles;
}

void _draw_silk_particles(raster::RgbaImage& crisp, raster::RgbaImage& glow,
                          std::span<const SilkPath> silk_paths, const IlvoFrame& f, bool neon,
                          bool glow_enabled) {
    const raster::Rgb core = _lighten(f.particle_color, 0.32);
    for (const SilkParticle& p : _silk_particles(silk_paths, f)) {
        raster::draw_line(crisp, p.tail, p.at, raster::with_alpha(f.particle_color, std::max(18, p.alpha / 3)),
                          std::max(1, int(0.65 * p.dot)));
        raster::fill_circle(crisp, p.at, p.dot, raster::with_alpha(core, p.alpha));
        // Neon draws the halo even when glow_enabled is off, and makes it larger and stronger.
        if (glow_enabled || neon)
            raster::fill_circle(glow, p.at, p.dot * (neon ? 4.2 : 3.0),
                                raster::with_alpha(f.particle_color, int((neon ? 48 : 30) + 52 * p.energy)));
    }
}

}  // namespace tarvik::render
