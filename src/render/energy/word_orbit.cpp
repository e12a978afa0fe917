// The word orbit: the phrases of motivation_text on a slowly turning ring, each written on a small
// tile that is rotated so the tops of its letters face away from the centre.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/composite.h"
#include "raster/resample.h"
#include "raster/text.h"
#include "render/energy/energy.h"
#include "render/energy/energy_internal.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

constexpr double PI = std::numbers::pi;
constexpr raster::Rgba PHRASE_OUTLINE{0, 0, 0, 220};

}  // namespace

int _motivation_phrase_alpha(const models::EffectMap& options, std::span<const double> activity, int phrase,
                             double onset, bool reactive) {
    // The empty check also protects the modulo below from a zero divisor.
    if (!reactive || activity.empty()) return 235;
    // Steps of 13 give neighbouring phrases distant values: with 96 values, phrase 7 reads index
    // 91 and phrase 8 wraps to 8. The phrase index must not be negative, or the cast would produce
    // a huge index.
    const double level = activity[std::size_t(13LL * phrase % (long long)activity.size())];
    const double e = std::min(1.0, 0.76 * level + 0.48 * onset);
    const double floor = std::clamp(_option_number(options, "motivation_reactive_floor", 0.13), 0.02, 0.42);
    // Squaring e holds moderate levels down. With the default floor of 0.13, e = 0 gives alpha 31,
    // e = 0.5 gives 85 and e = 1 gives 245.
    return int(245 * (floor + (1 - floor) * e * e));
}

void _draw_motivation_halo(raster::RgbaImage& layer, const models::Project& project, raster::PointF center,
                           double radius, double seconds, raster::Rgb color, std::span<const double> activity,
                           double onset, bool reactive) {
    const auto& options = project.effect_options;
    const raster::Rgb fill = _hex_color(options, "motivation_color", color);
    const std::vector<std::string> phrases = _split_phrases(models::effect_text(options, "motivation_text", ""), false);
    if (phrases.empty()) return;
    const double direction = models::effect_text(options, "motivation_direction", "clockwise") == "counterclockwise"
                                 ? -1.0
                                 : 1.0;
    // The lower limit of 8 seconds caps the speed and rules out a division by zero.
    const double period = std::max(8.0, _option_number(options, "motivation_rotation_seconds", 42.0));
    const double rotation = direction * seconds / period * 2 * PI;
    const FontPtr font = _font(std::max(9, int(0.014 * layer.height())), true);
    const double orbit = 1.43 * radius;
    const int n = int(phrases.size());
    for (int i = 0; i < n; ++i) {
        const std::string& phrase = phrases[std::size_t(i)];
        // Substracting a quarter turn puts the first phrase at the top at time zero; four phrases
        // then start at the top, right, bottom and left.
        const double angle = double(i) / n * 2 * PI - PI / 2 + rotation;
        const raster::BoxF ink = font->ink_box(phrase);
        // The added pixels leave room around the ink for the outline.
        const int tile_w = std::max(20, int(std::ceil(ink.x1 - ink.x0)) + 16);
        const int tile_h = std::max(18, int(std::ceil(ink.y1 - ink.y0)) + 12);
        raster::RgbaImage tile(tile_w, tile_h);
        const int alpha = _motivation_phrase_alpha(options, activity, i, onset, reactive);
        raster::draw_text(tile, raster::PointF{tile_w / 2.0, tile_h / 2.0}, phrase, *font, raster::with_alpha(fill, alpha),
                          "mm", 1, PHRASE_OUTLINE);
        // At the top the angle is -90 degrees, so the tile stays upright; on the right it is 0 and
        // the tile turns by 90.
        const raster::RgbaImage turned = raster::rotate_bicubic(tile, angle * 180 / PI + 90);
        // Centring uses the turned image's own size, which can differ from the tile's.
        const double x = center.x + std::cos(angle) * orbit - turned.width() / 2.0;
        const double y = center.y + std::sin(angle) * orbit - turned.height() / 2.0;
        // Rounding to nearest avoids the bias of truncation, which moves positive and negative
        // coordinates in opposite directions.
        raster::alpha_composite(layer, turned, int(std::nearbyint(x)), int(std::nearbyint(y)));
    }
}

}  // namespace tarvik::render
