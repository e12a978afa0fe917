// The particles of the experimental modes: one particle per smoothed spectrum value, whose path
// belongs to the mode's family (guitar strings, free drift, left-to-right, field or orbit) and whose
// brightness and size follow its value, a band and the onset. Quiet particles fade to a tenth, never out.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/draw.h"
#include "render/experimental/experimental.h"
#include "render/experimental/helpers.h"

namespace tarvik::render {

namespace experimental {
namespace {

using raster::Rgb;

// Draws one frame of particles for a mode, or declines a mode it does not know. For each particle
// the entry function derives a level from the spectrum, a band and the onset, asks _particle_place
// for a position, and paints a halo, a body and a core according to the resulting visibility.
// Seeds come from the particle's index and movement from the time passed in, so no particle state
// is kept between frames.
constexpr double PI = std::numbers::pi;
constexpr double GOLDEN_ANGLE = 2.399963;
constexpr Rgb WHITE_CORE{255, 255, 250};

// The position is in layer pixels. The fade is 1.0 on every path except the specter strings, so
// the caller can multiply by it without testing the mode.
struct ParticlePlace {
    double x, y;
    double fade;  // the specter strings fade their particles in and out along the neck
};

// Named modes are tested first, then the mode sets, and whatever is left orbits the centre. The
// first match wins, so a mode's place in this order matters. The count must be positive, as the
// field and orbit paths divide by it.
ParticlePlace _particle_place(std::string_view mode, int i, int count, double seed, double speed, double e,
                              raster::PointF c, double radius, double w, double h, double seconds) noexcept {
    if (mode == "specter_chords") {
        const double t = _wrap(seconds * (0.018 + 0.08 * speed) + _unit_hash(4.1 * seed), 1.0);
        const int string = i % 6;
        // The tilt of 0.12, the drop of 0.12 radius, the half-length of 1.16 and the string
        // offsets up to 0.174 repeat the numbers in _specter_chords; altering one side alone takes
        // the particles off their strings.
        const double ax = std::cos(-0.12), ay = std::sin(-0.12), nx = std::sin(0.12), ny = std::cos(0.12);
        const double along = radius * (-1.16 + 2.32 * t), across = radius * (-0.174 + 0.348 * string / 5.0);
        // The fade reaches zero at both ends of the neck, so a particle is at its faintest when t
        // wraps and it jumps back to the start.
        return {c.x + ax * along + nx * across, c.y + 0.12 * radius + ay * along + ny * across,
                std::pow(std::max(0.0, std::sin(PI * t)), 0.72)};
    }
    if (mode == "night_swarm") {
        // Multiples of the fractional parts of the golden ratio and the square root of two scatter
        // the home points evenly without clumps. Each particle then sways around a fixed home.
        const double bx = 0.07 + _wrap(0.61803398875 * i + 0.31, 1.0) * 0.86;
        const double by = 0.12 + _wrap(0.41421356237 * i + 0.19, 1.0) * 0.76;
        return {w * (bx + 0.026 * std::sin(seconds * (0.1 + speed) + seed)),
                h * (by + 0.034 * std::cos(seconds * (0.085 + speed) + 0.73 * seed)), 1.0};
    }
    if (in_mode_set(HORIZONTAL_EXPERIMENTAL, mode)) {
        const double t = _wrap(seconds * speed + _unit_hash(4.1 * seed), 1.0);
        const double base_y = mode == "liquid_horizon" ? 0.64 * h
                              : mode == "aurora_veil"  ? h * (0.25 + 0.44 * _unit_hash(8.9 * seed))
                                                       : c.y;
        // The path makes 1.4 to 4.4 waves across the frame depending on the index, and a louder
        // level raises its swing from 0.1 to 0.32 of the radius.
        const double y = base_y + std::sin(t * 2 * PI * (1.4 + i % 4) + 0.52 * seconds + seed) * radius * (0.1 + 0.22 * e) +
                         (_unit_hash(7.2 * seed) - 0.5) * 0.11 * h;
        return {w * (0.055 + 0.89 * t), y, 1.0};
    }
    if (in_mode_set(FIELD_EXPERIMENTAL, mode)) {
        const double angle = GOLDEN_ANGLE * i + seconds * speed * (mode == "fate_loom" ? 0.35 : 1.0);
        // The square root evens out the density over the area, and the half step keeps particle 0
        // off the exact centre: with 26 particles the spread runs from about 0.14 to 0.99.
        const double spread = std::sqrt((i + 0.5) / count);
        double x = c.x + std::cos(angle) * 0.43 * w * spread;
        double y = c.y + std::sin(angle * (mode == "neural_grid" ? 1.12 : 1.0)) * 0.4 * h * spread;
        if (mode == "fate_loom" || mode == "vertical_cathedral") y += std::sin(0.28 * seconds + seed) * 0.055 * h;
        if (mode == "impact_chevrons" || mode == "kinetic_typography") x += std::sin(0.34 * seconds + seed) * 0.035 * w;
        return {x, y, 1.0};
    }
    const double angle = GOLDEN_ANGLE * i + seconds * speed;
    const double orbit =
        radius * (0.28 + 1.05 * std::sqrt((i + 0.5) / count)) * (0.88 + 0.28 * _unit_hash(6.4 * seed));
    return {c.x + std::cos(angle) * orbit * (1.08 + 0.08 * (i % 3)),
            c.y + std::sin(angle) * orbit * (0.64 + 0.055 * (i % 4)), 1.0};
}

}  // namespace
}  // namespace experimental

bool draw_experimental_particles(std::string_view mode, raster::RgbaImage& crisp, raster::RgbaImage& glow,
                                 raster::PointF center, double radius, std::span<const float> spectrum,
                                 const std::array<double, 3>& bands, double onset, double seconds,
                                 raster::Rgb accent, bool neon, bool glow_enabled, DrawnRegions* drawn) {
    using namespace experimental;
    using experimental::_lighten;  // the module's own, not the renderer's
    // An unknown mode returns before either layer is touched, so false also tells the caller that
    // nothing was drawn.
    if (!in_mode_set(ALL_EXPERIMENTAL, mode)) return false;
    const double w = crisp.width(), h = crisp.height(), S = std::min(w, h);
    const bool specter = mode == "specter_chords";
    const int count = specter ? 12 : w >= h ? 26 : 20;
    const std::vector<double> values = _energy_values(spectrum, count);
    const Rgb hot = _lighten(accent, 0.72);
    const Rgb core = specter ? _lighten(accent, 0.62) : WHITE_CORE;
    for (int i = 0; i < count; ++i) {
        const double seed = i + 211;
        const double e = std::clamp(0.72 * values[std::size_t(i)] + 0.2 * bands[std::size_t(i % 3)] + 0.075 * onset,
                                    0.0, 1.0);
        // The floor of 0.1 keeps silent particles faintly present; the specter fade below can
        // still take visibility under it.
        double visibility = 0.1 + 0.9 * _smooth(e);
        double speed = 0.03 + 0.038 * _unit_hash(2.7 * seed);
        if (mode == "seismic_horizon") speed *= 0.34;
        if (mode == "aurora_veil" || mode == "liquid_horizon") speed *= 0.38;
        const ParticlePlace p = _particle_place(mode, i, count, seed, speed, e, center, radius, w, h, seconds);
        // The 15-pixel margin keeps particles whose centre is just outside, since their discs can
        // still reach into the frame.
        if (p.x < -15 || p.x > w + 15 || p.y < -15 || p.y > h + 15) continue;
        const double twinkle = 0.66 + 0.34 * std::abs(std::sin(seconds * (0.8 + 5 * speed) + seed));
        visibility *= p.fade;
        // Full visibility and twinkle give 8 + 190 = 198, while zero visibility still leaves an
        // alpha of 5 to 8.
        const double alpha = int((8 + 190 * visibility) * twinkle);
        double size = S * (0.00165 + 0.0045 * visibility + 0.00065 * onset * visibility) *
                      (0.78 + 0.48 * _unit_hash(5.6 * seed));
        if (specter) size *= 0.58;
        // The drawing is wrapped in a lambda so that the same steps run with or without region
        // tracking. Halo, body and core go in that order, leaving the core on top.
        const auto draw = [&] {
            // A particle at the 0.1 floor or below gets no halo.
            if (glow_enabled && visibility > 0.1)
                raster::fill_circle(glow, {p.x, p.y}, size * (neon ? 4.4 : 3.0),
                                    _rgba(accent, 80 * visibility));
            raster::fill_circle(crisp, {p.x, p.y}, size, _rgba(neon ? hot : accent, std::min(245.0, alpha)));
            if (neon && visibility > 0.48)
                raster::fill_circle(crisp, {p.x, p.y}, std::max(0.6, 0.32 * size),
                                    _rgba(core, std::min(250.0, alpha)));
        };
        // A null drawn means the caller wants no regions recorded, and the particle is painted
        // directly.
        if (drawn)
            _tracked(crisp, glow, *drawn, draw);
        else
            draw();
    }
    return true;
}

}  // namespace tarvik::render
