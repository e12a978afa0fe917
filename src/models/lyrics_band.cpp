#include "models/lyrics_band.h"

#include <array>
#include <string_view>

namespace tarvik::models {

namespace {

struct BandRow {
    std::string_view composition_key, composition;
    Framing framing;
    LyricsBand band;
};

// The cathedral's pillars stand above and below an empty middle; the rings of the shield and the
// crimson frame reach down to the usual portrait band; in landscape the reactor's ring and the tunnel
// stand right of the middle, leaving the left free.
constexpr std::array<BandRow, 7> BAND_ROWS{{
    {"viking_composition", "vertical_cathedral", Framing::landscape, {0.5, 0.5, 0.86}},
    {"viking_composition", "vertical_cathedral", Framing::portrait, {0.5, 0.47, 0.86}},
    {"viking_composition", "vertical_cathedral", Framing::square, {0.5, 0.43, 0.86}},
    {"viking_composition", "shield_resonance", Framing::portrait, {0.5, 0.8, 0.86}},
    {"vark_composition", "crimson_frame", Framing::portrait, {0.5, 0.8, 0.86}},
    {"vark_composition", "logo_reactor", Framing::landscape, {0.33, 0.68, 0.56}},
    {"vark_composition", "tunnel_vision", Framing::landscape, {0.33, 0.68, 0.56}},
}};

// Under the centre pieces and above the row of titles, time and progress line that the layouts keep
// in the bottom seventh (in portrait, under the tall centre and above the progress line).
LyricsBand _usual_band(Framing framing) {
    switch (framing) {
        case Framing::portrait: return {0.5, 0.74, 0.86};
        case Framing::square: return {0.5, 0.72, 0.86};
        case Framing::landscape: break;
    }
    return {};
}

}  // namespace

LyricsBand lyrics_band(const EffectMap& options, Framing framing) {
    for (const BandRow& row : BAND_ROWS)
        if (row.framing == framing && effect_text(options, row.composition_key, "") == row.composition) return row.band;
    return _usual_band(framing);
}

}  // namespace tarvik::models
