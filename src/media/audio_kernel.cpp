// The 64-byte vectors below never cross this file's boundary, so the note that their calling
// convention differs between targets is moot.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "media/audio_kernel.h"

#include <fftw3.h>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>

#include "raster/vector_loop.h"

namespace tarvik::media {

constexpr double _BASS_LOW = 35.0, _MIDS_LOW = 180.0, _HIGHS_LOW = 2000.0, _HIGHS_HIGH = 14000.0;
constexpr double _SPECTRUM_LOW = 35.0, _SPECTRUM_HIGH = 14000.0;
constexpr float _COMPRESSION = 8.0f;
constexpr double _PERCENTILE = 0.97;
constexpr double _SCALE_FLOOR = 1e-6;
constexpr float _LEVEL_CEILING = 1.35f;
constexpr int _FLOOR_FRAMES = 15;
constexpr float _ONSET_GAIN = 2.4f;

int _hop(int sample_rate, int fps) {
    return std::max(1, int(std::nearbyint(double(sample_rate) / double(fps))));  // ties to even
}

std::size_t _frame_count(std::size_t samples, int hop) {
    return std::max<std::size_t>(1, (samples + std::size_t(hop) - 1) / std::size_t(hop));
}

// The FFTW planner is not thread-safe: the one plan every analysis uses (executing it on other arrays
// of the same alignment is safe) is made once, under the guarded initialisation of a local static.
static fftwf_plan _plan() {
    static const fftwf_plan plan = [] {
        float* in = fftwf_alloc_real(_WINDOW);
        fftwf_complex* out = fftwf_alloc_complex(_FFT_BINS);
        const fftwf_plan made = fftwf_plan_dft_r2c_1d(_WINDOW, in, out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        fftwf_free(in);
        fftwf_free(out);
        return made;
    }();
    return plan;
}

// FFT bins whose frequency f = k * rate / _WINDOW satisfies low <= f < high.
static std::pair<int, int> _bin_range(double low, double high, int sample_rate) {
    int first = _FFT_BINS, last = 0;
    for (int k = 0; k < _FFT_BINS; ++k) {
        const double f = double(k) * double(sample_rate) / double(_WINDOW);
        if (low <= f && f < high) {
            first = std::min(first, k);
            last = k + 1;
        }
    }
    return first < last ? std::pair{first, last} : std::pair{0, 0};
}

// The fast path's four-lane vectors (GCC vector extensions: SSE2 on x86-64, NEON on ARM).
typedef float _f4 __attribute__((vector_size(16)));
typedef std::int32_t _i4 __attribute__((vector_size(16)));

static inline _f4 _load(const float* p) noexcept {
    _f4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

static inline void _store(float* p, _f4 v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

static inline _f4 _sqrt(_f4 v) noexcept {
#if defined(__SSE__)
    return (_f4)_mm_sqrt_ps((__m128)v);
#else
    for (int i = 0; i < 4; ++i) v[i] = std::sqrt(v[i]);
    return v;
#endif
}

// ln(1 + u) for finite u >= 0 within a few float ulps, on vectors of any width: the Cephes logf
// polynomial on w = 1 + u, plus the part of u that 1 + u rounded away. That correction c adds c / w
// to the logarithm; below w = 2 adding c itself is as exact in float, above it c / w is below half an
// ulp of the result.
template <class F>
[[gnu::always_inline]] inline F _ln1p(F u) noexcept {
    using I = decltype(u < u);  // the integer vector of the same lanes
    const F w = 1.0f + u;
    const F correction = w < 2.0f ? u - (w - 1.0f) : 0.0f;
    const I bits = (I)w;
    I exponent = (bits >> 23) - 127;
    F m = (F)((bits & 0x007fffff) | 0x3f800000);  // mantissa in [1, 2)
    const I above = m > 1.41421356f;              // fold to [sqrt(1/2), sqrt(2)]
    m = above ? m * 0.5f : m;
    exponent -= above;
    const F f = m - 1.0f;
    const F z = f * f;
    F y = 7.0376836292e-2f * f - 1.1514610310e-1f;
    y = y * f + 1.1676998740e-1f;
    y = y * f - 1.2420140846e-1f;
    y = y * f + 1.4249322787e-1f;
    y = y * f - 1.6668057665e-1f;
    y = y * f + 2.0000714765e-1f;
    y = y * f - 2.4999993993e-1f;
    y = y * f + 3.3333331174e-1f;
    const F e = __builtin_convertvector(exponent, F);
    y = y * f * z - 2.12194440e-4f * e - 0.5f * z;
    return f + y + 0.693359375f * e + correction;
}

// The fast path's values: ln(1 + gain m) of each padded bin into `values`, and the sum of their rises
// over `previous`. Sixteen lanes a step (one instruction each where the processor has 512-bit
// vectors), the last four bins with four; two independent chains keep one logarithm from stalling the
// next.
typedef float _f16 __attribute__((vector_size(64)));

template <class F>
[[gnu::always_inline]] inline F _rises(const float* magnitudes, float gain, const float* previous, float* values,
                                       int k) noexcept {
    F m, before;
    std::memcpy(&m, magnitudes + k, sizeof m);
    std::memcpy(&before, previous + k, sizeof before);
    const F value = _ln1p(gain * m);
    std::memcpy(values + k, &value, sizeof value);
    const F rise = value - before;
    return rise > 0.0f ? rise : 0.0f;
}

TARVIK_KERNEL static double _compressed_values(const float* magnitudes, float gain, const float* previous,
                                        float* values) noexcept {
    constexpr int WIDE = _PADDED_BINS / 32 * 32;
    _f16 even = {}, odd = {};
    for (int k = 0; k < WIDE; k += 32) {
        even += _rises<_f16>(magnitudes, gain, previous, values, k);
        odd += _rises<_f16>(magnitudes, gain, previous, values, k + 16);
    }
    _f4 rest = {};
    for (int k = WIDE; k < _PADDED_BINS; k += 4) rest += _rises<_f4>(magnitudes, gain, previous, values, k);
    const _f16 total = even + odd;
    double flux = double(rest[0]) + double(rest[1]) + double(rest[2]) + double(rest[3]);
    for (int lane = 0; lane < 16; ++lane) flux += double(total[lane]);
    return flux;
}

// Sixteen running maxima, which vectorise where one does not (a NaN never wins, as with std::max).
TARVIK_KERNEL float _peak(std::span<const float> samples, float peak) {
    constexpr std::size_t LANES = 16;
    float lanes[LANES];
    std::fill_n(lanes, LANES, peak);
    std::size_t i = 0;
    for (; i + LANES <= samples.size(); i += LANES)
        for (std::size_t l = 0; l < LANES; ++l) {
            const float a = std::fabs(samples[i + l]);
            lanes[l] = lanes[l] < a ? a : lanes[l];
        }
    for (; i < samples.size(); ++i) peak = std::max(peak, std::fabs(samples[i]));
    for (const float lane : lanes) peak = std::max(peak, lane);
    return peak;
}

float _gain_for_peak(float peak) {
    if (!(peak > 0.0f)) return _COMPRESSION;
    // A peak below about 1e-38 (subnormal samples: silence in all but name) would overflow the gain.
    return float(std::min(double(_COMPRESSION) / double(peak), double(std::numeric_limits<float>::max())));
}

_SpectrumKernel::_SpectrumKernel() : window_(_WINDOW) {
    for (int m = 0; m < _WINDOW; ++m)
        window_[std::size_t(m)] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * m / (_WINDOW - 1)));
    plan_ = _plan();
    in_ = fftwf_alloc_real(_WINDOW);
    auto* out = fftwf_alloc_complex(_PADDED_BINS);
    out_ = out;
    if (!in_ || !out) {
        fftwf_free(in_);
        fftwf_free(out);
        throw std::bad_alloc();
    }
    std::fill_n(&out[0][0], 2 * _PADDED_BINS, 0.0f);  // the transform never writes the padding
}

_SpectrumKernel::~_SpectrumKernel() {
    fftwf_free(in_);
    fftwf_free(out_);
}

void _SpectrumKernel::run(float* magnitudes) {
    for (int m = 0; m < _WINDOW; m += 4) _store(in_ + m, _load(in_ + m) * _load(window_.data() + m));
    fftwf_execute_dft_r2c(plan_, in_, static_cast<fftwf_complex*>(out_));
    // sqrt(re^2 + im^2), four bins at a time: exactly what the scalar form gives.
    const float* spectrum = &static_cast<fftwf_complex*>(out_)[0][0];  // re, im interleaved
    for (int k = 0; k < _PADDED_BINS; k += 4) {
        const _f4 a = _load(spectrum + 2 * k), b = _load(spectrum + 2 * k + 4);
        const _f4 a2 = a * a, b2 = b * b;
        const _f4 power =
            __builtin_shufflevector(a2, b2, 0, 2, 4, 6) + __builtin_shufflevector(a2, b2, 1, 3, 5, 7);
        _store(magnitudes + k, _sqrt(power));
    }
}

_FrameKernel::_FrameKernel(int sample_rate, int spectrum_bins, float gain, Path path)
    : path_(path), bins_(spectrum_bins), gain_(gain), values_(_PADDED_BINS), previous_(_PADDED_BINS, 0.0f) {
    band_ranges_ = {_bin_range(_BASS_LOW, _MIDS_LOW, sample_rate),
                    _bin_range(_MIDS_LOW, _HIGHS_LOW, sample_rate),
                    _bin_range(_HIGHS_LOW, _HIGHS_HIGH, sample_rate)};
    const double ratio = _SPECTRUM_HIGH / _SPECTRUM_LOW;
    for (int b = 0; b < bins_; ++b)
        spectrum_ranges_.push_back(_bin_range(_SPECTRUM_LOW * std::pow(ratio, double(b) / bins_),
                                              _SPECTRUM_LOW * std::pow(ratio, double(b + 1) / bins_),
                                              sample_rate));
}

void _FrameKernel::_values_fast(const float* magnitudes, double& flux) {
    flux = _compressed_values(magnitudes, gain_, previous_.data(), values_.data());
}

void _FrameKernel::_values_plain(const float* magnitudes, double& flux) {
    flux = 0.0;
    for (int k = 0; k < _FFT_BINS; ++k) {
        const float value = std::log1p(gain_ * magnitudes[k]);
        flux += std::max(value - previous_[std::size_t(k)], 0.0f);
        values_[std::size_t(k)] = value;
    }
}

// Mean of values[first, last); 0 for an empty range.
static float _mean(const std::vector<float>& values, std::pair<int, int> range, _FrameKernel::Path path) {
    const auto [first, last] = range;
    if (first >= last) return 0.0f;
    double sum = 0.0;
    int k = first;
    if (path == _FrameKernel::Path::fast) {
        _f4 lanes[2] = {};
        for (; k + 8 <= last; k += 8) {
            lanes[0] += _load(values.data() + k);
            lanes[1] += _load(values.data() + k + 4);
        }
        const _f4 total = lanes[0] + lanes[1];
        sum = double(total[0]) + double(total[1]) + double(total[2]) + double(total[3]);
    }
    for (; k < last; ++k) sum += values[std::size_t(k)];
    return float(sum / (last - first));
}

void _FrameKernel::run(const float* magnitudes, _RawRows* rows, std::size_t frame) {
    double flux = 0.0;
    if (path_ == Path::fast)
        _values_fast(magnitudes, flux);
    else
        _values_plain(magnitudes, flux);
    std::swap(values_, previous_);  // previous_ now holds this frame's values
    if (!rows) return;
    float* bands = rows->bands.data() + frame * models::AudioAnalysis::BANDS;
    for (const auto& range : band_ranges_) *bands++ = _mean(previous_, range, path_);
    float* spectrum = rows->spectrum.data() + frame * std::size_t(bins_);
    for (const auto& range : spectrum_ranges_) *spectrum++ = _mean(previous_, range, path_);
    rows->flux[frame] = float(flux / _FFT_BINS);
}

// Each column divided by its 97th percentile (at least _SCALE_FLOOR) and clamped to 0.._LEVEL_CEILING.
static void _robust_normalise(std::vector<float>& matrix, std::size_t columns) {
    const std::size_t rows = matrix.size() / columns;
    std::vector<float> column(rows);
    const double position = _PERCENTILE * double(rows - 1);
    const auto below = std::size_t(std::floor(position));
    const auto above = std::min(below + 1, rows - 1);
    for (std::size_t c = 0; c < columns; ++c) {
        for (std::size_t r = 0; r < rows; ++r) column[r] = matrix[r * columns + c];
        std::nth_element(column.begin(), column.begin() + std::ptrdiff_t(below), column.end());
        const double low = column[below];
        const double high = above == below
                                ? low
                                : *std::min_element(column.begin() + std::ptrdiff_t(below) + 1, column.end());
        const double scale = std::max(low + (high - low) * (position - double(below)), _SCALE_FLOOR);
        for (std::size_t r = 0; r < rows; ++r) {
            float& v = matrix[r * columns + c];
            v = float(std::clamp(double(v) / scale, 0.0, double(_LEVEL_CEILING)));
        }
    }
}

// Attack/release smoothing over the rows; one coefficient per row: attack when any element rises.
static void _smooth(std::vector<float>& matrix, std::size_t columns, float attack, float release) {
    std::vector<float> state(columns, 0.0f);
    for (std::size_t r = 0; r < matrix.size() / columns; ++r) {
        float* row = matrix.data() + r * columns;
        bool rising = false;
        for (std::size_t c = 0; c < columns; ++c) rising = rising || row[c] > state[c];
        const float coefficient = rising ? attack : release;
        for (std::size_t c = 0; c < columns; ++c) {
            state[c] = state[c] + coefficient * (row[c] - state[c]);
            row[c] = state[c];
        }
    }
}

models::AudioAnalysis _finish(_RawRows rows, int fps, std::size_t samples, int sample_rate,
                              int spectrum_bins) {
    const std::size_t frames = rows.flux.size();
    _robust_normalise(rows.bands, models::AudioAnalysis::BANDS);
    _smooth(rows.bands, models::AudioAnalysis::BANDS, 0.62f, 0.13f);
    _robust_normalise(rows.spectrum, std::size_t(spectrum_bins));
    _smooth(rows.spectrum, std::size_t(spectrum_bins), 0.56f, 0.18f);

    // Onset: the normalised flux above its centred moving mean (frames outside the song count as 0).
    std::vector<float>& flux = rows.flux;
    _robust_normalise(flux, 1);
    const auto width = std::ptrdiff_t(std::min<std::size_t>(_FLOOR_FRAMES, frames));
    std::vector<float> onset(frames);
    for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(frames); ++i) {
        double floor = 0.0;
        for (std::ptrdiff_t j = i - width / 2; j <= i + width - 1 - width / 2; ++j)
            if (j >= 0 && j < std::ptrdiff_t(frames))
                floor += double(flux[std::size_t(j)]) * (1.0 / double(width));
        onset[std::size_t(i)] =
            float(std::clamp((double(flux[std::size_t(i)]) - floor) * _ONSET_GAIN, 0.0, 1.0));
    }
    _smooth(onset, 1, 0.82f, 0.2f);

    std::vector<float> motion(frames);
    double running = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        running += onset[i];
        motion[i] = float(running) / float(fps);
    }

    models::AudioAnalysis analysis;
    analysis.fps = fps;
    analysis.duration = double(samples) / double(sample_rate);
    analysis.spectrum_bins = spectrum_bins;
    analysis.bands = std::move(rows.bands);
    analysis.spectrum = std::move(rows.spectrum);
    analysis.onset = std::move(onset);
    analysis.beat_motion = std::move(motion);
    return analysis;
}

}  // namespace tarvik::media
