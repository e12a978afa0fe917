#pragma once
// The seventeen products of the gallery, the four palettes, and apply_product.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/cover_palette.h"
#include "models/project.h"

namespace tarvik::models {

struct Palette {
    std::string id;
    std::string name;
    std::string spectrum;             // colour text, becomes spectrum_color
    std::string title = "#F0F0F2";    // becomes title_color
    std::string artist = "#F0F0F2";   // becomes artist_color
};

// crimson, electric_cyan, gold and from_cover, in that order.
extern const std::vector<Palette> PALETTES;

struct VisualizerProduct {
    std::string id;
    std::string name;
    std::string collection;       // "Energy", "Organic" or "Cinematic"
    std::string preset_id;
    std::string composition_key;  // effect key selecting the composition of the preset's layout
    std::string composition_id;   // value written under that key
};

// The gallery's products in order; ids are unique.
extern const std::vector<VisualizerProduct> PUBLIC_SHOWCASE_CATALOG;

// Throws std::out_of_range "Unknown public visualizer: {product_id}".
const VisualizerProduct& get_product(std::string_view product_id);
// Throws std::invalid_argument naming the id.
const Palette& get_palette(std::string_view palette_id);

// A configured deep copy of `project` for the product and palette; `project` is never changed.
// from_cover takes the spectrum, particle and rune colours from the project's cover (cover_palette.h),
// or, for a project without one, from `picture_colours`: what the caller took from another picture of
// the project (the background video's first frame, which models do not decode).
Project apply_product(const Project& project, std::string_view product_id,
                      std::string_view palette_id = "crimson",
                      const std::optional<CoverColours>& picture_colours = std::nullopt);

}  // namespace tarvik::models
