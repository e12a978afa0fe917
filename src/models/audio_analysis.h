#pragma once
// The per-frame view of a song that every drawing gets: bands, spectrum, onset and beat motion.
// Built once per song by the media layer and shared read-only afterwards.

#include <span>
#include <vector>

namespace tarvik::models {

struct AudioAnalysis {
    static constexpr int BANDS = 3;  // bass, mids, highs

    int fps = 30;
    double duration = 0;        // seconds
    int spectrum_bins = 96;
    std::vector<float> bands;       // frame_count x 3, row-major, 0..1.35
    std::vector<float> spectrum;    // frame_count x spectrum_bins, row-major, 0..1.35
    std::vector<float> onset;       // frame_count, 0..1
    std::vector<float> beat_motion; // frame_count, never decreasing

    struct Frame {
        std::span<const float> bands;     // 3 values
        std::span<const float> spectrum;  // spectrum_bins values
        double onset = 0;
    };

    int frame_count() const { return int(onset.size()); }
    // int(seconds * fps) truncated toward zero, clamped to 0..frame_count - 1.
    int frame_index(double seconds) const;
    Frame at(double seconds) const;
    double motion_at(double seconds) const;
};

}  // namespace tarvik::models
