#pragma once
// Inside the experimental routine: the values every mode starts from, the stroke helper, one drawing
// per mode and the geometry of the catalog modes (exposed so tests can check it without pixel probes).

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "raster/image.h"
#include "render/experimental/helpers.h"

namespace tarvik::render::experimental {

using raster::PointF;
using raster::Rgb;
using raster::Rgba;

// The prologue's values: frame size, S = min(w, h), canonical geometry, audio, colours.
struct Scene {
    raster::RgbaImage& crisp;
    raster::RgbaImage& glow;
    double w, h, S;
    double cx, cy, radius;
    std::span<const float> spectrum;
    double bass, mids, highs, onset, seconds;
    Rgb accent, hot;  // hot = _lighten(accent, 0.58)
    double opacity;
    bool neon;
    std::string_view title;

    // bass, mids, highs for k mod 3 = 0, 1, 2.
    double band(int k) const noexcept;
    // The stroke helper: the polyline on crisp in `fill` (width max(1, int(line_width)), rounded
    // joints) and, when neon is on, on glow in the accent with alpha int(glow_alpha * opacity) and
    // width max(2, int(glow_width)).
    void stroke(std::span<const PointF> points, Rgba fill, double line_width = 2, double glow_width = 9,
                double glow_alpha = 65) const noexcept;
};

// ---- catalog modes (energy and organic products) ----
void _seismic_horizon(const Scene& s);
void _impact_chevrons(const Scene& s);
void _audio_topography(const Scene& s);
void _neural_constellation(const Scene& s);
// ---- catalog modes (cinematic products) ----
void _vertical_cathedral(const Scene& s);
void _glass_shards(const Scene& s);
void _shield_resonance(const Scene& s);

// ---- modes no product selects ----
void _prism_gate(const Scene& s);
void _neural_grid(const Scene& s);
void _pulse_tunnel(const Scene& s);
void _magnetic_field(const Scene& s);
void _kinetic_typography(const Scene& s);
// Bats ("night_swarm", 23 of them) or butterflies ("butterfly_drift", 6).
void _creature_flight(const Scene& s, bool butterflies);
void _aurora_veil(const Scene& s);
void _solar_petals(const Scene& s);
void _liquid_horizon(const Scene& s);
void _twin_dna_waves(const Scene& s);
void _chromatic_ribbons(const Scene& s);
void _fate_loom(const Scene& s);
void _monolith_echo(const Scene& s);
void _specter_chords(const Scene& s);
void _spectral_hourglass(const Scene& s);

// ---- geometry of the catalog modes ----

// The 72 points of the seismograph line.
std::vector<PointF> _seismic_points(const Scene& s);

struct Chevron {
    std::array<PointF, 3> points;  // arm end, tip, arm end
    double energy;
};
std::vector<Chevron> _impact_chevron_shapes(const Scene& s);

struct NeuralNode {
    PointF at;
    double energy;
};
struct NeuralLink {
    int from, to;  // from < to
    double distance;
};
std::vector<NeuralNode> _neural_nodes(const Scene& s);
// The links in drawing order: from each node to those of its two nearest with a higher index that lie
// within max_distance.
std::vector<NeuralLink> _neural_links(std::span<const NeuralNode> nodes, double max_distance);

// Segments of resonance ring k (one of the mode's eight, 0 to 7) of radius ring_radius about the strike
// point: the runs of more than two points that lie closer than 0.86 * shield_radius to the shield's
// centre and outside the five gaps.
std::vector<std::vector<PointF>> _shield_ring_segments(PointF centre, PointF strike, double ring_radius, int k,
                                                       double shield_radius);


}  // namespace tarvik::render::experimental
