// Two organic compositions no catalog product selects, drawn in the layout's manner (per-element
// energy from the smoothed spectrum, a band and the onset; smoothstep visibility; alphas scaled by
// opacity; widths as fractions of r):
//  - "afro_pulse_crown": curved blades rising round a crown, tallest at the top, beads orbiting
//    outside it and arcs breathing inside it;
//  - "liquid_mandala": six breathing closed outlines of sixfold symmetry, translucent membranes
//    between every other pair, and dots orbiting in the gaps.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/draw.h"
#include "render/experimental/helpers.h"
#include "render/organic/organic_internal.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

using raster::PointF;

constexpr double PI = std::numbers::pi;
constexpr double TAU = 2 * PI;

double _visibility(double e) noexcept {
    return experimental::_smooth(std::clamp(e, 0.0, 1.0));
}

PointF _polar(PointF c, double radius, double angle) noexcept {
    return {c.x + radius * std::cos(angle), c.y + radius * std::sin(angle)};
}

// ---- afro pulse crown ----------------------------------------------------------------------------

constexpr int BLADE_SAMPLES = 9;

// One blade: a tapered sweep from `root` outwards that bends clockwise by `bend` radians at its tip.
struct _Blade {
    std::vector<PointF> outline;  // closed polygon: one side out, the other back
    std::vector<PointF> spine;
};

_Blade _blade(PointF c, double angle, double root, double length, double half_width, double bend) {
    _Blade blade;
    std::vector<PointF> back;
    for (int s = 0; s < BLADE_SAMPLES; ++s) {
        const double t = double(s) / (BLADE_SAMPLES - 1);
        const double radius = root + length * t;
        const double a = angle + bend * t * t;
        const double spread = half_width * std::pow(1 - t, 0.8) / std::max(1.0, radius);
        blade.spine.push_back(_polar(c, radius, a));
        blade.outline.push_back(_polar(c, radius, a - spread));
        back.push_back(_polar(c, radius, a + spread));
    }
    blade.outline.insert(blade.outline.end(), back.rbegin(), back.rend());
    return blade;
}

}  // namespace

void _draw_afro_pulse_crown(raster::RgbaImage& crisp, raster::RgbaImage& glow, const IlvoFrame& f) {
    const double r = f.radius;
    const PointF c = f.center;
    const double rotation = f.seconds * f.motion * 0.21;
    const int blades = f.portrait ? 16 : 24;
    const std::vector<double> values = experimental::_energy_values(f.spectrum, blades);
    const double root = r * (0.58 + 0.04 * f.pulse);

    // Arcs inside the crown, one per band, each with its mirror half a turn away.
    for (int j = 0; j < 3; ++j) {
        const double band = f.bands[std::size_t(j)];
        const double radius = r * (0.32 + 0.09 * j);
        const raster::BoxF box{c.x - radius, c.y - radius, c.x + radius, c.y + radius};
        const double start = (j % 2 == 0 ? 1 : -1) * rotation * (1 + 0.4 * j) * 180 / PI + 60.0 * j;
        const double sweep = 30 + 110 * std::min(1.0, band);
        const raster::Rgba colour =
            raster::with_alpha(_lighten(f.accent, 0.2 + 0.15 * j), int((80 + 140 * std::min(1.0, band)) * f.opacity));
        const int width = std::max(2, int(r * (0.01 + 0.008 * j)));
        for (const double offset : {0.0, 180.0}) {
            raster::draw_arc(crisp, box, start + offset, start + offset + sweep, colour, width);
            if (f.neon)
                raster::draw_arc(glow, box, start + offset, start + offset + sweep,
                                 raster::with_alpha(f.accent, int(40 + 100 * std::min(1.0, band))),
                                 std::max(5, int(0.05 * r)));
        }
    }

    // The crown's rim, then the blades standing on it.
    raster::outline_ellipse(crisp, {c.x - root, c.y - root, c.x + root, c.y + root},
                            raster::with_alpha(f.accent, int(150 * f.opacity)), std::max(1, int(0.008 * r)));
    for (int k = 0; k < blades; ++k) {
        const double angle = double(k) / blades * TAU - PI / 2 + 0.15 * std::sin(rotation);
        const double e =
            std::min(1.2, 0.7 * values[std::size_t(k)] + 0.25 * f.bands[std::size_t(k % 3)] + 0.2 * f.onset);
        const double vis = _visibility(e);
        // Tallest at the top of the crown, shortest at its foot.
        const double crown = 0.6 + 0.4 * std::max(0.0, -std::sin(angle));
        const double length = r * (0.14 + 0.46 * e) * crown;
        const double bend = 0.22 + 0.18 * e + 0.05 * std::sin(f.seconds * f.motion * 1.7 + k);
        const _Blade blade = _blade(c, angle, root, length, r * (0.03 + 0.015 * e), bend);
        const raster::Rgb body = _lighten(f.accent, 0.1 + 0.45 * vis);
        raster::fill_polygon(crisp, std::span<const PointF>(blade.outline),
                             raster::with_alpha(body, int((70 + 150 * vis) * f.opacity)));
        raster::draw_polyline(crisp, std::span<const PointF>(blade.spine),
                              raster::with_alpha(f.hot, int((90 + 140 * vis) * f.opacity)),
                              std::max(1, int(0.006 * r)));
        if (f.neon && vis > 0.05)
            raster::draw_polyline(glow, std::span<const PointF>(blade.spine),
                                  raster::with_alpha(f.accent, int(40 + 120 * vis)), std::max(4, int(0.03 * r)));
    }

    // Beads orbiting outside the crown, swelling with their part of the spectrum.
    constexpr int BEADS = 9;
    const double orbit = r * 1.18 * (1 + 0.04 * f.pulse);
    for (int k = 0; k < BEADS; ++k) {
        const double angle = rotation + double(k) / BEADS * TAU;
        const double e =
            std::min(1.0, 0.6 * values[std::size_t(k * blades / BEADS)] + 0.3 * f.highs + 0.3 * f.onset);
        const PointF at{c.x + orbit * std::cos(angle), c.y + 0.92 * orbit * std::sin(angle)};
        const double bead = std::max(2.0, r * (0.014 + 0.016 * e));
        raster::fill_circle(crisp, at, bead, raster::with_alpha(f.hot, int(150 + 90 * _visibility(e))));
        if (f.neon)
            raster::fill_circle(glow, at, 3 * bead, raster::with_alpha(f.accent, int(50 + 70 * _visibility(e))));
    }
}

// ---- liquid mandala ------------------------------------------------------------------------------

namespace {

constexpr int MANDALA_RINGS = 6;
constexpr int MANDALA_POINTS = 96;
constexpr int MANDALA_SECTOR = MANDALA_POINTS / 6;

struct _MandalaRing {
    std::vector<PointF> points;
    double energy = 0;  // mean over the outline
    double breath = 1;
};

_MandalaRing _mandala_ring(const IlvoFrame& f, std::span<const double> sector_values, int k) {
    _MandalaRing ring;
    const double direction = k % 2 == 0 ? 1.0 : -1.0;
    const double turn = direction * f.seconds * f.motion * 0.25 + 0.5 * k;
    ring.breath = 1 + 0.04 * std::sin(f.seconds * f.motion * 1.3 + 0.9 * k) + 0.05 * f.pulse * (1 - k / 6.0);
    const double base = f.radius * (0.22 + 0.15 * k) * ring.breath;
    const double band = f.bands[std::size_t(k % 3)];
    ring.points.reserve(MANDALA_POINTS);
    for (int i = 0; i < MANDALA_POINTS; ++i) {
        // Sixfold mirror symmetry: every other sector reads the sector's values backwards.
        const int s = i % MANDALA_SECTOR;
        const int mirrored = (i / MANDALA_SECTOR) % 2 == 0 ? s : MANDALA_SECTOR - 1 - s;
        const double e =
            std::min(1.2, 0.7 * sector_values[std::size_t(mirrored)] + 0.25 * band + 0.15 * f.onset);
        ring.energy += e / MANDALA_POINTS;
        const double theta = double(i) / MANDALA_POINTS * TAU;
        const double radius =
            base * (1 + (0.035 + 0.09 * e) * std::sin(6 * theta + turn) + 0.02 * std::sin(12 * theta - turn));
        ring.points.push_back(_polar(f.center, radius, theta - PI / 2));
    }
    return ring;
}

}  // namespace

void _draw_liquid_mandala(raster::RgbaImage& crisp, raster::RgbaImage& glow, const IlvoFrame& f) {
    const std::vector<double> sector_values = experimental::_energy_values(f.spectrum, MANDALA_SECTOR);
    std::vector<_MandalaRing> rings;
    for (int k = 0; k < MANDALA_RINGS; ++k) rings.push_back(_mandala_ring(f, sector_values, k));

    // Membranes first: outlines drawn later replace their edges.
    for (int k = 0; k + 1 < MANDALA_RINGS; k += 2) {
        std::vector<PointF> membrane = rings[std::size_t(k + 1)].points;
        membrane.push_back(membrane.front());
        membrane.insert(membrane.end(), rings[std::size_t(k)].points.begin(),
                        rings[std::size_t(k)].points.end());
        membrane.push_back(rings[std::size_t(k)].points.front());
        const double vis =
            _visibility(0.5 * (rings[std::size_t(k)].energy + rings[std::size_t(k + 1)].energy));
        raster::fill_polygon(crisp, std::span<const PointF>(membrane),
                             raster::with_alpha(_lighten(f.accent, 0.1 * k), int((14 + 30 * vis) * f.opacity)));
    }

    for (int k = 0; k < MANDALA_RINGS; ++k) {
        const _MandalaRing& ring = rings[std::size_t(k)];
        const double vis = _visibility(ring.energy);
        const raster::Rgb colour = k == MANDALA_RINGS - 1 ? f.hot : _lighten(f.accent, 0.08 * k);
        raster::draw_polyline(crisp, std::span<const PointF>(ring.points),
                              raster::with_alpha(colour, int((60 + 160 * vis) * f.opacity)),
                              std::max(1, int(f.radius * (0.006 + 0.004 * vis))), true, true);
        if (f.neon && k % 2 == 1)
            raster::draw_polyline(glow, std::span<const PointF>(ring.points),
                                  raster::with_alpha(f.accent, int(35 + 90 * vis)),
                                  std::max(5, int(0.035 * f.radius)), false, true);
    }

    // One dot in each gap between neighbouring outlines and one outside the last.
    const double dot = std::max(2.0, f.radius * (0.012 + 0.01 * f.pulse));
    for (int k = 0; k < MANDALA_RINGS; ++k) {
        const double direction = k % 2 == 0 ? 1.0 : -1.0;
        const double angle = direction * f.seconds * f.motion * (0.3 + 0.07 * k) + k * PI / 3;
        const double distance = f.radius * (0.295 + 0.15 * k) * rings[std::size_t(k)].breath;
        const PointF at = _polar(f.center, distance, angle);
        raster::fill_circle(crisp, at, dot, raster::with_alpha(f.hot, 225));
        if (f.neon) raster::fill_circle(glow, at, 3.5 * dot, raster::with_alpha(f.accent, 60));
    }
}

}  // namespace tarvik::render
