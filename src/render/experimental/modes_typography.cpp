// Kinetic typography: the title (or "LOCK IN"), upper-cased and repeated in rows that scroll in
// alternating directions across the field; the middle row is the largest and glows, and an attack
// knocks it sideways.

#include <algorithm>
#include <cmath>

#include "raster/draw.h"
#include "raster/text.h"
#include "raster/unicode.h"
#include "render/experimental/experimental_internal.h"

namespace tarvik::render::experimental {

namespace {
constexpr int ROWS = 5, MIDDLE = ROWS / 2;
constexpr std::string_view FALLBACK_TEXT = "LOCK IN";
constexpr std::string_view SEPARATOR = "   ";
}  // namespace

void _kinetic_typography(const Scene& s) {
    const std::string word = raster::upper_case(s.title.empty() ? FALLBACK_TEXT : s.title);
    const std::string unit = word + std::string(SEPARATOR);
    const std::vector<double> v = _energy_values(s.spectrum, ROWS);
    for (int r = 0; r < ROWS; ++r) {
        const int distance = std::abs(r - MIDDLE);
        const double e = std::min(1.0, 0.7 * v[std::size_t(r)] + 0.25 * s.band(r) + 0.3 * s.onset);
        const double vis = _smooth(e);
        // Sizes are fixed per row: the music moves alpha and position, never the face.
        const auto font = _font(std::max(8, int(s.S * (0.045 + 0.05 * (1 - distance / double(MIDDLE))))), true);
        const double step = std::max(1.0, font->advance(unit));
        const double direction = r % 2 ? -1.0 : 1.0;
        const double kick = r == MIDDLE ? std::sin(23 * s.seconds) * s.onset * 0.004 * s.w : 0.0;
        const double offset = _wrap(direction * s.seconds * s.w * (0.02 + 0.012 * distance) + step * _unit_hash(r + 3.7), step);
        const double y = s.h * (0.5 + (r - MIDDLE) * 0.16);
        const Rgba fill = r == MIDDLE ? _rgba(s.hot, (40 + 210 * vis) * s.opacity)
                                      : _rgba(_lighten(s.accent, 0.1 * distance), (14 + 120 * vis) * s.opacity);
        for (double x = offset - step + kick; x < s.w; x += step) {
            if (r == MIDDLE && s.neon)
                raster::draw_text(s.glow, {x, y}, unit, *font, _rgba(s.accent, (20 + 90 * vis) * s.opacity), "lm");
            raster::draw_text(s.crisp, {x, y}, unit, *font, fill, "lm");
        }
    }
}

}  // namespace tarvik::render::experimental
