/*
 * Pushes the frames of a song through the two kernel halves in turn, then hands the raw rows to
 * _finish. The song's peak is taken before the loop, since the second half needs its gain from the
 * first frame on. Frames run in ascending order because that half keeps the previous frame for the
 * flux.
 */
#include "media/audio_reference.h"

#include <algorithm>
#include <vector>

#include "media/audio.h"
#include "media/audio_kernel.h"

namespace tarvik::media::reference {

models::AudioAnalysis analyze_samples(std::span<const float> samples, int fps, int sample_rate,
                                      int spectrum_bins, bool plain_kernel) {
    const int hop = _hop(sample_rate, fps);
    const std::size_t frames = _frame_count(samples.size(), hop);
    // _HALF_WINDOW zeros in front, _WINDOW behind: frame i reads padded[i * hop, i * hop + _WINDOW).
    std::vector<float> padded(_HALF_WINDOW + samples.size() + _WINDOW, 0.0f);
    std::copy(samples.begin(), samples.end(), padded.begin() + _HALF_WINDOW);
    _RawRows rows(frames, spectrum_bins);
    _SpectrumKernel spectrum;
    _FrameKernel kernel(sample_rate, spectrum_bins, _gain_for_peak(_peak(samples)),
                        plain_kernel ? _FrameKernel::Path::plain : _FrameKernel::Path::fast);
    std::vector<float> magnitudes(_PADDED_BINS);
    for (std::size_t i = 0; i < frames; ++i) {
        // At 44100 Hz and 30 fps the hop is 1470, so frame 1 copies padded[1470, 5566), centred on
        // sample 1470. Each frame needs a fresh copy because run() overwrites it.
        std::copy_n(padded.begin() + std::ptrdiff_t(i * std::size_t(hop)), _WINDOW, spectrum.chunk());
        spectrum.run(magnitudes.data());
        kernel.run(magnitudes.data(), &rows, i);
    }
    return _finish(std::move(rows), fps, samples.size(), sample_rate, spectrum_bins);
}

models::AudioAnalysis analyze_audio(const std::filesystem::path& path, int fps, int sample_rate,
                                    int spectrum_bins) {
    return analyze_samples(_decode_raw(path, sample_rate), fps, sample_rate, spectrum_bins);
}

}  // namespace tarvik::media::reference
