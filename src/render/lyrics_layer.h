#pragma once
// Timed lyrics over the finished frame: the line being sung, the next one fainter below it.

#include <filesystem>
#include <memory>

#include "models/lyrics.h"
#include "models/presets.h"
#include "models/project.h"
#include "raster/image.h"

namespace tarvik::render {

// Lines fade in after their start and out before their end over this long.
inline constexpr double LYRICS_FADE_SECONDS = 0.2;

// The parsed lyrics file, from a process-wide cache by path and file identity (thread-safe). Errors
// (models::LyricsError) propagate and are not cached.
std::shared_ptr<const models::Lyrics> load_lyrics_cached(const std::filesystem::path& file);

// Draws the lyrics of `project.lyrics_path` at `seconds` (shifted by option `lyrics_offset`, seconds)
// while option `lyrics_enabled` (default on) holds; otherwise the frame is left as it is.
void draw_lyrics(raster::RgbImage& frame, const models::Project& project, const models::VisualizerPreset& preset,
                 double seconds);

}  // namespace tarvik::render
