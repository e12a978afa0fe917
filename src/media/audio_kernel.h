#pragma once
// Module-private pieces of the audio analysis, shared by the streaming analysis and its reference:
// the per-frame spectral kernel and the post-processing over all frames.

#include <cstddef>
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

// One 4096-point frame: Hann window, real FFT, ln(1 + 8 |X|), means over the band and spectrum
// ranges, flux against the previous frame. One kernel per analysis, frames in order.
// The fast path works four values at a time with its own logarithm; the plain path is the readable
// scalar form it is tested against (equal within float rounding).
class _FrameKernel {
  public:
    enum class Path { fast, plain };
    _FrameKernel(int sample_rate, int spectrum_bins, Path path = Path::fast);
    ~_FrameKernel();
    _FrameKernel(const _FrameKernel&) = delete;
    _FrameKernel& operator=(const _FrameKernel&) = delete;

    // The next frame's _WINDOW samples, written by the caller before run().
    float* chunk() { return in_; }
    // Analyses chunk() (and overwrites it) as frame `frame` of `rows`. A frame's flux compares it with
    // the frame run before it on this kernel (none: zeros), so a kernel that starts inside the song
    // runs the frame before its first one once to prime it (`rows` null: nothing is written).
    void run(_RawRows* rows, std::size_t frame);

  private:
    using Range = std::pair<int, int>;  // FFT bins [first, last)
    void _values_fast(double& flux);
    void _values_plain(double& flux);

    Path path_;
    int bins_;
    std::vector<float> window_;
    std::vector<Range> band_ranges_, spectrum_ranges_;
    std::vector<float> values_, previous_;
    fftwf_plan_s* plan_ = nullptr;  // shared by all kernels
    float* in_ = nullptr;
    void* out_ = nullptr;  // fftwf_complex[], padded like the values
};

// Robust normalisation and smoothing of the rows, onset and beat motion; consumes the rows.
models::AudioAnalysis _finish(_RawRows rows, int fps, std::size_t samples, int sample_rate,
                              int spectrum_bins);

}  // namespace tarvik::media
