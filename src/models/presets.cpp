/*
 * Builds the three visual presets and finds them by id. Each builder fills the typed fields of one
 * preset and a map of default effects, and the results go into one constant list that get_preset
 * scans. The two parts travel differently: apply_product copies the map into a project entry by
 * entry, but of the typed fields it stores only the preset id.
 */
#include "models/presets.h"

#include <stdexcept>

namespace tarvik::models {

namespace {

// Fields not assigned here, such as bar_count and zoom_amount, keep the defaults of
// VisualizerPreset, so changing those defaults changes this preset too.
VisualizerPreset _viking_gold() {
    VisualizerPreset p;
    p.id = "viking_gold";
    p.name = "Brann & Vela · Runic Gold";
    p.background = {7, 10, 15};
    // The same gold as the map's spectrum_color, #CA9D42 (202 = CA, 157 = 9D, 66 = 42). The two
    // are written separately, so changing one leaves the other as it was.
    p.accent = {202, 157, 66};
    p.accent_hot = {239, 213, 142};
    p.text = {242, 238, 226};
    p.base_radius_ratio = 0.82;
    p.max_bar_ratio = 0.075;
    p.glow_radius = 30;
    p.show_runes = true;
    p.layout = "cinematic_frame";
    p.rune_rotation_seconds = 100.0;
    p.show_progress = true;
    p.particle_count = 90;
    p.reactive_inner_ticks = true;
    // The list becomes a JSON object only because each entry is a pair that starts with a string;
    // one entry of another shape would make it an array, and apply_product would copy indices as
    // keys.
    p.default_effects = EffectMap{
        {"spectrum_particles_enabled", true},
        {"title_particles_enabled", true},
        {"particle_color", "#F0B94E"},
        {"particle_neon", true},
        {"particle_glow", true},
        {"accent_particles", true},
        {"rune_color", "#F4F7FF"},
        {"inner_rune_color", "#78CFFF"},
        {"spirit_rune_color", "#F4F7FF"},
        {"rune_glow", 1.7},
        {"rune_neon", true},
        {"ring_runes_enabled", true},
        {"spirit_runes_enabled", false},
        {"viking_composition", "mechanical_ring"},
        {"viking_orbit_x", 0.5},
        {"viking_orbit_y", 0.25},
        {"viking_orbit_size", 0.16},
        {"spectrum_color", "#CA9D42"},
        {"spectrum_opacity", 0.9},
        {"spectrum_neon", true},
        {"title_font", "epic"},
        {"title_layout", "auto"},
        {"title_color", "#D3A55F"},
        {"artist_color", "#F0F0F2"},
        {"title_runes", true},
        {"title_rune_color", "#202936"},
        {"title_rune_intensity", 0.55},
        {"title_runes_link", false},
        {"watermark_enabled", true},
        {"watermark_default_initialized", true},
        {"watermark_logo_tone", "aged_gold"},
    };
    return p;
}

VisualizerPreset _varkon_red() {
    VisualizerPreset p;
    p.id = "varkon_red";
    p.name = "Varkon · Crimson Pulse";
    p.background = {5, 5, 8};
    p.accent = {205, 21, 39};
    p.accent_hot = {255, 95, 105};
    p.text = {245, 245, 248};
    p.bar_count = 120;
    p.base_radius_ratio = 0.76;
    p.max_bar_ratio = 0.085;
    p.glow_radius = 34;
    p.zoom_amount = 0.024;
    p.show_runes = false;
    // This field is separate from the map's title_font: here it is "cinematic", there "epic", and
    // apply_product passes on the map's value.
    p.title_font = "cinematic";
    p.layout = "urban_pulse";
    p.show_progress = true;
    p.particle_count = 58;
    p.reactive_inner_ticks = true;
    // The logo tone is stored as "white" and not "default", so it does not follow the source: with
    // source viking_gold the search is for logos/viking_gold/white.png. Spectrum, title and artist
    // colours equal those of the crimson palette, so applying crimson leaves the preset's colours
    // unchanged.
    p.default_effects = EffectMap{
        {"spectrum_particles_enabled", true},
        {"title_particles_enabled", true},
        {"particle_color", "#FF394F"},
        {"particle_neon", true},
        {"particle_glow", true},
        {"accent_particles", true},
        {"rune_color", "#FFFFFF"},
        {"rune_glow", 0.8},
        {"rune_neon", false},
        {"spectrum_color", "#E0162B"},
        {"spectrum_opacity", 0.92},
        {"spectrum_neon", true},
        {"title_font", "epic"},
        {"title_layout", "auto"},
        {"title_color", "#F0F0F2"},
        {"artist_color", "#F0F0F2"},
        {"title_runes", false},
        {"title_rune_color", "#6E0B16"},
        {"title_rune_intensity", 0.3},
        {"title_runes_link", false},
        {"watermark_enabled", true},
        {"watermark_default_initialized", true},
        {"watermark_logo_tone", "white"},
        {"vark_composition", "motivation_halo"},
        {"reactor_x", 0.82},
        {"reactor_y", 0.6},
        {"reactor_size", 0.16},
        {"reactor_pulse", 0.12},
        {"motivation_text",
         "DISCIPLINE - NO EXCUSES - KEEP MOVING - NEVER GIVE UP - FEARLESS - MINDSET - STAY FOCUSED"},
        {"motivation_rotation_seconds", 42.0},
        {"motivation_direction", "clockwise"},
        {"motivation_color", "#FF5F69"},
        {"flow_inner_color", "#E0162B"},
        {"flow_outer_color", "#F2F2F5"},
        {"flow_words_enabled", true},
        {"flow_particles_enabled", true},
        {"vark_fragments_enabled", true},
        {"vark_fragments_text",
         "DISCIPLINE - FEARLESS - FOCUS - NO EXCUSES - MINDSET - NEVER QUIT - KEEP MOVING - STAY FOCUSED - "
         "LOCK IN - RISE AGAIN - EARN IT - OUTWORK THEM - BUILT NOT BORN - NO LIMITS"},
        {"vark_fragments_color", "#FF394F"},
        {"vark_fragments_intensity", 0.72},
        {"vark_fragments_neon", true},
        {"vark_hud_enabled", true},
        {"vark_hud_intensity", 0.62},
        {"crimson_scanlines_enabled", true},
    };
    return p;
}

VisualizerPreset _ilvo_maresa_sunset() {
    VisualizerPreset p;
    p.id = "ilvo_maresa_sunset";
    p.name = "Ilvo Maresa · Golden Ritual";
    p.background = {20, 10, 9};
    p.accent = {224, 137, 74};
    p.accent_hot = {255, 220, 154};
    p.text = {255, 245, 226};
    p.bar_count = 72;
    p.base_radius_ratio = 0.34;
    p.max_bar_ratio = 0.08;
    p.glow_radius = 28;
    p.zoom_amount = 0.014;
    p.show_runes = false;
    p.title_font = "elegant";
    p.layout = "organic_sunset";
    p.show_progress = true;
    p.particle_count = 48;
    p.reactive_inner_ticks = false;
    // No rune colours are named, so a project coming from another preset keeps the ones it had.
    // The solar_orbit product selects the same composition as this map, so its own write changes
    // nothing there.
    p.default_effects = EffectMap{
        {"spectrum_particles_enabled", true},
        {"title_particles_enabled", true},
        {"particle_color", "#FFD7A1"},
        {"particle_neon", false},
        {"particle_glow", true},
        {"accent_particles", true},
        {"spectrum_color", "#E89A62"},
        {"spectrum_opacity", 0.78},
        {"spectrum_neon", true},
        {"title_font", "elegant"},
        {"title_layout", "auto"},
        {"title_color", "#FFF1D2"},
        {"artist_color", "#F2B987"},
        {"title_runes", false},
        {"watermark_enabled", true},
        {"watermark_default_initialized", true},
        {"watermark_logo_tone", "cyan"},
        {"ilvo_composition", "solar_orbit"},
        {"ilvo_center_x", 0.5},
        {"ilvo_center_y", 0.54},
        {"ilvo_size", 0.25},
        {"ilvo_motion", 0.65},
    };
    return p;
}

}  // namespace

// Ids must stay unique: get_preset stops at the first match, so a second preset with the same id
// could not be reached through it.
const std::vector<VisualizerPreset> PRESETS{_viking_gold(), _varkon_red(), _ilvo_maresa_sunset()};

// Ids match exactly, letter case included. The reference points into PRESETS, and apply_product
// lets the exception for an unknown id pass to its caller.
const VisualizerPreset& get_preset(std::string_view id) {
    for (const VisualizerPreset& preset : PRESETS)
        if (preset.id == id) return preset;
    throw std::out_of_range("Unknown preset: " + std::string(id));
}

}  // namespace tarvik::models
