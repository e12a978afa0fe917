#pragma once
// The experimental spectrum routine: one drawing with many spectrum shapes ("modes") and its particle
// companion, used by all three look families. Callers hand over empty frame-sized crisp and glow layers
// and a canonical geometry, then move the layers into place with _transform_visualizer_layer.

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "raster/image.h"
#include "render/regions.h"

namespace tarvik::render {

// The energy layout's modes (option vark_composition).
inline constexpr std::array<std::string_view, 8> VARK_EXPERIMENTAL{
    "prism_gate", "neural_grid",     "night_swarm",     "pulse_tunnel",
    "magnetic_field", "impact_chevrons", "seismic_horizon", "kinetic_typography"};

// The organic layout's modes (option ilvo_composition).
inline constexpr std::array<std::string_view, 8> ILVO_EXPERIMENTAL{
    "aurora_veil",     "solar_petals",     "liquid_horizon",    "twin_dna_waves",
    "butterfly_drift", "audio_topography", "chromatic_ribbons", "neural_constellation"};

// The cinematic layout's modes (option viking_composition).
inline constexpr std::array<std::string_view, 7> VIKING_EXPERIMENTAL{
    "fate_loom",        "glass_shards",       "monolith_echo",     "specter_chords",
    "shield_resonance", "spectral_hourglass", "vertical_cathedral"};

// The union of the three sets: every mode both routines draw.
inline constexpr std::array<std::string_view, 23> ALL_EXPERIMENTAL{
    "prism_gate",      "neural_grid",       "night_swarm",          "pulse_tunnel",   "magnetic_field",
    "impact_chevrons", "seismic_horizon",   "kinetic_typography",   "aurora_veil",    "solar_petals",
    "liquid_horizon",  "twin_dna_waves",    "butterfly_drift",      "audio_topography",
    "chromatic_ribbons", "neural_constellation", "fate_loom",       "glass_shards",   "monolith_echo",
    "specter_chords",  "shield_resonance",  "spectral_hourglass",   "vertical_cathedral"};

// Modes whose particles run left to right across the frame.
inline constexpr std::array<std::string_view, 4> HORIZONTAL_EXPERIMENTAL{"aurora_veil", "liquid_horizon",
                                                                         "twin_dna_waves", "seismic_horizon"};

// Modes whose particles spread over the whole field.
inline constexpr std::array<std::string_view, 8> FIELD_EXPERIMENTAL{
    "fate_loom",       "prism_gate",         "neural_grid",       "pulse_tunnel",
    "monolith_echo",   "impact_chevrons",    "kinetic_typography", "vertical_cathedral"};

// Whether `mode` is a member of one of the sets above.
template <std::size_t N>
constexpr bool in_mode_set(const std::array<std::string_view, N>& set, std::string_view mode) noexcept {
    return std::find(set.begin(), set.end(), mode) != set.end();
}

// Draws `mode` into crisp (sharp strokes) and glow (soft strokes, only when `neon`), both of the same
// size, around the canonical `center` and `radius` (pixels). `spectrum` is the frame's 96 bins
// (0..1.35), `bands` (bass, mids, highs), `onset` 0..1; `opacity` multiplies most stroke alphas;
// `title` is read by "kinetic_typography" only. Returns false, drawing nothing, for a mode outside
// ALL_EXPERIMENTAL. Deterministic: a pure function of its arguments.
bool draw_experimental_spectrum(std::string_view mode, raster::RgbaImage& crisp, raster::RgbaImage& glow,
                                raster::PointF center, double radius, std::span<const float> spectrum,
                                const std::array<double, 3>& bands, double onset, double seconds,
                                raster::Rgb accent, double opacity, bool neon,
                                std::string_view title = {});

// The particles that belong to `mode`, in `accent`; halos on glow only when `glow_enabled`, white-hot
// cores only when `neon`. Returns false, drawing nothing, for a mode outside ALL_EXPERIMENTAL. With
// `drawn`, each particle's boxes on the two layers are added to it.
bool draw_experimental_particles(std::string_view mode, raster::RgbaImage& crisp, raster::RgbaImage& glow,
                                 raster::PointF center, double radius, std::span<const float> spectrum,
                                 const std::array<double, 3>& bands, double onset, double seconds,
                                 raster::Rgb accent, bool neon, bool glow_enabled,
                                 DrawnRegions* drawn = nullptr);

}  // namespace tarvik::render
