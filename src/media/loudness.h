#pragma once
// Loudness as the media tool's EBU R 128 meter reports it, and a song's opening decoded for listening
// together with its loudness.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvik::media {

struct Loudness {
    double integrated_lufs = 0.0;  // -70 for silence (the meter's floor)
    double true_peak_dbtp = 0.0;   // -inf for silence
};

// The meter's closing summary in the tool's error output, when it is there.
std::optional<Loudness> loudness_summary(std::string_view report);

// Integrated loudness and true peak of a file's first audio stream, the first `seconds` only when given.
// Throws MediaError when the tool fails.
Loudness measure_loudness(const std::filesystem::path& file, std::optional<double> seconds = std::nullopt);

// The first `seconds` of a file's first audio stream as interleaved stereo float samples at
// EXCERPT_RATE, with the loudness of exactly those samples (one decoder run gives both).
inline constexpr int EXCERPT_RATE = 48000;
struct StereoExcerpt {
    std::vector<float> samples;  // left, right, left, right …
    double integrated_lufs = 0.0;
};
StereoExcerpt decode_stereo_excerpt(const std::filesystem::path& file, double seconds);

}  // namespace tarvik::media
