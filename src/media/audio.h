#pragma once
// Decoding a song and reducing it to the per-frame AudioAnalysis that every drawing reads.

#include <filesystem>
#include <vector>

#include "models/audio_analysis.h"

namespace tarvik::media {

inline constexpr const char* NO_SAMPLES = "El audio no contiene muestras decodificables.";

// The song as one channel of 32-bit float samples at `sample_rate`, peak-normalised (the loudest
// sample becomes ±1; silence stays zero). The tool mixes the channels down. Throws MediaError when the
// file is refused, the tool fails (the message names the command and its exit status) or no sample
// comes out (NO_SAMPLES), StallError when the tool delivers nothing for the stall limit. Holds the whole song in memory: analyze_audio does not.
std::vector<float> decode_audio(const std::filesystem::path& path, int sample_rate = 44100);

// The song's analysis: per frame of 1/fps s, three band levels and `spectrum_bins` log-spaced levels
// (normalised and smoothed, 0..1.35), the onset strength (0..1) and the beat motion. Each frame's
// spectrum is taken while the tool is still decoding and kept in an unlinked temporary file until the
// song's peak is known, so memory holds the per-frame rows and a window, never the samples. Same
// errors as decode_audio.
models::AudioAnalysis analyze_audio(const std::filesystem::path& path, int fps = 30, int sample_rate = 44100,
                                    int spectrum_bins = 96);

}  // namespace tarvik::media
