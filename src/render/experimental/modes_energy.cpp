// Modes of the energy layout: the seismograph horizon and the impact chevrons of the catalog, and the
// prism gate, neural grid, pulse tunnel and magnetic field.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/draw.h"
#include "render/experimental/experimental_internal.h"

namespace tarvik::render::experimental {

namespace {
// Draws six modes from the current scene, without state between frames. Spectrum values are mixed
// with band, bass and onset levels into energies, which then drive the geometry, line widths and
// alpha. The horizon and the chevrons compute their shapes in separate functions that only return
// points, and their draw functions stroke the result. The other modes build and draw in one pass,
// but store corners or node positions first where later steps depend on them.
constexpr double PI = std::numbers::pi;
}  // namespace

// ---- seismic horizon ------------------------------------------------------------------------------

std::vector<PointF> _seismic_points(const Scene& s) {
    const std::vector<double> v = _energy_values(s.spectrum, 72);
    std::vector<PointF> points;
    points.reserve(72);
    for (int i = 0; i < 72; ++i) {
        // The weights add up to 1.22, so the cap of 1.3 only acts when an input exceeds 1; strong
        // peaks are allowed to stand out more here than in the other modes.
        const double e = std::min(1.3, 0.72 * v[std::size_t(i)] + 0.26 * s.band(i) + 0.24 * s.onset);
        // Brings the trace down to the centre line at both ends. The exponent below 1 makes it
        // rise quickly, so most of the width swings almost fully.
        const double taper = std::pow(std::max(0.0, std::sin(PI * i / 71.0)), 0.55);
        points.push_back({s.w * (0.07 + 0.86 * i / 71.0),
                          s.cy + std::sin(1.72 * i + 3.0 * s.seconds) * 0.055 * s.S * e * taper});
    }
    return points;
}

void _seismic_horizon(const Scene& s) {
    std::vector<PointF> points = _seismic_points(s);
    s.stroke(points, _rgba(s.hot, 220 * s.opacity), 0.004 * s.S, 0.026 * s.S, 95);
    const double width = std::max(1, int(0.0017 * s.S));
    // Copies lie 0.02 and 0.04 S above and below the trace, with alpha 80 for the near pair and 40
    // for the far one.
    for (int k = 1; k <= 2; ++k) {
        const double offset = 0.02 * s.S * k;
        const Rgba echo = _rgba(s.accent, 80.0 / k * s.opacity);
        for (const double shift : {offset, -offset}) {
            std::vector<PointF> moved = points;
            for (auto& p : moved) p.y += shift;
            raster::draw_polyline(s.crisp, std::span<const PointF>(moved), echo, width);
        }
    }
}

// ---- impact chevrons ------------------------------------------------------------------------------

std::vector<Chevron> _impact_chevron_shapes(const Scene& s) {
    const std::vector<double> v = _energy_values(s.spectrum, 18);
    std::vector<Chevron> chevrons;
    chevrons.reserve(18);
    for (int i = 0; i < 18; ++i) {
        const int column = i % 6, row = i / 6;
        // Columns 0 to 2 lie left of the centre and 3 to 5 right of it, both counted outwards.
        // Column 4 in row 1 is at cx + 0.29 w and half the height.
        const double side = column < 3 ? -1.0 : 1.0;
        const double x = s.cx + side * s.w * (0.18 + 0.11 * (column % 3));
        const double y = s.h * (0.28 + 0.22 * row);
        const double e = std::min(1.0, 0.75 * v[std::size_t(i)] + 0.23 * s.bass + 0.38 * s.onset);
        const double arm = s.S * (0.028 + 0.07 * e);
        // The middle point is the tip. Both arms trail back towards the centre because side is
        // subtracted, so the chevrons on either half point outwards.
        chevrons.push_back({{PointF{x - side * arm, y - 0.55 * arm}, PointF{x, y}, PointF{x - side * arm, y + 0.55 * arm}},
                            e});
    }
    return chevrons;
}

void _impact_chevrons(const Scene& s) {
    for (const Chevron& c : _impact_chevron_shapes(s))
        s.stroke(c.points, _rgba(s.hot, (25 + 200 * c.energy) * s.opacity), 0.003 * s.S, 0.018 * s.S,
                 35 + 70 * c.energy);
}

// ---- prism gate: nested rocking prisms with a spectral fan leaving each lower corner -----------------

void _prism_gate(const Scene& s) {
    const std::vector<double> v = _energy_values(s.spectrum, 36);
    PointF outer_left{s.cx, s.cy}, outer_right{s.cx, s.cy};
    for (int k = 0; k < 6; ++k) {
        // Each prism takes the loudest of its own six values, so prism k needs v to reach index 6
        // k + 5.
        const double peak = *std::max_element(v.begin() + 6 * k, v.begin() + 6 * k + 6);
        const double e = std::min(1.0, 0.7 * peak + 0.25 * s.band(k) + 0.2 * s.onset);
        const double vis = _smooth(e);
        const double size = s.radius * (0.42 + 0.17 * k) * (1 + 0.06 * vis);
        const double rock = 0.06 * std::sin(0.4 * s.seconds + 1.3 * k) * (k % 2 ? -1 : 1);
        std::vector<PointF> prism;
        for (int m = 0; m <= 3; ++m) {
            // Starts at the top and goes round by thirds: corner 1 is lower right and corner 2
            // lower left. The modulo makes the fourth point identical to the first and closes the
            // triangle.
            const double a = -PI / 2 + rock + (m % 3) * 2 * PI / 3;
            prism.push_back({s.cx + std::cos(a) * size, s.cy + 0.12 * s.radius + std::sin(a) * size * 0.92});
        }
        const Rgb fill = k == 0 ? s.hot : _lighten(s.accent, 0.08 + 0.05 * k);
        s.stroke(prism, _rgba(fill, (30 + 150 * vis) * s.opacity), s.S * (0.0016 + 0.003 * vis),
                 s.S * (0.01 + 0.02 * vis), 20 + 90 * vis);
        // Keeps the base corners of the largest prism, including its current rocking, so the fans
        // stay attached to them. The prisms therefore have to be computed before the fans.
        if (k == 5) outer_left = prism[2], outer_right = prism[1];
    }
    // The fans: eight beams per corner, each tinted a little lighter, spread below the horizontal.
    for (int j = 0; j < 16; ++j) {
        const int beam = j % 8;
        const double side = j < 8 ? -1.0 : 1.0;
        const PointF from = j < 8 ? outer_left : outer_right;
        // The indices run from 2 to 32, inside the 36 values. The left fan reads the lower half of
        // them and the right fan the upper half.
        const double e = std::min(1.0, 0.72 * v[std::size_t(2 * j + 2)] + 0.22 * s.band(beam) + 0.25 * s.onset);
        const double vis = _smooth(e);
        // Measured downwards from the horizontal: 0.1 radians for the first beam and 0.73 for the
        // last, plus a small swing. The side factor mirrors the angle for the left corner.
        const double a = 0.1 + 0.09 * beam + 0.03 * std::sin(0.5 * s.seconds + j);
        const double length = s.radius * (0.25 + 0.9 * e);
        const PointF to{from.x + side * std::cos(a) * length, from.y + std::sin(a) * length};
        const PointF beam_points[] = {from, to};
        s.stroke(beam_points, _rgba(_lighten(s.accent, 0.1 + 0.07 * beam), (20 + 170 * vis) * s.opacity),
                 s.S * (0.0012 + 0.0022 * vis), s.S * (0.006 + 0.014 * vis), 12 + 70 * vis);
    }
}

// ---- neural grid: a breathing lattice over the field with signals running along its rows -----------

void _neural_grid(const Scene& s) {
    constexpr int COLUMNS = 11, ROWS = 6;
    const std::vector<double> v = _energy_values(s.spectrum, COLUMNS * ROWS);
    std::array<PointF, COLUMNS * ROWS> at{};
    std::array<double, COLUMNS * ROWS> energy{};
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLUMNS; ++c) {
            const int n = r * COLUMNS + c;
            const double e = std::min(1.0, 0.7 * v[std::size_t(n)] + 0.22 * s.band(c) + 0.15 * s.onset);
            energy[std::size_t(n)] = e;
            // Starts at 0.4, so the lattice still breathes in silence. At full energy a node moves
            // by at most 0.0168 of the width, well below half the column spacing of 0.084, so
            // neighbours cannot swap places.
            const double sway = 0.4 + e;
            at[std::size_t(n)] = {s.w * (0.08 + 0.84 * c / (COLUMNS - 1.0)) +
                                      std::sin(0.6 * s.seconds + 1.7 * r + 0.9 * c) * 0.012 * s.w * sway,
                                  s.h * (0.2 + 0.6 * r / (ROWS - 1.0)) +
                                      std::cos(0.5 * s.seconds + 1.3 * c + 0.7 * r) * 0.014 * s.h * sway};
        }
    auto link = [&](int a, int b) {
        // An edge uses the mean of its two end nodes, so a single loud node lights the edges
        // around it halfway.
        const double q = 0.5 * (energy[std::size_t(a)] + energy[std::size_t(b)]);
        const double vis = _smooth(q);
        if (s.neon && q > 0.35)
            raster::draw_line(s.glow, at[std::size_t(a)], at[std::size_t(b)],
                              _rgba(s.accent, (10 + 80 * vis) * s.opacity), std::max(2, int(0.008 * s.S)));
        raster::draw_line(s.crisp, at[std::size_t(a)], at[std::size_t(b)], _rgba(s.accent, (10 + 120 * vis) * s.opacity),
                          std::max(1, int(s.S * (0.0007 + 0.0016 * q))));
    };
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLUMNS; ++c) {
            // Linking only to the right and downwards draws each edge once; the tests leave out
            // the neighbours beyond the last column and row.
            if (c + 1 < COLUMNS) link(r * COLUMNS + c, r * COLUMNS + c + 1);
            if (r + 1 < ROWS) link(r * COLUMNS + c, (r + 1) * COLUMNS + c);
        }
    // One signal per row, gliding from node to node.
    for (int r = 0; r < ROWS; ++r) {
        // Position along the row in column units, 0 to 10. Odd rows run from right to left, and
        // the hash gives each row a different start.
        const double t = _wrap(0.22 * s.seconds * (r % 2 ? -1 : 1) + _unit_hash(3.3 * (r + 5)), 1.0) * (COLUMNS - 1);
        // The limit keeps c + 1 inside the row even if t reaches the last column, in which case f
        // becomes 1. For t = 3.4 the signal is 40 percent of the way from node 3 to node 4.
        const int c = std::min(COLUMNS - 2, int(t));
        const double f = t - c;
        const PointF a = at[std::size_t(r * COLUMNS + c)], b = at[std::size_t(r * COLUMNS + c + 1)];
        const double q = std::min(1.0, energy[std::size_t(r * COLUMNS + c)] + 0.3 * s.onset);
        raster::fill_circle(s.crisp, {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)}, s.S * (0.002 + 0.004 * q),
                            _rgba(s.hot, (60 + 180 * q) * s.opacity));
    }
    // The nodes are drawn last, covering the line ends and any signal passing through them.
    for (int n = 0; n < COLUMNS * ROWS; ++n) {
        const double e = energy[std::size_t(n)], vis = _smooth(e);
        const double r = s.S * (0.002 + 0.005 * e);
        if (s.neon && vis > 0.25) raster::fill_circle(s.glow, at[std::size_t(n)], r * 3.2, _rgba(s.accent, 20 + 90 * vis));
        raster::fill_circle(s.crisp, at[std::size_t(n)], r, _rgba(s.hot, (40 + 200 * vis) * s.opacity));
    }
}

// ---- pulse tunnel: octagonal rings rushing outward from a vanishing point ------------------------------

void _pulse_tunnel(const Scene& s) {
    constexpr int RINGS = 12;
    const std::vector<double> v = _energy_values(s.spectrum, RINGS);
    // Rails and rings share this angle, which keeps the ring corners on the rails while everything
    // rotates.
    const double turn = 0.3 * s.seconds;
    // The rails the rings run along.
    for (int m = 0; m < 8; ++m) {
        const double a = turn + m * PI / 4;
        const PointF from{s.cx + std::cos(a) * 0.08 * s.radius * 1.25, s.cy + std::sin(a) * 0.08 * s.radius * 0.8};
        const PointF to{s.cx + std::cos(a) * 2.7 * s.radius * 1.25, s.cy + std::sin(a) * 2.7 * s.radius * 0.8};
        raster::draw_line(s.crisp, from, to, _rgba(s.accent, (10 + 40 * s.bass) * s.opacity),
                          std::max(1, int(0.0012 * s.S)));
    }
    for (int k = 0; k < RINGS; ++k) {
        const double phase = _wrap(double(k) / RINGS + 0.16 * s.seconds, 1.0);
        // The onset counts most for young rings near the vanishing point and loses its effect as
        // they move outwards.
        const double e = std::min(1.0, 0.7 * v[std::size_t(k)] + 0.25 * s.bass + 0.3 * s.onset * (1 - phase));
        const double vis = _smooth(e);
        const double fade = std::pow(std::max(0.0, std::sin(PI * phase)), 0.8);
        // Squaring the phase makes a ring speed up as it approaches: before the energy swell it
        // measures 0.08 radius at the start, 0.73 halfway and 2.68 at the end.
        const double ring = s.radius * (0.08 + 2.6 * phase * phase) * (1 + 0.08 * vis);
        std::vector<PointF> points;
        for (int m = 0; m <= 8; ++m) {
            const double a = turn + (m % 8) * PI / 4;
            // The modulo matters here: the sine does not repeat after eight corners, so without it
            // the ninth point would miss the first and leave the octagon open.
            const double bulge = 1 + 0.05 * vis * std::sin(2.0 * (m % 8) + 2 * s.seconds);
            points.push_back({s.cx + std::cos(a) * ring * bulge * 1.25, s.cy + std::sin(a) * ring * bulge * 0.8});
        }
        s.stroke(points, _rgba(k % 3 == 0 ? s.hot : s.accent, (14 + 170 * vis) * fade * s.opacity),
                 s.S * (0.001 + 0.004 * phase * (0.5 + vis)), s.S * (0.006 + 0.02 * vis * phase),
                 (12 + 90 * vis) * fade);
    }
}

// ---- magnetic field: field lines arching from pole to pole, rippling with the music, with flux beads ----

void _magnetic_field(const Scene& s) {
    constexpr int LINES = 8, SAMPLES = 48;
    const std::vector<double> v = _energy_values(s.spectrum, 2 * LINES);
    const double pole = 0.42 * s.radius;
    for (int n = 0; n < 2 * LINES; ++n) {
        const int k = n % LINES;
        const double side = n < LINES ? -1.0 : 1.0;  // above or below the axis
        const double e = std::min(1.0, 0.7 * v[std::size_t(n)] + 0.25 * s.band(k) + 0.25 * s.onset);
        const double vis = _smooth(e);
        // A circular arc through both poles whose crest stands `height` off the axis.
        const double height = pole * (0.3 + 0.36 * k);
        // Follows from equal distances to the crest and to a pole. With pole = 100 and height = 30
        // it gives 151.67, so the arc radius is 181.67, which is also the distance to the pole.
        // Once height exceeds pole the value turns negative and the line bulges beyond a
        // semicircle.
        const double middle = (pole * pole - height * height) / (2 * height);  // arc centre, off the axis
        const double arc = height + middle;
        // The angle from the crest to a pole as seen from the arc centre, about 0.58 radians in
        // that example. The clamp keeps rounding errors out of acos.
        const double reach = std::acos(std::clamp(middle / arc, -1.0, 1.0));
        std::vector<PointF> points;
        points.reserve(SAMPLES);
        for (int m = 0; m < SAMPLES; ++m) {
            const double phi = -reach + 2 * reach * m / (SAMPLES - 1.0);
            // The second sine vanishes at the first and last sample, so the ripple never pulls a
            // line off its poles.
            const double ripple = 1 + 0.05 * vis * std::sin(10 * phi - 4 * s.seconds + k) * std::sin(PI * m / (SAMPLES - 1.0));
            points.push_back({s.cx + arc * ripple * std::sin(phi), s.cy + side * (arc * ripple * std::cos(phi) - middle)});
        }
        s.stroke(points, _rgba(_lighten(s.accent, 0.05 * k), (18 + 180 * vis) * s.opacity),
                 s.S * (0.0012 + 0.0028 * vis), s.S * (0.006 + 0.02 * vis), 15 + 85 * vis);
        const double t = _wrap(0.12 * s.seconds * side + _unit_hash(2.9 * (n + 13)), 1.0);
        // Picks one of the rippled samples, so the bead stays on the visible line; t = 0.5 gives
        // sample 24. The min guards the index against t reaching 1.
        const PointF bead = points[std::size_t(std::min(SAMPLES - 1, int(t * SAMPLES)))];
        raster::fill_circle(s.crisp, bead, s.S * (0.0018 + 0.003 * vis), _rgba(s.hot, (50 + 190 * vis) * s.opacity));
    }
    // The poles come last so that they cover the ends of all sixteen lines.
    for (const double side : {-1.0, 1.0}) {
        const PointF at{s.cx + side * pole, s.cy};
        const double r = s.S * (0.012 + 0.01 * s.bass);
        if (s.neon) raster::fill_circle(s.glow, at, r * (2.5 + 2 * s.onset), _rgba(s.accent, 40 + 100 * s.bass));
        raster::fill_circle(s.crisp, at, r, _rgba(s.hot, (120 + 120 * std::min(1.0, s.bass)) * s.opacity));
    }
}

}  // namespace tarvik::render::experimental
