// The best moment found on generated analyses whose loud part is known, and a clip's own analysis.

#include "models/best_moment.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tarvik::models {
namespace {

// A 30 fps song of `seconds` whose band levels at time t are level(t) and whose onsets are 1 at the
// given times and 0.2 elsewhere.
AudioAnalysis _song(double seconds, const std::function<double(double)>& level,
                    std::initializer_list<double> onsets = {}) {
    AudioAnalysis a;
    a.fps = 30;
    a.duration = seconds;
    a.spectrum_bins = 4;
    const int frames = int(seconds * a.fps);
    for (int f = 0; f < frames; ++f) {
        const double t = double(f) / a.fps, v = level(t);
        a.bands.insert(a.bands.end(), {float(v), float(v * 0.8), float(v * 0.6)});
        a.spectrum.insert(a.spectrum.end(), {float(v), float(v), float(v), float(v)});
        float onset = 0.2f;
        for (const double at : onsets)
            if (f == int(at * a.fps)) onset = 1.0f;
        a.onset.push_back(onset);
        a.beat_motion.push_back(float(t));
    }
    return a;
}

const auto LOUD_50_TO_80 = [](double t) { return t >= 50 && t < 80 ? 0.9 : 0.1; };

TEST(BestMoment, FindsTheLoudStretchAndStartsOnTheStrongOnsetBeforeIt) {
    struct Case {
        std::string name;
        AudioAnalysis song;
        double length, start, end;
    };
    const Case cases[] = {
        {"loud stretch as long as the clip", _song(120, LOUD_50_TO_80), 30, 50, 80},
        {"a shorter clip takes the stretch's first part", _song(120, LOUD_50_TO_80), 15, 50, 65},
        {"an onset 1.5 s before moves the start", _song(120, LOUD_50_TO_80, {48.5, 30}), 30, 48.5, 78.5},
        {"the nearest onset wins", _song(120, LOUD_50_TO_80, {47, 49}), 15, 49, 64},
        {"an onset inside the window is not before it", _song(120, LOUD_50_TO_80, {52}), 30, 50, 80},
        {"an onset past the look-back is left", _song(120, LOUD_50_TO_80, {45}), 30, 50, 80},
        {"a song shorter than the clip is the whole song", _song(10.5, LOUD_50_TO_80), 15, 0, 10.5},
        {"a song as long as the clip is the whole song", _song(15, LOUD_50_TO_80), 15, 0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Clip clip = best_moment(c.song, c.length);
        EXPECT_NEAR(clip.start, c.start, 1e-9);
        EXPECT_NEAR(clip.end, c.end, 1e-9);
    }
}

TEST(BestMoment, AvoidsTheQuietStretchOfALoudSong) {
    // Loud, slowly growing louder, with a quiet stretch from 70 to 100 s: the best minute is the last
    // one, clear of the quiet stretch.
    const AudioAnalysis song = _song(180, [](double t) { return t >= 70 && t < 100 ? 0.05 : 0.7 + 0.001 * t; });
    for (const double length : CLIP_LENGTHS) {
        SCOPED_TRACE(length);
        const Clip clip = best_moment(song, length);
        EXPECT_NEAR(clip.length(), length, 1e-9);
        EXPECT_TRUE(clip.end <= 70 || clip.start >= 100) << clip.start << " - " << clip.end;
        EXPECT_NEAR(clip.end, 180, 1.0 / 30);
    }
}

TEST(BestMoment, AClipsAnalysisIsItsFramesOnTheirOwnTime) {
    const AudioAnalysis song = _song(120, LOUD_50_TO_80, {60});
    const AudioAnalysis clip = clip_analysis(song, {48.5, 78.5});
    EXPECT_EQ(clip.frame_count(), 900);
    EXPECT_DOUBLE_EQ(clip.duration, 30);
    for (const double t : {0.0, 1.5, 11.5, 29.9}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(clip.at(t).bands[0], song.at(48.5 + t).bands[0]);
        EXPECT_EQ(clip.at(t).onset, song.at(48.5 + t).onset);
        EXPECT_EQ(clip.motion_at(t), song.motion_at(48.5 + t));
    }
    // Held to the song: past the end, before the start, or leaving no frame.
    EXPECT_NEAR(clip_within(song, {100, 200}).end, 120, 1e-9);
    EXPECT_NEAR(clip_within(song, {-5, 10}).start, 0, 1e-9);
    EXPECT_NEAR(clip_within(song, {40, 30}).length(), 120, 1e-9);
    EXPECT_EQ(clip_analysis(song, {0, 500}).frame_count(), song.frame_count());
}

TEST(BestMoment, ThePeakIsTheClipsLoudestFrame) {
    const AudioAnalysis song = _song(60, [](double t) { return t > 20 && t < 20.5 ? 1.2 : t > 40 ? 1.3 : 0.4; });
    EXPECT_NEAR(peak_moment(song, {10, 30}), 20 + 1.0 / 30, 1e-9);
    EXPECT_NEAR(peak_moment(song, {0, 60}), 40 + 1.0 / 30, 1e-9);
    EXPECT_NEAR(peak_moment(song, {0, 10}), 0, 1e-9);  // all alike: the first frame
}

}  // namespace
}  // namespace tarvik::models
