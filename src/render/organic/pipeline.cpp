// The organic layout's frame pipeline: per-frame values, warmth, composition dispatch (with the
// experimental branch), particles, glow, composite, the header or orbit plate with title sparks, and
// the watermark.

#include <algorithm>
#include <string>

#include "raster/composite.h"
#include "raster/filters.h"
#include "render/experimental/experimental.h"
#include "render/organic/organic.h"
#include "render/organic/organic_internal.h"
#include "render/particles.h"
#include "render/titles.h"
#include "render/utilities.h"
#include "render/watermark.h"

namespace tarvik::render {

namespace {

using raster::PointF;
using raster::RgbaImage;

// `layer` moved by the placement and composited over `onto`. Bicubic sampling at whole-pixel
// positions gives the pixels back, so the default placement skips the resampling.
void _place(RgbaImage& onto, const RgbaImage& layer, const IlvoPlacement& p) {
    if (p.identity())
        raster::alpha_composite(onto, layer);
    else
        raster::alpha_composite(onto, _transform_visualizer_layer(layer, p.origin, p.target, p.scale));
}

// The experimental routines run at the canonical geometry and their own, motion-scaled clock.
double _experimental_seconds(const IlvoFrame& f) noexcept {
    // The clock never stops at motion 0, where it still runs at 0.75 of real time. The default
    // motion of 0.65 gives 0.75 + 0.3575 = 1.1075, so second 10 of the project is drawn as 11.075.
    return f.seconds * (0.75 + 0.55 * f.motion);
}

// The experimental drawing is the composition's only content, so with the default placement it is
// drawn straight into the still empty crisp and glow layers: compositing a layer over an empty one
// gives its pixels back, except that coloured transparent pixels come back black. Only the glow needs
// that (its blur would spread their colour); the crisp layer is only drawn over and composited, where
// a transparent pixel's colour counts for nothing.
void _draw_experimental_branch(RgbaImage& crisp, RgbaImage& glow, const models::Project& project,
                               const IlvoFrame& f) {
    const IlvoPlacement p = _ilvo_placement(f);
    // Both paths below draw through this one closure, so the direct and the placed drawing get
    // identical geometry, clock and audio values.
    const auto draw = [&](RgbaImage& into_crisp, RgbaImage& into_glow) {
        draw_experimental_spectrum(f.composition, into_crisp, into_glow, p.origin, p.canonical_radius,
                                   f.spectrum, f.bands, f.onset, _experimental_seconds(f), f.accent,
                                   f.opacity, f.neon, project.title);
    };
    // Both layers must be untouched as well as the placement being the default, since drawing
    // straight over earlier content would blend with it rather than equal a composited layer.
    if (p.identity() && crisp.dirty().empty() && glow.dirty().empty()) {
        draw(crisp, glow);
        raster::clear_transparent(glow);
        return;
    }
    ScratchLayer e_crisp_layer(f.w, f.h), e_glow_layer(f.w, f.h);
    RgbaImage &e_crisp = *e_crisp_layer, &e_glow = *e_glow_layer;
    draw(e_crisp, e_glow);
    // Crisp and glow go through the same placement, which keeps each halo under the shape it
    // belongs to.
    _place(crisp, e_crisp, p);
    _place(glow, e_glow, p);
}

// Runs after the composition has filled crisp and glow, so the particles get layers of their own
// even at the default placement. There, the regions collected in `drawn` tell the compositing step
// which parts to handle; a moved or scaled placement goes through the whole layers instead.
void _draw_experimental_particle_stage(RgbaImage& crisp, RgbaImage& glow, const IlvoFrame& f, bool neon,
                                       bool glow_enabled) {
    const IlvoPlacement p = _ilvo_placement(f);
    ScratchLayer p_crisp_layer(f.w, f.h), p_glow_layer(f.w, f.h);
    RgbaImage &p_crisp = *p_crisp_layer, &p_glow = *p_glow_layer;
    DrawnRegions drawn;
    draw_experimental_particles(f.composition, p_crisp, p_glow, p.origin, p.canonical_radius, f.spectrum,
                                f.bands, f.onset, _experimental_seconds(f), f.particle_color, neon,
                                glow_enabled, &drawn);
    if (p.identity()) {
        _composite_and_clear_drawn(crisp, glow, p_crisp, p_glow, drawn);
        return;
    }
    _place(crisp, p_crisp, p);
    _place(glow, p_glow, p);
}

}  // namespace

IlvoFrame _ilvo_frame(const models::Project& project, const models::VisualizerPreset& preset,
                      const models::AudioAnalysis& analysis, double seconds, int w, int h) {
    const auto& options = project.effect_options;
    IlvoFrame f;
    // Fills the audio base part in one assignment. It has to come before the pulse below, which
    // reads bass and onset from it.
    static_cast<FrameAudio&>(f) = _frame_audio(analysis, seconds);
    f.w = w;
    f.h = h;
    f.portrait = h > w;
    f.accent = _hex_color(options, "spectrum_color", preset.accent);
    f.hot = _lighten(f.accent, 0.62);
    f.particle_color = _hex_color(options, "particle_color", preset.accent_hot);
    // The lower bound keeps the spectrum faintly visible, as an option of 0 still yields 0.08.
    f.opacity = std::clamp(_option_number(options, "spectrum_opacity", 0.78), 0.08, 1.0);
    f.neon = models::effect_flag(options, "spectrum_neon", true);
    // The text is kept unchecked; a value that matches no known composition ends up at the node
    // ring in _draw_ilvo_composition.
    f.composition = models::effect_text(options, "ilvo_composition", "solar_orbit");
    f.center_x = _option_number(options, "ilvo_center_x", 0.5);
    f.center_y = _option_number(options, "ilvo_center_y", 0.54);
    f.size = _option_number(options, "ilvo_size", 0.25);
    // The centre is not clamped, so the options can push it outside the frame. In a 1920 x 1080
    // frame the defaults give (960, 583.2) and, below, a radius of 270.
    f.center = {w * f.center_x, h * f.center_y};
    f.radius = std::min(w, h) * f.size;
    f.motion = _option_number(options, "ilvo_motion", 0.65);
    // Bass 0.6 and onset 0.5 give 0.39 + 0.4 = 0.79; with both at 1 the sum of 1.45 is cut to 1.
    f.pulse = std::min(1.0, 0.65 * f.bass + 0.8 * f.onset);
    return f;
}

// A negative count gives an empty vector. Five spectrum values asked for as eight come out as
// values 0 1 2 3 4 0 1 2, and the check for an empty spectrum also avoids a modulo by zero.
std::vector<double> _ilvo_values(std::span<const float> spectrum, int count) {
    std::vector<double> values(std::size_t(std::max(0, count)), 0.0);
    if (!spectrum.empty())
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = spectrum[i % spectrum.size()];
    return values;
}

// The product is truncated, so a radius of 270 gives int(20.25) = 20. The floor of 5 also catches
// a zero or negative radius, which the unclamped size option can produce.
int _ilvo_glow_radius(double radius) noexcept {
    return std::max(5, int(0.075 * radius));
}

// A preset count of 40 becomes int(27.2) = 27 in portrait. Even a count of 0 yields 8, so setting
// it to zero does not turn the particles off; that takes the switch read in _draw_ilvo_particles.
int _ilvo_orbit_particle_count(const models::VisualizerPreset& preset, bool portrait) noexcept {
    return portrait ? std::max(8, int(preset.particle_count * 0.68)) : std::max(8, preset.particle_count);
}

IlvoPlacement _ilvo_placement(const IlvoFrame& f) noexcept {
    IlvoPlacement p;
    p.origin = {0.5 * f.w, 0.54 * f.h};
    // Built from the fixed 0.25 and not from f.size, because the size option already enters
    // through the scale and would otherwise count twice.
    p.canonical_radius = std::min(f.w, f.h) * 0.25 * 1.32;
    // With the default options both offsets are exactly 0 and the scale exactly 1, which the exact
    // comparisons in identity() depend on. A center_x of 0.6 at width 1920 moves the target from
    // 960 to 1152.
    p.target = {p.origin.x + f.w * (f.center_x - 0.5), p.origin.y + f.h * (f.center_y - 0.54)};
    p.scale = std::clamp(f.size / 0.25, 0.3, 2.8);
    return p;
}

void _draw_ilvo_composition(RgbaImage& crisp, RgbaImage& glow, std::vector<SilkPath>& silk_paths,
                            const models::Project& project, const IlvoFrame& f) {
    const std::string_view c = f.composition;
    // The experimental set is tested first, so a name listed there takes this branch even if it
    // also appears below.
    if (in_mode_set(ILVO_EXPERIMENTAL, c))
        _draw_experimental_branch(crisp, glow, project, f);
    else if (c == "solar_orbit")
        _draw_solar_orbit(crisp, glow, f);
    else if (c == "silk_waves")
        _draw_silk_waves(crisp, glow, silk_paths, f);
    else if (c == "tribal_totem")
        _draw_tribal_totem(crisp, glow, f);
    else if (c == "sunset_filaments")
        _draw_sunset_filaments(crisp, glow, f);
    else if (c == "golden_eclipse")
        _draw_golden_eclipse(crisp, glow, f);
    else if (c == "afro_pulse_crown")
        _draw_afro_pulse_crown(crisp, glow, f);
    else if (c == "liquid_mandala")
        _draw_liquid_mandala(crisp, glow, f);
    else
        _draw_node_ring(crisp, glow, f);
}

void _draw_ilvo_particles(RgbaImage& crisp, RgbaImage& glow, std::span<const SilkPath> silk_paths,
                          const models::Project& project, const models::VisualizerPreset& preset,
                          const IlvoFrame& f) {
    const auto& options = project.effect_options;
    if (!_effect_switch(options, "spectrum_particles_enabled", "particles")) return;
    // The organic look keeps its particles soft: no white-hot cores unless asked for.
    const bool neon = models::effect_flag(options, "particle_neon", false);
    const bool glow_enabled = models::effect_flag(options, "particle_glow", true);
    const std::string_view c = f.composition;
    // Without ribbons to ride on, "silk_waves" falls through to the orbit particles in the last
    // branch.
    if (c == "silk_waves" && !silk_paths.empty()) {
        _draw_silk_particles(crisp, glow, silk_paths, f, neon, glow_enabled);
    } else if (c == "tribal_totem" || c == "sunset_filaments") {
        // The shared particle functions take glow before crisp, the reverse of the order used in
        // this layout. Both are the same type, so a swapped pair would compile and draw the halos
        // on the sharp layer.
        _draw_field_particles(glow, crisp, f.center, f.radius, f.seconds, f.highs, f.onset, f.particle_color,
                              neon, glow_enabled, c == "tribal_totem" ? "totem" : "filaments");
    } else if (in_mode_set(ILVO_EXPERIMENTAL, c) && c != "butterfly_drift") {
        _draw_experimental_particle_stage(crisp, glow, f, neon, glow_enabled);
    } else {
        // Also serves "butterfly_drift", which the test above excludes from the experimental
        // stage. The particles circle at 1.4 times the radius, and at the default motion their
        // clock runs at 0.7 + 0.325 = 1.025.
        _draw_particles(glow, crisp, f.center, 1.4 * f.radius, _ilvo_orbit_particle_count(preset, f.portrait),
                        f.seconds * (0.7 + 0.5 * f.motion), f.highs, f.onset, f.particle_color, neon,
                        glow_enabled);
    }
}

raster::RgbImage _render_ilvo_composition(raster::RgbImage base, const models::Project& project,
                                          const models::VisualizerPreset& preset,
                                          const models::AudioAnalysis& analysis, double seconds) {
    const auto& options = project.effect_options;
    raster::RgbImage& output = base;
    const IlvoFrame f = _ilvo_frame(project, preset, analysis, seconds, output.width(), output.height());

    // Tinting before any layer is composited warms the background alone and leaves the colours of
    // the shapes and titles as chosen.
    _apply_warmth(output);
    ScratchLayer crisp_layer(f.w, f.h), glow_layer(f.w, f.h);
    RgbaImage &crisp = *crisp_layer, &glow = *glow_layer;
    // Carries the ribbons from the composition step to the particle step, so the composition has
    // to be drawn first.
    std::vector<SilkPath> silk_paths;
    _draw_ilvo_composition(crisp, glow, silk_paths, project, f);
    _draw_ilvo_particles(crisp, glow, silk_paths, project, preset, f);

    // Without neon the glow layer is dropped whole, particle halos included.
    if (f.neon) raster::gaussian_blur_over(output, glow, _ilvo_glow_radius(f.radius));
    // Follows the blurred glow, so the sharp shapes lie on top of their own halos.
    raster::alpha_composite_and_clear(output, crisp);

    const std::string layout = _resolved_title_layout(project, f.w, f.h);
    // The plate is drawn directly on the output and returns early, so this layout gets neither the
    // organic header nor the title sparks.
    if (layout == "orbit_plate") {
        _draw_orbit_plate_title(output, project, preset, seconds, f.duration, f.highs, f.onset);
        return _draw_watermark(std::move(output), project);
    }
    ScratchLayer text_layer(f.w, f.h);
    RgbaImage& text = *text_layer;
    _draw_ilvo_titles(text, project, preset, seconds, f.duration);
    // The sparks go onto the text layer after the titles and therefore lie over the lettering. The
    // false is the neon fallback, matching the soft default used for the other particles.
    _draw_title_sparks(text, options, seconds, f.highs, f.onset, f.particle_color, false, layout);
    raster::alpha_composite_and_clear(output, text);
    return _draw_watermark(std::move(output), project);
}

}  // namespace tarvik::render
