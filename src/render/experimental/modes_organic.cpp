// Modes of the organic layout: the audio topography and the neural constellation of the catalog, and
// the aurora veil, solar petals, liquid horizon, twin DNA waves and chromatic ribbons.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/draw.h"
#include "render/experimental/experimental_internal.h"

namespace tarvik::render::experimental {

namespace {
// Each mode turns one Scene into a frame: it takes a fixed number of spectrum values, mixes each
// with a band and the onset into a level capped at 1, and lets that level drive shape, thickness
// and alpha. Movement is computed from s.seconds and element indexes, so nothing is carried over
// between frames. Shapes go to the crisp and glow layers directly or through s.stroke, and the
// order of calls decides what lies on top. The neural constellation alone works in stages: nodes
// are placed, then linked, then drawn in a single pass that depends on the order of the links.
constexpr double PI = std::numbers::pi;
constexpr Rgb NODE_CORE{255, 250, 232};

// Moves each channel from a towards b by the fraction t, dropping the fractional part: 255 towards
// 80 at 0.55 is 158.75, stored as 158.
Rgb _mix(Rgb a, Rgb b, double t) noexcept {
    // The channels are taken as int so that y - x can go negative, and the clamp comes before the
    // narrowing to eight bits, where an out-of-range value would wrap.
    auto channel = [t](int x, int y) { return std::uint8_t(std::clamp(int(x + (y - x) * t), 0, 255)); };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}
}  // namespace

// ---- audio topography -----------------------------------------------------------------------------

void _audio_topography(const Scene& s) {
    const std::vector<double> v = _energy_values(s.spectrum, 120);
    // The strongest of the 120 values feeds the colour and width of all ten rings; dereferencing
    // the result needs a non-empty vector.
    const double peak = *std::max_element(v.begin(), v.end());
    // One slot more than the 120 samples, for the repeated point that closes the ring.
    std::vector<PointF> points(121);
    for (int k = 0; k < 10; ++k) {
        const double direction = k % 2 == 0 ? 1.0 : -1.0;
        // A whole number of lobes makes the ripple meet itself after a full turn; a fractional
        // count would leave a step at the seam.
        const int lobes = 3 + k % 4;
        for (int i = 0; i < 120; ++i) {
            const double a = i / 119.0 * 2 * PI + 0.025 * s.seconds * direction;
            const double e = std::min(1.0, 0.62 * v[std::size_t(i)] + 0.28 * s.band(k));
            // Base radii run from 0.18 to 0.855 of s.radius in steps of 0.075. The ripple scales
            // with the base, so outer rings swing further and loud neighbours can cross.
            const double rho = s.radius * (0.18 + 0.075 * k) *
                               (1 + std::sin(lobes * a + 0.5 * s.seconds) * (0.035 + 0.105 * e + 0.025 * s.onset));
            points[std::size_t(i)] = {s.cx + std::cos(a) * rho * 1.35, s.cy + std::sin(a) * rho * 0.82};
        }
        points[120] = points[0];
        // The stroke has one colour and width for its whole length, so this level uses the
        // spectrum's peak, while e above shapes the individual points.
        const double E = std::min(1.0, 0.62 * peak + 0.3 * s.band(k) + 0.18 * s.onset);
        s.stroke(points, _rgba(_lighten(s.accent, 0.035 * k), (25 + 8 * k + 78 * E) * s.opacity),
                 s.S * (0.0014 + 0.0012 * E), s.S * (0.008 + 0.018 * E), 16 + 82 * E);
    }
}

// ---- neural constellation -------------------------------------------------------------------------

std::vector<NeuralNode> _neural_nodes(const Scene& s) {
    const std::vector<double> v = _energy_values(s.spectrum, 30);
    std::vector<NeuralNode> nodes;
    nodes.reserve(30);
    for (int i = 0; i < 30; ++i) {
        const double seed = i + 37;
        const double direction = i % 4 == 0 ? -1.0 : 1.0;
        const double speed = 0.025 + 0.045 * _unit_hash(1.9 * seed);
        // 2.399963 radians is the golden angle, which keeps successive nodes from lining up in
        // spokes. Every fourth node turns the other way, and the differing speeds slowly rearrange
        // the neighbourhoods that _neural_links sees.
        const double angle = 2.399963 * i + s.seconds * speed * direction;
        // The square root spreads nodes evenly over the area instead of crowding the centre:
        // before the slow breathing factor, node 0 sits at about 0.31 of the radius and node 29 at
        // 1.0.
        const double orbit =
            s.radius * (0.16 + 0.84 * std::sqrt((i + 1) / 30.0)) * (0.91 + 0.08 * std::sin(0.17 * s.seconds + seed));
        nodes.push_back({{s.cx + std::cos(angle) * orbit * (1.12 + 0.18 * _unit_hash(4.2 * seed)),
                          s.cy + std::sin(angle) * orbit * (0.68 + 0.18 * _unit_hash(5.7 * seed))},
                         std::min(1.0, 0.72 * v[std::size_t(i)] + 0.24 * s.band(i) + 0.12 * s.onset)});
    }
    return nodes;
}

// Links each node to those of its two nearest neighbours that have a higher index and lie within
// max_distance. With nodes 0 to 3 at x = 0, 10, 11, 12 and a limit of 5, the result is 1-2, 1-3,
// 2-3: node 0 is too far away, and node 3 has only lower neighbours. No pair appears twice, and
// links come out in ascending order of from, which _neural_constellation relies on.
std::vector<NeuralLink> _neural_links(std::span<const NeuralNode> nodes, double max_distance) {
    const int n = int(nodes.size());
    auto distance = [&](int a, int b) {
        return std::hypot(nodes[std::size_t(a)].at.x - nodes[std::size_t(b)].at.x,
                          nodes[std::size_t(a)].at.y - nodes[std::size_t(b)].at.y);
    };
    std::vector<NeuralLink> links;
    std::vector<int> others;
    for (int i = 0; i < n; ++i) {
        others.clear();
        for (int j = 0; j < n; ++j)
            if (j != i) others.push_back(j);
        // Nearest first; a stable sort keeps the lower index first on equal distances.
        std::stable_sort(others.begin(), others.end(), [&](int a, int b) { return distance(i, a) < distance(i, b); });
        // The bound covers short inputs: a lone node has no others and gets no link, and two nodes
        // have one candidate each.
        for (std::size_t k = 0; k < std::min<std::size_t>(2, others.size()); ++k) {
            const int j = others[k];
            const double d = distance(i, j);
            // A pair is recorded only from its lower index, so two nodes that choose each other do
            // not produce the link twice.
            if (j < i || d > max_distance) continue;
            links.push_back({i, j, d});
        }
    }
    return links;
}

void _neural_constellation(const Scene& s) {
    const std::vector<NeuralNode> nodes = _neural_nodes(s);
    const std::vector<NeuralLink> links = _neural_links(nodes, 0.58 * s.radius);
    // A single cursor walks the links alongside the node loop. Links not grouped by ascending from
    // would stall it at the first one out of order, and the rest would not be drawn.
    auto link = links.begin();
    for (int i = 0; i < int(nodes.size()); ++i) {
        const NeuralNode& node = nodes[std::size_t(i)];
        // A link's far end has a higher index, so both of its nodes are drawn after it and cover
        // the line's ends.
        for (; link != links.end() && link->from == i; ++link) {
            const NeuralNode& other = nodes[std::size_t(link->to)];
            const double q = std::min(1.0, (node.energy + other.energy) * 0.5 + 0.12 * s.onset);
            raster::draw_line(s.crisp, node.at, other.at, _rgba(s.accent, (8 + 92 * q) * s.opacity),
                              std::max(1, int(s.S * (0.0008 + 0.0013 * q))));
            // Only links whose indexes add up to a multiple of three carry a travelling dot, such
            // as 1-5 but not 1-4.
            if ((i + link->to) % 3 == 0) {
                // The fraction t runs from this node to the other and then starts again. It
                // depends on i alone, so dots on links from the same node move in step.
                const double t = _wrap(s.seconds * (0.18 + 0.025 * (i % 4)) + _unit_hash(7.1 * i), 1.0);
                raster::fill_circle(s.crisp,
                                    {node.at.x + t * (other.at.x - node.at.x), node.at.y + t * (other.at.y - node.at.y)},
                                    s.S * (0.0015 + 0.0035 * q), _rgba(s.hot, (60 + 180 * q) * s.opacity));
            }
        }
        const double e = node.energy;
        const double r = s.S * (0.0024 + 0.0065 * e);
        if (s.neon && e > 0.18) raster::fill_circle(s.glow, node.at, r * (2.8 + 2.2 * e), _rgba(s.accent, 28 + 72 * e));
        raster::fill_circle(s.crisp, node.at, r, _rgba(s.hot, (70 + 180 * e) * s.opacity));
        // The bright core keeps a radius of at least one pixel; with s.S at 1080 a silent node's
        // core would otherwise be about 0.88.
        raster::fill_circle(s.crisp, node.at, std::max(1.0, 0.34 * r), _rgba(NODE_CORE, (85 + 165 * e) * s.opacity));
    }
}

// ---- aurora veil: three curtains of light hanging from wavering arcs -------------------------------------

void _aurora_veil(const Scene& s) {
    constexpr int RAYS = 40;
    const std::vector<double> v = _energy_values(s.spectrum, RAYS);
    for (int c = 0; c < 3; ++c) {
        // The rays and the closing arc both take their height from this function, so the ray tops
        // lie on the curve the arc follows. Changing one user alone would detach the curtain from
        // its edge.
        auto edge = [&](double x) {
            const double u = x / s.w;
            return s.h * (0.22 + 0.12 * c) +
                   std::sin(u * 2 * PI * (1.1 + 0.3 * c) + 0.35 * s.seconds * (1 + 0.2 * c) + 1.7 * c) * 0.05 * s.h +
                   std::sin(u * 5.3 + 0.8 * s.seconds + c) * 0.015 * s.h;
        };
        const Rgb tint = _lighten(s.accent, 0.1 + 0.15 * c);
        double mean = 0;
        for (int j = 0; j < RAYS; ++j) {
            const double e = std::min(1.0, 0.68 * v[std::size_t(j)] + 0.26 * s.band(c) + 0.2 * s.onset);
            const double vis = _smooth(e);
            // Builds the average over the rays, which is complete only after the loop; the arc
            // must therefore be drawn after them.
            mean += vis / RAYS;
            const double x = s.w * (0.04 + 0.92 * j / (RAYS - 1.0));
            // Adding 40 * c gives each curtain its own range of hash inputs, 11 to 50, 51 to 90
            // and 91 to 130, so their ray lengths do not repeat. The 40 has to keep up with RAYS.
            const double length = s.h * (0.08 + 0.22 * vis) * (0.7 + 0.3 * _unit_hash(3.7 * (j + 40 * c + 11)));
            const PointF top{x, edge(x)};
            const PointF bottom{x + std::sin(0.6 * s.seconds + 0.3 * j + c) * 0.01 * s.w, top.y + length};
            if (s.neon && vis > 0.3)
                raster::draw_line(s.glow, top, bottom, _rgba(s.accent, (8 + 60 * vis) * s.opacity),
                                  std::max(2, int(s.S * (0.006 + 0.01 * vis))));
            raster::draw_line(s.crisp, top, bottom, _rgba(tint, (10 + 120 * vis) * s.opacity * (1 - 0.2 * c)),
                              std::max(1, int(s.S * (0.002 + 0.004 * vis))));
        }
        std::vector<PointF> arc;
        // The arc spans 0.02 to 0.98 of the width, a little beyond the rays' 0.04 to 0.96 on both
        // sides.
        for (int m = 0; m <= 48; ++m) {
            const double x = s.w * (0.02 + 0.96 * m / 48.0);
            arc.push_back({x, edge(x)});
        }
        s.stroke(arc, _rgba(s.hot, (30 + 140 * mean) * s.opacity), 0.002 * s.S, 0.014 * s.S, 12 + 60 * mean);
    }
}

// ---- solar petals: a flower of lens-shaped petals about a sun disc ---------------------------------------

void _solar_petals(const Scene& s) {
    constexpr int PETALS = 16;
    // The outer ring reads values 0 to 15 and the inner ring 16 to 31, hence twice the petal
    // count.
    const std::vector<double> v = _energy_values(s.spectrum, 2 * PETALS);
    std::vector<PointF> lens;
    // Builds one side of a petal of unit length, with a half-width of 0.22 at its middle; _shape
    // then places it for each petal.
    for (int m = 0; m <= 10; ++m) {
        const double t = m / 10.0;
        lens.push_back({t, 0.22 * std::pow(std::sin(PI * t), 0.8)});
    }
    // Walks back along the mirrored side, leaving out both tips because they are already in the
    // list. The outline has 20 distinct points.
    for (int m = 9; m >= 1; --m) lens.push_back({lens[std::size_t(m)].x, -lens[std::size_t(m)].y});
    // The outer ring goes first, so the shorter inner petals are painted over its bases.
    for (int ring = 0; ring < 2; ++ring) {
        const bool outer = ring == 0;
        for (int i = 0; i < PETALS; ++i) {
            const int n = outer ? i : PETALS + i;
            const double e = std::min(1.0, 0.7 * v[std::size_t(n)] + 0.25 * s.band(i) + 0.22 * s.onset);
            const double vis = _smooth(e);
            // The inner ring is offset by half a step, 11.25 degrees, to sit between the outer
            // petals at time zero, and the rings then turn in opposite directions.
            const double a = 2 * PI * (i + (outer ? 0 : 0.5)) / PETALS + (outer ? 0.04 : -0.06) * s.seconds;
            const double base = s.radius * (outer ? 0.3 : 0.18);
            const double length = outer ? s.radius * (0.35 + 0.5 * vis + 0.05 * std::sin(1.3 * s.seconds + i))
                                        : s.radius * (0.18 + 0.22 * vis);
            std::vector<PointF> petal =
                _shape(lens, s.cx + std::cos(a) * base, s.cy + std::sin(a) * base, length, a);
            raster::fill_polygon(s.crisp, std::span<const PointF>(petal),
                                 _rgba(outer ? s.accent : _lighten(s.accent, 0.3), (20 + 90 * vis) * s.opacity));
            // The stroke needs the first point repeated to draw the last side; the polygon fill
            // above uses the open list.
            petal.push_back(petal.front());
            s.stroke(petal, _rgba(s.hot, (40 + 170 * vis) * s.opacity), 0.0015 * s.S, 0.012 * s.S, 15 + 70 * vis);
        }
    }
    // With bass from 0 to 1 the disc grows from 0.15 to 0.19 of the radius. Inner petals start at
    // 0.18, so it reaches them only above a bass of 0.75.
    const double sun = s.radius * (0.15 + 0.04 * std::min(1.0, s.bass));
    if (s.neon) raster::fill_circle(s.glow, {s.cx, s.cy}, sun * 1.6, _rgba(s.accent, (30 + 90 * s.bass) * s.opacity));
    raster::fill_circle(s.crisp, {s.cx, s.cy}, sun, _rgba(_lighten(s.accent, 0.2), (60 + 120 * s.bass) * s.opacity));
}

// ---- liquid horizon: a rippling surface with the spectrum rising above it and mirrored below ----------

void _liquid_horizon(const Scene& s) {
    constexpr int SAMPLES = 64, BARS = 32;
    const std::vector<double> v = _energy_values(s.spectrum, SAMPLES);
    // _particle_place uses the same 0.64 of the height for this mode's particles; change both
    // together or they leave the surface.
    const double horizon = 0.64 * s.h;
    for (int b = 0; b < BARS; ++b) {
        // There are two samples per bar, so the bars read every second value, up to index 62;
        // SAMPLES must stay at least twice BARS - 1, plus one.
        const double e = std::min(1.0, 0.72 * v[std::size_t(2 * b)] + 0.2 * s.band(b) + 0.2 * s.onset);
        const double vis = _smooth(e);
        const double x = s.w * (0.1 + 0.8 * b / (BARS - 1.0));
        const double height = s.h * (0.01 + 0.16 * vis);
        const double width = std::max(1, int(s.S * (0.003 + 0.003 * vis)));
        raster::draw_line(s.crisp, {x, horizon - height}, {x, horizon}, _rgba(s.hot, (20 + 170 * vis) * s.opacity), width);
        raster::draw_line(s.crisp, {x, horizon}, {x, horizon + 0.6 * height},
                          _rgba(s.accent, (8 + 70 * vis) * s.opacity), width);
    }
    for (int k = 0; k < 6; ++k) {
        // Squaring k widens the gaps downwards like perspective: the offsets are 0, 0.012, 0.048,
        // 0.108, 0.192 and 0.3 of the height, putting the last wave at 0.94.
        const double base = horizon + k * k * 0.012 * s.h;
        double energy = 0;
        std::vector<PointF> wave;
        wave.reserve(SAMPLES);
        for (int i = 0; i < SAMPLES; ++i) {
            const double e = std::min(1.0, 0.7 * v[std::size_t(i)] + 0.2 * s.band(k) + 0.15 * s.onset);
            energy = std::max(energy, e);
            // Sampling at half steps brings the ripple close to rest at both ends of the line.
            const double taper = std::sin(PI * (i + 0.5) / SAMPLES);
            const double amplitude = s.S * (0.004 + 0.03 * e * (1 - 0.12 * k));
            wave.push_back({s.w * (0.04 + 0.92 * i / (SAMPLES - 1.0)),
                            base + std::sin(0.35 * i + s.seconds * (1.2 + 0.2 * k) + 0.9 * k) * amplitude * taper});
        }
        const Rgba fill = _rgba(_lighten(s.accent, 0.08 * k), (25 + 160 * _smooth(energy)) * s.opacity * (1 - 0.1 * k));
        // Only the surface line gets the wider stroke with its own glow settings; the five waves
        // beneath are plain lines.
        if (k == 0)
            s.stroke(wave, fill, 0.003 * s.S, 0.02 * s.S, 20 + 80 * energy);
        else
            raster::draw_polyline(s.crisp, std::span<const PointF>(wave), fill, std::max(1, int(0.0018 * s.S)), true);
    }
}

// ---- twin DNA waves: a double helix across the frame, its rungs shaded by depth --------------------------

void _twin_dna_waves(const Scene& s) {
    constexpr int SAMPLES = 56;
    const std::vector<double> v = _energy_values(s.spectrum, SAMPLES);
    // Both strands are computed in full first, because the rungs need matching points from each
    // and the strokes need whole lines.
    std::vector<PointF> front(SAMPLES), back(SAMPLES);
    std::vector<double> phase(SAMPLES), energy(SAMPLES);
    for (int i = 0; i < SAMPLES; ++i) {
        const double e = std::min(1.0, 0.7 * v[std::size_t(i)] + 0.22 * s.band(i) + 0.2 * s.onset);
        const double x = s.w * (0.05 + 0.9 * i / (SAMPLES - 1.0));
        const double p = 0.32 * i + 1.1 * s.seconds;
        // The low exponent opens the helix quickly: the first sample already has about 0.24 of the
        // full amplitude. The half step keeps the sine positive, as a fractional power requires.
        const double taper = std::pow(std::sin(PI * (i + 0.5) / SAMPLES), 0.4);
        const double amplitude = s.radius * (0.18 + 0.32 * e) * taper;
        front[std::size_t(i)] = {x, s.cy + std::sin(p) * amplitude};
        back[std::size_t(i)] = {x, s.cy - std::sin(p) * amplitude};
        phase[std::size_t(i)] = p;
        energy[std::size_t(i)] = e;
    }
    for (int i = 0; i < SAMPLES; i += 2) {
        // Depth is 1 where the strands cross and 0.35 where they are furthest apart, so the short
        // rungs near a crossing are the strongest.
        const double depth = 0.35 + 0.65 * std::abs(std::cos(phase[std::size_t(i)]));
        const double vis = _smooth(energy[std::size_t(i)]);
        raster::draw_line(s.crisp, front[std::size_t(i)], back[std::size_t(i)],
                          _rgba(s.accent, (14 + 120 * vis) * depth * s.opacity), std::max(1, int(0.0014 * s.S)));
        for (const PointF& end : {front[std::size_t(i)], back[std::size_t(i)]})
            raster::fill_circle(s.crisp, end, s.S * (0.0018 + 0.0035 * vis), _rgba(s.hot, (40 + 200 * vis) * s.opacity));
    }
    double mean = 0;
    for (const double e : energy) mean += e / SAMPLES;
    // The back strand is stroked before the front one, and both after the rungs, so the front
    // strand stays on top at each crossing.
    s.stroke(back, _rgba(_lighten(s.accent, 0.15), (40 + 120 * mean) * s.opacity), 0.0022 * s.S, 0.014 * s.S,
             15 + 50 * mean);
    s.stroke(front, _rgba(s.hot, (60 + 180 * mean) * s.opacity), 0.0032 * s.S, 0.02 * s.S, 20 + 80 * mean);
}

// ---- chromatic ribbons: flowing bands whose edges split into warm and cool fringes ------------------------

void _chromatic_ribbons(const Scene& s) {
    constexpr int RIBBONS = 4, SAMPLES = 48;
    constexpr Rgb WARM{255, 70, 90}, COOL{80, 200, 255};
    const std::vector<double> v = _energy_values(s.spectrum, SAMPLES);
    for (int r = 0; r < RIBBONS; ++r) {
        std::vector<PointF> upper, lower, middle;
        double energy = 0;
        for (int i = 0; i < SAMPLES; ++i) {
            const double u = i / (SAMPLES - 1.0);
            const double e = std::min(1.0, 0.7 * v[std::size_t(i)] + 0.25 * s.band(r) + 0.2 * s.onset);
            energy = std::max(energy, e);
            const double x = s.w * (0.06 + 0.88 * u);
            const double y = s.cy + (r - 1.5) * 0.13 * s.radius +
                             std::sin(u * 2 * PI * 1.3 + 0.5 * s.seconds * (1 + 0.15 * r) + 1.1 * r) * 0.35 * s.radius +
                             std::sin(u * 2 * PI * 2.7 - 0.3 * s.seconds + r) * 0.08 * s.radius;
            // The sine closes the ribbon to a point at both ends, while the level widens its
            // half-height from 0.03 to 0.12 of the radius at the middle.
            const double half = s.radius * (0.03 + 0.09 * e) * std::sin(PI * u);
            upper.push_back({x, y - half});
            lower.push_back({x, y + half});
            middle.push_back({x, y});
        }
        const double vis = _smooth(energy);
        std::vector<PointF> band = upper;
        // The lower edge is added in reverse so the outline runs round the ribbon; in forward
        // order the polygon would cross itself.
        band.insert(band.end(), lower.rbegin(), lower.rend());
        raster::fill_polygon(s.crisp, std::span<const PointF>(band), _rgba(s.accent, (18 + 60 * vis) * s.opacity));
        // The edges move apart only after the fill has copied them, so the body stays in place.
        // With s.S at 1000, vis 0.5 and onset 1, each edge shifts 12 pixels, the upper to the left
        // and the lower to the right.
        const double split = s.S * (0.002 + 0.004 * vis + 0.008 * s.onset);
        for (auto& p : upper) p.x -= split;
        for (auto& p : lower) p.x += split;
        const double width = std::max(1, int(s.S * (0.0012 + 0.0016 * vis)));
        raster::draw_polyline(s.crisp, std::span<const PointF>(upper),
                              _rgba(_mix(s.accent, COOL, 0.55), (30 + 170 * vis) * s.opacity), width, true);
        raster::draw_polyline(s.crisp, std::span<const PointF>(lower),
                              _rgba(_mix(s.accent, WARM, 0.55), (30 + 170 * vis) * s.opacity), width, true);
        s.stroke(middle, _rgba(s.hot, (20 + 120 * vis) * s.opacity), 0.0012 * s.S, s.S * (0.008 + 0.014 * vis),
                 12 + 60 * vis);
    }
}

}  // namespace tarvik::render::experimental
