#include "models/framing.h"

#include <string>
#include <utility>
#include <vector>

namespace tarvik::models {

namespace {

// One row of a layout's framing table: the values for a framing, for every composition ("") or for
// one; a composition's row is applied after the layout's own.
struct FramingRow {
    Framing framing;
    std::string composition;
    std::vector<std::pair<std::string, EffectMap>> values;  // key, value
};

struct LayoutFramings {
    std::string layout;
    std::string composition_key;
    std::string composition_fallback;
    std::vector<FramingRow> rows;
};

// The runic gold layout: its ring (centred through viking_orbit_y 0.25) is sized by viking_orbit_size;
// the shield is drawn at the ring's size rather than shrunk whole (its face would show the frame's edge).
LayoutFramings _cinematic_framings() {
    return {"cinematic_frame", "viking_composition", "mechanical_ring", {
        {Framing::portrait, "", {{"viking_orbit_y", 0.25}, {"viking_orbit_size", 0.075}}},
        {Framing::portrait, "vertical_cathedral", {{"viking_orbit_size", 0.096}}},
        {Framing::portrait, "shield_resonance", {{"viking_orbit_size", 0.1}, {"viking_mode_in_place", true}}},
        {Framing::portrait, "glass_shards", {{"viking_orbit_size", 0.13}}},
        {Framing::square, "", {{"viking_orbit_y", 0.2}, {"viking_orbit_size", 0.072}}},
        {Framing::square, "vertical_cathedral", {{"viking_orbit_size", 0.12}}},
        {Framing::square, "shield_resonance", {{"viking_orbit_size", 0.08}, {"viking_mode_in_place", true}}},
        {Framing::square, "glass_shards", {{"viking_orbit_size", 0.12}}},
    }};
}

// The crimson pulse layout: the reactor is placed by reactor_x / reactor_y / reactor_size.
LayoutFramings _urban_framings() {
    LayoutFramings table{"urban_pulse", "vark_composition", "motivation_halo", {
        {Framing::portrait, "", {{"reactor_x", 0.5}, {"reactor_y", 0.5}, {"reactor_size", 0.19},
                                 {"crimson_ring_y", 0.5}, {"crimson_ring_size", 0.4}}},
        {Framing::square, "", {{"reactor_x", 0.5}, {"reactor_y", 0.45}, {"reactor_size", 0.17},
                               {"crimson_ring_y", 0.45}, {"crimson_ring_size", 0.33}}},
    }};
    // The experimental modes are drawn about the frame's centre and moved by the reactor's offset from
    // its landscape place (0.82, 0.6): that place keeps them centred.
    for (const char* mode : {"prism_gate", "neural_grid", "night_swarm", "pulse_tunnel", "magnetic_field",
                             "impact_chevrons", "seismic_horizon", "kinetic_typography"}) {
        table.rows.push_back(
            {Framing::portrait, mode, {{"reactor_x", 0.82}, {"reactor_y", 0.6}, {"reactor_size", 0.16}}});
        table.rows.push_back(
            {Framing::square, mode, {{"reactor_x", 0.82}, {"reactor_y", 0.56}, {"reactor_size", 0.15}}});
    }
    return table;
}

// The golden ritual layout: the composition is placed by ilvo_center_x / ilvo_center_y / ilvo_size.
LayoutFramings _organic_framings() {
    return {"organic_sunset", "ilvo_composition", "solar_orbit", {
        {Framing::portrait, "", {{"ilvo_center_x", 0.5}, {"ilvo_center_y", 0.5}, {"ilvo_size", 0.22}}},
        {Framing::square, "", {{"ilvo_center_x", 0.5}, {"ilvo_center_y", 0.45}, {"ilvo_size", 0.2}}},
    }};
}

const std::vector<LayoutFramings>& _framings() {
    static const std::vector<LayoutFramings> tables{_cinematic_framings(), _urban_framings(),
                                                    _organic_framings()};
    return tables;
}

}  // namespace

Framing framing_of(int width, int height) noexcept {
    if (4LL * width >= 5LL * height) return Framing::landscape;
    if (4LL * height >= 5LL * width) return Framing::portrait;
    return Framing::square;
}

Framing framing_for(const EffectMap& options, int width, int height) {
    if (effect_text(options, "canvas_format", "auto") == "landscape") return Framing::landscape;
    return framing_of(width, height);
}

EffectMap framing_options(const VisualizerPreset& preset, const EffectMap& options, Framing framing) {
    EffectMap values = EffectMap::object();
    if (framing == Framing::landscape) return values;
    for (const LayoutFramings& table : _framings()) {
        if (table.layout != preset.layout) continue;
        const std::string composition =
            effect_text(options, table.composition_key, table.composition_fallback);
        for (const std::string_view pass : {std::string_view{}, std::string_view{composition}})
            for (const FramingRow& row : table.rows)
                if (row.framing == framing && row.composition == pass)
                    for (const auto& [key, value] : row.values) values[key] = value;
    }
    return values;
}

bool user_set(const VisualizerPreset& preset, const EffectMap& options, std::string_view key) {
    const auto found = options.find(key);
    if (found == options.end()) return false;
    const auto preset_value = preset.default_effects.find(key);
    if (preset_value != preset.default_effects.end()) return *found != *preset_value;
    static const EffectMap defaults = [] {
        EffectMap map = default_effect_options();
        map.erase("rune_spectrum_seed");
        return map;
    }();
    const auto default_value = defaults.find(key);
    return default_value == defaults.end() || *found != *default_value;
}

EffectMap framed_options(const VisualizerPreset& preset, const EffectMap& options, Framing framing) {
    EffectMap framed = options;
    const EffectMap values = framing_options(preset, options, framing);
    for (auto it = values.begin(); it != values.end(); ++it)
        if (!user_set(preset, options, it.key())) framed[it.key()] = *it;
    return framed;
}

}  // namespace tarvik::models
