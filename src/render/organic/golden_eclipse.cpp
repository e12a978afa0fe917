// "golden_eclipse": three tilted elliptical orbits broken into gated arcs around a small double core;
// and the node ring, the breathing ring of linked nodes drawn for any composition value the pipeline
// does not know.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/draw.h"
#include "render/organic/organic_internal.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

using raster::PointF;

constexpr double TAU = 2 * std::numbers::pi;
constexpr raster::Rgb ECLIPSE_HIGHLIGHT{255, 248, 222};

// One orbit's constants. The stretches multiply the frame's radius along the orbit's own axes
// before tilting, and gap_phase, in radians, shifts where its gaps fall.
struct _EclipseShape {
    double x_stretch, y_stretch;
    double tilt_speed;  // the tilt is this times the rotation
    int band;           // 0 bass, 1 mids, 2 highs
    double gap_phase;
};
// The negative speed turns the second orbit against the other two.
constexpr _EclipseShape ECLIPSE_ORBITS[3] = {
    {1.0, 0.62, 1.0, 0, 0.0},
    {0.78, 1.08, -0.72, 1, 1.85},
    {1.22, 0.42, 0.48, 2, 3.55},
};
constexpr double ECLIPSE_DOT_PHASES[3] = {0.2, 2.35, 4.65};

double _eclipse_impact(double peak, double band, double onset) noexcept {
    return std::min(1.0, 0.72 * peak + 0.22 * band + 0.18 * onset);
}

}  // namespace

// Walks each orbit once and cuts it into runs wherever the gate shuts. Everything follows from the
// frame's values, with no state kept between frames, so frames can be drawn in any order.
std::array<EclipseOrbit, 3> _eclipse_orbits(const IlvoFrame& f) {
    // The sample count is tied to the divisor 143 in the walk, which is one less; change both
    // together.
    const std::vector<double> values = _ilvo_values(f.spectrum, 144);
    const double rotation = f.seconds * f.motion * 0.16;
    const double r = f.radius;
    std::array<EclipseOrbit, 3> orbits;
    for (int o = 0; o < 3; ++o) {
        const _EclipseShape& shape = ECLIPSE_ORBITS[o];
        const double tilt = shape.tilt_speed * rotation;
        const double band = f.bands[std::size_t(shape.band)];
        const double ct = std::cos(tilt), st = std::sin(tilt);
        EclipseRun run;
        double peak = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The first and last samples coincide: the walk goes once round.
            const double a = double(i) / 143 * TAU;
            // The orbits get 5, 6 and 7 gate periods per turn. Whole numbers make the gate agree
            // at both ends of the walk, and at the cut of -0.6 about 70 percent of each period is
            // open.
            const double gate = std::sin(a * (5 + o) + shape.gap_phase);
            const double e = std::min(1.0, 0.68 * values[i] + 0.3 * band + 0.16 * f.onset);
            // A three-lobed ripple of at most 4.3 percent at full energy. It scales both axes
            // alike and drifts as the orbit tilts.
            const double wobble = 1 + std::sin(3 * a - 1.6 * tilt) * (0.018 + 0.025 * e);
            const double lx = std::cos(a) * r * shape.x_stretch * wobble;
            const double ly = std::sin(a) * r * shape.y_stretch * wobble;
            // The point is rotated by the tilt about the orbit's own origin first and moved to the
            // frame's centre afterwards; the other order would swing the orbit around the image
            // origin.
            const PointF point{f.center.x + lx * ct - ly * st, f.center.y + lx * st + ly * ct};
            // In the third orbit the gate is about -0.40 at sample 0 and -0.66 at sample 1. That
            // run holds a lone point, so it stays open and its first arc spans the gap from sample
            // 0 to the next open stretch.
            if (gate > -0.6) {
                run.points.push_back(point);
                peak = std::max(peak, e);
            } else if (run.points.size() > 1) {
                // A gated sample closes the run only once it holds a stroke; a lone point waits.
                run.impact = _eclipse_impact(peak, band, f.onset);
                // The impact has to be set before this move, and run and peak are both reset after
                // it, so that a loud arc does not brighten the next one.
                orbits[std::size_t(o)].closed.push_back(std::move(run));
                run = EclipseRun{};
                peak = 0;
            }
        }
        // All three gates are open at the end of the walk, so the final arc is still in run here
        // and has not been given its impact.
        run.impact = _eclipse_impact(peak, band, f.onset);
        orbits[std::size_t(o)].last = std::move(run);
    }
    return orbits;
}

// Paints back to front on crisp: the arcs of each orbit, then the two core rings, then the dots.
// The glow layer receives only the closed arcs.
void _draw_golden_eclipse(raster::RgbaImage& crisp, raster::RgbaImage& glow, const IlvoFrame& f) {
    const double r = f.radius;
    const std::array<EclipseOrbit, 3> orbits = _eclipse_orbits(f);
    for (int o = 0; o < 3; ++o) {
        // Each orbit is paler than the one before: 0.18, 0.30, then 0.42.
        const raster::Rgb arc_colour = _lighten(f.accent, 0.18 + 0.12 * o);
        for (const EclipseRun& arc : orbits[std::size_t(o)].closed) {
            const double impact = arc.impact;
            // With r = 200, impact 0.5 and opacity 0.9, the alpha is int(148 * 0.9) = 133 and the
            // width int(3.4) = 3.
            raster::draw_polyline(crisp, std::span<const PointF>(arc.points),
                                  raster::with_alpha(arc_colour, int((58 + 180 * impact) * f.opacity)),
                                  std::max(2, int(r * (0.007 + 0.02 * impact))));
            if (f.neon)
                raster::draw_polyline(glow, std::span<const PointF>(arc.points),
                                      raster::with_alpha(f.accent, int(20 + 105 * impact)),
                                      std::max(5, int(r * (0.025 + 0.065 * impact))));
            // The highlight enters at an alpha of about 30 just above the threshold, because the
            // ramp starts at 0.55, and reaches 193 at impact 1, both before opacity.
            if (impact > 0.62)
                raster::draw_polyline(crisp, std::span<const PointF>(arc.points),
                                      raster::with_alpha(ECLIPSE_HIGHLIGHT, int((impact - 0.55) * 430 * f.opacity)),
                                      std::max(1, int(r * (0.003 + 0.006 * impact))));
        }
        // The arc left open at the end of the walk is drawn hot, without glow or highlight.
        const EclipseRun& last = orbits[std::size_t(o)].last;
        // A run of fewer than two points has no stroke to draw.
        if (last.points.size() > 1)
            raster::draw_polyline(crisp, std::span<const PointF>(last.points),
                                  raster::with_alpha(f.hot, int((75 + 160 * last.impact) * f.opacity)),
                                  std::max(2, int(r * (0.007 + 0.02 * last.impact))));
    }

    const double core = r * (0.2 + 0.035 * f.pulse);
    const double core_width = std::max(1, int(0.009 * r));
    const PointF c = f.center;
    raster::outline_ellipse(crisp, {c.x - core, c.y - core, c.x + core, c.y + core},
                            raster::with_alpha(f.hot, int(130 * f.opacity)), core_width);
    const double outer = 1.42 * core;
    raster::outline_ellipse(crisp, {c.x - outer, c.y - outer, c.x + outer, c.y + outer},
                            raster::with_alpha(f.hot, int(52 * f.opacity)), core_width);

    // The same rotation as in _eclipse_orbits; keep the two formulas equal so that dots and orbits
    // share one pace.
    const double rotation = f.seconds * f.motion * 0.16;
    const double dot_radius = std::max(2.0, r * (0.014 + 0.012 * f.pulse));
    for (int k = 0; k < 3; ++k) {
        // Outer dots circle faster, at 0.70, 0.84 and 0.98 of the rotation. Their paths are
        // flattened vertically but do not follow the orbits' tilt.
        const double angle = rotation * (0.7 + 0.14 * k) + ECLIPSE_DOT_PHASES[k];
        const double d = r * (0.72 + 0.18 * k);
        raster::fill_circle(crisp, {c.x + std::cos(angle) * d, c.y + std::sin(angle) * d * (0.58 + 0.1 * k)},
                            dot_radius, raster::with_alpha(f.hot, 225));
    }
}

std::vector<RingNode> _node_ring_nodes(const IlvoFrame& f) {
    const int n = f.portrait ? 20 : 30;
    const double rotation = f.seconds * f.motion * 0.13;
    const std::vector<double> values = _ilvo_values(f.spectrum, n);
    std::vector<RingNode> nodes;
    nodes.reserve(values.size());
    for (int i = 0; i < n; ++i) {
        // Dividing by n, not n - 1, keeps the last node one step short of the first, as the
        // closing line joins them.
        const double a = double(i) / n * TAU + rotation;
        const double petal = 0.78 + 0.2 * std::sin(5 * a + f.seconds * f.motion);
        const double e = std::min(1.0, 0.75 * values[std::size_t(i)] + 0.24 * f.mids);
        // Petal peaks at 0.98 and the energy factor at 1.02, so the distance stays just under
        // f.radius.
        const double distance = f.radius * petal * (0.72 + 0.3 * e);
        nodes.push_back({{f.center.x + distance * std::cos(a), f.center.y + distance * std::sin(a)}, e});
    }
    return nodes;
}

// Each node emits the link to its successor, so no link is drawn twice. With count 20, node 18
// gives a ring line to 19 and a chord to 3, while node 19 gives only the closing line to 0.
std::vector<RingLine> _node_ring_lines(int i, int count) {
    // Also keeps the remainders below from dividing by zero.
    if (count <= 0) return {};
    std::vector<RingLine> lines{{i, (i + 1) % count, false}};
    if (i % 2 == 0) lines.push_back({i, (i + 5) % count, true});
    return lines;
}

void _draw_node_ring(raster::RgbaImage& crisp, raster::RgbaImage& glow, const IlvoFrame& f) {
    const std::vector<RingNode> nodes = _node_ring_nodes(f);
    const int n = int(nodes.size());
    const raster::Rgba ring_colour = raster::with_alpha(f.accent, int(70 * f.opacity));
    const raster::Rgba chord_colour = raster::with_alpha(f.hot, int(28 * f.opacity));
    for (int i = 0; i < n; ++i) {
        // A node's lines go down before its dot, which covers their starting ends; lines that wrap
        // round to early nodes lie over dots already drawn.
        for (const RingLine& line : _node_ring_lines(i, n))
            raster::draw_line(crisp, nodes[std::size_t(line.from)].at, nodes[std::size_t(line.to)].at,
                              line.chord ? chord_colour : ring_colour, 1);
        const RingNode& node = nodes[std::size_t(i)];
        const double dot = std::max(2.0, f.radius * (0.012 + 0.018 * node.energy));
        raster::fill_circle(crisp, node.at, dot, raster::with_alpha(f.hot, int(120 + 120 * node.energy)));
        // Quiet nodes get no halo; the threshold makes the faintest one start at an alpha of 12.
        if (f.neon && node.energy > 0.18)
            raster::fill_circle(glow, node.at, 4 * dot, raster::with_alpha(f.accent, int(70 * node.energy)));
    }
}

}  // namespace tarvik::render
