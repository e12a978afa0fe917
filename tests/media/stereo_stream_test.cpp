// The song read ahead from a frame on: it continues the decoded opening sample for sample, ends with
// the song, and takes its decoder with it when it goes mid-song.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "media/loudness.h"
#include "media/stereo_stream.h"
#include "media_test_support.h"

namespace tarvik::media {
namespace {

using namespace test_support;

// Takes everything the stream gives until it is exhausted (a stuck stream gives up after a minute).
std::vector<float> _take_all(StereoStream& stream) {
    std::vector<float> all, chunk(4096 * 2);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!stream.exhausted() && std::chrono::steady_clock::now() < give_up) {
        const std::int64_t got = stream.take(chunk);
        all.insert(all.end(), chunk.begin(), chunk.begin() + got * 2);
        if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return all;
}

TEST(StereoStream, ContinuesTheOpeningToTheSongsEnd) {
    TempDir dir;
    const fs::path song = make_wav(dir / "tone.wav", "0.5*sin(2*PI*(220+40*t)*t)", 3.0);
    const std::vector<float> whole = decode_stereo_excerpt(song, 3.0).samples;
    const std::vector<float> opening = decode_stereo_excerpt(song, 1.0).samples;
    const std::int64_t first = std::int64_t(opening.size() / 2);

    StereoStream stream(song, first);
    EXPECT_EQ(stream.next_frame(), first);
    const std::vector<float> rest = _take_all(stream);
    ASSERT_TRUE(stream.exhausted());
    EXPECT_EQ(stream.next_frame(), first + std::int64_t(rest.size() / 2));
    // As long as the whole song, give or take what the resampler adds at an end.
    EXPECT_NEAR(double(first + std::int64_t(rest.size() / 2)), double(whole.size() / 2), 64.0);
    // In step with the song decoded at once: no frame lost or doubled at the join.
    float largest = 0.0f;
    const std::size_t compared = std::min(rest.size(), whole.size() - opening.size()) - 2 * 64;
    for (std::size_t i = 2 * 64; i < compared; ++i)
        largest = std::max(largest, std::fabs(rest[i] - whole[opening.size() + i]));
    EXPECT_LT(largest, 0.01f);
}

TEST(StereoStream, EndsItsDecoderWhenItGoesMidSong) {
    TempDir dir;
    const fs::path song = make_wav(dir / "long.wav", "0.5*sin(2*PI*440*t)", 60.0);
    const std::vector<pid_t> before = child_pids();
    {
        StereoStream stream(song, 48'000);
        std::vector<float> chunk(2 * 1024);
        while (stream.take(chunk) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(stream.exhausted());  // two seconds are read ahead, not the whole minute
    }
    EXPECT_EQ(child_pids(), before);
}

TEST(StereoStream, AnUnreadableSongIsAnEmptyStream) {
    TempDir dir;
    StereoStream stream(dir / "missing.wav", 0);
    EXPECT_TRUE(_take_all(stream).empty());
    EXPECT_TRUE(stream.exhausted());
}

}  // namespace
}  // namespace tarvik::media
