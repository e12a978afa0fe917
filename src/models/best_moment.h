#pragma once
// The song's best moment: the most energetic stretch of a chosen length, found from the analysis
// alone, and the analysis of a stretch as a song of its own (for exporting a clip of it).

#include "models/audio_analysis.h"

namespace tarvik::models {

// A stretch of the song, in seconds from its start; end > start for any clip of a song with frames.
struct Clip {
    double start = 0;
    double end = 0;
    double length() const { return end - start; }
};

// The clip lengths offered for the best moment, in seconds.
inline constexpr double CLIP_LENGTHS[] = {15, 30, 60};
// A clip's audio fades in over this many seconds and out over the other.
inline constexpr double CLIP_FADE_IN = 0.5;
inline constexpr double CLIP_FADE_OUT = 1.5;
// An onset at least this strong (and a peak among its neighbours) is where a clip may start.
inline constexpr double STRONG_ONSET = 0.6;
// How far before the most energetic window a strong onset is looked for, in seconds.
inline constexpr double ONSET_LOOKBACK = 4.0;

// The `length` seconds of the highest mean of the three bands (the first such window), its start moved
// back to the nearest strong onset at most ONSET_LOOKBACK seconds before it, both on frame boundaries.
// A song no longer than `length` is its own best moment: the whole song.
Clip best_moment(const AudioAnalysis& analysis, double length);

// The clip held to the song: start at least 0, end at most the song's duration, both on frame
// boundaries; a clip that leaves no frame is the whole song.
Clip clip_within(const AudioAnalysis& analysis, Clip clip);

// The time in the song of the clip's most energetic frame (highest mean of the three bands, the first
// such frame), where a thumbnail shows the music at its fullest.
double peak_moment(const AudioAnalysis& analysis, const Clip& clip);

// The frames of `clip` (held to the song) as an analysis of their own: time 0 is the clip's start and
// the duration its length, so titles, counter and progress run on the clip's own time.
AudioAnalysis clip_analysis(const AudioAnalysis& analysis, const Clip& clip);

}  // namespace tarvik::models
