// Creature flight, shared by "night_swarm" (23 bats crossing the whole frame) and "butterfly_drift"
// (6 butterflies wandering about the centre). Wings beat faster and the silhouettes brighten with
// each creature's energy; everything is a closed-form function of the time.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/draw.h"
#include "render/experimental/experimental_internal.h"

namespace tarvik::render::experimental {

namespace {

// Builds bats and butterflies as small unit outlines around the origin, then has _shape place them
// at a size, position and angle before they are filled and outlined. _creature_flight works out
// one energy per creature and hands it with the index to _draw_bat or _draw_butterfly. The index
// seeds the hashes that give a creature its own size and path, so it has to stay the same from
// frame to frame.
constexpr double PI = std::numbers::pi;

// A bat seen from the front, wings spread along x, body at the origin; `flap` in -1..1 lifts the wings.
std::vector<PointF> _bat(double flap) {
    // Listed from the shoulder over the tip and back to the hip. The flap factor is largest at the
    // tip, whose y runs from 0.45 at flap -1 to -0.65 at flap 1, and zero at the points next to
    // the body, so the wing hinges there.
    const PointF right[] = {{0.12, -0.05},           {0.45, -0.2 - 0.35 * flap}, {1.0, -0.1 - 0.55 * flap},
                            {0.85, 0.08 - 0.2 * flap}, {0.66, 0.02 - 0.1 * flap},  {0.5, 0.14 - 0.1 * flap},
                            {0.3, 0.06},             {0.12, 0.18}};
    std::vector<PointF> outline{{0.0, 0.26}};
    // The left wing is the right one mirrored and walked backwards, which keeps the outline a
    // single loop: tail, left hip, left tip, ears, right tip, right hip. In forward order the
    // edges would cross.
    for (auto it = std::rbegin(right); it != std::rend(right); ++it) outline.push_back({-it->x, it->y});
    outline.push_back({-0.06, -0.2});  // ears
    outline.push_back({0.0, -0.1});
    outline.push_back({0.06, -0.2});
    outline.insert(outline.end(), std::begin(right), std::end(right));
    return outline;
}

// One butterfly wing (upper or lower lobe) on the right side, squeezed along x by the beat.
std::vector<PointF> _wing(bool upper, double squeeze) {
    // Negative y points up, so the upper lobe is the larger ellipse and tilts the opposite way to
    // the lower one.
    const PointF centre = upper ? PointF{0.5, -0.35} : PointF{0.38, 0.3};
    const PointF radii = upper ? PointF{0.55, 0.42} : PointF{0.38, 0.3};
    const double tilt = upper ? -0.5 : 0.45;
    std::vector<PointF> wing{{0.0, 0.0}};
    // Samples 0 and 12 coincide, so the ellipse closes by itself; the wing root at the origin is
    // joined to it at that sample.
    for (int m = 0; m <= 12; ++m) {
        const double a = 2 * PI * m / 12.0;
        const double ex = std::cos(a) * radii.x, ey = std::sin(a) * radii.y;
        // The squeeze comes after the tilt and acts on x only, so the wing folds towards the body
        // line without getting shorter along the body.
        wing.push_back({(centre.x + ex * std::cos(tilt) - ey * std::sin(tilt)) * squeeze,
                        centre.y + ex * std::sin(tilt) + ey * std::cos(tilt)});
    }
    return wing;
}

std::vector<PointF> _mirrored(std::span<const PointF> points) {
    std::vector<PointF> out(points.begin(), points.end());
    for (auto& p : out) p.x = -p.x;
    return out;
}

void _draw_bat(const Scene& s, int i, double e) {
    const double seed = i + 71;
    const double vis = _smooth(e);
    const double speed = 0.025 + 0.03 * _unit_hash(2.3 * seed);
    const double heading = i % 2 ? -1.0 : 1.0;
    // The range runs from -0.1 to 1.1 of the width, so a bat jumps back to the other side while
    // its centre is outside the frame. Left-going bats drive the argument negative, and the wrap
    // has to cover that too.
    const double u = _wrap(_unit_hash(4.7 * seed) + heading * s.seconds * speed, 1.2) - 0.1;
    const double x = s.w * u;
    const double y = s.h * (0.15 + 0.6 * _unit_hash(3.1 * seed)) + std::sin(0.9 * s.seconds + seed) * 0.04 * s.h;
    const double flap = std::sin(s.seconds * (5 + 3 * _unit_hash(6.1 * seed)) * (1 + 0.6 * e) + seed);
    const double size = s.S * (0.024 + 0.022 * _unit_hash(8.3 * seed)) * (1 + 0.25 * vis);
    const double bank = 0.18 * std::sin(0.7 * s.seconds + seed) + 0.08 * heading;
    const std::vector<PointF> unit = _bat(flap);
    if (s.neon) {
        const std::vector<PointF> halo = _shape(unit, x, y, size * 1.5, bank);
        raster::fill_polygon(s.glow, std::span<const PointF>(halo), _rgba(s.accent, (20 + 80 * vis) * s.opacity));
    }
    std::vector<PointF> body = _shape(unit, x, y, size, bank);
    // A quarter of the accent colour, for example 200 becomes 50, gives a dark body that still
    // matches the palette.
    const Rgb shadow{std::uint8_t(s.accent.r / 4), std::uint8_t(s.accent.g / 4), std::uint8_t(s.accent.b / 4)};
    raster::fill_polygon(s.crisp, std::span<const PointF>(body), _rgba(shadow, (120 + 100 * vis) * s.opacity));
    // The polyline needs the first point again to close the outline; the fill above worked without
    // it.
    body.push_back(body.front());
    raster::draw_polyline(s.crisp, std::span<const PointF>(body), _rgba(s.hot, (30 + 150 * vis) * s.opacity), 1);
}

void _draw_butterfly(const Scene& s, int i, double e) {
    const double seed = i + 131;
    const double vis = _smooth(e);
    // A slow Lissajous wander about the centre; the body points along the direction of travel.
    const double fx = 0.11 * (1 + 0.3 * _unit_hash(2.9 * seed)), fy = 0.17 * (1 + 0.3 * _unit_hash(3.9 * seed));
    // The starting angles divide the circle by 6, matching the butterfly count in
    // _creature_flight; change both together.
    const double px = s.seconds * fx + 2 * PI * i / 6.0, py = s.seconds * fy + 1.7 * i;
    const double ax = s.radius * (0.7 + 0.5 * _unit_hash(5.3 * seed)) * 1.3, ay = s.radius * 0.6;
    const double x = s.cx + std::cos(px) * ax, y = s.cy + std::sin(py) * ay;
    // The arguments are the time derivatives of y and x from the line above. Whoever changes the
    // path formula has to change these as well, or the butterflies will fly sideways.
    const double heading = std::atan2(std::cos(py) * ay * fy, -std::sin(px) * ax * fx);
    const double beat = std::sin(s.seconds * (6 + 4 * e) + seed);
    // Taking the absolute value opens and closes the wings twice per sine cycle, and the floor of
    // 0.25 keeps them from collapsing into a line.
    const double squeeze = 0.25 + 0.75 * std::abs(beat);
    const double size = s.S * (0.035 + 0.015 * _unit_hash(7.7 * seed)) * (1 + 0.2 * vis);
    // The unit shape has its head towards negative y, so a quarter turn is needed: with heading 0
    // the antennae point right.
    const double turn = heading + PI / 2;  // the wings open across the heading
    const Rgb light = _lighten(s.accent, 0.3);
    for (const bool upper : {true, false}) {
        const std::vector<PointF> right = _wing(upper, squeeze);
        // The list holds its own copies of both outlines for the length of the loop, so the
        // reference to the temporary mirrored wing stays valid.
        for (const auto& unit : {right, _mirrored(right)}) {
            const std::vector<PointF> wing = _shape(unit, x, y, size, turn);
            if (s.neon)
                raster::fill_polygon(s.glow, std::span<const PointF>(wing), _rgba(s.accent, (15 + 70 * vis) * s.opacity));
            raster::fill_polygon(s.crisp, std::span<const PointF>(wing),
                                 _rgba(upper ? s.accent : light, (60 + 150 * vis) * s.opacity));
            std::vector<PointF> edge = wing;
            edge.push_back(edge.front());
            raster::draw_polyline(s.crisp, std::span<const PointF>(edge), _rgba(s.hot, (50 + 180 * vis) * s.opacity), 1);
        }
    }
    const PointF body[] = {{0.0, -0.45}, {0.0, 0.5}};
    const PointF antennae[] = {{-0.25, -0.8}, {0.0, -0.45}, {0.25, -0.8}};
    const std::vector<PointF> spine = _shape(body, x, y, size, turn);
    const std::vector<PointF> feelers = _shape(antennae, x, y, size, turn);
    // Drawn after all four wings, so the body covers the place where they meet.
    raster::draw_line(s.crisp, spine[0], spine[1], _rgba(s.hot, (120 + 130 * vis) * s.opacity),
                      std::max(1, int(0.08 * size)));
    raster::draw_polyline(s.crisp, std::span<const PointF>(feelers), _rgba(s.hot, (60 + 150 * vis) * s.opacity), 1);
}

}  // namespace

void _creature_flight(const Scene& s, bool butterflies) {
    // Also sets how many values the spectrum is reduced to, so v[i] exists for each creature.
    const int count = butterflies ? 6 : 23;
    const std::vector<double> v = _energy_values(s.spectrum, count);
    for (int i = 0; i < count; ++i) {
        const double e = std::min(1.0, 0.72 * v[std::size_t(i)] + 0.22 * s.band(i) + 0.2 * s.onset);
        if (butterflies)
            _draw_butterfly(s, i, e);
        else
            _draw_bat(s, i, e);
    }
}

}  // namespace tarvik::render::experimental
