/*
 * Draws small luminous dots in three patterns: a ring orbiting a centre, a field rising through a
 * box, and sparks streaming along horizontal lines near the titles. Each position, size and alpha
 * is computed from the particle's index and the time, so no particle state is carried from frame
 * to frame. Ring and field put bodies on a crisp layer and halos on a glow layer, leaving the blur
 * to the caller. The sparks blur their own halos and composite them beneath the bodies, strip by
 * strip; a whole-layer twin shares their zone drawing and serves as the reference.
 */
#include "render/particles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/composite.h"
#include "raster/draw.h"
#include "raster/filters.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

using raster::PointF;
using raster::Rgb;
using raster::Rgba;

constexpr Rgb WHITE_HOT_ORBIT{255, 255, 248};
constexpr Rgb WHITE_HOT_SPARK{255, 251, 226};

// Remainder in [0, m) also for negative values.
double _wrap(double v, double m) noexcept {
    // std::fmod keeps the sign of the dividend: -1 with m = 24 gives -1, which becomes 23. The
    // modulus must be positive.
    const double r = std::fmod(v, m);
    return r < 0 ? r + m : r;
}

// The seed bases are spaced wider than the counts, so no two modes share a particle index: 211 to
// 224, 317 to 327, 419 to 431 and, for the fallback, 101 to 112.
struct _FieldMode {
    std::string_view name;
    int count;
    double width, height;  // fractions of the radius
    int seed_base;
    double sway;  // fraction of the radius
};

constexpr _FieldMode FIELD_MODES[] = {
    {"power", 14, 1.55, 1.55, 211, 0.01},
    {"totem", 11, 1.42, 1.75, 317, 0.018},
    {"filaments", 13, 1.72, 1.9, 419, 0.018},
};
constexpr _FieldMode FIELD_MODE_OTHER{"", 12, 1.5, 1.7, 101, 0.018};

// Returns a reference into the constant tables, so callers may hold it. An unknown mode name gets
// the fallback entry.
const _FieldMode& _field_mode(std::string_view mode) noexcept {
    for (const auto& m : FIELD_MODES)
        if (m.name == mode) return m;
    return FIELD_MODE_OTHER;
}

}  // namespace

// The halos go on `glow` unblurred. `drawn` may be null, in which case the particles are drawn
// without tracking.
void _draw_particles(raster::RgbaImage& glow, raster::RgbaImage& crisp, PointF centre, double ring_radius,
                     int count, double seconds, double highs, double onset, Rgb accent, bool neon,
                     bool glow_enabled, DrawnRegions* drawn) {
    if (count <= 0) return;
    const double w = crisp.width(), h = crisp.height();
    // The constant 0.3 keeps the ring visible in silence. Highs 0.5 and onset 0.2 give 0.71, so a
    // particle at full twinkle gets alpha 120 and its halo 60.
    const double energy = std::min(1.25, 0.3 + 0.52 * highs + 0.75 * onset);
    const Rgb core = neon ? _lighten(accent, 0.68) : accent;
    for (int i = 0; i < count; ++i) {
        // Counting from 1 keeps the hash inputs away from zero, and the differing multipliers give
        // speed, angle, radius and size separate inputs for the same particle.
        const double k = i + 1;
        const double speed = 0.025 + 0.06 * _unit_hash(3.1 * k);
        const double angle =
            2 * std::numbers::pi * _unit_hash(8.7 * k) + seconds * speed + 0.045 * std::sin(0.18 * seconds + k);
        const double radius = ring_radius + (_unit_hash(4.3 * k) - 0.5) * 0.18 * h;
        // Drift grows with time and wraps at 0.24 h, lifting the particle by at most 0.22 of that,
        // about 57 pixels at height 1080. The 17 k term staggers the wraps.
        const double drift = _wrap(seconds * (4 + 9 * _unit_hash(k)) + 17 * k, 0.24 * h);
        const double x = centre.x + std::cos(angle) * radius;
        const double y = centre.y + std::sin(angle) * radius - 0.22 * drift;
        // The margin covers the largest halo: with hash and onset at most 1, s reaches 4.4 and the
        // halo radius 18.5, so nothing visible is skipped.
        if (x < -20 || x > w + 20 || y < -20 || y > h + 20) continue;
        const double twinkle = 0.42 + 0.58 * std::abs(std::sin(seconds * (1.2 + 8 * speed) + k));
        const int a = int(170 * energy * twinkle);
        const double s = 0.8 + 2.2 * _unit_hash(5.9 * k) + 1.4 * onset;
        const auto draw = [&] {
            if (glow_enabled)
                raster::fill_circle(glow, {x, y}, 4.2 * s, raster::with_alpha(accent, std::min(165, a / 2)));
            raster::fill_circle(crisp, {x, y}, s, raster::with_alpha(core, std::min(245, a)));
            // Smaller dots get no hot centre, since its minimum radius of 0.65 would cover much of
            // them. At s = 2 the centre has radius 0.68.
            if (neon && s > 1.3)
                raster::fill_circle(crisp, {x, y}, std::max(0.65, 0.34 * s),
                                    raster::with_alpha(WHITE_HOT_ORBIT, std::min(250, a)));
        };
        if (drawn)
            _tracked(crisp, glow, *drawn, draw);
        else
            draw();
    }
}

void _draw_field_particles(raster::RgbaImage& glow, raster::RgbaImage& crisp, PointF centre, double radius,
                           double seconds, double highs, double onset, Rgb accent, bool neon, bool glow_enabled,
                           std::string_view mode) {
    const _FieldMode& fm = _field_mode(mode);
    const double field_w = fm.width * radius, field_h = fm.height * radius, sway = fm.sway * radius;
    const double energy = std::min(1.0, 0.58 * highs + 0.72 * onset);
    // Unlike the orbit particles, the core is lightened a little even without neon.
    const Rgb core = _lighten(accent, neon ? 0.62 : 0.28);
    for (int i = 0; i < fm.count; ++i) {
        const double k = i + fm.seed_base;
        const double lane = (_unit_hash(7.13 * k) - 0.5) * field_w;
        const double speed = 0.018 + 0.02 * _unit_hash(2.71 * k);
        // Travel is the fraction of the box height already climbed, starting at a hashed offset.
        // At 0.018 to 0.038 per second, one climb takes roughly 26 to 56 seconds.
        const double travel = _wrap(_unit_hash(4.91 * k) + seconds * speed, 1.0);
        const double x = centre.x + lane + std::sin(0.34 * seconds + k) * sway;
        // Travel 0 is the bottom edge and 1 the top, because y grows downwards.
        const double y = centre.y + field_h * (0.5 - travel);
        // Energy has no floor of its own here, so this one keeps a silent field faintly present at
        // alpha int(10.62) = 10.
        const double visibility = std::max(0.09, std::min(1.0, energy * (0.46 + 0.72 * _unit_hash(k))));
        const int a = int(118 * visibility);
        const double s = std::max(1.0, radius * (0.006 + 0.006 * _unit_hash(5.2 * k)));
        if (glow_enabled) raster::fill_circle(glow, {x, y}, s * (neon ? 3.5 : 2.5), raster::with_alpha(accent, int(0.42 * a)));
        raster::fill_circle(crisp, {x, y}, s, raster::with_alpha(core, a));
    }
}

// The order of the returned zones matters: a zone's index seeds its sparks, and the strip drawing
// merges neighbouring entries. The orbit plate is tested before plain portrait so that both
// orientations get the same line; a square frame counts as landscape.
std::vector<SparkZone> _title_spark_zones(int w, int h, std::string_view title_layout) {
    const double W = w, H = h;
    const bool portrait = h > w;
    const bool bottom = title_layout == "bottom_split";
    if (portrait && bottom) return {{0.07 * W, 0.93 * W, 0.875 * H, 4}, {0.1 * W, 0.9 * W, 0.935 * H, 5}};
    if (title_layout == "orbit_plate") return {{0.11 * W, 0.89 * W, 0.94 * H, 6}};
    if (portrait)
        return {{0.08 * W, 0.92 * W, 0.075 * H, 5}, {0.1 * W, 0.78 * W, 0.112 * H, 3}, {0.12 * W, 0.88 * W, 0.935 * H, 4}};
    if (bottom) return {{0.16 * W, 0.84 * W, 0.905 * H, 6}, {0.17 * W, 0.83 * W, 0.948 * H, 7}};
    return {{0.22 * W, 0.78 * W, 0.105 * H, 8}, {0.29 * W, 0.71 * W, 0.185 * H, 5}, {0.24 * W, 0.76 * W, 0.94 * H, 7}};
}

namespace {

struct _SparkStyle {
    double seconds, energy;
    Rgb color;
    bool neon, glow_enabled;
};

// The sparks of zone number z (its number seeds them) onto `sparks` and `halo`, whose top row is row
// `top` of the frame (w x h).
void _draw_spark_zone(raster::RgbaImage& sparks, raster::RgbaImage& halo, int top, int w, int h, int z,
                      const SparkZone& zone, const _SparkStyle& st) noexcept {
    const double W = w, H = h;
    for (int i = 0; i < zone.count; ++i) {
        // The remainders of k below vary the sparks without a hash. Zone 1, spark 2 has k = 175,
        // giving speed 0.026 + 0.0045 * 4 = 0.044 and individual brightness 0.48 + 10 / 20 = 0.98.
        const int k = 101 * z + 37 * i;
        const double speed = 0.026 + 0.0045 * (k % 9);
        // Sparks start evenly spaced and re-enter at the left after leaving on the right. For k =
        // 175 in a zone of 5 at second 10, 0.4 + 0.44 + 0.161 = 1.001 wraps to 0.001.
        const double phase = _wrap(double(i) / zone.count + st.seconds * speed + (k % 17) / 31.0, 1.0);
        const double x = zone.left + phase * (zone.right - zone.left);
        // The sway is at most 0.0105 H, and subtracting `top` turns the frame row into a row of
        // the strip.
        const double y = zone.y + std::sin(st.seconds * (0.7 + 0.08 * i) + k) * H * (0.006 + 0.0015 * (k % 4)) - top;
        const double s = std::max(1.2, H * (0.0022 + 0.00055 * (k % 4)));
        const double individual = 0.48 + (k % 11) / 20.0;
        const int a = int(185 * st.energy * individual);
        // The tail extends to the left because the sparks move right.
        const double trail = W * (0.007 + 0.0025 * (k % 5));
        raster::draw_line(sparks, PointF{x - trail, y}, PointF{x, y}, raster::with_alpha(st.color, int(0.46 * a)),
                          std::max(1, int(0.55 * s)));
        raster::fill_circle(sparks, {x, y}, s, raster::with_alpha(st.color, a));
        if (st.neon)
            raster::fill_circle(sparks, {x, y}, std::max(0.7, 0.34 * s),
                                raster::with_alpha(WHITE_HOT_SPARK, std::min(245, int(1.25 * a))));
        if (st.glow_enabled)
            raster::fill_circle(halo, {x, y}, s * (3.2 + 1.8 * st.energy), raster::with_alpha(st.color, int(0.46 * a)));
    }
}

double _spark_blur(int h) noexcept { return std::max(3, int(0.006 * h)); }

}  // namespace

void _draw_horizontal_accent_particles(raster::RgbaImage& layer, double seconds, double highs, double onset, Rgb color,
                                       bool neon, bool glow_enabled, std::string_view title_layout) {
    // Sparks stay within a few per cent of H of their lines, so each group of nearby lines is drawn,
    // blurred and composited on a strip of full width instead of two whole layers. A strip starts on
    // a multiple of 16 rows (the blur's coarsest grid) and reaches past the blur's spread, so every
    // pixel comes out as on whole layers (reference::_draw_horizontal_accent_particles). The halos are
    // few and far apart along the strip: only the parts that hold them are blurred.
    const int w = layer.width(), h = layer.height();
    const _SparkStyle style{seconds, std::min(1.0, 0.24 + 0.58 * highs + 0.72 * onset), color, neon, glow_enabled};
    const auto zones = _title_spark_zones(w, h, title_layout);
    const double blur = _spark_blur(h);
    // Mirrors the extremes in _draw_spark_zone: sway 0.0105 h, largest radius 0.00385 h, and a
    // halo of at most 5 radii at energy 1. Enlarging any of them there without raising this would
    // cut halos at the strip edges.
    const double pad = h * 0.0105 + std::max(1.2, h * 0.00385) * 5 + raster::gaussian_blur_reach(blur) + 2;
    std::size_t z = 0;
    while (z < zones.size()) {
        // Gathers zones into one strip while the next one's padded top lies within 16 rows of the
        // current bottom. Those 16 rows allow for rounding the top down, which could otherwise
        // make strips overlap. With a pad of 50, lines at 113 and 200 merge, while one at 1015
        // starts a new strip.
        const std::size_t first = z;
        double bottom = zones[z].y + pad;
        while (++z < zones.size() && zones[z].y - pad <= bottom + 16) bottom = std::max(bottom, zones[z].y + pad);
        double top_edge = zones[first].y - pad;
        for (std::size_t j = first; j < z; ++j) top_edge = std::min(top_edge, zones[j].y - pad);
        const int top = std::clamp(int(std::floor(top_edge / 16)) * 16, 0, h);
        const int end = std::clamp(int(std::ceil(bottom)) + 1, top, h);
        // z has already moved past this group, so skipping an empty strip cannot loop forever.
        if (end <= top) continue;
        ScratchLayer sparks_strip(w, end - top), halo_strip(w, end - top);
        raster::RgbaImage &sparks = *sparks_strip, &halo = *halo_strip;
        // Passes the index among all zones, not within the group, so the sparks match those of the
        // reference.
        for (std::size_t j = first; j < z; ++j) _draw_spark_zone(sparks, halo, top, w, h, int(j), zones[j], style);
        // Halos are composited before the sparks so that they lie underneath.
        if (glow_enabled) {
            for (const raster::BoxI& part : _blur_sparse(halo, blur)) {
                halo.set_window(part);
                raster::alpha_composite_and_clear(layer, halo, 0, top);
            }
            halo.forget_marks();
        }
        raster::alpha_composite_and_clear(layer, sparks, 0, top);
    }
}

namespace reference {

// Uses the same zones, style and drawing with `top` at 0, so a change to the blur or compositing
// order above has to be repeated here to keep the two comparable.
void _draw_horizontal_accent_particles(raster::RgbaImage& layer, double seconds, double highs, double onset, Rgb color,
                                       bool neon, bool glow_enabled, std::string_view title_layout) {
    const int w = layer.width(), h = layer.height();
    const _SparkStyle style{seconds, std::min(1.0, 0.24 + 0.58 * highs + 0.72 * onset), color, neon, glow_enabled};
    const auto zones = _title_spark_zones(w, h, title_layout);
    raster::RgbaImage sparks(w, h), halo(w, h);
    for (std::size_t z = 0; z < zones.size(); ++z) _draw_spark_zone(sparks, halo, 0, w, h, int(z), zones[z], style);
    if (glow_enabled) {
        raster::gaussian_blur(halo, _spark_blur(h));
        raster::alpha_composite(layer, halo);
    }
    raster::alpha_composite(layer, sparks);
}

}  // namespace reference

// Expects the titles to be on `text` already, as the sparks are composited over it. The neon
// fallback counts when the option is not set, and `title_layout` must be the resolved name, since
// the zones compare it literally.
void _draw_title_sparks(raster::RgbaImage& text, const models::EffectMap& options, double seconds, double highs,
                        double onset, Rgb color, bool neon_fallback, std::string_view title_layout) {
    if (!_effect_switch(options, "title_particles_enabled", "accent_particles")) return;
    _draw_horizontal_accent_particles(text, seconds, highs, onset, color,
                                      models::effect_flag(options, "particle_neon", neon_fallback),
                                      models::effect_flag(options, "particle_glow", true), title_layout);
}

}  // namespace tarvik::render
