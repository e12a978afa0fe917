/*
 * Builds the effect map that each new Project starts with, through the member initialiser of
 * `effect_options`. from_dict also starts from this map and lays the stored keys over it, so an
 * option missing from a file takes its value here, and a stored seed replaces the fresh one.
 * Copying a Project copies the seed; only building a new one draws another.
 */
#include "models/project.h"

#include <cstdint>
#include <random>

namespace tarvik::models {

namespace {

// A uniformly random integer in 0..2^31-1 from the operating system's random source.
std::int64_t _random_seed() {
    // Built anew on each call, so no generator state is shared between calls. The standard lets it
    // throw when no random source is available, and that would pass out through the construction
    // of a Project.
    std::random_device source;
    // Clearing the top bit keeps the draw uniform, as exactly two 32-bit inputs lead to each
    // result: 0x00000005 and 0x80000005 both give 5.
    return std::int64_t(source() & 0x7FFFFFFFu);
}

}  // namespace

// The braces become a JSON object only because every entry is a pair starting with a string; one
// entry of another shape would make the whole an array, and from_dict's lookups by key would
// throw. The order here is also the order in saved files. Since `watermark_default_initialized` is
// already true here, from_dict must look for it in the stored map, not the merged one.
EffectMap default_effect_options() {
    // Kinds matter: 1.0 is written back as 1.0, 4 as 4, so each literal keeps its own type.
    return EffectMap{
        {"glow", 1.0},
        {"zoom", 1.0},
        {"canvas_format", "auto"},
        {"bass_color_recovery", true},
        {"bass_color_intensity", 1.0},
        {"particles", true},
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
        {"rune_spectrum_seed", _random_seed()},
        {"spectrum_color", "#CA9D42"},
        {"spectrum_opacity", 0.9},
        {"spectrum_neon", true},
        {"title_font", "epic"},
        {"title_layout", "auto"},
        {"title_orbit_x", 0.5},
        {"title_orbit_y", 0.82},
        {"title_orbit_size", 0.13},
        {"title_color", "#D3A55F"},
        {"artist_color", "#F0F0F2"},
        {"title_separator_color", "#D3A55F"},
        {"title_runes", true},
        {"title_rune_color", "#202936"},
        {"title_rune_intensity", 0.55},
        {"title_runes_link", false},
        {"watermark_enabled", true},
        {"watermark_default_initialized", true},
        {"watermark_logo_source", "current"},
        {"watermark_logo_tone", "default"},
        {"watermark_opacity", 0.8},
        {"watermark_size", 0.11},
        {"watermark_position", "top_right"},
        {"vark_composition", "motivation_halo"},
        {"kinetic_text", "LOCK IN"},
        {"reactor_x", 0.82},
        {"reactor_y", 0.6},
        {"reactor_size", 0.16},
        {"reactor_pulse", 0.12},
        {"motivation_text",
         "DISCIPLINE - NO EXCUSES - KEEP MOVING - NEVER GIVE UP - FEARLESS - MINDSET - STAY FOCUSED"},
        {"motivation_rotation_seconds", 42.0},
        {"motivation_direction", "clockwise"},
        {"motivation_color", "#FF5F69"},
        {"motivation_reactive_floor", 0.13},
        {"motivation_wave_layers", 4},
        {"flow_inner_color", "#FF274F"},
        {"flow_outer_color", "#F2F2F5"},
        {"flow_words_enabled", true},
        {"flow_particles_enabled", true},
        {"vark_fragments_enabled", true},
        {"vark_fragments_text",
         "DISCIPLINE - FEARLESS - FOCUS - NO EXCUSES - MINDSET - NEVER QUIT - KEEP MOVING - STAY FOCUSED - "
         "LOCK IN - RISE AGAIN - EARN IT - OUTWORK THEM - BUILT NOT BORN - NO LIMITS - RESILIENCE - "
         "CONSISTENCY - TRUST THE PROCESS - KEEP PUSHING - PROVE THEM WRONG - OWN THE MOMENT - UNBREAKABLE"},
        {"vark_fragments_color", "#FF394F"},
        {"vark_fragments_intensity", 0.72},
        {"vark_fragments_neon", true},
        {"vark_hud_enabled", true},
        {"vark_hud_intensity", 0.62},
        {"crimson_scanlines_enabled", true},
        {"ilvo_composition", "solar_orbit"},
        {"ilvo_center_x", 0.5},
        {"ilvo_center_y", 0.54},
        {"ilvo_size", 0.25},
        {"ilvo_motion", 0.65},
    };
}

}  // namespace tarvik::models
