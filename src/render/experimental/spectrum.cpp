// draw_experimental_spectrum: the per-frame scene every mode draws from, the shared stroke (a crisp
// line plus its neon glow) and the table from mode name to drawing.

#include <algorithm>
#include <utility>

#include "raster/draw.h"
#include "render/experimental/experimental.h"
#include "render/experimental/experimental_internal.h"

namespace tarvik::render {

namespace experimental {

// k wraps round in threes, so a drawing can pass a running index: k = 4 gives mids and k = 5
// highs. The remainder of a negative k is zero or negative, so k = -1 lands in the default and
// gives highs.
double Scene::band(int k) const noexcept {
    switch (k % 3) {
        case 0: return bass;
        case 1: return mids;
        default: return highs;
    }
}

// Draws the same points on both layers. The fill goes to crisp exactly as given, so a caller that
// wants the scene's opacity must already have put it into fill; only the glow's alpha is scaled by
// opacity here.
void Scene::stroke(std::span<const PointF> points, Rgba fill, double line_width, double glow_width,
                   double glow_alpha) const noexcept {
    // Widths are truncated, not rounded, so 2.9 draws as 2; the floor of 1 keeps a thin line from
    // reaching zero width.
    raster::draw_polyline(crisp, points, fill, std::max(1, int(line_width)), true);
    if (neon)
        raster::draw_polyline(glow, points, _rgba(accent, glow_alpha * opacity), std::max(2, int(glow_width)), true);
}

namespace {

using ModeDrawing = void (*)(const Scene&);

// These two wrappers fix the flag so that one drawing with an extra parameter fits the ModeDrawing
// signature.
void _night_swarm(const Scene& s) { _creature_flight(s, false); }
void _butterfly_drift(const Scene& s) { _creature_flight(s, true); }

// The search goes by name and stops at the first match, so the order of entries is free but a
// repeated name would hide the later one.
constexpr std::pair<std::string_view, ModeDrawing> MODE_DRAWINGS[] = {
    {"prism_gate", _prism_gate},
    {"neural_grid", _neural_grid},
    {"night_swarm", _night_swarm},
    {"pulse_tunnel", _pulse_tunnel},
    {"magnetic_field", _magnetic_field},
    {"impact_chevrons", _impact_chevrons},
    {"seismic_horizon", _seismic_horizon},
    {"kinetic_typography", _kinetic_typography},
    {"aurora_veil", _aurora_veil},
    {"solar_petals", _solar_petals},
    {"liquid_horizon", _liquid_horizon},
    {"twin_dna_waves", _twin_dna_waves},
    {"butterfly_drift", _butterfly_drift},
    {"audio_topography", _audio_topography},
    {"chromatic_ribbons", _chromatic_ribbons},
    {"neural_constellation", _neural_constellation},
    {"fate_loom", _fate_loom},
    {"glass_shards", _glass_shards},
    {"monolith_echo", _monolith_echo},
    {"specter_chords", _specter_chords},
    {"shield_resonance", _shield_resonance},
    {"spectral_hourglass", _spectral_hourglass},
    {"vertical_cathedral", _vertical_cathedral},
};
// Compares the counts only: a misspelt name still compiles and shows up at run time as a false
// return.
static_assert(std::size(MODE_DRAWINGS) == ALL_EXPERIMENTAL.size());

}  // namespace

}  // namespace experimental

bool draw_experimental_spectrum(std::string_view mode, raster::RgbaImage& crisp, raster::RgbaImage& glow,
                                raster::PointF center, double radius, std::span<const float> spectrum,
                                const std::array<double, 3>& bands, double onset, double seconds,
                                raster::Rgb accent, double opacity, bool neon, std::string_view title) {
    using namespace experimental;
    using experimental::_lighten;  // the module's own, not the renderer's
    const auto* found = std::find_if(std::begin(MODE_DRAWINGS), std::end(MODE_DRAWINGS),
                                     [mode](const auto& entry) { return entry.first == mode; });
    // An unknown mode returns before either layer is touched.
    if (found == std::end(MODE_DRAWINGS)) return false;
    const double w = crisp.width(), h = crisp.height();
    // The values are matched to Scene's fields by position. Many neighbours are plain doubles, so
    // a swapped pair would compile without an error; keep this list in step with the struct.
    const Scene scene{crisp,    glow,     w,        h,     std::min(w, h), center.x,           center.y,
                      radius,   spectrum, bands[0], bands[1], bands[2],    onset,              seconds,
                      accent,   _lighten(accent, 0.58), opacity, neon, title};
    found->second(scene);
    return true;
}

}  // namespace tarvik::render
