/*
 * Reads the clip and thumbnail choices from a project's effect options, moves a clip along the
 * song in whole frames, and names the clip's file.
 */
#include "ui/export_clip.h"

#include <algorithm>
#include <cmath>

namespace tarvik::ui {

double chosen_clip_length(const models::Project& project) {
    const auto found = project.effect_options.find(CLIP_LENGTH_KEY);
    // The type is tested first because get<double>() throws on a value such as text.
    if (found != project.effect_options.end() && found->is_number())
        for (const double length : models::CLIP_LENGTHS)
            if (found->get<double>() == length) return length;
    return 30.0;
}

bool thumbnail_chosen(const models::Project& project) {
    const auto found = project.effect_options.find(EXPORT_THUMBNAIL_KEY);
    return found != project.effect_options.end() && found->is_boolean() && found->get<bool>();
}

models::Clip nudged_clip(const models::AudioAnalysis& analysis, const models::Clip& clip, double seconds) {
    const models::Clip held = models::clip_within(analysis, clip);
    // Zero keeps the clamp's bounds in order when the clip is as long as the song or longer.
    const double latest = std::max(0.0, analysis.duration - held.length());
    const double start = std::clamp(held.start + seconds, 0.0, latest);
    // Whole frames of the same count, so the length never drifts with rounding.
    const double frames = std::round(held.length() * analysis.fps);
    // The small addition keeps a whole-frame start that computes as 4949.9999999 from being
    // floored to frame 4949.
    const double first = std::floor(start * analysis.fps + 1e-6);
    return models::clip_within(analysis, {first / analysis.fps, (first + frames) / analysis.fps});
}

QString clip_file_name(const QString& video_name) {
    const QString stem =
        video_name.endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive) ? video_name.chopped(4) : video_name;
    // right() keeps the ending as typed, so "Song.MP4" gives "Song-clip.MP4".
    return stem + QStringLiteral("-clip") + video_name.right(video_name.size() - stem.size());
}

}  // namespace tarvik::ui
