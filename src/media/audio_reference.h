#pragma once
// The plain whole-array form of the audio analysis: every sample in memory, padded once, one frame
// after the other. It is the reference the streaming analyze_audio is tested against.

#include <filesystem>
#include <span>

#include "models/audio_analysis.h"

namespace tarvik::media::reference {

// The analysis of mono samples at any level (the analysis scales by their peak, so decode_audio's
// normalised samples give the same result within float rounding). `plain_kernel` selects the scalar
// per-frame kernel instead of the four-lane one that analyze_audio uses.
models::AudioAnalysis analyze_samples(std::span<const float> samples, int fps = 30, int sample_rate = 44100,
                                      int spectrum_bins = 96, bool plain_kernel = false);

// The decoder's samples as they come, then analyze_samples: what analyze_audio computes, bit for bit.
models::AudioAnalysis analyze_audio(const std::filesystem::path& path, int fps = 30, int sample_rate = 44100,
                                    int spectrum_bins = 96);

}  // namespace tarvik::media::reference
