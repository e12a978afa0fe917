// The energy layout's frame pipeline: per-frame values, tunnel shade, composition dispatch, fragments,
// HUD, particles, glow, composite, titles with title sparks, and the watermark.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "raster/composite.h"
#include "raster/draw.h"
#include "raster/filters.h"
#include "render/energy/energy.h"
#include "render/energy/energy_internal.h"
#include "render/experimental/experimental.h"
#include "render/kept_pixels.h"
#include "render/particles.h"
#include "render/titles.h"
#include "render/utilities.h"
#include "render/watermark.h"

namespace tarvik::render {

namespace {

using raster::PointF;
using raster::RgbaImage;

// These compositions draw the title themselves. The pipeline therefore gives them no particle
// stage and only the progress line in place of the regular title layouts.
bool _is_title_composition(std::string_view composition) noexcept {
    return composition == "kinetic_title_plate" || composition == "light_orbit_title";
}

void _draw_experimental_branch(RgbaImage& crisp, RgbaImage& glow, const models::Project& project,
                               const VarkFrame& f) {
    // Drawn on separate layers because the placement moves and scales the whole picture; working
    // directly on crisp and glow would leave nothing separate to transform.
    ScratchLayer e_crisp_layer(f.w, f.h), e_glow_layer(f.w, f.h);
    RgbaImage &e_crisp = *e_crisp_layer, &e_glow = *e_glow_layer;
    const std::string title = f.composition == "kinetic_typography"
                                  ? models::effect_text(project.effect_options, "kinetic_text", "LOCK IN")
                                  : project.title;
    // Drawn around the frame centre with a radius of 0.39 of the shorter side, whatever the
    // reactor options say. Those act afterwards through the placement, whose origin is this same
    // centre.
    draw_experimental_spectrum(f.composition, e_crisp, e_glow, PointF{0.5 * f.w, 0.5 * f.h},
                               0.39 * std::min(f.w, f.h), f.spectrum, f.bands, f.onset, f.seconds, f.accent,
                               f.opacity, f.neon, title);
    const LayerPlacement placement = _experimental_placement(project.effect_options, f.w, f.h);
    // Both layers take the same placement, which keeps the glow aligned with the shapes that cast
    // it.
    _place_layer(crisp, e_crisp, placement);
    _place_layer(glow, e_glow, placement);
}

void _draw_composition(RgbaImage& crisp, RgbaImage& glow, const models::Project& project,
                       const models::VisualizerPreset& preset, const VarkFrame& f) {
    const std::string_view c = f.composition;
    // Tested first, so a name in the experimental set takes this branch whatever the comparisons
    // below say.
    if (in_mode_set(VARK_EXPERIMENTAL, c)) {
        _draw_experimental_branch(crisp, glow, project, f);
    } else if (c == "kinetic_title_plate") {
        _draw_kinetic_title_plate(crisp, glow, project, preset, f);
    } else if (c == "light_orbit_title") {
        _draw_light_orbit_title(crisp, glow, project, preset, f);
    } else if (c == "flow_reactor" || c == "living_flow") {
        const bool living = c == "living_flow";
        // Passing the pulsing radius makes the entire flow figure swell with the beat, not just
        // its disc. The living form gets 10 arms, the other 5 lobes.
        _draw_flow_reactor(crisp, glow, project, f.center, f.reactive_radius, f.spectrum, f.bands, f.onset,
                           f.seconds, f.opacity, f.neon, living ? 10 : 5, living);
    } else if (c == "motivation_waves") {
        _draw_motivation_waves(crisp, glow, project, f);
    } else if (c == "translucent_bars") {
        _draw_translucent_bars(crisp, glow, project, f);
    } else if (c == "power_field") {
        _draw_power_field(crisp, glow, project, f);
    } else {
        // The fallback: a composition name matched by none of the tests above gets the logo
        // reactor.
        _draw_logo_reactor(crisp, glow, project, f);
    }
}

void _draw_particle_stage(RgbaImage& crisp, RgbaImage& glow, const models::Project& project,
                          const models::VisualizerPreset& preset, const VarkFrame& f) {
    const auto& options = project.effect_options;
    if (!_effect_switch(options, "spectrum_particles_enabled", "particles") || _is_title_composition(f.composition))
        return;
    const bool neon = models::effect_flag(options, "particle_neon", true);
    const bool glow_enabled = models::effect_flag(options, "particle_glow", true);
    if (in_mode_set(VARK_EXPERIMENTAL, f.composition)) {
        ScratchLayer p_crisp_layer(f.w, f.h), p_glow_layer(f.w, f.h);
        RgbaImage &p_crisp = *p_crisp_layer, &p_glow = *p_glow_layer;
        // These boxes are in the coordinates of the scratch layers. They fit the frame only when
        // the placement is the identity; otherwise the branch below transforms the full layers
        // instead.
        DrawnRegions drawn;
        draw_experimental_particles(f.composition, p_crisp, p_glow, PointF{0.5 * f.w, 0.5 * f.h},
                                    0.39 * 1.32 * std::min(f.w, f.h), f.spectrum, f.bands, f.onset, f.seconds,
                                    f.particle_color, neon, glow_enabled, &drawn);
        // The same options and size as for the experimental spectrum, so the particles land where
        // the spectrum did.
        const LayerPlacement placement = _experimental_placement(options, f.w, f.h);
        if (placement.identity()) {
            _composite_and_clear_drawn(crisp, glow, p_crisp, p_glow, drawn);
        } else {
            _place_layer(crisp, p_crisp, placement);
            _place_layer(glow, p_glow, placement);
        }
    } else if (f.composition == "power_field") {
        // The glow layer comes first here and in _draw_particles, the reverse of the other drawing
        // calls. Both are the same type, so a swap compiles and sends each kind of drawing to the
        // wrong layer. The radius is the one without the pulse, so the spread does not jump with
        // the beat.
        _draw_field_particles(glow, crisp, f.center, f.radius, f.seconds, f.highs, f.onset, f.particle_color, neon,
                              glow_enabled, "power");
    } else if (f.composition == "translucent_bars") {
        _draw_translucent_dust(crisp, glow, f, neon, glow_enabled);
    } else {
        _draw_particles(glow, crisp, f.center, 1.55 * f.radius, preset.particle_count, 0.95 * f.seconds, f.highs,
                        f.onset, f.particle_color, neon, glow_enabled);
    }
}

}  // namespace

VarkFrame _vark_frame(const models::Project& project, const models::VisualizerPreset& preset,
                      const models::AudioAnalysis& analysis, double seconds, int w, int h) {
    const auto& options = project.effect_options;
    VarkFrame f;
    // Fills the inherited audio values in one assignment. It has to precede the pulse, which reads
    // bass and onset from them.
    static_cast<FrameAudio&>(f) = _frame_audio(analysis, seconds);
    f.w = w;
    f.h = h;
    f.accent = _hex_color(options, "spectrum_color", preset.accent);
    f.hot = _lighten(f.accent, 0.55);
    f.particle_color = _hex_color(options, "particle_color", preset.accent_hot);
    f.opacity = std::clamp(_option_number(options, "spectrum_opacity", 0.92), 0.1, 1.0);
    f.neon = models::effect_flag(options, "spectrum_neon", true);
    // Position options are fractions of the frame, size a fraction of the shorter side. At 1920 x
    // 1080 the defaults give a centre of (1574.4, 648) and a radius of 172.8.
    f.center = {w * _option_number(options, "reactor_x", 0.82), h * _option_number(options, "reactor_y", 0.6)};
    f.radius = std::min(w, h) * _option_number(options, "reactor_size", 0.16);
    // Full bass and onset sum to 1.6 and are held at 1.4, so the default strength gives 0.168 and
    // a radius of 172.8 becomes about 201.8.
    f.pulse = _option_number(options, "reactor_pulse", 0.12) * std::min(1.4, 0.8 * f.bass + 0.8 * f.onset);
    f.reactive_radius = f.radius * (1 + f.pulse);
    f.composition = models::effect_text(options, "vark_composition", "motivation_halo");
    return f;
}

void _draw_tunnel_shade(RgbaImage& shade, raster::Rgb accent) {
    const int w = shade.width(), h = shade.height();
    const PointF top{0.5 * w, 0.02 * h}, right{0.96 * w, 0.5 * h}, bottom{0.5 * w, 0.98 * h}, left{0.04 * w, 0.5 * h};
    const PointF tl{0, 0}, tr{double(w), 0}, br{double(w), double(h)}, bl{0, double(h)};
    const raster::Rgba dark{0, 0, 0, 95};
    // Each quad joins two frame corners to two neighbouring diamond points. Neighbouring quads
    // meet along a shared edge without overlapping, so the shade is not darkened twice.
    for (const auto& quad : {std::array{tl, tr, right, top}, std::array{tr, br, bottom, right},
                             std::array{br, bl, left, bottom}, std::array{bl, tl, top, left}})
        raster::fill_polygon(shade, std::span<const PointF>(quad), dark);
    // The first point is repeated at the end to close the outline.
    const std::array outline{top, right, bottom, left, top};
    raster::draw_polyline(shade, std::span<const PointF>(outline), raster::with_alpha(accent, 105),
                          std::max(2, int(0.004 * h)));
}

// Offsets are measured from the default reactor position, so untouched options leave the content
// centred. They then subtract to exactly 0 and divide to exactly 1, which the exact comparisons in
// identity() need; the defaults here must match the constants. With reactor_x 0.5 and a width of
// 1920 the target is 960 - 614.4 = 345.6.
LayerPlacement _experimental_placement(const models::EffectMap& options, int w, int h) {
    LayerPlacement p;
    p.origin = {0.5 * w, 0.5 * h};
    p.target = {0.5 * w + w * (_option_number(options, "reactor_x", 0.82) - 0.82),
                0.5 * h + h * (_option_number(options, "reactor_y", 0.6) - 0.6)};
    p.scale = std::clamp(_option_number(options, "reactor_size", 0.16) / 0.16, 0.3, 2.8);
    return p;
}

void _place_layer(RgbaImage& onto, const RgbaImage& layer, const LayerPlacement& placement) {
    // Bicubic sampling at whole-pixel positions gives the pixels back: the default placement needs
    // no resampling.
    if (placement.identity())
        raster::alpha_composite(onto, layer);
    else
        raster::alpha_composite(onto,
                                _transform_visualizer_layer(layer, placement.origin, placement.target, placement.scale));
}

// The pipeline passes the radius without the pulse, so the softness of the glow does not flicker
// with the beat. A radius of 172.8 gives 27, or 7 for "light_orbit_title".
int _vark_glow_radius(std::string_view composition, double reactor_radius) noexcept {
    if (composition == "light_orbit_title") return std::max(2, int(0.045 * reactor_radius));
    return std::max(6, int(0.16 * reactor_radius));
}

// Stacks the frame from back to front: background, optional tunnel shade, blurred glow, crisp
// layer, titles, watermark. Order matters, since each step composites over the output of the one
// before.
raster::RgbImage _render_vark_composition(raster::RgbImage background, const models::Project& project,
                                          const models::VisualizerPreset& preset,
                                          const models::AudioAnalysis& analysis, double seconds) {
    const auto& options = project.effect_options;
    raster::RgbImage& output = background;
    const VarkFrame f = _vark_frame(project, preset, analysis, seconds, output.width(), output.height());
    // Two full-size layers serve the whole frame: the text is written into the glow layer once the
    // glow is composited.
    ScratchLayer crisp_layer(f.w, f.h), glow_layer(f.w, f.h);
    RgbaImage &crisp = *crisp_layer, &glow = *glow_layer;

    if (f.composition == "tunnel_vision") {
        // The shade depends on nothing but the size and accent: drawn once an export, its pixels kept.
        const auto shade = _kept_pixels(f.w, f.h, _KeyText("tunnel shade").add(f.accent).text(),
                                        [&](RgbaImage& layer) { _draw_tunnel_shade(layer, f.accent); });
        if (!shade->box.empty()) raster::alpha_composite(output, shade->pixels, shade->box.x0, shade->box.y0);
    }
    // Collects the boxes touched on each layer. The blur and the crisp composite are handed only
    // these boxes, so a new drawing step must go through _tracked or take the regions as well.
    DrawnRegions regions;
    _tracked(crisp, glow, regions, [&] { _draw_composition(crisp, glow, project, preset, f); });
    _draw_vark_mindset_fragments(crisp, glow, project, f.spectrum, f.bands, f.onset, f.seconds, &regions);
    if (f.composition != "light_orbit_title")
        _draw_vark_training_hud(crisp, glow, project, f.bands, f.onset, f.seconds, f.accent, &regions);
    _tracked(crisp, glow, regions, [&] { _draw_particle_stage(crisp, glow, project, preset, f); });

    // Without neon the glow layer is dropped whole, halos of particles, fragments and HUD included.
    if (f.neon) _blur_regions_over(output, glow, regions.glow, _vark_glow_radius(f.composition, f.radius));
    // Comes after the glow so the sharp shapes sit on top of their own halos.
    _composite_and_clear_regions(output, crisp, regions.crisp);

    const std::string layout = _resolved_title_layout(project, f.w, f.h);
    const bool title_composition = _is_title_composition(f.composition);
    // This layout needs the finished picture as its base, so it works on an RGBA copy and returns
    // early. It gets no title sparks and does not use the text layer.
    if (layout == "orbit_plate" && !title_composition) {
        RgbaImage plate = raster::to_rgba(output);
        _draw_orbit_plate_title(plate, project, preset, seconds, f.duration, f.highs, f.onset);
        return _draw_watermark(raster::to_rgb(plate), project);
    }
    glow.clear();  // holds the unblurred glow when neon is off
    RgbaImage& text = glow;
    if (title_composition) {
        // The composition has already drawn its title, so the regular titles and their sparks are
        // left out.
        _draw_progress_only_title(text, f);
    } else {
        _draw_urban_titles(text, project, preset, seconds, f.duration);
        _draw_title_sparks(text, options, seconds, f.highs, f.onset, f.particle_color, true, layout);
    }
    // Text goes on after the glow has been blurred and composited, so it stays sharp and casts no
    // halo. The watermark follows last, as in the orbit plate branch.
    raster::alpha_composite_and_clear(output, text);
    return _draw_watermark(std::move(output), project);
}

}  // namespace tarvik::render
