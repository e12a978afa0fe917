// The cinematic compositions outside the gallery: small drawings in the family's manner, made of the
// same pieces as the main ring (bars, outlines, runes, dust, glow).

#include "render/cinematic_variants.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>
#include <string>

#include "raster/composite.h"
#include "raster/draw.h"
#include "raster/text.h"
#include "render/energy/energy.h"
#include "render/runes.h"
#include "render/titles.h"
#include "render/utilities.h"
#include "render/watermark.h"

namespace tarvik::render {

namespace {

using raster::PointF;
using raster::Rgb;
using raster::Rgba;

constexpr double PI = std::numbers::pi;

raster::BoxF _box(PointF c, double rx, double ry) noexcept { return {c.x - rx, c.y - ry, c.x + rx, c.y + ry}; }

// Angles are in radians and y grows downwards, so a rising angle runs clockwise on screen and -PI
// / 2 points straight up.
PointF _polar(PointF c, double radius, double angle) noexcept {
    return {c.x + std::cos(angle) * radius, c.y + std::sin(angle) * radius};
}

// Deals the three bands out by index, so neighbouring bars answer to different parts of the sound
// instead of swelling together.
double _band(const FrameValues& v, int i) noexcept { return i % 3 == 0 ? v.bass : i % 3 == 1 ? v.mids : v.highs; }

// Fine dust drifting left to right through a band around the ring's height, wrapping at the edges.
void _draw_dust(const CinematicLayers& layers, const CinematicGeometry& g, const FrameValues& v, int count) {
    // The 0.35 floor keeps the dust visible in silence, and the cap at 1 holds the alpha below to
    // at most 150 for hashes in 0..1.
    const double energy = std::min(1.0, 0.35 + 0.5 * v.highs + 0.4 * v.onset);
    const Rgb core = _lighten(v.particle_color, 0.5);
    for (int i = 0; i < count; ++i) {
        // Each speck is derived from its index and the clock alone. Nothing is carried over from
        // the previous frame, so frames can be rendered in any order with the same result.
        const double k = i + 1;
        const double speed = 0.012 + 0.03 * _unit_hash(2.3 * k);
        // Position is a fraction of the width, and fmod does the wrapping: a speck starting at 0.9
        // with speed 0.03 has reached 1.2 after 10 s and is drawn at 0.2.
        const double x = std::fmod(_unit_hash(6.1 * k) + v.seconds * speed, 1.0) * g.w;
        const double y = g.centre.y + (_unit_hash(3.7 * k) - 0.5) * 0.7 * g.m + std::sin(0.6 * v.seconds + k) * 0.012 * g.h;
        const int alpha = int(150 * energy * (0.4 + 0.6 * _unit_hash(9.2 * k)));
        const double size = 0.7 + 1.6 * _unit_hash(5.3 * k);
        if (v.neon) raster::fill_circle(layers.glow, {x, y}, 3.2 * size, raster::with_alpha(v.particle_color, alpha / 2));
        raster::fill_circle(layers.crisp, {x, y}, size, raster::with_alpha(core, alpha));
    }
}

// A permutation of the rune alphabet drawn from `seed` (SplitMix64 and Fisher-Yates: the same on
// every platform, unlike the standard library's distributions).
std::array<int, 24> _rune_order(std::uint64_t seed) noexcept {
    std::array<int, 24> order{};
    std::iota(order.begin(), order.end(), 0);
    std::uint64_t state = seed;
    // The state advances by a fixed odd step and the mixing works on a copy. Unsigned overflow is
    // well defined, and the sequence relies on it.
    const auto next = [&state]() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    // Position i swaps with one drawn from 0..i, itself included, which is what makes this a fair
    // shuffle. The remainder's bias is negligible for at most 24 choices out of 2^64.
    for (int i = 23; i > 0; --i) std::swap(order[std::size_t(i)], order[std::size_t(next() % std::uint64_t(i + 1))]);
    return order;
}

// The spectrum bars of one portal of radius `rp`, `mirror` running them counterclockwise.
void _draw_portal(const CinematicLayers& layers, const CinematicGeometry& g, const FrameValues& v, PointF centre,
                  double rp, Rgb color, int first_bar, int count, bool mirror) {
    const int bl = g.line_width;
    const Rgb hot = _lighten(color, 0.5);
    for (int i = 0; i < count; ++i) {
        // The index wraps, so a portal may ask for more bars than remain after first_bar. This
        // needs bar_count above zero, which _draw_twin_portals checks before calling.
        const double value = g.bars[std::size_t((first_bar + i) % g.bar_count)];
        const double amplitude = std::min(1.4, 0.72 * value + 0.22 * _band(v, i) + 0.22 * v.onset);
        // A fixed ripple between 0.78 and 1 by index, so equal amplitudes still give an uneven
        // edge.
        const double shape = 0.78 + 0.22 * std::pow(std::sin(0.73 * i), 2);
        const double turn = double(i) / count * 2 * PI;
        // Both directions start at the top; negating the turn reflects the portal left to right.
        const double a = (mirror ? -turn : turn) - PI / 2;
        const PointF p1 = _polar(centre, rp, a);
        // The constant 4 leaves a short stub outside the ring when the amplitude is zero.
        const PointF p2 = _polar(centre, rp + 4 + amplitude * g.bar_max * 0.7 * shape, a);
        // Louder bars are also thicker: a line width of 2 at amplitude 1 gives int(3.2) = 3, and
        // from that a glow stroke of 18 and a neon core of 1.
        const int p = std::max(1, int(bl * (1 + 0.6 * amplitude)));
        if (v.neon) raster::draw_line(layers.glow, p1, p2, raster::with_alpha(color, int(200 * v.opacity)), 6 * p);
        raster::draw_line(layers.crisp, p1, p2, raster::with_alpha(amplitude > 0.6 ? hot : color, int(240 * v.opacity)), p);
        if (v.neon) raster::draw_line(layers.neon, p1, p2, Rgba{255, 255, 250, std::uint8_t(int(220 * v.opacity))}, std::max(1, p / 2));
    }
    // The ring comes after the bars so that it covers their inner ends.
    const raster::BoxF ring = _box(centre, rp, rp);
    raster::outline_ellipse(layers.crisp, ring, raster::with_alpha(color, int(220 * v.opacity)), 2 * bl);
    if (v.neon) {
        raster::outline_ellipse(layers.glow, ring, raster::with_alpha(color, int(180 * v.opacity)), std::max(5, 6 * bl));
        raster::outline_ellipse(layers.neon, ring, Rgba{255, 255, 246, std::uint8_t(int(200 * v.opacity))}, std::max(1, bl));
    }
}

// The two centres and the radius they share. In portrait `left` is the upper portal and `right`
// the lower one.
struct _Portals {
    PointF left, right;
    double radius;
};

// Both the bars and the runes take their placement from here, so they stay aligned. With 1.15 rp
// on either side of the centre, the rings are 0.3 rp apart: for g.m = 540 and g.radius = 200, rp
// is 90, the offset 103.5 and the gap 27.
_Portals _portals(const CinematicGeometry& g) noexcept {
    const double rp = std::min(0.3 * g.m, 0.45 * g.radius);
    const double offset = 1.15 * rp;
    if (g.portrait) return {{g.centre.x, g.centre.y - offset}, {g.centre.x, g.centre.y + offset}, rp};
    return {{g.centre.x - offset, g.centre.y}, {g.centre.x + offset, g.centre.y}, rp};
}

// Shared by the right portal's bars and the runic rings of both portals, so one option recolours
// them together.
Rgb _inner_rune_color(const models::Project& project) {
    return _hex_color(project.effect_options, "inner_rune_color", Rgb{120, 207, 255});
}

}  // namespace

void _draw_translucent_bars(const CinematicLayers& layers, const CinematicGeometry& g, const FrameValues& v) {
    const int n = g.bar_count;
    // The max keeps the division defined when there are no bars; the loop is then skipped, while
    // the centre line and the dust are still drawn.
    const double span = 0.86 * g.w, slot = span / std::max(1, n);
    const double left = g.centre.x - span / 2, reach = 0.34 * g.m;
    const double width = std::max(1.0, slot * 0.58);
    const Rgb hot = _lighten(v.spectrum_color);
    for (int i = 0; i < n; ++i) {
        const double amplitude = std::min(1.3, 0.75 * g.bars[std::size_t(i)] + 0.25 * _band(v, i) + 0.2 * v.onset);
        // Half the height, because the bar grows both ways from the centre line. It runs from 3%
        // of the reach in silence to all of it: with g.m = 1080 the full height goes from about 11
        // to 367 pixels.
        const double half = (0.03 + 0.97 * std::min(1.0, amplitude)) * reach / 2;
        const double x = left + (i + 0.5) * slot;
        const raster::BoxF bar{x - width / 2, g.centre.y - half, x + width / 2, g.centre.y + half};
        // The glow fades out with the amplitude, while the fill and outline below keep a constant
        // alpha, so quiet bars remain readable without a halo.
        if (v.neon) raster::fill_rect(layers.glow, bar, raster::with_alpha(v.spectrum_color, int(120 * v.opacity * std::min(1.0, amplitude))));
        raster::fill_rect(layers.crisp, bar, raster::with_alpha(v.spectrum_color, int(105 * v.opacity)));
        raster::outline_rect(layers.crisp, bar, raster::with_alpha(hot, int(190 * v.opacity)), 1);
    }
    raster::draw_line(layers.neon, PointF{left, g.centre.y}, PointF{left + span, g.centre.y}, raster::with_alpha(hot, int(70 * v.opacity)));
    _draw_dust(layers, g, v, 42);
}

void _draw_rune_spectrum(const CinematicLayers& layers, const models::Project& project, const CinematicGeometry& g,
                         const FrameValues& v) {
    // The conversion goes through a signed integer because turning a negative double directly into
    // an unsigned type is undefined. The fraction is dropped, so 7.9 and 7 give the same order,
    // and -1 wraps to the largest value.
    const auto seed = std::uint64_t(std::int64_t(_option_number(project.effect_options, "rune_spectrum_seed", 0.0)));
    // The order is rebuilt for each frame, yet it depends on the seed alone, so a rune keeps its
    // place on the ring throughout the video.
    const std::array<int, 24> order = _rune_order(seed);
    const FontPtr font = _rune_font(std::max(12, int(0.036 * g.m)));
    const int n = g.bar_count;
    for (int i = 0; i < n; ++i) {
        const double value = g.bars[std::size_t(i)];
        // The bar's value moves its rune outwards from the ring instead of lengthening a line; at
        // zero the rune rests on the ring itself.
        const double lift = std::min(1.3, 0.8 * value + 0.2 * v.onset) * g.bar_max;
        const PointF at = _polar(g.centre, g.radius + lift, double(i) / n * 2 * PI - PI / 2);
        const std::string glyph = utf8_of(RUNE_ALPHABET[std::size_t(order[std::size_t(i % 24)])]);
        // The cap at 1 keeps the crisp alpha, 60 + 195 * level, within a byte. The 60 leaves
        // silent runes faintly visible.
        const double level = std::min(1.0, value + 0.3 * v.onset);
        if (v.neon) raster::draw_text(layers.glow, at, glyph, *font, raster::with_alpha(v.spectrum_color, int(200 * level * v.opacity)), "mm");
        raster::draw_text(layers.crisp, at, glyph, *font, raster::with_alpha(g.rune_color, int((60 + 195 * level) * v.opacity)), "mm");
    }
    _draw_dust(layers, g, v, 36);
}

void _draw_spirit_constellation(const CinematicLayers& layers, const models::Project& project,
                                const models::VisualizerPreset& preset, const CinematicGeometry& g,
                                const FrameValues& v) {
    constexpr int NODES = 26;
    const Rgb color = _hex_color(project.effect_options, "spirit_rune_color", preset.rune_color);
    const double inset = 0.05 * g.m;
    const double span_w = g.w - 2 * inset, span_h = g.h - 2 * inset, perimeter = 2 * (span_w + span_h);
    const double energy = std::min(1.0, 0.35 + 0.45 * v.highs + 0.3 * v.onset);
    const FontPtr font = _rune_font(std::max(11, int(0.02 * g.m)));

    // Positions and alphas are filled in a first pass because the links drawn in the second need
    // the following node, and the last one needs node 0.
    std::array<PointF, NODES> nodes{};
    std::array<int, NODES> alphas{};
    for (int j = 0; j < NODES; ++j) {
        const double k = j + 1;
        // A distance along the inset frame. With hashes in 0..1 the jitter is at most 0.3 of a
        // slot either way, so neighbours never swap places and the links do not double back.
        double t = std::fmod((j + 0.5 + (_unit_hash(3.3 * k) - 0.5) * 0.6) / NODES * perimeter + perimeter, perimeter);
        // Depth towards the inside, with a slow sway. The sway can make it slightly negative, by
        // up to 0.006 g.m, which the inset of 0.05 g.m absorbs.
        const double in = _unit_hash(7.7 * k) * 0.05 * g.m + std::sin(0.21 * v.seconds + j) * 0.006 * g.m;
        PointF p;
        // Walks clockwise from the top left corner, each failed test taking one side off t. For
        // 1920 x 1080 and g.m = 1080 the sides are 1812 and 972; t = 2891 leaves 1079 after the
        // top and 107 after the right side, so the node lies on the bottom edge at x = 1759. The
        // order of the tests matters, since they change t.
        if (t < span_w) p = {inset + t, inset + in};
        else if ((t -= span_w) < span_h) p = {g.w - inset - in, inset + t};
        else if ((t -= span_h) < span_w) p = {g.w - inset - t, g.h - inset - in};
        else p = {inset + in, g.h - inset - (t - span_w)};
        nodes[std::size_t(j)] = p;
        // Each node pulses at its own rate and phase between 0.45 and 1, so none goes out
        // completely and the final alpha stays within 255.
        const double twinkle = 0.45 + 0.55 * std::abs(std::sin(v.seconds * (0.4 + 0.3 * _unit_hash(k)) + j));
        alphas[std::size_t(j)] = int(255 * energy * twinkle);
    }
    for (int j = 0; j < NODES; ++j) {
        const auto i = std::size_t(j);
        // The chain breaks after nodes 4, 9, 14, 19 and 24, leaving separate constellations. Node
        // 25 does link, through the wrap, to node 0.
        if (j % 5 != 4)
            raster::draw_line(layers.crisp, nodes[i], nodes[(i + 1) % NODES], raster::with_alpha(color, int(alphas[i] * 0.35)));
        const double size = 1.2 + 1.4 * _unit_hash(5.1 * (j + 1));
        if (v.neon) raster::fill_circle(layers.glow, nodes[i], 4 * size, raster::with_alpha(color, alphas[i] / 2));
        raster::fill_circle(layers.neon, nodes[i], size, raster::with_alpha(color, alphas[i]));
        if (j % 4 == 0) {
            // The glyph sits a little inside the frame from its node.
            const PointF towards{g.centre.x - nodes[i].x, g.centre.y - nodes[i].y};
            // The lower bound avoids dividing by zero for a node lying on the centre.
            const double length = std::max(1.0, std::hypot(towards.x, towards.y));
            const PointF at{nodes[i].x + towards.x / length * 0.03 * g.m, nodes[i].y + towards.y / length * 0.03 * g.m};
            raster::draw_text(layers.crisp, at, utf8_of(RUNE_ALPHABET[std::size_t(j % 24)]), *font,
                              raster::with_alpha(color, int(alphas[i] * 0.8)), "mm");
        }
    }
}

void _draw_twin_portals(const CinematicLayers& layers, const models::Project& project, const CinematicGeometry& g,
                        const FrameValues& v, std::string_view composition) {
    const _Portals portals = _portals(g);
    const bool sync = composition == "twin_portal_sync";
    // At least 24 bars keep a portal filled at low counts. With bar_count = 36 each portal takes
    // 24, and an unsynchronised right portal shows bars 24 to 35 and then 0 to 11.
    const int per_portal = std::max(24, g.bar_count / 2);
    if (g.bar_count <= 0) return;
    _draw_portal(layers, g, v, portals.left, portals.radius, g.rune_color, 0, per_portal, false);
    // In sync both portals show the same bars, the right one reversed, as mirror images. Otherwise
    // the right portal carries on through the spectrum where the left one stopped.
    _draw_portal(layers, g, v, portals.right, portals.radius, _inner_rune_color(project), sync ? 0 : per_portal,
                 per_portal, sync);
    // A thread of light between the portals that flares on attacks.
    const double dx = portals.right.x - portals.left.x, dy = portals.right.y - portals.left.y;
    // `edge` is the radius as a fraction of the distance between centres, so the thread runs from
    // rim to rim. With a radius of 100 the centres are 230 apart and the thread is 30 long.
    const double gap = std::hypot(dx, dy), edge = portals.radius / std::max(1.0, gap);
    const PointF from{portals.left.x + dx * edge, portals.left.y + dy * edge};
    const PointF to{portals.right.x - dx * edge, portals.right.y - dy * edge};
    raster::draw_line(layers.neon, from, to, raster::with_alpha(v.spectrum_hot, int((60 + 120 * v.onset) * v.opacity)),
                      std::max(1, g.line_width / 2));
}

void _draw_twin_portal_runes(const CinematicLayers& layers, const models::Project& project,
                             const CinematicGeometry& g, std::string_view composition) {
    const _Portals portals = _portals(g);
    const double intensity = std::clamp(_option_number(project.effect_options, "rune_glow", 1.7), 0.0, 3.0);
    // Keeps the runes at least 14 pixels inside the portal's ring; the proportional margin takes
    // over once g.m exceeds about 311.
    const double radius = portals.radius - std::max(14.0, 0.045 * g.m);
    const double scale = g.m / 540 * 0.62;
    const Rgb color = _inner_rune_color(project);
    const bool sync = composition == "twin_portal_sync";
    _draw_inner_runic_ring(layers.crisp, portals.left, radius, color, scale, g.rotation, intensity);
    // Synchronised rings turn the same way, the others against each other.
    _draw_inner_runic_ring(layers.crisp, portals.right, radius, color, scale, sync ? g.rotation : -g.rotation,
                           intensity);
}

void _draw_crimson_halo(const CinematicLayers& layers, const models::Project& project, const CinematicGeometry& g,
                        const FrameValues& v) {
    const int bl = g.line_width;
    // Half the main radius, which leaves room for the motivation halo at 0.4 of it inside this
    // ring.
    const raster::BoxF ring = _box(g.centre, 0.5 * g.radius, 0.5 * g.radius);
    raster::outline_ellipse(layers.crisp, ring, raster::with_alpha(v.spectrum_color, int(70 * v.opacity)), std::max(1, bl));
    if (v.neon) raster::outline_ellipse(layers.glow, ring, raster::with_alpha(v.spectrum_color, int(110 * v.opacity)), std::max(4, 4 * bl));
    _draw_motivation_halo(layers.crisp, project, g.centre, 0.4 * g.radius, v.seconds, v.spectrum_hot);
}

// Unlike the drawings above, which add to the caller's layers, this one makes its own, composites
// them over `base` and returns the watermarked frame.
raster::RgbImage _render_rune_light_orbit_title(raster::RgbImage base, const models::Project& project,
                                                const models::VisualizerPreset& preset, const CinematicGeometry& g,
                                                const FrameValues& v) {
    const auto& options = project.effect_options;
    const int w = g.w, h = g.h, bl = g.line_width;
    // Three layers, so that the blur touches the glow alone and the lettering ends up above the
    // orbit. The references below point into these objects, which must live until compositing is
    // done.
    ScratchLayer glow_layer(w, h), crisp_layer(w, h), text_layer(w, h);
    raster::RgbaImage &glow = *glow_layer, &crisp = *crisp_layer, &text = *text_layer;
    const PointF c = g.centre;
    const double rx = (g.portrait ? 0.42 : 0.34) * w, ry = rx * 0.32;

    // The orbit: a tilted ellipse carrying the rune alphabet and three lights.
    raster::outline_ellipse(crisp, _box(c, rx, ry), raster::with_alpha(v.spectrum_color, int(90 * v.opacity)), std::max(1, bl / 2));
    if (v.neon) raster::outline_ellipse(glow, _box(c, rx, ry), raster::with_alpha(v.spectrum_color, int(120 * v.opacity)), 4 * bl);
    const FontPtr rune_font = _rune_font(std::max(13, int(0.045 * g.m)));
    for (int k = 0; k < 24; ++k) {
        const double a = k / 24.0 * 2 * PI + 2 * g.rotation;
        const PointF at{c.x + rx * std::cos(a), c.y + ry * std::sin(a)};
        const double front = 0.5 + 0.5 * std::sin(a);  // the lower half passes in front of the title
        const std::string glyph = utf8_of(RUNE_ALPHABET[std::size_t(k)]);
        // Runes on the upper half get no glow, which together with their lower alpha makes that
        // side look farther away.
        if (v.neon && front > 0.5)
            raster::draw_text(glow, at, glyph, *rune_font, raster::with_alpha(v.spectrum_color, int(160 * front * v.opacity)), "mm");
        raster::draw_text(crisp, at, glyph, *rune_font, raster::with_alpha(g.rune_color, int((80 + 150 * front) * v.opacity)), "mm");
    }
    for (int j = 0; j < 3; ++j) {
        // The lights stay a third of a turn apart and circle in about 7 s, independently of the
        // runes' rotation.
        const double a = v.seconds * 0.9 + j * 2 * PI / 3;
        const PointF at{c.x + rx * std::cos(a), c.y + ry * std::sin(a)};
        const double size = (2 + 2 * v.onset) * g.m / 540;
        if (v.neon) raster::fill_circle(glow, at, 5 * size, raster::with_alpha(v.particle_color, 170));
        raster::fill_circle(crisp, at, size, Rgba{255, 255, 248, 245});
    }

    // The title in the middle of the orbit, the artist below it.
    const Rgb title_color = _hex_color(options, "title_color", Rgb{211, 165, 95});
    const Rgb artist_color = _hex_color(options, "artist_color", preset.text);
    if (const std::string title = _display_text(project.title); !title.empty()) {
        const auto [font, size] = _fit_display_font(title, models::effect_text(options, "title_font", "epic"),
                                                    std::max(24, int(0.075 * g.m)), 0.62 * w, 16);
        // The outline follows the size the fitting returned, not the one requested, so a shrunken
        // title keeps its proportions: 3 pixels at size 72.
        raster::draw_text(text, c, title, *font, raster::with_alpha(title_color, 255), "mm", std::max(1, size / 24),
                          Rgba{5, 6, 8, 235});
    }
    if (const std::string artist = _display_text(project.artist); !artist.empty()) {
        const auto [font, size] = _fit_standard_font(artist, std::max(13, int(0.03 * g.m)), 0.5 * w, 10);
        _tracked_text(text, {c.x, c.y + 0.09 * g.m}, artist, *font, raster::with_alpha(artist_color, 240), std::max(2.0, 0.003 * w));
    }

    // The progress line with the time counter beneath.
    const double y = 0.9 * h, x0 = 0.3 * w, x1 = 0.7 * w;
    // With w = 1000 the line runs from 300 to 700, and a ratio of 0.25 ends the bright part at
    // 400. That part is drawn after the track so that it lies on top.
    const double active = x0 + (x1 - x0) * _progress_ratio(v.seconds, v.duration);
    const Rgb track{std::uint8_t(int(v.spectrum_color.r * 0.34)), std::uint8_t(int(v.spectrum_color.g * 0.34)),
                    std::uint8_t(int(v.spectrum_color.b * 0.34))};
    raster::draw_line(text, PointF{x0, y}, PointF{x1, y}, raster::with_alpha(track, 200), std::max(2, int(0.004 * h)));
    raster::draw_line(text, PointF{x0, y}, PointF{active, y}, raster::with_alpha(_lighten(v.spectrum_color, 0.35), 245),
                      std::max(2, int(0.005 * h)));
    const FontPtr counter = _font(std::max(13, int(0.022 * h)), false, true);
    raster::draw_text(text, {w / 2.0, 0.945 * h}, _time_counter_text(v.seconds, v.duration), *counter,
                      Rgba{225, 200, 153, 240}, "mm");

    const double strength = std::clamp(_option_number(options, "glow", 1.0), 0.0, 2.5);
    // The strength goes in before the blur and also widens it: a glow_radius of 20 at strength 2.5
    // gives int(20 * 1.27) = 25. A radius of zero skips the blur.
    _apply_glow_strength(glow, strength);
    if (const int blur = _glow_blur_radius(preset.glow_radius, strength); blur > 0) _blur_sparse(glow, blur);
    // Back to front: glow, orbit, lettering. The watermark follows last, so nothing here can cover
    // it.
    raster::alpha_composite(base, glow);
    raster::alpha_composite(base, crisp);
    raster::alpha_composite(base, text);
    return _draw_watermark(std::move(base), project);
}

}  // namespace tarvik::render
