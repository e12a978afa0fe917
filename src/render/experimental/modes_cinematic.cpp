// Modes of the cinematic layout: the vertical cathedral, glass shards and shield resonance of the
// catalog, and the fate loom, monolith echo and spectral hourglass.

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <numbers>

#include "raster/draw.h"
#include "render/experimental/experimental_internal.h"

namespace tarvik::render::experimental {

namespace {
// Draws six spectrum modes as lines, circles and polygons on the scene's crisp and glow layers. A
// mode first has _energy_values turn the spectrum into as many values as it has elements, mixes
// them with the band levels and the onset into energies capped at 1, and derives lengths, widths
// and alphas from those. The functions keep no state between frames: positions move with
// s.seconds, and the one static object is a constant table. Calls run from back to front, so
// reordering them changes what covers what. The shield mode takes its broken rings from
// _shield_ring_segments and strokes them itself.
constexpr double PI = std::numbers::pi;
constexpr Rgb SHIELD_FACE{3, 5, 8};
constexpr Rgb SHIELD_BOSS{4, 6, 9};
constexpr Rgb STONE{10, 10, 14};
}  // namespace

// ---- vertical cathedral ---------------------------------------------------------------------------

void _vertical_cathedral(const Scene& s) {
    const std::vector<double> v = _energy_values(s.spectrum, 17);
    for (int i = 0; i < 17; ++i) {
        // The 17 columns span 0.08 to 0.92 of the width, so column 8 stands exactly in the middle.
        const double x = s.w * (0.08 + 0.84 * i / 16.0);
        // The cap at 1 matters because a value may reach 1.5, and _smooth rises only up to 1: an
        // energy of 1.2 would give 0.86 and dim the loudest columns. Since band() cycles through
        // bass, mids and highs, neighbouring columns answer to different parts of the sound.
        const double e = std::min(1.0, 0.72 * v[std::size_t(i)] + 0.25 * s.band(i) + 0.16 * s.onset);
        const double vis = _smooth(e);
        // The opening on either side of cy shrinks from 0.32 of the height in silence to 0.16 at
        // full energy, so loud columns grow toward the middle from both frame edges.
        const double gap = s.h * (0.16 + 0.16 * (1 - e));
        const double alpha = int((16 + 225 * vis) * s.opacity);
        // With S = 1080 the width runs from 1 pixel (1.94 truncated) to 5 (5.4 truncated); the
        // floor of 1 keeps columns visible on small frames.
        const int t = std::max(1, int(s.S * (0.0018 + 0.0032 * vis)));
        const PointF top[2] = {{x, 0}, {x, s.cy - gap}};
        const PointF bottom[2] = {{x, s.h}, {x, s.cy + gap}};
        raster::draw_line(s.crisp, top[0], top[1], _rgba(s.hot, alpha), t);
        raster::draw_line(s.crisp, bottom[0], bottom[1], _rgba(s.hot, alpha), t);
        // Below this threshold, an energy of about 0.11, the wide glow lines are skipped. Above it
        // a faint accent line goes down first and a narrower, stronger hot line over it; at t = 5
        // and vis = 1 they are about 40 and 18 pixels wide.
        if (s.neon && vis > 0.035) {
            const double g = int((25 + 118 * vis) * s.opacity);
            const int outer = std::max(5, int(t * (5.8 + 2.2 * vis)));
            const int inner = std::max(3, int(t * (2.7 + vis)));
            for (const auto* segment : {top, bottom}) {
                raster::draw_line(s.glow, segment[0], segment[1], _rgba(s.accent, int(0.42 * g)), outer);
                raster::draw_line(s.glow, segment[0], segment[1], _rgba(s.hot, g), inner);
            }
        }
        // Even columns get a short crossbar at both inner ends, which includes the first and the
        // last column. Its width is half of t in integer division, so t = 1 would give 0 without
        // the floor.
        if (i % 2 == 0) {
            const double cap = s.S * (0.012 + 0.022 * e);
            for (const double y : {s.cy - gap, s.cy + gap})
                raster::draw_line(s.crisp, {x - cap, y}, {x + cap, y}, _rgba(s.accent, alpha), std::max(1, t / 2));
            if (s.neon && vis > 0.08)
                for (const double y : {s.cy - gap, s.cy + gap})
                    raster::draw_line(s.glow, {x - cap, y}, {x + cap, y},
                                      _rgba(s.accent, (18 + 92 * vis) * s.opacity), std::max(3, 3 * t));
        }
    }
}

// ---- glass shards ---------------------------------------------------------------------------------

void _glass_shards(const Scene& s) {
    const std::vector<double> v = _energy_values(s.spectrum, 22);
    for (int i = 0; i < 22; ++i) {
        // The step of 2.399963 radians is the golden angle, which keeps successive shards from
        // lining up in spokes. Even shards drift one way and odd ones the other, at 0.045 radians
        // per second.
        const double a = 2.399963 * i + 0.045 * s.seconds * (i % 2 ? -1.0 : 1.0);
        // Because 101 is prime, 37 * i modulo 101 differs for all 22 shards and scatters their
        // distances without a random source: i = 1, 2, 3 give 37, 74, 10, so shard 1 orbits at
        // about 0.51 of the radius.
        const double orbit = s.radius * (0.24 + 0.73 * ((37 * i) % 101) / 100.0);
        const double e = std::min(1.0, 0.7 * v[std::size_t(i)] + 0.25 * s.highs + 0.2 * s.onset);
        const double x = s.cx + std::cos(a) * orbit * 1.28, y = s.cy + std::sin(a) * orbit * 0.78;
        const double z = s.S * (0.018 + 0.055 * e);
        // The direction b is at right angles to the orbit direction a. Two corners lie along it at
        // the unequal distances z and 0.72 z, and the third points outward by 0.58 z, which makes
        // a lopsided triangle.
        const double b = a + PI / 2;
        const PointF shard[3] = {{x + std::cos(b) * z, y + std::sin(b) * z},
                                 {x + std::cos(a) * 0.58 * z, y + std::sin(a) * 0.58 * z},
                                 {x - std::cos(b) * 0.72 * z, y - std::sin(b) * 0.72 * z}};
        const double alpha = int((20 + 145 * e) * s.opacity);
        // The fill takes a quarter of the outline's alpha and goes first, so the one-pixel edge
        // stays sharp on top.
        raster::fill_polygon(s.crisp, std::span<const PointF>(shard), _rgba(s.accent, int(0.25 * alpha)));
        raster::outline_polygon(s.crisp, std::span<const PointF>(shard), _rgba(s.hot, alpha), 1);
    }
}

// ---- shield resonance -----------------------------------------------------------------------------

namespace {

constexpr int SHIELD_RINGS = 8, SHIELD_RING_STEPS = 144;

// What shapes a resonance ring apart from its radius and place, worked out once: the direction of each
// step, ring k's roughness along it and whether the step falls in one of the ring's five gaps.
struct _ShieldRingTable {
    // The extra entry repeats the direction of step 0, so a walk over all entries comes back to
    // its starting angle.
    std::array<double, SHIELD_RING_STEPS + 1> cos, sin;
    std::array<std::array<double, SHIELD_RING_STEPS + 1>, SHIELD_RINGS> rough;
    std::array<std::array<bool, SHIELD_RING_STEPS + 1>, SHIELD_RINGS> open;

    _ShieldRingTable() noexcept {
        for (int m = 0; m <= SHIELD_RING_STEPS; ++m) {
            const double theta = m / double(SHIELD_RING_STEPS) * 2 * PI;
            cos[std::size_t(m)] = std::cos(theta);
            sin[std::size_t(m)] = std::sin(theta);
            for (int k = 0; k < SHIELD_RINGS; ++k) {
                // Nine ripples per turn change the radius by at most 0.6 percent; the term in k
                // turns the pattern so that the rings do not ripple in step.
                rough[std::size_t(k)][std::size_t(m)] = 1 + 0.006 * std::sin(9 * theta + 1.63 * k);
                // True means the step is drawn, false that it lies in a gap. The sine exceeds 0.9
                // five times per turn, for about 10 degrees each, or roughly four steps of 2.5
                // degrees; for k = 0 the first gap is centred on 18 degrees.
                open[std::size_t(k)][std::size_t(m)] = std::sin(5 * theta + 1.9 * k) <= 0.9;
            }
        }
    }
};

// The table is built on the first call and shared afterwards; the language makes the
// initialisation of a local static thread-safe, and the table is const from then on.
const _ShieldRingTable& _shield_ring_table() noexcept {
    static const _ShieldRingTable table;
    return table;
}

}  // namespace

// Walks the ring once from angle 0 and cuts it wherever a point fails either test. The ends of the
// walk are not joined, so a stretch that crosses angle 0 comes back as two segments meeting there.
std::vector<std::vector<PointF>> _shield_ring_segments(PointF centre, PointF strike, double ring_radius, int k,
                                                       double shield_radius) {
    // k indexes the table directly, and the assertion disappears when NDEBUG is defined, so
    // callers must keep k in range themselves.
    assert(k >= 0 && k < SHIELD_RINGS);
    const _ShieldRingTable& table = _shield_ring_table();
    const auto& rough = table.rough[std::size_t(k)];
    const auto& open = table.open[std::size_t(k)];
    std::vector<std::vector<PointF>> segments;
    std::vector<PointF> run;
    // Ends the current run, dropping it if it has one or two points, and leaves the buffer empty
    // for the next one.
    auto close_run = [&] {
        if (run.size() > 2) segments.push_back(run);
        run.clear();
    };
    for (std::size_t m = 0; m <= SHIELD_RING_STEPS; ++m) {
        const PointF p{strike.x + table.cos[m] * ring_radius * rough[m], strike.y + table.sin[m] * ring_radius * rough[m]};
        if (open[m] && std::hypot(p.x - centre.x, p.y - centre.y) < 0.86 * shield_radius)
            run.push_back(p);
        else
            close_run();
    }
    // A run that is still going at the last step has met no failing point, so it would be lost
    // without this call.
    close_run();
    return segments;
}

void _shield_resonance(const Scene& s) {
    const std::vector<double> v = _energy_values(s.spectrum, 72);
    const PointF centre{s.cx, s.cy};
    const double Rs = 0.88 * s.radius;
    // The dereference needs a non-empty v, which holds even for an empty spectrum because 72
    // values are requested.
    const double peak = *std::max_element(v.begin(), v.end());
    const double impact = std::min(1.0, 0.62 * s.bass + 0.76 * s.onset + 0.15 * peak);

    raster::fill_circle(s.crisp, centre, Rs, _rgba(SHIELD_FACE, (18 + 22 * s.bass) * s.opacity));

    constexpr double RIM_RATIOS[] = {1.0, 0.955, 0.885};
    for (int q = 0; q < 3; ++q) {
        // The outer rim follows the bass most, with weights of 0.82, 0.70 and 0.58 from the
        // outside in, while the onset lifts all three equally.
        const double u = std::min(1.0, s.bass * (0.82 - 0.12 * q) + 0.34 * s.onset);
        const int t = std::max(1, int(s.S * (0.0014 + 0.0035 * u - 0.0002 * q)));
        const double r = Rs * RIM_RATIOS[q];
        raster::outline_circle(s.crisp, centre, r, _rgba(_lighten(s.accent, 0.24 + 0.16 * q), (72 + 172 * u) * s.opacity),
                               t);
        if (s.neon && u > 0.12)
            raster::outline_circle(s.glow, centre, r, _rgba(s.accent, 18 + 112 * u),
                                   std::max(3, int(t * (2.4 + 2.8 * u))));
    }

    // The strike point wanders slowly, at most 0.18 Rs sideways and 0.13 Rs vertically from the
    // centre. The differing rates inside cosine and sine keep it from retracing one simple
    // ellipse.
    const double phi = 0.075 * s.seconds + 0.72;
    const PointF strike{s.cx + std::cos(phi) * 0.18 * Rs, s.cy + std::sin(0.83 * phi) * 0.13 * Rs};

    // Asking for fewer values than v holds cuts the list, so the rings follow the first eight of
    // the 72 values, smoothed a second time, and not a summary of the whole spectrum.
    const std::vector<double> rings = _energy_values(std::span<const double>(v), SHIELD_RINGS);
    for (int k = 0; k < SHIELD_RINGS; ++k) {
        // The rings sit an eighth of a cycle apart and take about 9.5 seconds to grow from 0.055
        // to 1.375 Rs. For k = 2 at 10 seconds, 0.25 + 1.05 wraps to 0.3 and the radius is 0.451
        // Rs. The 8.0 has to match SHIELD_RINGS for even spacing.
        const double phase = _wrap(k / 8.0 + 0.105 * s.seconds, 1.0);
        const double ring_radius = Rs * (0.055 + 1.32 * phase);
        const double l = std::min(1.0, 0.62 * rings[std::size_t(k)] + 0.28 * s.bass + 0.46 * s.onset * (1 - phase));
        const double vis = _smooth(l);
        // The fade is zero at both ends of the cycle, which hides the jump from the largest ring
        // back to the smallest. The clamp keeps a negative base out of pow, which would return NaN
        // for this exponent.
        const double fade = std::pow(std::max(0.0, std::sin(PI * phase)), 0.72);
        const Rgba fill = _rgba(vis > 0.58 ? s.hot : s.accent, (10 + 185 * vis) * fade * s.opacity);
        for (const auto& segment : _shield_ring_segments(centre, strike, ring_radius, k, Rs))
            s.stroke(segment, fill, s.S * (0.0008 + 0.0032 * vis), s.S * (0.004 + 0.022 * vis),
                     (7 + 112 * vis + 38 * impact * vis) * fade);
    }

    // The boss is painted after the rings and covers their centre; the spark follows it because
    // the strike point can lie within the boss.
    const double boss = Rs * (0.115 + 0.018 * impact);
    raster::fill_circle(s.crisp, centre, boss, _rgba(SHIELD_BOSS, 105 * s.opacity));
    raster::outline_circle(s.crisp, centre, boss, _rgba(_lighten(s.accent, 0.52), (94 + 150 * impact) * s.opacity),
                           std::max(1, int(s.S * (0.0017 + 0.0025 * impact))));

    const double spark = s.S * (0.004 + 0.012 * impact);
    raster::fill_circle(s.crisp, strike, spark, _rgba(_lighten(s.accent, 0.86), (65 + 190 * impact) * s.opacity));
    if (s.neon && impact > 0.1)
        raster::fill_circle(s.glow, strike, spark * (3.0 + 4.0 * impact), _rgba(s.accent, 24 + 118 * impact));

    const std::vector<double> rivets = _energy_values(std::span<const double>(v), 12);
    for (int i = 0; i < 12; ++i) {
        // Twelve rivets stand 30 degrees apart at 0.92 Rs, midway between the two inner rims at
        // 0.955 and 0.885.
        const double a = i / 12.0 * 2 * PI + 0.13;
        const double u = std::min(1.0, 0.68 * rivets[std::size_t(i)] + 0.3 * s.highs + 0.12 * s.onset);
        raster::fill_circle(s.crisp, {s.cx + std::cos(a) * 0.92 * Rs, s.cy + std::sin(a) * 0.92 * Rs},
                            s.S * (0.0032 + 0.0045 * u), _rgba(_lighten(s.accent, 0.64), (52 + 190 * u) * s.opacity));
    }
}

// ---- fate loom: warp threads across the field, weft threads woven up to a travelling shuttle ------------

void _fate_loom(const Scene& s) {
    constexpr int WARPS = 24, WEFTS = 9, SAMPLES = 24;
    const std::vector<double> v = _energy_values(s.spectrum, WARPS);
    std::array<double, WARPS> warp_x{};
    for (int j = 0; j < WARPS; ++j) {
        const double e = std::min(1.0, 0.7 * v[std::size_t(j)] + 0.2 * s.band(j) + 0.15 * s.onset);
        const double vis = _smooth(e);
        // These resting positions ascend from left to right; the weft loop below relies on that
        // order and ignores the sway of the threads.
        warp_x[std::size_t(j)] = s.w * (0.06 + 0.88 * j / (WARPS - 1.0));
        std::vector<PointF> thread;
        for (int m = 0; m <= SAMPLES; ++m) {
            const double u = m / double(SAMPLES);
            // The factor sin(PI * u) is zero at both ends and pins the thread there, while the
            // energy scales the sway, so a silent thread hangs straight. The largest shift is
            // 0.004 S, about 4 pixels at S = 1080.
            thread.push_back({warp_x[std::size_t(j)] + std::sin(u * 3 * PI + 2 * s.seconds + j) * s.S * 0.004 * e *
                                                           std::sin(PI * u),
                              s.h * (0.1 + 0.8 * u)});
        }
        raster::draw_polyline(s.crisp, std::span<const PointF>(thread), _rgba(s.accent, (14 + 100 * vis) * s.opacity),
                              std::max(1, int(0.0012 * s.S)));
    }
    for (int r = 0; r < WEFTS; ++r) {
        // Steps of five modulo 24 give the nine wefts distinct, spread-out values: 0, 5, 10, 15,
        // 20, 1, 6, 11, 16.
        const double e = std::min(1.0, 0.65 * v[std::size_t((5 * r) % WARPS)] + 0.25 * s.band(r) + 0.25 * s.onset);
        const double vis = _smooth(e);
        const double y = s.h * (0.18 + 0.08 * r);
        // A shuttle crosses in 20 seconds and then starts again at the left; the offset of 0.13
        // per row staggers the wefts.
        const double progress = _wrap(0.05 * s.seconds + 0.13 * r, 1.0);
        const double reach = warp_x[0] + progress * (warp_x[WARPS - 1] - warp_x[0]);
        const double lift = s.S * (0.004 + 0.006 * e);
        // Over one warp, under the next; neighbouring wefts alternate.
        std::vector<PointF> weft{{warp_x[0], y}};
        // Stops at the first warp beyond the shuttle. Halfway across, reach is half the frame
        // width and the weft crosses warps 0 to 11. The first warp always qualifies because
        // progress is never negative.
        for (int j = 0; j < WARPS && warp_x[std::size_t(j)] <= reach; ++j)
            weft.push_back({warp_x[std::size_t(j)], y + ((j + r) % 2 ? lift : -lift)});
        // Brings the thread back to its resting height, so it ends exactly where the shuttle is
        // drawn.
        weft.push_back({reach, y});
        s.stroke(weft, _rgba(s.hot, (30 + 170 * vis) * s.opacity), s.S * (0.0016 + 0.002 * vis),
                 s.S * (0.008 + 0.014 * vis), 12 + 70 * vis);
        if (s.neon) raster::fill_circle(s.glow, {reach, y}, s.S * (0.01 + 0.01 * vis), _rgba(s.accent, 30 + 110 * vis));
        raster::fill_circle(s.crisp, {reach, y}, s.S * (0.003 + 0.003 * vis),
                            _rgba(_lighten(s.accent, 0.8), (80 + 170 * vis) * s.opacity));
    }
}

// ---- monolith echo: standing stones whose outlines echo outward as they sound ----------------------------

void _monolith_echo(const Scene& s) {
    constexpr int STONES = 7;
    const std::vector<double> v = _energy_values(s.spectrum, STONES);
    const double ground = 0.78 * s.h;
    raster::draw_line(s.crisp, {0.04 * s.w, ground}, {0.96 * s.w, ground},
                      _rgba(s.accent, (30 + 60 * std::min(1.0, s.bass)) * s.opacity), std::max(1, int(0.0015 * s.S)));
    for (int j = 0; j < STONES; ++j) {
        const double e = std::min(1.0, 0.7 * v[std::size_t(j)] + 0.25 * s.band(j) + 0.2 * s.onset);
        const double vis = _smooth(e);
        // Lowers the stones away from the middle one: the factor is 1 for j = 3, about 0.77 for j
        // = 1 and 0.65 for the outermost.
        const double centrality = 1 - 0.35 * std::abs(j - 3) / 3.0;
        const double x = s.w * (0.14 + 0.72 * j / (STONES - 1.0));
        const double height = s.h * (0.18 + 0.32 * vis) * centrality;
        const double half = s.S * 0.025 * (1 - 0.2 * std::abs(j - 3) / 3.0);
        // Builds a trapezoid whose top is 0.8 of its base width, scaled about the middle of its
        // foot so that larger copies stay on the ground. The first corner is repeated at the end
        // because the outline is drawn as a polyline, which needs it to close.
        auto stone = [&](double scale) {
            return std::vector<PointF>{{x - half * scale, ground}, {x - 0.8 * half * scale, ground - height * scale},
                                       {x + 0.8 * half * scale, ground - height * scale}, {x + half * scale, ground},
                                       {x - half * scale, ground}};
        };
        for (int m = 0; m < 3; ++m) {
            // Three echoes a third of a cycle apart grow to 1.9 times the stone in about 5.6
            // seconds, fading to nothing before they wrap. The hash depends only on j, so a stone
            // keeps its own offset from frame to frame.
            const double phase = _wrap(0.18 * s.seconds + m / 3.0 + _unit_hash(2.3 * (j + 17)), 1.0);
            const std::vector<PointF> echo = stone(1 + 0.9 * phase);
            raster::draw_polyline(s.crisp, std::span<const PointF>(echo),
                                  _rgba(s.accent, (10 + 90 * vis) * (1 - phase) * s.opacity), 1);
        }
        const std::vector<PointF> body = stone(1.0);
        // The body goes over the echoes, so they seem to emerge from behind the stone.
        raster::fill_polygon(s.crisp, std::span<const PointF>(body), _rgba(STONE, 110 * s.opacity));
        s.stroke(body, _rgba(s.hot, (40 + 180 * vis) * s.opacity), s.S * (0.0016 + 0.002 * vis),
                 s.S * (0.01 + 0.016 * vis), 15 + 80 * vis);
    }
}

// ---- spectral hourglass: spectrum bars as sand in both bulbs, grains falling through the neck ----------

void _spectral_hourglass(const Scene& s) {
    constexpr int ROWS = 16, GRAINS = 10;
    const std::vector<double> v = _energy_values(s.spectrum, 2 * ROWS);
    const double half_height = 0.55 * s.radius, top_half_width = 0.42 * s.radius, neck = 0.03 * s.radius;
    // Half the glass width at height dy from the neck, the same above and below. It is 0.03 of the
    // radius at the neck and 0.42 at the ends; halfway up, 0.5 to the power 1.4 is about 0.38,
    // giving about 0.18.
    auto half_width = [&](double dy) {
        return neck + (top_half_width - neck) * std::pow(std::min(1.0, std::abs(dy) / half_height), 1.4);
    };
    for (int n = 0; n < 2 * ROWS; ++n) {
        const bool upper = n < ROWS;
        const int row = n % ROWS;
        const double e = std::min(1.0, 0.75 * v[std::size_t(n)] + 0.2 * s.band(n) + 0.2 * s.onset);
        const double vis = _smooth(e);
        // Upper bulb from the top down to the neck, lower bulb from the neck down to the base.
        const double dy = upper ? -half_height * (1 - (row + 0.5) / ROWS) : half_height * (row + 0.5) / ROWS;
        // The factor 0.9 keeps the bars off the walls, and the base of 0.15 leaves a short bar in
        // silence.
        const double reach = 0.9 * half_width(dy) * (0.15 + 0.85 * e);
        raster::draw_line(s.crisp, {s.cx - reach, s.cy + dy}, {s.cx + reach, s.cy + dy},
                          _rgba(_lighten(s.accent, 0.03 * row), (20 + 180 * vis) * s.opacity),
                          std::max(1, int(0.45 * half_height / ROWS)));
    }
    for (int g = 0; g < GRAINS; ++g) {
        // Grains are spaced a tenth of a cycle apart and fall from just above the neck to 0.8 of
        // the lower bulb in about 1.7 seconds. Their sideways swing is half the neck's half width,
        // so they pass through it.
        const double t = _wrap(0.6 * s.seconds + g / double(GRAINS), 1.0);
        const double y = s.cy - 0.1 * half_height + t * 0.9 * half_height;
        raster::fill_circle(s.crisp, {s.cx + std::sin(7.0 * g + 3 * s.seconds) * neck * 0.5, y}, s.S * 0.0022,
                            _rgba(s.hot, (50 + 180 * std::min(1.0, 0.6 * s.bass + 0.6 * s.onset)) * s.opacity));
    }
    const double glass = std::min(1.0, 0.5 * s.mids + 0.4 * s.onset);
    for (const double side : {-1.0, 1.0}) {
        std::vector<PointF> wall;
        // The even number of steps puts point 20 exactly at dy = 0, so the wall reaches its
        // narrowest width there.
        for (int m = 0; m <= 40; ++m) {
            const double dy = -half_height + 2 * half_height * m / 40.0;
            wall.push_back({s.cx + side * half_width(dy) * 1.04, s.cy + dy});
        }
        s.stroke(wall, _rgba(s.hot, (60 + 160 * glass) * s.opacity), s.S * (0.002 + 0.002 * glass),
                 s.S * (0.012 + 0.016 * glass), 20 + 80 * glass);
    }
    // The caps sit just beyond the bulbs and reach 0.504 of the radius to each side, past the wall
    // ends at about 0.437.
    for (const double side : {-1.0, 1.0}) {
        const double y = s.cy + side * half_height * 1.02;
        const PointF cap[2] = {{s.cx - top_half_width * 1.2, y}, {s.cx + top_half_width * 1.2, y}};
        s.stroke(cap, _rgba(_lighten(s.accent, 0.3), (90 + 140 * glass) * s.opacity), s.S * 0.006, s.S * 0.02,
                 30 + 70 * glass);
    }
}

}  // namespace tarvik::render::experimental
