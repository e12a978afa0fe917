#include "render/runes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "raster/composite.h"
#include "raster/draw.h"
#include "raster/resample.h"
#include "raster/text.h"
#include "render/regions.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

using raster::PointF;
using raster::Rgb;
using raster::Rgba;

constexpr double PI = std::numbers::pi;
constexpr Rgba GLYPH_OUTLINE{10, 8, 3, 180};

// Compositions that draw their own runes, or none, instead of the ring.
constexpr std::array<std::string_view, 10> RING_FREE_COMPOSITIONS = {
    "spirit_runes", "rune_spectrum",    "translucent_bars",   "fate_loom",         "glass_shards",
    "monolith_echo", "specter_chords", "shield_resonance", "spectral_hourglass", "vertical_cathedral",
};

// Halves to even, as every rounding of the renderer.
int _round_even(double v) noexcept { return int(std::nearbyint(v)); }

// The alphabet twice round the ring; portrait layers keep every second glyph (24: the even runes twice).
struct _RingGeometry {
    int glyphs, glyph_size, sprite_side, stroke, alpha;
};

_RingGeometry _ring_geometry(int w, int h, double scale, double intensity) {
    _RingGeometry g;
    g.glyphs = h > w ? int(RUNE_ALPHABET.size()) : 2 * int(RUNE_ALPHABET.size());
    g.glyph_size = std::max(13, int(19 * scale));
    g.sprite_side = std::max(28, int(42 * scale));
    g.stroke = std::max(1, int(scale));
    g.alpha = std::clamp(int(std::min(255.0, 105 + 60 * intensity)), 0, 255);
    return g;
}

struct _PlacedSprite {
    raster::RgbaImage image;
    int x, y;  // top-left corner on the layer
};

// The turned glyph sprites of one ring, placed. Each glyph is drawn once however often it appears;
// sprites that would land wholly outside a w x h layer are left out (they would be clipped away). A
// glyph's second appearance sits half a turn further round, so it is its first turned sprite flipped.
std::vector<_PlacedSprite> _ring_sprites(int w, int h, PointF centre, double radius, Rgb color, double scale,
                                         double rotation, double intensity) {
    const _RingGeometry g = _ring_geometry(w, h, scale, intensity);
    const FontPtr font = _rune_font(g.glyph_size);
    const int t = g.sprite_side;
    const Rgba fill{color.r, color.g, color.b, std::uint8_t(g.alpha)};
    std::array<raster::RgbaImage, RUNE_ALPHABET.size()> upright;
    const double reach = t * 0.75 + 2;  // beyond half the diagonal of any turned sprite
    const int n = g.glyphs;
    std::vector<_PlacedSprite> placed;
    static_assert(RUNE_ALPHABET.size() % 2 == 0, "sprites k and k + n / 2 must show the same glyph");
    std::vector<int> placed_at(std::size_t(n), -1);  // index in `placed` of sprite k, if placed
    for (int k = 0; k < n; ++k) {
        const double a = double(k) / n * 2 * PI - PI / 2 + rotation;
        const double cx = centre.x + std::cos(a) * radius, cy = centre.y + std::sin(a) * radius;
        if (cx < -reach || cy < -reach || cx > w + reach || cy > h + reach) continue;
        const std::size_t glyph = std::size_t(n == 2 * int(RUNE_ALPHABET.size()) ? k : 2 * k) % RUNE_ALPHABET.size();
        raster::RgbaImage& sprite = upright[glyph];
        if (sprite.empty()) {
            sprite = raster::RgbaImage(t, t);
            raster::draw_text(sprite, PointF{t / 2.0, t / 2.0}, utf8_of(RUNE_ALPHABET[glyph]), *font, fill, "mm",
                              g.stroke, GLYPH_OUTLINE);
        }
        const int opposite = k >= n / 2 ? placed_at[std::size_t(k - n / 2)] : -1;
        raster::RgbaImage turned = opposite >= 0
                                       ? raster::rotate_half_turn(placed[std::size_t(opposite)].image)
                                       : raster::rotate_bicubic(sprite, a * 180 / PI + 90);
        const int x = _round_even(cx - turned.width() / 2.0);
        const int y = _round_even(cy - turned.height() / 2.0);
        placed_at[std::size_t(k)] = int(placed.size());
        placed.push_back({std::move(turned), x, y});
    }
    return placed;
}

void _composite_sprites(raster::RgbaImage& layer, const std::vector<_PlacedSprite>& sprites) noexcept {
    for (const _PlacedSprite& s : sprites) raster::alpha_composite(layer, s.image, s.x, s.y);
}

std::vector<raster::BoxI> _sprite_boxes(const std::vector<_PlacedSprite>& sprites) {
    std::vector<raster::BoxI> boxes;
    for (const _PlacedSprite& s : sprites)
        boxes.push_back({s.x, s.y, s.x + s.image.width() - 1, s.y + s.image.height() - 1});
    return boxes;
}

// The halo of a ring: its sprites blurred and laid `passes` times over `neon`; returns the boxes it
// drew in. A ring larger than the frame shows as two arcs with nothing between them, so the blurred
// parts are stacked and composited one by one rather than as one box over the frame.
std::vector<raster::BoxI> _draw_ring_halo(raster::RgbaImage& neon, const std::vector<_PlacedSprite>& sprites,
                                          double blur, int passes) {
    ScratchLayer halo_layer(neon.width(), neon.height());
    raster::RgbaImage& halo = *halo_layer;
    _composite_sprites(halo, sprites);
    const std::vector<raster::BoxI> parts = _blur_sparse(halo, blur, _sprite_boxes(sprites));
    for (const raster::BoxI& part : parts) {
        halo.set_window(part);
        raster::stack_over_itself(halo, passes);
    }
    _composite_and_clear_regions(neon, halo, parts);
    return parts;
}

}  // namespace

void _draw_runic_ring(raster::RgbaImage& layer, PointF centre, double radius, Rgb color, double scale, double rotation,
                      double intensity) {
    _composite_sprites(layer,
                       _ring_sprites(layer.width(), layer.height(), centre, radius, color, scale, rotation, intensity));
}

void _draw_inner_runic_ring(raster::RgbaImage& layer, PointF centre, double radius, Rgb color, double scale,
                            double rotation, double intensity) {
    // The inner ring turns against the outer one; a tick sits halfway between neighbouring glyphs.
    _draw_runic_ring(layer, centre, radius, color, scale, -rotation, intensity);
    const _RingGeometry g = _ring_geometry(layer.width(), layer.height(), scale, intensity);
    const int n = g.glyphs;
    const Rgba tick{color.r, color.g, color.b, std::uint8_t(int(0.8 * g.alpha))};
    const double half = 0.32 * g.sprite_side;
    for (int k = 0; k < n; ++k) {
        const double a = (k + 0.5) / n * 2 * PI - PI / 2 - rotation;
        const double c = std::cos(a), s = std::sin(a);
        raster::draw_line(layer, PointF{centre.x + c * (radius - half), centre.y + s * (radius - half)},
                          PointF{centre.x + c * (radius - 0.45 * half), centre.y + s * (radius - 0.45 * half)}, tick,
                          g.stroke);
    }
}

void _draw_spirit_runes(raster::RgbaImage& neon, raster::RgbaImage& crisp, const models::Project& project,
                        const models::VisualizerPreset& preset, double seconds) {
    // A sparse field of upright glyphs that rise slowly over the whole frame and fade in and out, so
    // the wrap from top to bottom is never seen.
    const int w = crisp.width(), h = crisp.height();
    const double m = std::min(w, h), scale = m / 540.0;
    const Rgb color = _hex_color(project.effect_options, "spirit_rune_color", preset.rune_color);
    const int count = h > w ? 10 : 16;
    raster::RgbaImage halo(w, h);
    for (int i = 0; i < count; ++i) {
        const double k = i + 29;
        double travel = std::fmod(_unit_hash(6.7 * k) + seconds * (0.012 + 0.018 * _unit_hash(3.3 * k)), 1.0);
        if (travel < 0) travel += 1.0;
        const double fade = std::sin(PI * travel);
        const double x = w * (0.05 + 0.9 * _unit_hash(9.1 * k)) + std::sin(0.4 * seconds + k) * 0.012 * m;
        const double y = h * (1.08 - 1.16 * travel);
        const int size = std::max(12, int(24 * scale * (0.7 + 0.6 * _unit_hash(4.7 * k))));
        const int alpha = int(200 * fade * fade);
        if (alpha <= 0) continue;
        const FontPtr font = _rune_font(size);
        const std::string glyph = utf8_of(RUNE_ALPHABET[std::size_t(i * 7) % RUNE_ALPHABET.size()]);
        raster::draw_text(halo, PointF{x, y}, glyph, *font, Rgba{color.r, color.g, color.b, std::uint8_t(alpha)}, "mm",
                          std::max(1, int(2 * scale)), Rgba{color.r, color.g, color.b, std::uint8_t(alpha / 2)});
        raster::draw_text(crisp, PointF{x, y}, glyph, *font, Rgba{color.r, color.g, color.b, std::uint8_t(alpha)}, "mm");
    }
    _blur_sparse(halo, std::max(2, int(4 * scale)));
    raster::alpha_composite(neon, halo);
}

void _draw_rune_stage(raster::RgbaImage& neon, raster::RgbaImage& crisp, const models::Project& project,
                      const models::VisualizerPreset& preset, std::string_view composition, PointF centre,
                      double radius, double rotation, Rgb rune_color, double seconds, DrawnRegions* drawn) {
    DrawnRegions unused;
    DrawnRegions& ink = drawn ? *drawn : unused;
    if (!preset.show_runes) return;
    const auto& options = project.effect_options;
    const bool ring_free = std::find(RING_FREE_COMPOSITIONS.begin(), RING_FREE_COMPOSITIONS.end(), composition) !=
                           RING_FREE_COMPOSITIONS.end();
    if (models::effect_flag(options, "ring_runes_enabled", true) && !ring_free) {
        const int w = crisp.width(), h = crisp.height();
        const double m = std::min(w, h);
        const double r = radius - std::max(18.0, 0.055 * m);
        const double scale = m / 540.0;
        const double g = std::clamp(_option_number(options, "rune_glow", 1.7), 0.0, 3.0);
        // The halo and the sharp ring are the same sprites on two layers.
        const auto sprites = _ring_sprites(w, h, centre, r, rune_color, scale, rotation, g);
        if (models::effect_flag(options, "rune_neon", true))
            _add_boxes(ink.neon, _draw_ring_halo(neon, sprites, std::max(2, int(2 + 3.5 * g)),
                                                 std::max(1, _round_even(1.8 * g))));
        _composite_sprites(crisp, sprites);
        _add_boxes(ink.crisp, _sprite_boxes(sprites));
    }
    if (models::effect_flag(options, "spirit_runes_enabled", false))
        _tracked_layer(neon, ink.neon, [&] {
            _tracked_layer(crisp, ink.crisp,
                           [&] { _draw_spirit_runes(neon, crisp, project, preset, seconds); });
        });
}

}  // namespace tarvik::render
