// The flow reactor: arms (the living flow) or contoured lobes growing out of a root circle around the
// reactor disc, with particles running out along them and the reactive word orbit.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "raster/draw.h"
#include "render/energy/energy.h"
#include "render/energy/energy_internal.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

using raster::PointF;
using raster::Rgb;

constexpr double PI = std::numbers::pi;
// Also the divisor for sampling by angle: arm k reads value k * 180 / arms.
constexpr int FLOW_VALUES = 180;
constexpr int SKINS = 8;
// Odd, so the middle point (u = 12) falls exactly on the arm's axis, where the taper is 1 and the
// tip is longest.
constexpr int EDGE_POINTS = 25;
constexpr int ARM_PARTICLES = 30;
constexpr int LOBE_POINTS = 180;
constexpr Rgb FLOW_INNER{224, 22, 43};
constexpr Rgb FLOW_OUTER{242, 242, 245};

// round(inner (1 - b) + outer b) per channel, halves to even.
Rgb _blend(Rgb inner, Rgb outer, double b) noexcept {
    auto ch = [b](std::uint8_t i, std::uint8_t o) { return std::uint8_t(std::nearbyint(i * (1 - b) + o * b)); };
    return {ch(inner.r, outer.r), ch(inner.g, outer.g), ch(inner.b, outer.b)};
}

// From 62 for the innermost skin (b = 0) down to 34 for the outermost (b = 1), before opacity. The
// skins stay translucent, so the stacked layers build up density towards the root.
int _skin_alpha(double b, double opacity) noexcept { return int((34 + 28 * (1 - b)) * opacity); }

// Strokes the same edge twice: thin on the crisp layer and, with neon, about four times wider and
// fainter on the glow layer that the pipeline blurs. A closed edge joins its last point to its
// first.
void _draw_rim(raster::RgbaImage& crisp, raster::RgbaImage& glow, std::span<const PointF> edge, Rgb outer,
               double radius, double opacity, bool neon, bool closed) {
    raster::draw_polyline(crisp, edge, raster::with_alpha(outer, int(210 * opacity)), std::max(2, int(0.023 * radius)), true,
                          closed);
    if (neon)
        raster::draw_polyline(glow, edge, raster::with_alpha(outer, int(115 * opacity)), std::max(7, int(0.105 * radius)),
                              true, closed);
}

// Dots running outward along the arm axes; they follow neither the audio nor the sway.
void _draw_arm_particles(raster::RgbaImage& crisp, PointF c, double radius, double root, double rotation,
                         double seconds, double opacity, Rgb inner, Rgb outer, int arms) {
    // Particles are dealt to the arms in turn, three each for ten arms. The arm count must be
    // positive for the modulus; both callers raise it to at least 1.
    for (int n = 0; n < ARM_PARTICLES; ++n) {
        const int arm = n % arms;
        // Minus a quarter turn puts arm 0 straight up, since y grows downwards in the image.
        const double axis = double(arm) / arms * 2 * PI - PI / 2 + rotation;
        // The position comes from the time alone: arm 0 carries a dot along its path in about 5.6
        // seconds, then it starts over. fmod keeps the sign of its input, so negative times need
        // the correction below.
        double travel = std::fmod(seconds * (0.18 + 0.006 * arm) + 0.137 * n, 1.0);
        if (travel < 0) travel += 1;
        // Travel covers root + 0.12 radius to root + 0.9 radius, so dots start clear of the root
        // circle.
        const double distance = root + radius * (0.12 + 0.78 * travel);
        const double angle = axis + 0.055 * std::sin(0.7 * seconds + n);
        const double size = std::max(1.5, radius * (0.008 + 0.003 * (n % 4)));
        raster::fill_circle(crisp, PointF{c.x + std::cos(angle) * distance, c.y + std::sin(angle) * distance}, size,
                            raster::with_alpha(n % 3 == 0 ? inner : outer, int(175 * opacity)));
    }
}

// The disc and the reactive word orbit that close both forms of the flow reactor.
void _finish_flow(raster::RgbaImage& crisp, const models::Project& project, PointF c, double radius, double root,
                  std::span<const double> values, const std::array<double, 3>& bands, double onset, double seconds,
                  Rgb inner, Rgb outer) {
    // A full first band and a full onset give 0.185. The same value enlarges the root circle and
    // is passed on as the disc's own pulse.
    const double p2 = std::min(0.24, 0.075 * bands[0] + 0.11 * onset);
    // Disc and words come after arms and particles and so lie on top of them. They go to the crisp
    // layer only and add nothing to the glow.
    _draw_reactor_logo(crisp, project, c, root * (1 + p2), p2, inner);
    if (models::effect_flag(project.effect_options, "flow_words_enabled", true))
        _draw_motivation_halo(crisp, project, c, 1.02 * radius, seconds, outer, values, onset, true);
}

// The non-living form: one contour with a lobe per arm whose reach follows the flow values, layered
// in five skins from the pale outer colour to the inner colour, with a rim.
void _draw_flow_lobes(raster::RgbaImage& crisp, raster::RgbaImage& glow, PointF c, double radius,
                      std::span<const double> values, const std::array<double, 3>& bands, double onset,
                      double seconds, double opacity, bool neon, Rgb inner, Rgb outer, int lobes) {
    // The root factor 0.82 and the rotation of 0.075 radians per second (a turn in about 84
    // seconds) are repeated in _draw_living_tentacles and in _draw_flow_reactor's particle call.
    // Change them together, or particles and disc no longer line up with the shape.
    const double root = 0.82 * radius, rotation = 0.075 * seconds;
    const double breathe = 0.86 + 0.14 * std::sin(0.93 * seconds);
    std::array<double, LOBE_POINTS> reach;
    for (int j = 0; j < LOBE_POINTS; ++j) {
        const double phi = double(j) / LOBE_POINTS * 2 * PI;  // from the first lobe's axis
        // 1 on each lobe's axis and 0 halfway between two lobes; the cube narrows the lobes.
        const double shape = std::pow(std::abs(std::cos(lobes * phi / 2)), 3);
        // Read without a bounds check, so values must hold 180 entries, which _flow_values
        // supplies even for an empty spectrum.
        const double level = values[std::size_t(j * FLOW_VALUES / LOBE_POINTS)];
        // Each lobe takes the band of its arm; the switch falls where the lobes meet and reach nothing.
        const int lobe = (j * lobes + LOBE_POINTS / 2) / LOBE_POINTS % lobes;
        // With 5 lobes, j = 17 gives (85 + 90) / 180 = 0 and j = 18 gives 1. At j = 18 the shape
        // is cos(90 degrees) = 0, so the change of band leaves no step in the contour.
        const double e = std::min(1.25, 0.72 * level + 0.25 * bands[std::size_t(lobe % 3)] + 0.3 * onset);
        // The 0.08 keeps a thin collar between lobes. On an axis the reach is 0.34 radius in
        // silence and about 1.12 radius at the energy cap, before breathing.
        reach[std::size_t(j)] = radius * (0.08 + (0.26 + 0.62 * e) * shape) * breathe;
    }
    std::array<PointF, LOBE_POINTS> contour;
    constexpr int LOBE_SKINS = 5;
    // Largest skin first, so the smaller ones towards the inner colour are painted over it.
    for (int q = LOBE_SKINS - 1; q >= 0; --q) {
        const double b = double(q) / (LOBE_SKINS - 1);
        for (int j = 0; j < LOBE_POINTS; ++j) {
            const double angle = double(j) / LOBE_POINTS * 2 * PI - PI / 2 + rotation;
            const double d = root + reach[std::size_t(j)] * (0.34 + 0.66 * b);
            contour[std::size_t(j)] = {c.x + std::cos(angle) * d, c.y + std::sin(angle) * d};
        }
        raster::fill_polygon(crisp, std::span<const PointF>(contour), raster::with_alpha(_blend(inner, outer, b),
                                                                                 _skin_alpha(b, opacity)));
        // The rim belongs to the outermost skin and must be drawn now, because the next pass
        // overwrites the shared contour array.
        if (q == LOBE_SKINS - 1) _draw_rim(crisp, glow, contour, outer, radius, opacity, neon, true);
    }
}

}  // namespace

// The weights add up to 1, so a flat spectrum keeps its level, while a lone 1 becomes 0.2 with
// 0.16 on either side. Smoothing wraps around because the values are laid around a circle, where
// the last one borders the first. The result has 180 entries whatever the input size.
std::vector<double> _flow_values(std::span<const float> spectrum) {
    std::array<double, FLOW_VALUES> extended;
    for (std::size_t i = 0; i < extended.size(); ++i) extended[i] = _spectrum_at(spectrum, i);
    std::vector<double> out(FLOW_VALUES);
    for (int i = 0; i < FLOW_VALUES; ++i) {
        double sum = 0;
        // Adding FLOW_VALUES before the remainder keeps the index from going negative: i = 0 with
        // k = -4 reads entry 176.
        for (int k = -4; k <= 4; ++k)
            sum += (5 - std::abs(k)) / 25.0 * extended[std::size_t((i + k + FLOW_VALUES) % FLOW_VALUES)];
        out[std::size_t(i)] = sum;
    }
    return out;
}

// Finishes one arm, skins and rim, before starting the next, so later arms paint over earlier ones
// where they overlap. Particles follow, then _finish_flow. All movement is computed from the time
// passed in.
void _draw_living_tentacles(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                            PointF c, double radius, std::span<const double> values,
                            const std::array<double, 3>& bands, double onset, double seconds, double opacity,
                            bool neon, Rgb inner, Rgb outer, int tentacle_count) {
    const int arms = std::max(1, tentacle_count);
    const double root = 0.82 * radius, rotation = 0.075 * seconds;
    // One closed outline per skin: the first 25 points run along the outer edge, the last 25 come
    // back along the root circle. The reversed second half keeps the polygon from crossing itself.
    std::array<PointF, 2 * EDGE_POINTS> skin;
    std::array<PointF, EDGE_POINTS> rim;
    for (int k = 0; k < arms; ++k) {
        const double level = values.empty() ? 0.0 : values[std::size_t(k * FLOW_VALUES / arms) % values.size()];
        const double e = std::min(1.25, 0.72 * level + 0.25 * bands[std::size_t(k % 3)] + 0.3 * onset);
        // At most about 6 degrees either way. The rate and phase depend on k, so the arms do not
        // swing together.
        const double sway = 0.105 * std::sin(seconds * (0.42 + 0.019 * k) + 1.37 * k);
        const double breathe = 0.82 + 0.18 * std::sin(seconds * (0.91 + 0.027 * k) + 0.81 * k);
        const double axis = double(k) / arms * 2 * PI - PI / 2 + rotation + sway;
        const double sigma = 0.225 + 0.01 * (k % 3);
        // 0.34 radius in silence and 1.24 radius at the energy cap of 1.25, then scaled by a
        // breathing factor between 0.64 and 1.
        const double length = radius * (0.34 + 0.72 * e) * breathe;
        // The skins of an arm share its directions, taper and flutter, and its root edge.
        std::array<double, EDGE_POINTS> ca, sa, taper, flutter;
        for (int u = 0; u < EDGE_POINTS; ++u) {
            const auto i = std::size_t(u);
            const double lambda = -sigma + 2 * sigma * u / (EDGE_POINTS - 1);
            // The fourth power makes a blunt fingertip: 1 on the axis, still about 0.79 halfway
            // out, then falling to about 0.02 at the sides, where the arm meets the root circle.
            taper[i] = std::exp(-std::pow(std::abs(lambda / (0.72 * sigma)), 4));
            flutter[i] = std::sin(seconds * (1.18 + 0.025 * k) + 0.31 * u + 0.7 * k);
            ca[i] = std::cos(axis + lambda);
            sa[i] = std::sin(axis + lambda);
            skin[2 * EDGE_POINTS - 1 - i] = {c.x + ca[i] * root, c.y + sa[i] * root};
        }
        for (int q = SKINS - 1; q >= 0; --q) {
            const double b = double(q) / (SKINS - 1);
            const double skin_length = length * (0.34 + 0.66 * b);
            for (std::size_t i = 0; i < EDGE_POINTS; ++i) {
                // Flutter is scaled by b, so the outermost edge ripples fully while the innermost
                // skin only follows the arm.
                const double reach = skin_length * taper[i] * (0.92 + 0.035 * flutter[i] * b);
                skin[i] = {c.x + ca[i] * (root + reach), c.y + sa[i] * (root + reach)};
            }
            raster::fill_polygon(crisp, std::span<const PointF>(skin),
                                 raster::with_alpha(_blend(inner, outer, b), _skin_alpha(b, opacity)));
            // The outermost edge is copied because later skins reuse the buffer. The rim can then
            // be stroked after all skins and stay on top of them. It is left open, so no line is
            // drawn along the root.
            if (q == SKINS - 1) std::copy_n(skin.begin(), EDGE_POINTS, rim.begin());
        }
        _draw_rim(crisp, glow, rim, outer, radius, opacity, neon, false);
    }
    if (models::effect_flag(project.effect_options, "flow_particles_enabled", true))
        _draw_arm_particles(crisp, c, radius, root, rotation, seconds, opacity, inner, outer, arms);
    _finish_flow(crisp, project, c, radius, root, values, bands, onset, seconds, inner, outer);
}

void _draw_flow_reactor(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                        PointF center, double radius, std::span<const float> spectrum,
                        const std::array<double, 3>& bands, double onset, double seconds, double opacity, bool neon,
                        int tentacle_count, bool living) {
    const auto& options = project.effect_options;
    const Rgb inner = _hex_color(options, "flow_inner_color", FLOW_INNER);
    const Rgb outer = _hex_color(options, "flow_outer_color", FLOW_OUTER);
    const std::vector<double> values = _flow_values(spectrum);
    // The living form draws its own particles, disc and words and applies its own minimum arm
    // count, hence the early return. The lobed form has these steps spelled out below.
    if (living) {
        _draw_living_tentacles(crisp, glow, project, center, radius, values, bands, onset, seconds, opacity, neon,
                               inner, outer, tentacle_count);
        return;
    }
    const int lobes = std::max(1, tentacle_count);
    _draw_flow_lobes(crisp, glow, center, radius, values, bands, onset, seconds, opacity, neon, inner, outer, lobes);
    if (models::effect_flag(options, "flow_particles_enabled", true))
        _draw_arm_particles(crisp, center, radius, 0.82 * radius, 0.075 * seconds, seconds, opacity, inner, outer,
                            lobes);
    _finish_flow(crisp, project, center, radius, 0.82 * radius, values, bands, onset, seconds, inner, outer);
}

}  // namespace tarvik::render
