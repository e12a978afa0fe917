/*
 * Turns a time into a frame number and reads that frame's values from flat arrays; both readers
 * share frame_index.
 */
#include "models/audio_analysis.h"

#include <algorithm>
#include <cmath>

namespace tarvik::models {

int AudioAnalysis::frame_index(double seconds) const {
    const int last = std::max(0, frame_count() - 1);
    // With 90 frames at 30 fps, 2.51 s gives 75, and 5 s gives 150, which is cut to 89.
    const double raw = std::trunc(seconds * fps);
    if (!(raw > 0)) return 0;  // negative times and NaN give the first frame
    if (raw >= last) return last;
    return int(raw);
}

AudioAnalysis::Frame AudioAnalysis::at(double seconds) const {
    const int i = frame_index(seconds);
    // The spans point into the vectors and hold only while those are neither resized nor
    // destroyed.
    return {std::span<const float>(bands).subspan(std::size_t(i) * BANDS, BANDS),
            std::span<const float>(spectrum).subspan(std::size_t(i) * spectrum_bins, spectrum_bins),
            onset[std::size_t(i)]};
}

double AudioAnalysis::motion_at(double seconds) const { return beat_motion[std::size_t(frame_index(seconds))]; }

}  // namespace tarvik::models
