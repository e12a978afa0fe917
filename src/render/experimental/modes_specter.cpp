// Specter chords: a guitar neck lying across the frame whose six strings ring with the music, with notes
// drifting up from them. The strings use the same geometry as this mode's particles, so the particles
// run along them. The cinematic layout draws this mode on a doubled layer and scales it down.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/draw.h"
#include "raster/text.h"
#include "render/experimental/experimental_internal.h"

namespace tarvik::render::experimental {

namespace {
constexpr double PI = std::numbers::pi;
constexpr int FRETS = 14, NOTES = 7;
constexpr const char* NOTE_GLYPHS[] = {"\u266A", "\u266B"};
}  // namespace

void _specter_chords(const Scene& s) {
    const std::vector<double> v = _energy_values(s.spectrum, 6 + NOTES);
    const PointF axis{std::cos(-0.12), std::sin(-0.12)}, normal{std::sin(0.12), std::cos(0.12)};
    const PointF mid{s.cx, s.cy + 0.12 * s.radius};
    auto on_neck = [&](double along, double across) {
        return PointF{mid.x + axis.x * along + normal.x * across, mid.y + axis.y * along + normal.y * across};
    };
    const double length = 1.16 * s.radius, half_width = 0.21 * s.radius;

    // The neck's two edges, narrowing towards the head; the board itself stays open (a filled board
    // would cover most of the doubled frame for almost no visible change).
    const double edge_width = std::max(1, int(0.002 * s.S));
    for (const double side : {-1.0, 1.0})
        raster::draw_line(s.crisp, on_neck(-length * 1.03, side * half_width), on_neck(length * 1.03, side * half_width * 0.85),
                          _rgba(_lighten(s.accent, 0.1), 60 * s.opacity), edge_width);

    // Frets closer together towards the body, as on a real neck.
    const double fret_width = std::max(1, int(0.0018 * s.S));
    for (int f = 0; f <= FRETS; ++f) {
        const double p = (1 - std::pow(0.944, f)) / (1 - std::pow(0.944, FRETS));
        const double along = -length + 2 * length * p;
        raster::draw_line(s.crisp, on_neck(along, -half_width * 0.95), on_neck(along, half_width * 0.95),
                          _rgba(_lighten(s.accent, 0.35), (30 + 50 * std::min(1.0, s.mids)) * s.opacity), fret_width);
        if (f == 3 || f == 5 || f == 7 || f == 9 || f == 12) {
            const double before = (1 - std::pow(0.944, f - 1)) / (1 - std::pow(0.944, FRETS));
            const double at = -length + length * (p + before);
            const double spots[2] = {f == 12 ? -0.4 : 0.0, 0.4};
            for (int d = 0; d < (f == 12 ? 2 : 1); ++d)
                raster::fill_circle(s.crisp, on_neck(at, spots[d] * half_width), s.S * 0.005,
                                    _rgba(s.accent, 70 * s.opacity));
        }
    }

    constexpr int SAMPLES = 40;
    for (int j = 0; j < 6; ++j) {
        const double e = std::min(1.0, 0.7 * v[std::size_t(j)] + 0.25 * s.band(j) + 0.3 * s.onset);
        const double vis = _smooth(e);
        const double across = s.radius * (-0.174 + 0.348 * j / 5.0);
        const double swing = s.S * (0.001 + 0.012 * vis) * std::cos(s.seconds * (7.0 + 1.3 * j));
        std::vector<PointF> string;
        string.reserve(SAMPLES + 1);
        for (int m = 0; m <= SAMPLES; ++m) {
            const double t = m / double(SAMPLES);
            string.push_back(on_neck(-length + 2 * length * t, across + swing * std::sin(PI * t)));
        }
        s.stroke(string, _rgba(_lighten(s.accent, 0.2 + 0.08 * j), (50 + 190 * vis) * s.opacity),
                 s.S * (0.0012 + 0.0005 * (5 - j) + 0.0015 * vis), s.S * (0.006 + 0.016 * vis), 10 + 90 * vis);
    }

    for (int n = 0; n < NOTES; ++n) {
        const double e = std::min(1.0, 0.7 * v[std::size_t(6 + n)] + 0.25 * s.band(n) + 0.3 * s.onset);
        const double vis = _smooth(e);
        const double t = _wrap(s.seconds * 0.07 * (1 + 0.3 * _unit_hash(1.7 * (n + 5))) + _unit_hash(3.3 * (n + 5)), 1.0);
        const PointF base = on_neck(-0.9 * length + 1.8 * length * _unit_hash(5.1 * (n + 5)), -half_width);
        const PointF at{base.x + std::sin(1.3 * s.seconds + n) * 0.03 * s.radius, base.y - t * 0.7 * s.radius};
        const double fade = std::sin(PI * t);
        // Three sizes only, so the per-thread font cache keeps serving the same faces.
        const auto font = _music_font(std::max(8, int(s.S * (0.06 + 0.02 * (n % 3)))));
        const char* glyph = NOTE_GLYPHS[n % 2];
        if (s.neon) raster::draw_text(s.glow, at, glyph, *font, _rgba(s.accent, (20 + 90 * vis) * fade * s.opacity), "mm");
        raster::draw_text(s.crisp, at, glyph, *font, _rgba(s.hot, (40 + 180 * vis) * fade * s.opacity), "mm");
    }
}

}  // namespace tarvik::render::experimental
