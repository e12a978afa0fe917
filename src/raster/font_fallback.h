#pragma once
// Which installed font file a missing character comes from (private to src/raster).

#include <optional>
#include <string>

namespace tarvik::raster {

// The installed file nearest to the face of `family` (same weight and slant where one exists; a
// colour face when `color`) that carries `ch`, by fontconfig's coverage query; asked once per process
// for each question. Absent when no installed face has the character.
std::optional<std::string> _fallback_file(char32_t ch, const char* family, bool bold, bool italic, bool color);

}  // namespace tarvik::raster
