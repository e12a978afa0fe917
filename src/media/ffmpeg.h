#pragma once
// Locating the media tool.

#include <QString>

namespace tarvik::media {

// Absolute path of the ffmpeg executable, searched afresh on every call; throws MediaError when none.
QString ffmpeg_path();

}  // namespace tarvik::media
