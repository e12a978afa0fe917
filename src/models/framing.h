#pragma once
// Framings: where each layout puts its visualizer, titles and particles in a frame that is not
// landscape. The drawings were composed for 16:9; a portrait or square frame gets the option values of
// its layout's framing table, except where the project holds a value of its own.

#include <string_view>

#include "models/presets.h"
#include "models/project.h"

namespace tarvik::models {

enum class Framing { landscape, portrait, square };

// Landscape when the width is at least 5/4 of the height, portrait when the height is at least 5/4 of
// the width, square in between.
Framing framing_of(int width, int height) noexcept;

// The framing a frame of this size is drawn in: by its aspect, or landscape at any size when the
// project's `canvas_format` is "landscape" (the composition made for 16:9, cropped by the frame).
Framing framing_for(const EffectMap& options, int width, int height);

// The option values `framing` sets for the preset's layout and the project's composition (an empty
// object for landscape).
EffectMap framing_options(const VisualizerPreset& preset, const EffectMap& options, Framing framing);

// True when `options` holds a value of its own for `key`: present and different from the value a new
// project starts with on this preset (the preset's map, else the project defaults).
bool user_set(const VisualizerPreset& preset, const EffectMap& options, std::string_view key);

// A copy of `options` with the framing's values written over every key the user has not set.
EffectMap framed_options(const VisualizerPreset& preset, const EffectMap& options, Framing framing);

}  // namespace tarvik::models
