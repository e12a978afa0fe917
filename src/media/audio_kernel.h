#pragma once
// Module-private pieces of the audio analysis, shared by the streaming analysis and its reference:
// the two halves of the per-frame kernel and the post-processing over all frames.

#include <cstddef>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

#include "models/audio_analysis.h"

struct fftwf_plan_s;

namespace tarvik::media {

inline constexpr int _WINDOW = 4096;
inline constexpr int _HALF_WINDOW = _WINDOW / 2;  // zeros padded in front: frames are centred
inline constexpr int _FFT_BINS = _WINDOW / 2 + 1;

// Samples between frame centres: sample_rate / fps rounded half to even, at least 1.
int _hop(int sample_rate, int fps);
// max(1, ceiling(samples / hop)).
std::size_t _frame_count(std::size_t samples, int hop);

// Per-frame rows before normalisation: the mean compressed magnitude of each band and spectrum bin
// (row-major) and the spectral flux.
struct _RawRows {
    std::vector<float> bands, spectrum, flux;

    _RawRows(std::size_t frames, int spectrum_bins)
        : bands(frames * models::AudioAnalysis::BANDS),
          spectrum(frames * std::size_t(spectrum_bins)),
          flux(frames) {}
};

// Magnitudes per frame as the kernels pass them: the FFT bins padded to whole groups of four (the
// padding stays zero).
inline constexpr int _PADDED_BINS = (_FFT_BINS + 3) / 4 * 4;

// The first half of a frame, which needs nothing but its samples: Hann window, 4096-point real FFT and
// the magnitude |X| of each bin. It runs while the song is still decoding, on samples as they come
// (not yet peak-normalised: the second half scales by the peak).
class _SpectrumKernel {
  public:
    _SpectrumKernel();
    ~_SpectrumKernel();
    _SpectrumKernel(const _SpectrumKernel&) = delete;
    _SpectrumKernel& operator=(const _SpectrumKernel&) = delete;

    // The next frame's _WINDOW samples, written by the caller before run().
    float* chunk() { return in_; }
    // Writes the magnitudes of chunk() (which it overwrites) to magnitudes[0, _PADDED_BINS).
    void run(float* magnitudes);

  private:
    std::vector<float> window_;
    fftwf_plan_s* plan_ = nullptr;  // shared by all kernels
    float* in_ = nullptr;
    void* out_ = nullptr;  // fftwf_complex[_PADDED_BINS]
};

// The second half: ln(1 + gain |X|) per bin (gain: the compression over the song's peak), means over
// the band and spectrum ranges, flux against the previous frame. One kernel per run of frames, in order.
// The fast path works sixteen values at a time with its own logarithm; the plain path is the readable
// scalar form it is tested against (equal within float rounding).
class _FrameKernel {
  public:
    enum class Path { fast, plain };
    _FrameKernel(int sample_rate, int spectrum_bins, float gain, Path path = Path::fast);

    // Analyses one frame's magnitudes as frame `frame` of `rows`. A frame's flux compares it with the
    // frame run before it on this kernel (none: zeros), so a kernel that starts inside the song runs
    // the frame before its first one once to prime it (`rows` null: nothing is written).
    void run(const float* magnitudes, _RawRows* rows, std::size_t frame);

  private:
    using Range = std::pair<int, int>;  // FFT bins [first, last)
    void _values_fast(const float* magnitudes, double& flux);
    void _values_plain(const float* magnitudes, double& flux);

    Path path_;
    int bins_;
    float gain_;
    std::vector<Range> band_ranges_, spectrum_ranges_;
    std::vector<float> values_, previous_;
};

// The larger of `peak` and the largest magnitude among `samples`.
float _peak(std::span<const float> samples, float peak = 0.0f);

// The compression gain for a song whose loudest sample is `peak`: as if the samples had been
// normalised to a peak of 1 (silence keeps the plain compression).
float _gain_for_peak(float peak);

// The decoder's samples as they come, not normalised (decode_audio normalises them).
std::vector<float> _decode_raw(const std::filesystem::path& path, int sample_rate);

// Robust normalisation and smoothing of the rows, onset and beat motion; consumes the rows.
models::AudioAnalysis _finish(_RawRows rows, int fps, std::size_t samples, int sample_rate,
                              int spectrum_bins);

}  // namespace tarvik::media
