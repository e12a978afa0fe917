#pragma once
// The "From cover" colours of a background video, taken from its first frame, for a project that has a
// video and no cover picture.

#include <filesystem>
#include <optional>
#include <string_view>

#include "models/cover_palette.h"
#include "models/project.h"

namespace tarvik::media {

// The colours of the video's first frame, read once per file identity (device, inode, size,
// modification time) and kept for the next calls; nullopt when the video cannot be read.
std::optional<models::CoverColours> video_colours(const std::filesystem::path& video);

// What apply_product takes for `palette_id` from the project's background video: the video's colours
// for the from_cover palette of a project with a video and no cover, else nullopt (a cover is read by
// the palette itself).
std::optional<models::CoverColours> background_video_colours(const models::Project& project,
                                                            std::string_view palette_id);

}  // namespace tarvik::media
