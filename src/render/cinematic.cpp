// The cinematic body: geometry and bar values, the experimental branch, the spectrum ring and its
// crimson-frame variant, the ring outline, runes, particles, beat ring, glow, composite, the urban
// overlay and the text stage.

#include "render/cinematic.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "raster/composite.h"
#include "raster/draw.h"
#include "raster/resample.h"
#include "render/cinematic_variants.h"
#include "render/energy/energy.h"
#include "render/experimental/experimental.h"
#include "render/particles.h"
#include "render/regions.h"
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

raster::BoxF _box(PointF c, double r) noexcept { return {c.x - r, c.y - r, c.x + r, c.y + r}; }

// Runs a stage that draws as a whole and records, for each layer, the box it drew in.
template <class Draw>
void _tracked_stage(const CinematicLayers& layers, Draw&& draw) {
    // Neon is tracked by a second call nested in the first, so one run of `draw` is recorded for
    // all three layers. Later blurring, compositing and clearing visit only recorded boxes: ink
    // drawn unrecorded would be lost from the frame and left behind in the layer.
    _tracked(layers.crisp, layers.glow, layers.ink,
             [&] { _tracked_layer(layers.neon, layers.ink.neon, draw); });
}

// outline_ellipse, recording the boxes of its two arcs (or whole ring) band by band in `ink`.
void _outline_ring(raster::RgbaImage& layer, std::vector<raster::BoxI>& ink, raster::BoxF box, Rgba colour,
                   int width) {
    _add_boxes(ink, raster::outline_ellipse_recorded(layer, box, colour, width, 32));
}

// Compositions that draw no spectrum ring, outline or beat ring of their own kind.
bool _skips_ring(std::string_view composition) noexcept {
    return composition == "spirit_runes" || composition == "rune_spectrum" || composition == "translucent_bars" ||
           in_mode_set(VIKING_EXPERIMENTAL, composition);
}

// `layer` (a scratch layer, used up) moved from the canonical centre to the ring and scaled,
// composited over `onto`. The identity placement (the default) needs no resampling: bicubic at
// whole-pixel offsets is exact; the layer is cleared in the same pass.
void _place_over(raster::RgbaImage& onto, raster::RgbaImage& layer, PointF origin, PointF target, double scale) {
    // Exact comparison works because a default ring is computed to the same values: the offsets
    // become 0 and the size factor 0.16 / 0.16 is 1, so for a radius of at least 1 the centre and
    // scale match to the bit.
    if (origin.x == target.x && origin.y == target.y && scale == 1.0) {
        raster::alpha_composite_and_clear(onto, layer);
        return;
    }
    raster::alpha_composite(onto, _transform_visualizer_layer(layer, origin, target, scale));
}

CinematicGeometry _geometry(const models::Project& project, const models::VisualizerPreset& preset,
                            const FrameValues& v, int w, int h, std::string_view composition) {
    const auto& options = project.effect_options;
    CinematicGeometry g;
    g.w = w;
    g.h = h;
    g.m = std::min(w, h);
    g.centre = {w / 2.0, h / 2.0};
    g.radius = g.m * preset.base_radius_ratio;
    if (preset.layout == "cinematic_frame" && composition != "rune_light_orbit_title") {
        const double x = _option_number(options, "viking_orbit_x", 0.5);
        const double y = _option_number(options, "viking_orbit_y", 0.25);
        const double s = _option_number(options, "viking_orbit_size", 0.16);
        g.centre = {w / 2.0 + w * (x - 0.5), h / 2.0 + h * (y - 0.25)};
        g.radius *= std::max(0.45, s / 0.16);
    } else if (preset.layout == "urban_pulse") {
        // The crimson frame's ring is framed by the frame's width in landscape; a narrower frame moves
        // and shrinks it through these two (absent from a new project: centred, full size).
        g.centre.y = h * std::clamp(_option_number(options, "crimson_ring_y", 0.5), 0.0, 1.0);
        g.radius *= std::clamp(_option_number(options, "crimson_ring_size", 1.0), 0.2, 2.0);
    }
    g.rotation = v.seconds / preset.rune_rotation_seconds * 2 * PI;
    g.rune_color = _hex_color(options, "rune_color", preset.rune_color);
    g.portrait = h > w;
    g.bar_count = _bar_count(preset, w, h);
    g.bar_max = g.m * preset.max_bar_ratio;
    g.line_width = std::max(2, int(g.m / 430));
    g.bars = _bar_values(v.spectrum, g.bar_count);
    return g;
}

// Step 9: the cinematic experimental modes, drawn at the canonical geometry and moved onto the ring.
void _draw_experimental_branch(const CinematicLayers& layers, const models::Project& project,
                               const models::VisualizerPreset& preset, const CinematicGeometry& g,
                               const FrameValues& v, std::string_view composition) {
    const PointF cc{0.5 * g.w, 0.5 * g.h};
    const double rc = g.m * preset.base_radius_ratio;
    const int k = composition == "specter_chords" && std::max(g.w, g.h) <= 2560 ? 2 : 1;
    const double scale = g.radius / std::max(1.0, rc);
    const auto draw_at = [&](raster::RgbaImage& crisp, raster::RgbaImage& glow, PointF centre, double radius) {
        draw_experimental_spectrum(composition, crisp, glow, centre, radius, v.spectrum, {v.bass, v.mids, v.highs},
                                   v.onset, v.seconds, v.spectrum_color, v.opacity, v.neon, project.title);
    };
    const auto draw = [&](raster::RgbaImage& crisp, raster::RgbaImage& glow) {
        draw_at(crisp, glow, {cc.x * k, cc.y * k}, rc * 0.96 * k);
    };
    // A mode whose canonical drawing fills the frame (the shield's face) shows the frame's edge as a box
    // once moved and shrunk: asked to, it is drawn at the ring's own place and size instead.
    if (k == 1 && models::effect_flag(project.effect_options, "viking_mode_in_place", false)) {
        draw_at(layers.crisp, layers.glow, g.centre, g.radius * 0.96);
        raster::clear_transparent(layers.glow);
        return;
    }
    // The branch draws first, on empty layers: at the canonical place and size the mode draws straight
    // onto the frame's layers, the glow cleared as compositing would have left it (its blur would spread
    // the colour of a transparent pixel). The crisp layer is only drawn over and composited, where a
    // transparent pixel's colour counts for nothing, so it is left as drawn.
    if (k == 1 && cc.x == g.centre.x && cc.y == g.centre.y && scale == 1.0) {
        draw(layers.crisp, layers.glow);
        raster::clear_transparent(layers.glow);
        return;
    }
    ScratchLayer crisp_layer(k * g.w, k * g.h), glow_layer(k * g.w, k * g.h);
    raster::RgbaImage &crisp = *crisp_layer, &glow = *glow_layer;
    draw(crisp, glow);
    if (k > 1) {
        crisp = raster::resize_lanczos(crisp, g.w, g.h);
        glow = raster::resize_lanczos(glow, g.w, g.h);
    }
    _place_over(layers.crisp, crisp, cc, g.centre, scale);
    _place_over(layers.glow, glow, cc, g.centre, scale);
}

// Step 10: the spectrum ring, bar by bar.
void _draw_spectrum_ring(const CinematicLayers& layers, const models::VisualizerPreset& preset,
                         const CinematicGeometry& g, const FrameValues& v, std::string_view composition) {
    const bool mechanical = composition == "mechanical_ring";
    const bool crimson = mechanical && preset.layout == "urban_pulse";
    const Rgb bar = v.spectrum_color, hot = _lighten(bar);
    const Rgb dark{std::uint8_t(int(bar.r * 0.42)), std::uint8_t(int(bar.g * 0.42)), std::uint8_t(int(bar.b * 0.42))};
    const int bl = g.line_width, n = g.bar_count;
    const double bands[3] = {v.bass, v.mids, v.highs};

    for (int i = 0; i < n; ++i) {
        // Starts at the top and runs clockwise, as y grows downwards: i = 0 gives (0, -1), i = n /
        // 4 gives (1, 0).
        const double a = double(i) / n * 2 * PI - PI / 2;
        // Bar value 0.5 with a band of 0.5 and no onset gives 0.47; everything at 1 gives 1.16.
        // The cap of 1.4 bounds the bar's length should the inputs run higher. Neighbouring bars
        // take bass, mids and highs in turn.
        const double amplitude = std::min(1.4, 0.72 * g.bars[std::size_t(i)] + 0.22 * bands[i % 3] + 0.22 * v.onset);
        // Depends on the index alone, from 0.78 to 1, so the unevenness of the ring does not
        // flicker between frames.
        const double shape = 0.78 + 0.22 * std::pow(std::sin(0.73 * i), 2);
        // Outside the mechanical ring `inner` and `outer` stay equal: both ends of a line meet on
        // the ring, and loudness shows as opacity and tint, not length.
        double inner = g.radius, outer = g.radius, alpha = v.opacity * std::min(1.0, 0.12 + 0.88 * amplitude);
        int p = std::max(1, bl - 1);
        if (mechanical) {
            // Here loudness sets length and width and leaves opacity alone: line width 2,
            // amplitude 1 and no onset give int(3.8) = 3.
            p = std::max(bl, int(bl * (1 + 0.9 * amplitude + 0.45 * v.onset)));
            alpha = v.opacity;
            if (crimson) {
                // Leaves a gap outside the outline and keeps silent bars visible: at m = 1080 the
                // gap is 12.96 and the least length 10.8.
                inner = g.radius + std::max(5.0, 0.012 * g.m);
                outer = inner + std::max(4.0, 0.01 * g.m) + amplitude * g.bar_max * shape;
            } else {
                // Starts one line width inside the radius so the bar joins the outline, and
                // reaches at least 6 pixels beyond it.
                inner = g.radius - bl;
                outer = g.radius + 6 + amplitude * g.bar_max * shape;
            }
        }
        const PointF dir{std::cos(a), std::sin(a)};
        const PointF p1{g.centre.x + inner * dir.x, g.centre.y + inner * dir.y};
        const PointF p2{g.centre.x + outer * dir.x, g.centre.y + outer * dir.y};
        // Amplitude may reach 1.4; without this cap the tint would overshoot `hot` and could leave
        // the byte range.
        const double mix = std::min(1.0, amplitude);
        const Rgb tint{std::uint8_t(int(bar.r + (hot.r - bar.r) * mix)), std::uint8_t(int(bar.g + (hot.g - bar.g) * mix)),
                       std::uint8_t(int(bar.b + (hot.b - bar.b) * mix))};

        // Tracked bar by bar, so that what is recorded is each bar's small box and not the box of
        // the whole ring.
        _tracked_stage(layers, [&] {
            if (v.neon)
                raster::draw_line(layers.glow, p1, p2, raster::with_alpha(bar, int(225 * alpha)),
                                  mechanical ? 9 * p : std::max(4, 5 * p));
            // One or two pixels wider than the tint line drawn over it, so it remains as a dark
            // edge.
            raster::draw_line(layers.crisp, p1, p2, raster::with_alpha(dark, int(230 * alpha)),
                              mechanical ? p + 2 : p + 1);
            raster::draw_line(layers.crisp, p1, p2, raster::with_alpha(tint, int(245 * alpha)), p);
            if (v.neon) {
                raster::draw_line(layers.neon, p1, p2, raster::with_alpha(hot, int(250 * alpha)),
                                  std::max(2, p));
                raster::draw_line(layers.neon, p1, p2, Rgba{255, 255, 245, std::uint8_t(int(235 * alpha))},
                                  std::max(1, p / 2));
            }
            if (mechanical) {
                raster::fill_circle(layers.crisp, p2, std::max(1.2, 0.72 * p),
                                    raster::with_alpha(hot, int(245 * v.opacity)));
                if (preset.reactive_inner_ticks) {
                    // Inner ticks keep their outer end at a fixed gap inside the ring, 20.52 at m
                    // = 1080, and grow toward the centre by 3 pixels plus the amplitude's share.
                    const double length = 3 + amplitude * g.bar_max * 0.22;
                    const double out = g.radius - std::max(6.0, 0.019 * g.m);
                    const PointF e1{g.centre.x + (out - length) * dir.x, g.centre.y + (out - length) * dir.y};
                    const PointF e2{g.centre.x + out * dir.x, g.centre.y + out * dir.y};
                    raster::draw_line(layers.crisp, e1, e2,
                                      raster::with_alpha(hot, int((105 + 110 * mix) * v.opacity)),
                                      std::max(1, p - 1));
                }
            }
        });
    }
}

// Step 11: the ring outline and, on the cinematic layout, the mechanical inner ring.
void _draw_ring_outline(const CinematicLayers& layers, const models::VisualizerPreset& preset,
                        const CinematicGeometry& g, const FrameValues& v, std::string_view composition) {
    const int bl = g.line_width;
    const raster::BoxF ring = _box(g.centre, g.radius);
    // Between 180 and 250: the min holds bass plus onset at 1, so the product stays within a byte
    // as long as opacity is at most 1.
    const int ring_alpha = int(180 + 70 * std::min(1.0, v.bass + v.onset));
    _outline_ring(layers.crisp, layers.ink.crisp, ring,
                  raster::with_alpha(v.spectrum_color, int(ring_alpha * v.opacity)), 2 * bl);
    // The same circle three times: a wide stroke for the glow to blur, a narrower hot one and a
    // near-white core over it. The core must come last to stay visible.
    if (v.neon) {
        _outline_ring(layers.glow, layers.ink.glow, ring,
                      raster::with_alpha(v.spectrum_hot, int(205 * v.opacity)), std::max(5, 7 * bl));
        _outline_ring(layers.neon, layers.ink.neon, ring,
                      raster::with_alpha(v.spectrum_hot, int(250 * v.opacity)), std::max(2, 2 * bl));
        _outline_ring(layers.neon, layers.ink.neon, ring,
                      Rgba{255, 255, 246, std::uint8_t(int(225 * v.opacity))}, std::max(1, bl));
    }
    if (preset.layout == "cinematic_frame" && composition == "mechanical_ring") {
        const double gap = std::max(9.0, 0.025 * g.m);
        _outline_ring(layers.crisp, layers.ink.crisp, _box(g.centre, g.radius - gap),
                      raster::with_alpha(v.spectrum_color, int(115 * v.opacity)), std::max(1, bl));
    }
}

// Step 13: orbit particles, or the experimental mode's own particles.
void _draw_particle_stage(const CinematicLayers& layers, const models::Project& project,
                          const models::VisualizerPreset& preset, const CinematicGeometry& g, const FrameValues& v,
                          std::string_view composition) {
    const auto& options = project.effect_options;
    const bool on = _effect_switch(options, "spectrum_particles_enabled", "particles");
    const bool neon = models::effect_flag(options, "particle_neon", true);
    const bool glow = models::effect_flag(options, "particle_glow", true);
    // With particles switched off these compositions also skip this branch and reach
    // _draw_particles below with a count of 0.
    if (on && in_mode_set(VIKING_EXPERIMENTAL, composition)) {
        const PointF cc{0.5 * g.w, 0.5 * g.h};
        const double rc = g.m * preset.base_radius_ratio;
        ScratchLayer crisp_layer(g.w, g.h), halo_layer(g.w, g.h);
        raster::RgbaImage &crisp = *crisp_layer, &halo = *halo_layer;
        DrawnRegions drawn;
        draw_experimental_particles(composition, crisp, halo, cc, rc * 0.96, v.spectrum,
                                    {v.bass, v.mids, v.highs}, v.onset, v.seconds, v.particle_color, neon,
                                    glow, &drawn);
        const double scale = g.radius / std::max(1.0, rc);
        if (cc.x == g.centre.x && cc.y == g.centre.y && scale == 1.0) {
            // Only the listed regions are visited. No tracked stage wraps this path, so their
            // boxes are added to the ink by hand.
            _composite_and_clear_drawn(layers.crisp, layers.glow, crisp, halo, drawn);
            _add_boxes(layers.ink.crisp, drawn.crisp);
            _add_boxes(layers.ink.glow, drawn.glow);
            return;
        }
        // Moved and scaled, the layer no longer fits the boxes in `drawn`, so the result is
        // tracked instead.
        _tracked_stage(layers, [&] {
            _place_over(layers.crisp, crisp, cc, g.centre, scale);
            _place_over(layers.glow, halo, cc, g.centre, scale);
        });
        return;
    }
    // In portrait on urban_pulse a preset of 45 becomes 26, and one of 30 is lifted from 17 to 18.
    const int count = !on ? 0
                      : g.portrait && preset.layout == "urban_pulse"
                          ? std::max(18, int(0.58 * preset.particle_count))
                          : preset.particle_count;
    _draw_particles(layers.glow, layers.crisp, g.centre, g.radius, count, v.seconds, v.highs, v.onset,
                    v.particle_color, neon, glow, &layers.ink);
}

// Step 14: the beat ring, blurred on its own and laid over the glow layer.
// A ring larger than the frame shows as two arcs: its blur and composite visit the arcs only, found
// from the ring's shape rather than by reading the layer.
void _draw_beat_ring(const CinematicLayers& layers, const CinematicGeometry& g, const FrameValues& v) {
    ScratchLayer ring_layer(g.w, g.h);
    raster::RgbaImage& ring = *ring_layer;
    std::vector<raster::BoxI> drawn;
    // Opacity, width and blur grow with the onset: 0.5 at m = 1080 and full opacity gives alpha
    // 137, width 7 and blur radius 21.
    _outline_ring(ring, drawn, _box(g.centre, g.radius),
                  raster::with_alpha(v.spectrum_hot, int((75 + 125 * v.onset) * v.opacity)),
                  std::max(2, int(g.m * (0.004 + 0.005 * v.onset))));
    // Blurring spreads the ring past the boxes it was drawn in, so the boxes returned here, not
    // `drawn`, are used to composite, clear and record it.
    const std::vector<raster::BoxI> parts = _blur_sparse(ring, std::max(5, int(12 + 18 * v.onset)), drawn);
    _composite_and_clear_regions(layers.glow, ring, parts);
    _add_boxes(layers.ink.glow, parts);
}

// Step 17: scanlines and the beat frame of the crimson frame, composited over the frame.
// The overlay is thin lines across a whole layer, so it is composited by the rows and edge bands that
// hold them instead of reading the layer whole; a pixel in two of them goes over the frame once, as the
// first clears it.
void _draw_urban_overlay(raster::RgbImage& frame, const models::Project& project, const FrameValues& v) {
    const int w = frame.width(), h = frame.height();
    ScratchLayer overlay_layer(w, h);
    raster::RgbaImage& overlay = *overlay_layer;
    std::vector<raster::BoxI> inked;
    if (models::effect_flag(project.effect_options, "crimson_scanlines_enabled", true)) {
        const int step = std::max(4, int(0.009 * h));
        const Rgba line = raster::with_alpha(v.spectrum_color, int(14 + 18 * v.bass));
        for (int y = 0; y < h; y += step) {
            raster::draw_line(overlay, PointF{0, double(y)}, PointF{w - 1.0, double(y)}, line);
            inked.push_back({0, y, w - 1, y});
        }
    }
    if (v.onset > 0.08) {
        const int width = std::max(3, int(0.008 * h));
        raster::outline_rect(overlay, raster::BoxF{0, 0, w - 1.0, h - 1.0},
                             raster::with_alpha(v.spectrum_hot, int(45 + 95 * v.onset)), width);
        inked.insert(inked.end(), {{0, 0, w - 1, width},
                                   {0, h - 1 - width, w - 1, h - 1},
                                   {0, 0, width, h - 1},
                                   {w - 1 - width, 0, w - 1, h - 1}});
    }
    for (const raster::BoxI& box : inked) {
        overlay.set_window(box);
        raster::alpha_composite_and_clear(frame, overlay);
    }
    overlay.forget_marks();
}

// Step 18 on the crimson frame: the energy layout's mindset fragments on layers of their own, blurred
// and composited fragment by fragment (they sit at the frame's sides).
void _draw_fragments(raster::RgbImage& frame, const models::Project& project, const FrameValues& v) {
    ScratchLayer crisp_layer(frame.width(), frame.height()), glow_layer(frame.width(), frame.height());
    raster::RgbaImage &crisp = *crisp_layer, &glow = *glow_layer;
    DrawnRegions drawn;
    _draw_vark_mindset_fragments(crisp, glow, project, v.spectrum, {v.bass, v.mids, v.highs}, v.onset,
                                 v.seconds, &drawn);
    _blur_regions_over(frame, glow, drawn.glow, std::max(4, int(0.009 * frame.height())));
    _composite_and_clear_regions(frame, crisp, drawn.crisp);
}

// Step 18: titles, time counter and title sparks, then the watermark.
raster::RgbImage _finish_with_text(raster::RgbImage frame, const models::Project& project,
                                   const models::VisualizerPreset& preset, const FrameValues& v) {
    const auto& options = project.effect_options;
    const int w = frame.width(), h = frame.height();
    const std::string layout = _resolved_title_layout(project, w, h);
    const auto draw_sparks = [&](raster::RgbaImage& text) {
        _draw_title_sparks(text, options, v.seconds, v.highs, v.onset, v.particle_color, true, layout);
    };
    const auto orbit_plate = [&]() {
        _draw_orbit_plate_title(frame, project, preset, v.seconds, v.duration, v.highs, v.onset);
        return _draw_watermark(std::move(frame), project);
    };

    ScratchLayer text_layer(w, h);
    raster::RgbaImage& text = *text_layer;
    if (preset.layout == "cinematic_frame") {
        if (layout == "orbit_plate") return orbit_plate();
        _draw_cinematic_titles(text, project, preset, v.seconds, v.duration);
        if (preset.show_progress && layout != "bottom_split") _draw_cinematic_time_counter(text, v.seconds, v.duration);
        draw_sparks(text);
    } else if (preset.layout == "urban_pulse") {
        _draw_fragments(frame, project, v);
        if (layout == "orbit_plate") return orbit_plate();
        _draw_urban_titles(text, project, preset, v.seconds, v.duration);
        draw_sparks(text);
    } else {
        _draw_classic_titles(text, project, preset);
    }
    raster::alpha_composite_and_clear(frame, text);
    return _draw_watermark(std::move(frame), project);
}

}  // namespace

int _bar_count(const models::VisualizerPreset& preset, int w, int h) noexcept {
    // Landscape and square frames keep the preset's count. Portrait ones take fewer, rounded to
    // nearest: 96 becomes 56, or on urban_pulse 35 and then the floor of 36. The floors can also
    // raise a small preset, 20 to 30.
    if (h <= w) return preset.bar_count;
    if (preset.layout == "urban_pulse") return std::max(36, int(std::nearbyint(preset.bar_count * 0.36)));
    return std::max(30, int(std::nearbyint(preset.bar_count * 0.58)));
}

// Gives exactly n values, none for n of 0 or less and zeros for an empty spectrum.
std::vector<double> _bar_values(std::span<const float> spectrum, int n) {
    std::vector<double> bars(std::size_t(std::max(0, n)), 0.0);
    if (spectrum.empty()) return bars;
    const int bins = int(spectrum.size());
    for (int i = 0; i < n; ++i) {
        // Turns the spectrum so that bin 0 sits a quarter of the way round. The + n and second % n
        // are needed because % keeps the sign: with n = 8, i = 0 gives -2 and then 6, i = 2 gives
        // 0. With more bars than bins, positions wrap.
        const int position = ((i - n / 4) % n + n) % n;
        bars[std::size_t(i)] = spectrum[std::size_t(position % bins)];
    }
    return bars;
}

// Below 1 the alpha is scaled down; above 1 the layer is laid over itself, which nears full
// opacity without overflowing a byte.
void _apply_glow_strength(raster::RgbaImage& glow, double strength) {
    const raster::BoxI box = glow.dirty();
    if (box.empty() || strength == 1.0) return;
    const auto scale_alpha = [&box](raster::RgbaImage& layer, double factor) {
        for (int y = box.y0; y <= box.y1; ++y)
            for (Rgba* p = layer.row(y) + box.x0, *end = layer.row(y) + box.x1 + 1; p != end; ++p)
                p->a = std::uint8_t(int(p->a * factor));
    };
    if (strength < 1) {
        scale_alpha(glow, strength);
        return;
    }
    // Taken before the loop, as each pass changes `glow`. Strength 2.5 adds one whole copy, then
    // one at half alpha; 1.5 skips the loop and adds the half alone.
    const raster::RgbaImage copy = glow;
    for (int i = 0; i < int(strength) - 1; ++i) raster::alpha_composite(glow, copy);
    const double fraction = strength - int(strength);
    if (fraction > 0) {
        raster::RgbaImage faint = copy;
        scale_alpha(faint, fraction);
        raster::alpha_composite(glow, faint);
    }
}

// Strength widens the blur only slightly: radius 20 becomes 16 at strength 0 and 23 at 2.
int _glow_blur_radius(int glow_radius, double strength) noexcept { return int(glow_radius * (0.82 + 0.18 * strength)); }

raster::RgbImage _render_cinematic(raster::RgbImage base, const models::Project& project,
                                   const models::VisualizerPreset& preset, const FrameValues& v,
                                   std::string_view composition, std::string_view vark_composition) {
    const int w = base.width(), h = base.height();
    const CinematicGeometry g = _geometry(project, preset, v, w, h, composition);
    if (composition == "rune_light_orbit_title")
        return _render_rune_light_orbit_title(std::move(base), project, preset, g, v);

    ScratchLayer glow_layer(w, h), neon_layer(w, h), crisp_layer(w, h);
    raster::RgbaImage &glow = *glow_layer, &neon = *neon_layer, &crisp = *crisp_layer;
    DrawnRegions ink;
    const CinematicLayers layers{glow, neon, crisp, ink};
    const bool experimental = in_mode_set(VIKING_EXPERIMENTAL, composition);
    const bool twin = _is_twin_portal(composition);

    // Stages drawn as a whole are tracked as a whole; the ring's own stages record their shapes.
    if (experimental)
        _tracked_stage(layers,
                       [&] { _draw_experimental_branch(layers, project, preset, g, v, composition); });
    if (composition == "translucent_bars")
        _tracked_stage(layers, [&] { _draw_translucent_bars(layers, g, v); });
    if (composition == "rune_spectrum")
        _tracked_stage(layers, [&] { _draw_rune_spectrum(layers, project, g, v); });
    if (twin) {
        _tracked_stage(layers, [&] { _draw_twin_portals(layers, project, g, v, composition); });
    } else if (!_skips_ring(composition)) {
        _draw_spectrum_ring(layers, preset, g, v, composition);
        _draw_ring_outline(layers, preset, g, v, composition);
    }
    if (composition == "spirit_runes")
        _tracked_stage(layers, [&] { _draw_spirit_constellation(layers, project, preset, g, v); });
    if (vark_composition == "crimson_frame_halo")
        _tracked_stage(layers, [&] { _draw_crimson_halo(layers, project, g, v); });

    // 12. Rune stage.
    _draw_rune_stage(neon, crisp, project, preset, composition, g.centre, g.radius, g.rotation, g.rune_color,
                     v.seconds, &ink);
    if (twin && preset.show_runes)
        _tracked_stage(layers, [&] { _draw_twin_portal_runes(layers, project, g, composition); });

    _draw_particle_stage(layers, project, preset, g, v, composition);

    const bool quiet_ring = composition == "spirit_runes" || composition == "rune_spectrum" ||
                            composition == "translucent_bars" || twin;
    if (v.neon && v.onset > 0.04 && !quiet_ring) _draw_beat_ring(layers, g, v);

    // 15. Glow strength and blur (the glow stays within its ink).
    const double strength = std::clamp(_option_number(project.effect_options, "glow", 1.0), 0.0, 2.5);
    _apply_glow_strength(glow, strength);
    // 16. Composite, each layer by the places that hold its ink (the glow as it is blurred).
    _blur_sparse_over(base, glow, _glow_blur_radius(preset.glow_radius, strength), ink.glow);
    _composite_and_clear_regions(base, neon, ink.neon);
    _composite_and_clear_regions(base, crisp, ink.crisp);
    // The layers must be left transparent for the next frame.
    assert(glow.holds_nothing() && neon.holds_nothing() && crisp.holds_nothing());

    if (preset.layout == "urban_pulse") _draw_urban_overlay(base, project, v);
    return _finish_with_text(std::move(base), project, preset, v);
}

}  // namespace tarvik::render
