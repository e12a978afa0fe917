#pragma once
// The three visualizer presets: the fixed look of one layout family each.

#include <string>
#include <string_view>
#include <vector>

#include "models/project.h"
#include "raster/image.h"

namespace tarvik::models {

struct VisualizerPreset {
    std::string id;
    std::string name;
    raster::Rgb background;
    raster::Rgb accent;
    raster::Rgb accent_hot;
    raster::Rgb text;
    int bar_count = 96;
    double base_radius_ratio = 0.39;
    double max_bar_ratio = 0.095;
    int glow_radius = 24;
    double zoom_amount = 0.018;
    bool show_runes = false;
    raster::Rgb rune_color{244, 247, 255};
    std::string title_font = "cinematic";
    std::string layout = "classic";
    double rune_rotation_seconds = 90.0;
    bool show_progress = false;
    int particle_count = 0;
    bool reactive_inner_ticks = false;
    EffectMap default_effects = EffectMap::object();
};

// viking_gold, varkon_red, ilvo_maresa_sunset, in that order. Not for use during static initialisation.
extern const std::vector<VisualizerPreset> PRESETS;

// The preset with that id; throws std::out_of_range naming the id when there is none.
const VisualizerPreset& get_preset(std::string_view id);

}  // namespace tarvik::models
