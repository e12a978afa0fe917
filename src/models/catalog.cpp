/*
 * Holds the gallery's fixed tables and turns a product and a palette into a configured project.
 * apply_product looks up both ids and the product's preset, copies the project, then writes effect
 * options in layers: preset defaults, the product's composition, spectrum colours and finally the
 * text colours. Later layers overwrite earlier ones, so their order decides the result.
 */
#include "models/catalog.h"

#include <stdexcept>

#include "models/cover_palette.h"
#include "models/presets.h"

namespace tarvik::models {

// Entries are positional: id, name, spectrum, title, artist. get_palette returns references into
// this table, so its elements must stay where they are.
const std::vector<Palette> PALETTES{
    {"crimson", "Crimson", "#E0162B", "#F0F0F2", "#F0F0F2"},
    {"electric_cyan", "Electric Cyan", "#00FDFF", "#F0F0F2", "#F0F0F2"},
    {"gold", "Gold", "#D3A55F", "#F0F0F2", "#F0F0F2"},
    // Its colours come from the cover when a product is applied; the spectrum here only marks the
    // button while there is no cover.
    {std::string(FROM_COVER_PALETTE_ID), "From cover", "#8C919A", "#F0F0F2", "#F0F0F2"},
};

// Seventeen products share three presets, and what sets apart products of one preset is the last
// field. Within this table each preset goes with one composition key, such as viking_gold with
// viking_composition. The composition id may differ from the product id: northern_glass selects
// glass_shards.
const std::vector<VisualizerProduct> PUBLIC_SHOWCASE_CATALOG{
    {"pulse_ring", "Pulse Ring", "Energy", "varkon_red", "vark_composition", "logo_reactor"},
    {"tribal_totem", "Tribal Totems", "Organic", "ilvo_maresa_sunset", "ilvo_composition", "tribal_totem"},
    {"vertical_cathedral", "Vertical Cathedral", "Cinematic", "viking_gold", "viking_composition",
     "vertical_cathedral"},
    {"crimson_frame", "Crimson Frame", "Cinematic", "varkon_red", "vark_composition", "crimson_frame"},
    {"tunnel_vision", "Tunnel Vision", "Energy", "varkon_red", "vark_composition", "tunnel_vision"},
    {"power_field", "Power Field", "Energy", "varkon_red", "vark_composition", "power_field"},
    {"seismic_horizon", "Seismic Horizon", "Energy", "varkon_red", "vark_composition", "seismic_horizon"},
    {"impact_chevrons", "Impact Chevrons", "Energy", "varkon_red", "vark_composition", "impact_chevrons"},
    {"northern_glass", "Northern Glass", "Cinematic", "viking_gold", "viking_composition", "glass_shards"},
    {"solar_orbit", "Solar Orbit", "Organic", "ilvo_maresa_sunset", "ilvo_composition", "solar_orbit"},
    {"silk_waves", "Silk Waves", "Organic", "ilvo_maresa_sunset", "ilvo_composition", "silk_waves"},
    {"golden_eclipse", "Golden Eclipse", "Organic", "ilvo_maresa_sunset", "ilvo_composition",
     "golden_eclipse"},
    {"sunset_filaments", "Sunset Filaments", "Organic", "ilvo_maresa_sunset", "ilvo_composition",
     "sunset_filaments"},
    {"audio_topography", "Audio Topography", "Organic", "ilvo_maresa_sunset", "ilvo_composition",
     "audio_topography"},
    {"motivation_flow_reactor", "Motivation Flow Reactor", "Energy", "varkon_red", "vark_composition",
     "living_flow"},
    {"neural_constellation", "Neural Constellation", "Organic", "ilvo_maresa_sunset", "ilvo_composition",
     "neural_constellation"},
    {"shield_resonance", "Shield Resonance", "Cinematic", "viking_gold", "viking_composition",
     "shield_resonance"},
};

const VisualizerProduct& get_product(std::string_view product_id) {
    for (const VisualizerProduct& product : PUBLIC_SHOWCASE_CATALOG)
        if (product.id == product_id) return product;
    // The exception type differs from get_palette's invalid_argument, so a caller that handles
    // both needs to catch both or a common base.
    throw std::out_of_range("Unknown public visualizer: " + std::string(product_id));
}

const Palette& get_palette(std::string_view palette_id) {
    for (const Palette& palette : PALETTES)
        if (palette.id == palette_id) return palette;
    throw std::invalid_argument("Unknown palette: " + std::string(palette_id));
}

Project apply_product(const Project& project, std::string_view product_id, std::string_view palette_id,
                      const std::optional<CoverColours>& picture_colours) {
    const VisualizerProduct& product = get_product(product_id);
    const Palette& palette = get_palette(palette_id);
    const VisualizerPreset& preset = get_preset(product.preset_id);
    // The lookups above come first, so an unknown id throws before anything is copied. Options the
    // project already had survive unless a step below writes the same key.
    Project configured = project.snapshot();
    configured.preset_id = product.preset_id;
    // The preset's map first, so that the product's composition and the palette's colours win over it.
    for (const auto& [key, value] : preset.default_effects.items()) configured.effect_options[key] = value;
    configured.effect_options[product.composition_key] = product.composition_id;
    // A fixed palette replaces only the spectrum colour here and leaves particle_color and
    // rune_color to the earlier layers. For from_cover, a project with a cover uses that cover
    // alone: if it can't be read, picture_colours isn't tried as a second choice.
    if (palette.id != FROM_COVER_PALETTE_ID) {
        configured.effect_options["spectrum_color"] = palette.spectrum;
    } else if (const auto colours = configured.image_path ? cover_colours(*configured.image_path) : picture_colours) {
        // Without a readable picture the preset's own colours stay.
        configured.effect_options["spectrum_color"] = colours->spectrum;
        configured.effect_options["particle_color"] = colours->accent;
        configured.effect_options["rune_color"] = colours->glow;
    }
    // Written for every palette, from_cover included, so the text colours come from the palette
    // table and not from the picture.
    configured.effect_options["title_color"] = palette.title;
    configured.effect_options["artist_color"] = palette.artist;
    return configured;
}

}  // namespace tarvik::models
