/*
 * Finds and cuts out stretches of a song using only its analysis. Starts and ends are worked out
 * as whole frame numbers, turned into seconds for the caller and rounded back to frames when
 * needed. Clips from callers first pass through clip_within, so the peak search and the slicing
 * work on a range inside the song.
 */
#include "models/best_moment.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace tarvik::models {

namespace {

// The mean of the three bands of frame i.
double _energy(const AudioAnalysis& a, int i) {
    const std::size_t at = std::size_t(i) * AudioAnalysis::BANDS;
    return (double(a.bands[at]) + a.bands[at + 1] + a.bands[at + 2]) / AudioAnalysis::BANDS;
}

bool _strong_onset(const AudioAnalysis& a, int i) {
    // Neighbours outside the song count as 0, so the first and last frames can qualify; equal
    // neighbours count as a peak too.
    const auto onset = [&](int j) { return j < 0 || j >= a.frame_count() ? 0.0 : double(a.onset[std::size_t(j)]); };
    return onset(i) >= STRONG_ONSET && onset(i) >= onset(i - 1) && onset(i) >= onset(i + 1);
}

// The clip of frames [first, first + count) of the song.
Clip _frames(const AudioAnalysis& a, int first, int count) {
    // Returns the exact duration instead of count / fps, because clip_analysis recognises the
    // whole song by comparing with it.
    if (first == 0 && count >= a.frame_count()) return {0, a.duration};
    return {double(first) / a.fps, double(first + count) / a.fps};
}

}  // namespace

Clip best_moment(const AudioAnalysis& analysis, double length) {
    const int frames = analysis.frame_count();
    const int window = std::max(1, int(std::lround(length * analysis.fps)));
    if (frames <= window) return {0, analysis.duration};

    // Sliding sum of the band means; the first window of the highest sum wins.
    double sum = 0;
    for (int i = 0; i < window; ++i) sum += _energy(analysis, i);
    double best_sum = sum;
    int best = 0;
    for (int first = 1; first + window <= frames; ++first) {
        // Adds the entering frame and subtracts the leaving one: with a window of 450, start 1
        // adds frame 450 and drops frame 0.
        sum += _energy(analysis, first + window - 1) - _energy(analysis, first - 1);
        // A margin against the drift of the running sum: only a clearly higher window moves the start.
        if (sum > best_sum + 1e-6 * window) best_sum = sum, best = first;
    }

    const int earliest = std::max(0, best - int(std::lround(ONSET_LOOKBACK * analysis.fps)));
    // Starts at the window's own first frame, so an onset there leaves it in place. Moving back
    // shifts the end as well, keeping the length.
    for (int i = best; i >= earliest; --i)
        if (_strong_onset(analysis, i)) {
            best = i;
            break;
        }
    return _frames(analysis, best, window);
}

Clip clip_within(const AudioAnalysis& analysis, Clip clip) {
    const int frames = analysis.frame_count();
    const auto frame = [&](double seconds) {
        // The negated test also sends NaN to frame 0.
        if (!(seconds > 0)) return 0;
        return int(std::min<double>(frames, std::lround(seconds * analysis.fps)));
    };
    // Holding the start to the last frame means a clip wholly past the end keeps one frame: with
    // 300 frames at 30 fps, 20 to 30 s becomes frames 299 to 300.
    const int first = std::min(frame(clip.start), std::max(0, frames - 1));
    const int last = frame(clip.end);
    if (last <= first) return _frames(analysis, 0, frames);
    return _frames(analysis, first, last - first);
}

double peak_moment(const AudioAnalysis& analysis, const Clip& clip) {
    const Clip within = clip_within(analysis, clip);
    const int first = analysis.frame_index(within.start);
    const int end = std::min(analysis.frame_count(), int(std::lround(within.end * analysis.fps)));
    int peak = first;
    for (int i = first; i < end; ++i)
        if (_energy(analysis, i) > _energy(analysis, peak)) peak = i;
    return double(peak) / analysis.fps;
}

AudioAnalysis clip_analysis(const AudioAnalysis& analysis, const Clip& clip) {
    const Clip within = clip_within(analysis, clip);
    if (within.start == 0 && within.end == analysis.duration) return analysis;
    // Rounding recovers the frame numbers that were divided by fps; truncating could lose one. At
    // 30 fps, 10 to 25 s gives first 300 and count 450, so the bands slice starts at value 900 and
    // holds 1350.
    const int first = int(std::lround(within.start * analysis.fps));
    const int count = int(std::lround(within.end * analysis.fps)) - first;
    AudioAnalysis part;
    part.fps = analysis.fps;
    part.duration = double(count) / analysis.fps;
    part.spectrum_bins = analysis.spectrum_bins;
    const auto slice = [&](const std::vector<float>& values, std::size_t width) {
        const auto from = values.begin() + std::ptrdiff_t(std::size_t(first) * width);
        return std::vector<float>(from, from + std::ptrdiff_t(std::size_t(count) * width));
    };
    part.bands = slice(analysis.bands, AudioAnalysis::BANDS);
    part.spectrum = slice(analysis.spectrum, std::size_t(analysis.spectrum_bins));
    part.onset = slice(analysis.onset, 1);
    part.beat_motion = slice(analysis.beat_motion, 1);  // the song's own motion: the clip moves as the song does
    return part;
}

}  // namespace tarvik::models
