// "motivation_waves": layered spectrum waves running through the reactor, the reactor ring and disc,
// and the plain word orbit around them.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/draw.h"
#include "render/energy/energy.h"
#include "render/energy/energy_internal.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

constexpr double PI = std::numbers::pi;
constexpr int WAVE_POINTS = 97;

raster::Rgb _mix(raster::Rgb a, raster::Rgb b, double t) noexcept {
    auto ch = [t](std::uint8_t x, std::uint8_t y) { return std::uint8_t(int(x + (y - x) * t)); };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b)};
}

}  // namespace

void _draw_motivation_waves(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                            const VarkFrame& f) {
    // The option is a real number: 4.9 becomes 4 layers. The lower limit also keeps layers - 1, a
    // divisor below, above zero.
    const int layers = int(std::clamp(_option_number(project.effect_options, "motivation_wave_layers", 4), 3.0, 6.0));
    const double r = f.radius;
    const int width = std::max(2, int(0.012 * r)), glow_width = std::max(5, int(0.06 * r));
    std::array<raster::PointF, WAVE_POINTS> wave;
    for (int l = 0; l < layers; ++l) {
        const double b = double(l) / (layers - 1);
        // Screen y grows downward, so -1 makes the spectrum lift even layers up and push odd ones
        // down.
        const double side = l % 2 == 0 ? -1 : 1;
        for (int k = 0; k < WAVE_POINTS; ++k) {
            const double x = f.w * double(k) / (WAVE_POINTS - 1);
            // Tallest near the reactor, calmer toward the edges of the frame.
            const double envelope = std::exp(-std::pow((x - f.center.x) / (0.42 * f.w), 2));
            // Each layer starts 11 values further along the spectrum, so neighbouring waves don't
            // copy each other's shape. The cap keeps loud peaks in bounds.
            const double level = std::min(1.3, _spectrum_at(f.spectrum, std::size_t(k + 11 * l)));
            // Layer 0 spans 1.5 cycles across the frame and each further layer half a cycle more,
            // moving faster too.
            const double swing = std::sin(2 * PI * k / (WAVE_POINTS - 1) * (1.5 + 0.5 * l) +
                                          f.seconds * (0.9 + 0.23 * l) + 1.1 * l);
            // Far from the reactor the swing falls to half and the spectrum lift to nothing. At
            // the centre layer 0 swings by 0.25 r and lifts by at most 0.715 r.
            const double y = f.center.y + swing * r * (0.25 + 0.18 * l) * (0.5 + 0.5 * envelope) +
                             side * level * r * 0.55 * envelope;
            wave[std::size_t(k)] = {x, y};
        }
        if (f.neon)
            raster::draw_polyline(glow, std::span<const raster::PointF>(wave), raster::with_alpha(f.accent, 120), glow_width,
                                  true);
        raster::draw_polyline(crisp, std::span<const raster::PointF>(wave),
                              raster::with_alpha(_mix(f.accent, f.hot, b), int((150 + 60 * b) * f.opacity)), width, true);
    }
    // Ring, disc and words follow the waves so that they cover them, and they share the pulsing
    // radius so that they move together.
    raster::outline_circle(crisp, f.center, f.reactive_radius, raster::with_alpha(f.hot, 245), std::max(2, int(0.05 * r)));
    _draw_reactor_logo(crisp, project, f.center, f.reactive_radius, f.pulse, f.accent);
    _draw_motivation_halo(crisp, project, f.center, f.reactive_radius, f.seconds, f.hot);
}

}  // namespace tarvik::render
