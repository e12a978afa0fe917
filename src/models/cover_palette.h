#pragma once
// The "From cover" palette: the spectrum colour, its accent and the glow taken from the cover's own
// dominant colours (k-means in CIELAB on a downsampled copy), computed once per cover file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "raster/image.h"

namespace tarvik::models {

inline constexpr std::string_view FROM_COVER_PALETTE_ID = "from_cover";

// How much of the cover's light the frame's background keeps on average (the shade vignette and the
// tone): the spectrum has to stand out from the cover's mean colour scaled by it, in linear light.
inline constexpr double COVER_SHADE = 0.45;

// Colour texts "#RRGGBB".
struct CoverColours {
    std::string spectrum;  // the most saturated dominant colour that stands out from the shaded cover
    std::string accent;    // another dominant colour of a different hue, or the spectrum's complement
    std::string glow;      // a light tint of the spectrum
    friend bool operator==(const CoverColours&, const CoverColours&) = default;
};

// The same pixels always give the same colours. An empty image gives nullopt.
std::optional<CoverColours> colours_from_pixels(const raster::RgbImage& cover);

// The colours of the cover file, decoded and clustered once per path and file identity (device, inode,
// size, modification time) and kept for the next calls; nullopt when the file cannot be read.
std::optional<CoverColours> cover_colours(const std::filesystem::path& cover);

// The CIE 1976 colour difference of two sRGB colours, for callers that judge how near colours are.
double delta_e(raster::Rgb a, raster::Rgb b);

}  // namespace tarvik::models
