#pragma once
// Private pieces of the organic layout, shared by its files and exposed to tests and benchmarks: the
// per-frame values, each composition's drawing and the geometry behind it.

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
#include "render/utilities.h"

namespace tarvik::render {

// ---- frame values --------------------------------------------------------------------------------

// What the organic pipeline works out once at the start of a frame (m = min(w, h)).
struct IlvoFrame : FrameAudio {
    int w = 0, h = 0;
    bool portrait = false;  // h > w
    raster::Rgb accent;               // spectrum_color
    raster::Rgb hot;                  // accent lightened by 0.62
    raster::Rgb particle_color;
    double opacity = 0.78;                                // spectrum_opacity clamped to 0.08..1
    bool neon = true;                                     // spectrum_neon
    std::string composition;                              // ilvo_composition
    double center_x = 0.5, center_y = 0.54, size = 0.25;  // the placement options as read
    raster::PointF center;                                // C = (w center_x, h center_y)
    double radius = 0;                                    // r = m size, unclamped
    double motion = 0.65;                                 // ilvo_motion
    double pulse = 0;                                     // min(1, 0.65 bass + 0.8 onset)
};

// Reads the options and the analysis at `seconds` for a w x h frame. Throws models::EffectOptionError
// for a numeric option that is not a number.
IlvoFrame _ilvo_frame(const models::Project& project, const models::VisualizerPreset& preset,
                      const models::AudioAnalysis& analysis, double seconds, int w, int h);
// The frame's spectrum points into the analysis, so a temporary analysis would leave it dangling.
IlvoFrame _ilvo_frame(const models::Project&, const models::VisualizerPreset&, const models::AudioAnalysis&&,
                      double, int, int) = delete;

// The spectrum repeated cyclically or cut to `count` values (zeros for an empty spectrum).
std::vector<double> _ilvo_values(std::span<const float> spectrum, int count);

// ---- pipeline pieces -----------------------------------------------------------------------------

// The glow blur radius: max(5, int(0.075 r)).
int _ilvo_glow_radius(double radius) noexcept;

// The orbit particles' count: max(8, int(0.68 particle_count)) in portrait, else max(8, particle_count).
int _ilvo_orbit_particle_count(const models::VisualizerPreset& preset, bool portrait) noexcept;

// Where the experimental layers go: drawn about the canonical centre (0.5 w, 0.54 h) with radius
// 0.33 m, moved to C and scaled by ilvo_size / 0.25 (clamped to 0.3..2.8, as the transform does).
struct IlvoPlacement {
    raster::PointF origin, target;
    double scale = 1;
    double canonical_radius = 0;
    bool identity() const noexcept { return origin.x == target.x && origin.y == target.y && scale == 1.0; }
};
IlvoPlacement _ilvo_placement(const IlvoFrame& f) noexcept;

// The warm tint of the whole output: (87, 32, 12) at alpha 22 composited over every pixel.
inline constexpr raster::Rgba WARMTH{87, 32, 12, 22};
void _apply_warmth(raster::RgbImage& output);

// One ribbon of "silk_waves": 128 points left to right and their energies.
struct SilkPath {
    std::vector<raster::PointF> points;
    std::vector<double> energies;
};

// Step 2 of the pipeline: the composition onto crisp and glow; "silk_waves" appends its ribbons to
// `silk_paths`.
void _draw_ilvo_composition(raster::RgbaImage& crisp, raster::RgbaImage& glow,
                            std::vector<SilkPath>& silk_paths, const models::Project& project,
                            const IlvoFrame& f);

// Step 3: the particles that belong to the composition (nothing when particles are switched off).
void _draw_ilvo_particles(raster::RgbaImage& crisp, raster::RgbaImage& glow,
                          std::span<const SilkPath> silk_paths, const models::Project& project,
                          const models::VisualizerPreset& preset, const IlvoFrame& f);

// The organic header on the text layer: the title, the tracked artist and the progress line, or the
// shared bottom split when that layout is resolved. No time counter of its own.
void _draw_ilvo_titles(raster::RgbaImage& layer, const models::Project& project,
                       const models::VisualizerPreset& preset, double seconds, double duration);

// ---- solar orbit ---------------------------------------------------------------------------------

// Spectrum ticks outside a pulsing orbit, three orbiting dots and the orbit outline.
void _draw_solar_orbit(raster::RgbaImage& crisp, raster::RgbaImage& glow, const IlvoFrame& f);

// ---- golden eclipse and node ring ----------------------------------------------------------------

// A run of consecutive ungated samples of one eclipse orbit and its impact.
struct EclipseRun {
    std::vector<raster::PointF> points;
    double impact = 0;
};
struct EclipseOrbit {
    std::vector<EclipseRun> closed;  // arcs closed by a gate, in order
    EclipseRun last;                 // what is left open after the walk (drawn when it has two points)
};
std::array<EclipseOrbit, 3> _eclipse_orbits(const IlvoFrame& f);

// Three tilted orbits broken into gated arcs, a double core and three dots.
void _draw_golden_eclipse(raster::RgbaImage& crisp, raster::RgbaImage& glow, const IlvoFrame& f);

struct RingNode {
    raster::PointF at;
    double energy = 0;
};
// The node ring's nodes: 20 in portrait, else 30.
std::vector<RingNode> _node_ring_nodes(const IlvoFrame& f);

// The lines node `i` starts, in drawing order: to the next node, and from even nodes a chord to the
// fifth-next.
struct RingLine {
    int from = 0, to = 0;
    bool chord = false;
};
std::vector<RingLine> _node_ring_lines(int i, int count);

// The fallback of every composition value the pipeline does not know.
void _draw_node_ring(raster::RgbaImage& crisp, raster::RgbaImage& glow, const IlvoFrame& f);

// ---- silk waves, tribal totem, sunset filaments --------------------------------------------------

struct SilkRibbon {
    SilkPath path;
    raster::Rgba colour;
    int width = 1;
    bool glow = false;  // neon and ribbon 1, 3 or 5
};
// 5 ribbons in portrait, else 7, spanning 0.08 w .. 0.92 w.
std::vector<SilkRibbon> _silk_ribbons(const IlvoFrame& f);

void _draw_silk_waves(raster::RgbaImage& crisp, raster::RgbaImage& glow, std::vector<SilkPath>& silk_paths,
                      const IlvoFrame& f);

struct SilkParticle {
    int path = 0;  // index into the silk paths
    raster::PointF at, tail;
    double energy = 0;
    int alpha = 0;
    double dot = 0;
};
// 11 particles in portrait, else 17; particle j rides path (3 j + 1) mod the path count. Empty paths give
// none.
std::vector<SilkParticle> _silk_particles(std::span<const SilkPath> silk_paths, const IlvoFrame& f);

void _draw_silk_particles(raster::RgbaImage& crisp, raster::RgbaImage& glow,
                          std::span<const SilkPath> silk_paths, const IlvoFrame& f, bool neon,
                          bool glow_enabled);

struct TotemBar {
    double x = 0, half_height = 0;
    double energy = 0, envelope = 0;
    int width = 2, alpha = 0;
};
// 13 bars in portrait, else 23, centred on C.
std::vector<TotemBar> _totem_bars(const IlvoFrame& f);

void _draw_tribal_totem(raster::RgbaImage& crisp, raster::RgbaImage& glow, const IlvoFrame& f);

struct FilamentShard {
    raster::PointF from, to;
    raster::Rgba colour;
    double visibility = 0;
    int glow_alpha = 0;  // 0: no glow
};
// The shards of the 11 (portrait) or 17 filaments, filament by filament.
std::vector<FilamentShard> _filament_shards(const IlvoFrame& f);

void _draw_sunset_filaments(raster::RgbaImage& crisp, raster::RgbaImage& glow, const IlvoFrame& f);

// ---- compositions of our own ---------------------------------------------------------------------

// "afro_pulse_crown": curved blades rising round a crown, beads orbiting it and arcs breathing inside.
void _draw_afro_pulse_crown(raster::RgbaImage& crisp, raster::RgbaImage& glow, const IlvoFrame& f);

// "liquid_mandala": six breathing closed outlines with translucent membranes between them and dots
// orbiting in the gaps.
void _draw_liquid_mandala(raster::RgbaImage& crisp, raster::RgbaImage& glow, const IlvoFrame& f);

}  // namespace tarvik::render
