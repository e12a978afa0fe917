// The audio analysis on songs made with the real tool: where tones land, silence, tiny songs, the
// hop at 24 fps, onsets at clicks, the lookups, and the streaming analysis against the whole-array
// reference and the fast kernel against the plain one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "media/audio.h"
#include "media/audio_kernel.h"
#include "media/audio_reference.h"
#include "media_test_support.h"

namespace tarvik::media {
namespace {

using namespace test_support;
using models::AudioAnalysis;

constexpr int BINS = 96;

float band(const AudioAnalysis& a, int frame, int b) {
    return a.bands[std::size_t(frame) * 3 + std::size_t(b)];
}
float bin(const AudioAnalysis& a, int frame, int b) {
    return a.spectrum[std::size_t(frame) * BINS + std::size_t(b)];
}

class AudioTest : public ::testing::Test {
  protected:
    TempDir dir;
};

// 0-1 s 100 Hz, 1-2 s 1 kHz, 2-3 s 5 kHz, each faded in and out (no clicks between them): each
// lights its own band and spectrum bin only.
TEST_F(AudioTest, TonesLightTheirBandAndSpectrumBin) {
    const fs::path song = make_wav(dir / "tones.wav",
                                   "pow(sin(PI*t)\\,2)*if(lt(t\\,1)\\,sin(2*PI*100*t)\\,if(lt(t\\,2)\\,sin(2*"
                                   "PI*1000*t)\\,sin(2*PI*5000*t)))",
                                   3);
    const AudioAnalysis a = analyze_audio(song);
    ASSERT_EQ(a.frame_count(), 90);
    EXPECT_DOUBLE_EQ(a.duration, 3.0);
    // Spectrum bins: 100 Hz in bin 16 (95.0..101.2 Hz), 1 kHz in bin 53, 5 kHz in bin 79.
    const struct { int frame, band, spectrum_bin; } segments[] = {{15, 0, 16}, {45, 1, 53}, {75, 2, 79}};
    for (const auto& lit : segments) {
        for (const auto& other : segments) {
            const bool same = lit.frame == other.frame;
            SCOPED_TRACE(::testing::Message() << "frame " << other.frame << ", band " << lit.band);
            if (same) {
                EXPECT_GT(band(a, other.frame, lit.band), 0.8f);
                EXPECT_GT(bin(a, other.frame, lit.spectrum_bin), 0.8f);
            } else {
                // Window leakage of the 100 Hz tone reaches the lowest mids bins (log compression lifts it).
                EXPECT_LT(band(a, other.frame, lit.band), 0.25f);
                EXPECT_LT(bin(a, other.frame, lit.spectrum_bin), 0.05f);
            }
        }
    }
    for (float v : a.bands) ASSERT_TRUE(v >= 0.0f && v <= 1.35f);
    for (float v : a.spectrum) ASSERT_TRUE(v >= 0.0f && v <= 1.35f);
}

TEST_F(AudioTest, SilenceIsZeroEverywhere) {
    const fs::path song = make_wav(dir / "silence.wav", "0", 1);
    const std::vector<float> samples = decode_audio(song);
    EXPECT_EQ(samples.size(), 44100u);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; }));
    const AudioAnalysis a = analyze_audio(song);
    EXPECT_EQ(a.frame_count(), 30);
    for (const auto* values : {&a.bands, &a.spectrum, &a.onset, &a.beat_motion})
        EXPECT_TRUE(std::all_of(values->begin(), values->end(), [](float v) { return v == 0.0f; }));
}

TEST_F(AudioTest, DecodingPeakNormalises) {
    const std::vector<float> samples = decode_audio(make_wav(dir / "quiet.wav", "0.25*sin(2*PI*440*t)", 0.5));
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    EXPECT_EQ(peak, 1.0f);
}

TEST_F(AudioTest, HundredthOfASecondIsOneFrame) {
    const AudioAnalysis a = analyze_audio(make_wav(dir / "tiny.wav", "sin(2*PI*440*t)", 0.01));
    EXPECT_EQ(a.frame_count(), 1);
    EXPECT_NEAR(a.duration, 0.01, 1e-12);
    EXPECT_EQ(a.onset[0], 0.0f);            // a one-frame floor equals the flux itself
    EXPECT_FLOAT_EQ(band(a, 0, 1), 0.62f);  // its own 97th percentile, then one attack step
}

TEST_F(AudioTest, HopAt24FpsIs1838) {
    // 44100 samples: 24 frames with a hop of 1838 (1837.5 rounded to even), 25 with 1837.
    const AudioAnalysis a = analyze_audio(make_wav(dir / "second.wav", "sin(2*PI*440*t)", 1), 24);
    EXPECT_EQ(a.fps, 24);
    EXPECT_EQ(a.frame_count(), 24);
}

TEST_F(AudioTest, SpectrumBinsWithoutFftBinsStayZero) {
    const AudioAnalysis a = analyze_audio(make_wav(dir / "noise.wav", "random(0)*2-1", 1));
    for (int b = 0; b < BINS; ++b) {
        const bool empty = b <= 2 || b == 4 || b == 5 || b == 7 || b == 8 || b == 10 || b == 11 || b == 13 ||
                           b == 15 || b == 17 || b == 21;
        float largest = 0;
        for (int f = 0; f < a.frame_count(); ++f) largest = std::max(largest, bin(a, f, b));
        if (empty)
            EXPECT_EQ(largest, 0.0f) << "bin " << b;
        else
            EXPECT_GT(largest, 0.5f) << "bin " << b;
    }
}

TEST_F(AudioTest, ClicksGiveOnsetsAndMotionThatNeverFalls) {
    // A 4 ms burst every half second.
    const AudioAnalysis a = analyze_audio(make_wav(dir / "clicks.wav", "0.9*lt(mod(t\\,0.5)\\,0.004)", 4));
    ASSERT_EQ(a.frame_count(), 120);
    for (int click = 1; click < 8; ++click) {
        const int at = click * 15;
        const auto peak = std::max_element(a.onset.begin() + at - 1, a.onset.begin() + at + 3);
        EXPECT_GT(*peak, 0.5f) << "click at frame " << at;
        // Nothing happens until the next click: the onset only decays.
        EXPECT_TRUE(
            std::is_sorted(a.onset.rbegin() + (120 - (at + 14)), std::make_reverse_iterator(peak + 1)))
            << "between clicks after frame " << at;
        EXPECT_LT(a.onset[std::size_t(at + 13)], 0.1f);
    }
    EXPECT_TRUE(std::is_sorted(a.beat_motion.begin(), a.beat_motion.end()));
    const double total = std::accumulate(a.onset.begin(), a.onset.end(), 0.0);
    EXPECT_NEAR(a.beat_motion.back(), total / 30.0, 1e-4);
}

TEST_F(AudioTest, LookupsClampToTheSong) {
    const AudioAnalysis a = analyze_audio(make_wav(dir / "sweep.wav", "sin(2*PI*(200+400*t)*t)", 2));
    const int last = a.frame_count() - 1;
    EXPECT_EQ(a.at(-1.0).bands.data(), a.bands.data());
    EXPECT_EQ(a.at(0.0333).spectrum.data(), a.spectrum.data());
    EXPECT_EQ(a.at(a.duration + 10).bands.data(), a.bands.data() + last * 3);
    EXPECT_EQ(a.at(1.0).onset, a.onset[30]);
    EXPECT_EQ(a.motion_at(a.duration + 10), a.beat_motion[std::size_t(last)]);
}

// A song with a bit of everything, long enough to cross the streaming buffer several times.
fs::path rich_song(const TempDir& dir) {
    return make_wav(
        dir / "rich.wav",
        "0.5*sin(2*PI*(80+300*t)*t)+0.3*(random(0)-0.5)+0.8*lt(mod(t\\,0.37)\\,0.003)+0.2*sin(2*PI*3000*t)",
        6.3);
}

TEST_F(AudioTest, StreamingEqualsTheWholeArrayReference) {
    const fs::path song = rich_song(dir);
    // 30 fps runs one block of frames; 300 fps splits the frames over threads; at 2 fps frames lie
    // further apart than a window.
    for (int fps : {30, 24, 300, 2}) {
        SCOPED_TRACE(fps);
        const AudioAnalysis streamed = analyze_audio(song, fps);
        const AudioAnalysis whole = reference::analyze_audio(song, fps);
        EXPECT_EQ(streamed.duration, whole.duration);
        EXPECT_EQ(streamed.bands, whole.bands);
        EXPECT_EQ(streamed.spectrum, whole.spectrum);
        EXPECT_EQ(streamed.onset, whole.onset);
        EXPECT_EQ(streamed.beat_motion, whole.beat_motion);
    }
}

// The analysis scales by the song's peak: a copy at a quarter of the level (exact in float samples)
// gives the very same result.
TEST_F(AudioTest, AQuieterCopyAnalysesTheSame) {
    const std::string expression = "0.5*sin(2*PI*(80+300*t)*t)+0.8*lt(mod(t\\,0.37)\\,0.003)";
    const AudioAnalysis loud = analyze_audio(make_wav(dir / "loud.wav", expression, 2));
    const AudioAnalysis quiet = analyze_audio(make_wav(dir / "quiet.wav", "0.25*(" + expression + ")", 2));
    EXPECT_EQ(loud.bands, quiet.bands);
    EXPECT_EQ(loud.spectrum, quiet.spectrum);
    EXPECT_EQ(loud.onset, quiet.onset);
}

TEST_F(AudioTest, FastKernelMatchesThePlainKernel) {
    const std::vector<float> samples = decode_audio(rich_song(dir));
    const AudioAnalysis fast = reference::analyze_samples(samples);
    const AudioAnalysis plain = reference::analyze_samples(samples, 30, 44100, BINS, true);
    auto close = [](const std::vector<float>& x, const std::vector<float>& y, float tolerance) {
        ASSERT_EQ(x.size(), y.size());
        for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], y[i], tolerance) << "index " << i;
    };
    close(fast.bands, plain.bands, 1e-5f);
    close(fast.spectrum, plain.spectrum, 1e-5f);
    close(fast.onset, plain.onset, 1e-4f);
    close(fast.beat_motion, plain.beat_motion, 1e-4f);
}

// The loudest sample's magnitude over every length around the kernel's blocks of 16, wherever the
// loudest sample sits; a NaN never counts, as with std::max.
TEST(AudioKernel, PeakIsTheLargestMagnitudeAndNaNsNeverWin) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const std::size_t n : {0, 1, 15, 16, 17, 33, 100}) {
        for (std::size_t loudest = 0; loudest < n; ++loudest) {
            std::vector<float> samples(n);
            for (std::size_t i = 0; i < n; ++i) samples[i] = (i % 2 ? -0.25f : 0.125f) * float(i % 3);
            samples[loudest] = -0.75f;
            if (const std::size_t other = (loudest + 5) % n; other != loudest) samples[other] = nan;
            EXPECT_EQ(_peak(samples), 0.75f) << n << " " << loudest;
            EXPECT_EQ(_peak(samples, 2.0f), 2.0f);
        }
        EXPECT_EQ(_peak(std::vector<float>(n, nan), 0.5f), 0.5f);
    }
}

}  // namespace
}  // namespace tarvik::media
