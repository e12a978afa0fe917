#pragma once
// The window's clip of the song's best moment and the thumbnail choice, kept in the project as the
// effect options `clip_length` (15, 30 or 60 seconds) and `export_thumbnail`.
#include <QString>

#include "models/audio_analysis.h"
#include "models/best_moment.h"
#include "models/project.h"

namespace tarvik::ui {

inline constexpr const char* CLIP_LENGTH_KEY = "clip_length";
inline constexpr const char* EXPORT_THUMBNAIL_KEY = "export_thumbnail";
// How far one press of a nudge button moves the clip, in seconds.
inline constexpr double CLIP_NUDGE_SECONDS = 1.0;

// The project's clip length: one of models::CLIP_LENGTHS, 30 when it holds none of them.
double chosen_clip_length(const models::Project& project);

// Whether each export also writes its thumbnail; off unless the project says so.
bool thumbnail_chosen(const models::Project& project);

// `clip` moved by `seconds`, its length kept and held inside the song (frame boundaries); a clip that
// is the whole song stays as it is.
models::Clip nudged_clip(const models::AudioAnalysis& analysis, const models::Clip& clip, double seconds);

// The name a clip export proposes: "song.mp4" gives "song-clip.mp4".
QString clip_file_name(const QString& video_name);

}  // namespace tarvik::ui
