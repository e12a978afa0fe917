#pragma once
// Where the lyric lines sit in a frame: one band per framing, moved for the compositions whose main
// piece occupies it there.

#include "models/framing.h"
#include "models/project.h"

namespace tarvik::models {

// Shares of the frame's width and height.
struct LyricsBand {
    double x = 0.5;       // the middle of the rows
    double y = 0.68;      // the middle of the first row
    double width = 0.86;  // what is wider wraps or shrinks
};

// The band for the composition in `options` (the product's) drawn in `framing`.
LyricsBand lyrics_band(const EffectMap& options, Framing framing);

}  // namespace tarvik::models
