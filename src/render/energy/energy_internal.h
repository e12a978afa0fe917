#pragma once
// Private pieces of the energy layout, shared by its files and exposed to tests and benchmarks.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/audio_analysis.h"
#include "models/presets.h"
#include "models/project.h"
#include "raster/image.h"
#include "render/regions.h"
#include "render/utilities.h"

namespace tarvik::render {

// ---- frame values --------------------------------------------------------------------------------

// What the energy pipeline works out once at the start of a frame.
struct VarkFrame : FrameAudio {
    int w = 0, h = 0;
    raster::Rgb accent;               // A: spectrum_color
    raster::Rgb hot;                  // H: A lightened by 0.55
    raster::Rgb particle_color;
    double opacity = 0.92;            // spectrum_opacity clamped to 0.1..1
    bool neon = true;                 // spectrum_neon
    raster::PointF center;            // reactor centre C
    double radius = 0;                // reactor radius r
    double pulse = 0;                 // beat pulse p
    double reactive_radius = 0;       // R' = r (1 + p)
    std::string composition;          // vark_composition
};

// Reads the options and the analysis at `seconds` for a w x h frame. Throws models::EffectOptionError
// for a numeric option that is not a number.
VarkFrame _vark_frame(const models::Project& project, const models::VisualizerPreset& preset,
                      const models::AudioAnalysis& analysis, double seconds, int w, int h);
// The frame's spectrum points into the analysis, so a temporary analysis would leave it dangling.
VarkFrame _vark_frame(const models::Project&, const models::VisualizerPreset&, const models::AudioAnalysis&&,
                      double, int, int) = delete;

// Value i of `spectrum` repeated cyclically (0 for an empty spectrum).
inline double _spectrum_at(std::span<const float> spectrum, std::size_t i) noexcept {
    return spectrum.empty() ? 0.0 : double(spectrum[i % spectrum.size()]);
}

// ---- pipeline pieces -----------------------------------------------------------------------------

// The tunnel shade, drawn into an empty layer: the four corners outside the diamond in (0, 0, 0, 95)
// and the diamond outline in `accent` at alpha 105.
void _draw_tunnel_shade(raster::RgbaImage& layer, raster::Rgb accent);

// Where the experimental layers go: the content at `origin` is moved to `target` and scaled by `scale`
// (reactor_size / 0.16, clamped to 0.3..2.8); the identity at the default reactor settings.
struct LayerPlacement {
    raster::PointF origin, target;
    double scale = 1;
    bool identity() const noexcept { return origin.x == target.x && origin.y == target.y && scale == 1.0; }
};
LayerPlacement _experimental_placement(const models::EffectMap& options, int w, int h);

// `layer` through the placement, composited over `onto`; the identity composites without resampling.
void _place_layer(raster::RgbaImage& onto, const raster::RgbaImage& layer, const LayerPlacement& placement);

// The glow blur radius of the composition: max(6, int(0.16 r)), or max(2, int(0.045 r)) for
// "light_orbit_title".
int _vark_glow_radius(std::string_view composition, double reactor_radius) noexcept;

// ---- reactor -------------------------------------------------------------------------------------

// The logo reactor: 96 spectrum bars outside R', the ring and the reactor disc (plus the plain word
// orbit for "motivation_halo").
void _draw_logo_reactor(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                        const VarkFrame& frame);

// The reactor disc of radius `radius` (0.64 + pulse): a dark disc outlined in `accent` holding the
// reactor logo (Lanczos-fitted into a square of max(8, int(1.35 d))) or the fitted artist name.
// An existing logo file that cannot be decoded throws raster::ImageError.
void _draw_reactor_logo(raster::RgbaImage& layer, const models::Project& project, raster::PointF center,
                        double radius, double pulse, raster::Rgb accent);

// ---- fragments and HUD ---------------------------------------------------------------------------

// Splits at a spaced hyphen, en dash or em dash ("A - B") or at a middle dot, trims the pieces and drops
// empty ones; upper-cases them when `upper`. A hyphen inside a word does not split.
std::vector<std::string> _split_phrases(std::string_view text, bool upper);

// One fragment that is visible in this frame.
struct FragmentPlacement {
    int slot = 0;
    int phrase = 0;       // index into the phrase list
    double x = 0, y = 0;  // anchor point
    int direction = 1;    // +1: left slot, text anchored at its left end; -1: right slot
    double energy = 0;
    double visibility = 0;
    int alpha = 0;
};

// Phrase number (5 slot + 3 cycle) mod n, never negative.
int _fragment_phrase_index(int slot, long long cycle, int phrase_count) noexcept;

// The visible fragments of a w x h frame in slot order (portrait keeps the left slots only).
std::vector<FragmentPlacement> _fragment_placements(int w, int h, int phrase_count, double intensity,
                                                    std::span<const float> spectrum,
                                                    const std::array<double, 3>& bands, double onset,
                                                    double seconds);

// One HUD pictogram that is visible in this frame.
struct HudMark {
    int anchor = 0;
    double x = 0, y = 0, size = 0;
    double fade = 0;
    int alpha = 0;
};

// The visible pictograms of a w x h frame in anchor order.
std::vector<HudMark> _hud_marks(int w, int h, double intensity, const std::array<double, 3>& bands, double onset,
                                double seconds);

// Six pictograms breathing with the music; nothing when vark_hud_enabled is off. With `regions`, each
// pictogram's boxes are recorded there.
void _draw_vark_training_hud(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                             const std::array<double, 3>& bands, double onset, double seconds, raster::Rgb color,
                             DrawnRegions* regions = nullptr);

// ---- power field, flow and word orbit -------------------------------------------------------------

// The band of 56 mirrored bars across the middle, two swaying side lines and a small reactor disc.
void _draw_power_field(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                       const VarkFrame& frame);

// The spectrum repeated to 180 values and smoothed circularly with the kernel (1 2 3 4 5 4 3 2 1) / 25.
std::vector<double> _flow_values(std::span<const float> spectrum);

// The flow reactor: the living flow of `tentacle_count` separate arms when `living`, else contoured
// lobes; both with the reactor disc and the reactive word orbit.
void _draw_flow_reactor(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                        raster::PointF center, double radius, std::span<const float> spectrum,
                        const std::array<double, 3>& bands, double onset, double seconds, double opacity, bool neon,
                        int tentacle_count, bool living);

void _draw_living_tentacles(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                            raster::PointF center, double radius, std::span<const double> values,
                            const std::array<double, 3>& bands, double onset, double seconds, double opacity,
                            bool neon, raster::Rgb inner, raster::Rgb outer, int tentacle_count);

// Alpha of phrase i of the word orbit: 235, or when reactive with activity 245 times the visibility
// floor + (1 - floor) e^2.
int _motivation_phrase_alpha(const models::EffectMap& options, std::span<const double> activity, int phrase,
                             double onset, bool reactive);

// ---- the compositions we shape ourselves ---------------------------------------------------------

// "motivation_waves": motivation_wave_layers (3..6) spectrum waves through the reactor, its disc and
// the plain word orbit.
void _draw_motivation_waves(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                            const VarkFrame& frame);

// "translucent_bars": a row of translucent spectrum columns along the lower third and the reactor disc.
void _draw_translucent_bars(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                            const VarkFrame& frame);
// Its own particles: dust drifting left to right through the columns.
void _draw_translucent_dust(raster::RgbaImage& crisp, raster::RgbaImage& glow, const VarkFrame& frame, bool neon,
                            bool glow_enabled);

// "kinetic_title_plate": the title on a plate at the reactor, pulsing with the beat, framed by spectrum ticks.
void _draw_kinetic_title_plate(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                               const models::VisualizerPreset& preset, const VarkFrame& frame);

// "light_orbit_title": the title inside a thin ring with lights orbiting it.
void _draw_light_orbit_title(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                             const models::VisualizerPreset& preset, const VarkFrame& frame);

// The text layer of the two title compositions: the progress line and time counter only.
void _draw_progress_only_title(raster::RgbaImage& text, const VarkFrame& frame);

}  // namespace tarvik::render
