// Background videos: the probe and its cache, and the reader's reading, seeking, looping, failures
// and idle cost. The test clip carries its frame number in its colours.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

#include "media/media_error.h"
#include "media/video_background.h"
#include "media_test_support.h"

namespace tarvik::media {
namespace {

using namespace test_support;

constexpr int W = 64, H = 36, FPS = 24;

// Frame N of the numbered clip is red 8 (N mod 32), green 8 floor(N / 32), stored losslessly.
fs::path numbered_clip(const fs::path& path, double seconds, const std::vector<std::string>& output = {}) {
    // The comma inside mod() is escaped because a bare one would end the filter. Planar RGB into a
    // lossless codec keeps the colour steps exact. Green reaches 248 at frame 1023, so a clip must
    // stay within 1024 frames to be numbered without ambiguity.
    std::vector<std::string> args = {"-f",
                                     "lavfi",
                                     "-i",
                                     "color=black:size=64x36:rate=24:duration=" + std::to_string(seconds) +
                                         ",format=gbrp,geq=r='8*mod(N\\,32)':g='8*floor(N/32)':b=0",
                                     "-c:v",
                                     "ffv1"};
    // Extra options go after the input and before the path, because the tool applies options to
    // the next file named.
    args.insert(args.end(), output.begin(), output.end());
    args.push_back(path.string());
    make_media(args);
    return path;
}

// Frame 75 is stored as red 88 and green 16, which gives 11 + 32 * 2 = 75. Rounding tolerates a
// channel being off by less than 4.
int frame_number(const raster::RgbImage& frame) {
    const raster::Rgb px = frame.at(W / 2, H / 2);
    return int(std::lround(px.r / 8.0)) + 32 * int(std::lround(px.g / 8.0));
}

class VideoTest : public ::testing::Test {
  protected:
    TempDir dir;
    // Runs after the test body's locals are destroyed, so a reader still open at the end of a test
    // has already been torn down when the children are counted.
    void TearDown() override { EXPECT_TRUE(child_pids().empty()) << "a child process was left behind"; }
};

TEST(VideoPathTest, ExtensionsInAnyCase) {
    EXPECT_TRUE(is_video_path(fs::path("clip.MOV")));
    EXPECT_TRUE(is_video_path(fs::path("/a/b.webm")));
    EXPECT_TRUE(is_video_path(fs::path("x.M4v")));
    EXPECT_FALSE(is_video_path(fs::path("clip.avi")));
    // A bare name without a dot has no extension, even if it spells one.
    EXPECT_FALSE(is_video_path(fs::path("mp4")));
    EXPECT_FALSE(is_video_path(std::nullopt));
    EXPECT_FALSE(is_video_path(fs::path()));
}

TEST_F(VideoTest, ProbeReadsSizeAndDuration) {
    make_media(
        {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=2.5", (dir / "clip.mp4").string()});
    const VideoInfo info = probe_video(dir / "clip.mp4");
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.height, 240);
    EXPECT_NEAR(info.duration, 2.5, 0.01);
}

// A tool that prints a given report when probed; as decoder it writes a third of a frame and dies.
fs::path fake_tool(const TempDir& dir, const std::string& report) {
    // The report goes through a file so that its quotes need no shell escaping. The padded match
    // on the arguments finds the flag only as a whole word; any call without it is treated as
    // decoding. 2000 bytes fall short of the 6912 that a 64x36 RGB frame takes.
    std::ofstream(dir / "report.txt") << report;
    return write_script(dir / "fake-ffmpeg",
                        "case \" $* \" in *' -hide_banner '*) cat '" + (dir / "report.txt").string() +
                            "' >&2; exit 1;; esac\n"
                            "head -c 2000 /dev/zero; echo 'decoder broke down' >&2; exit 1");
}

TEST_F(VideoTest, ProbeReadsOnlyTheReportsOwnLines) {
    std::ofstream(dir / "clip.mp4") << "stand-in";
    // The file name and the title carry decoy sizes and durations, and the codec tag 0x31637661
    // also resembles a size. Only 1920x1080 and 00:01:02.50, which is 62.5 s, may be picked up.
    ScopedEnv tool(
        "BV_VISUALIZER_FFMPEG",
        fake_tool(
            dir,
            "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'file:/x/Duration: 01:00:00.00 Video: 9999x9999':\n"
            "  Metadata:\n"
            "    title           : Video: 1234x5678 Duration: 02:00:00.00\n"
            "  Duration: 00:01:02.50, start: 0.000000, bitrate: 3 kb/s\n"
            "  Stream #0:0[0x1](und): Video: h264 (avc1 / 0x31637661), yuv420p, 1920x1080 [SAR 1:1]\n")
            .string());
    const VideoInfo info = probe_video(dir / "clip.mp4");
    EXPECT_EQ(info.width, 1920);
    EXPECT_EQ(info.height, 1080);
    EXPECT_DOUBLE_EQ(info.duration, 62.5);
}

TEST_F(VideoTest, ReportWithoutSizeFails) {
    make_media({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac", (dir / "audio-only.mp4").string()});
    try {
        // The error is expected from the constructor, before any frame is requested.
        VideoFrameReader reader(dir / "audio-only.mp4", W, H, FPS);
        FAIL() << "expected an error";
    } catch (const MediaError& error) {
        EXPECT_STREQ(error.what(), "No se pudieron leer las dimensiones del vídeo.");
    }
}

TEST_F(VideoTest, FailedProbesAreNotCached) {
    const fs::path path = dir / "changing.mkv";
    make_media({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "flac", path.string()});
    EXPECT_THROW(probe_video(path), MediaError);
    // Overwrites the same path, so a remembered failure would make the next probe throw.
    numbered_clip(path, 1);
    EXPECT_EQ(probe_video(path).width, W);
    // Successes are kept: the same path text answers from the cache.
    make_media({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "flac", path.string()});
    // The file now holds only audio, so a fresh probe would throw; the width can come only from
    // the cache.
    EXPECT_EQ(probe_video(path).width, W);
}

TEST_F(VideoTest, ProbeCacheServesThreadsAtOnce) {
    const fs::path a = numbered_clip(dir / "a.mkv", 1);
    make_media({"-f", "lavfi", "-i", "testsrc=size=96x64:rate=10:duration=1", (dir / "b.mp4").string()});
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                // Threads of even and odd number start on different files and then alternate, so
                // both entries are requested concurrently.
                const bool first = (t + i) % 2 == 0;
                const VideoInfo info = probe_video(first ? a : dir / "b.mp4");
                if (info.width != (first ? W : 96)) ++wrong;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(VideoTest, ReaderLoopsAShortClipUnderALongRead) {
    const fs::path clip = numbered_clip(dir / "ten.mkv", 10);
    VideoFrameReader reader(clip, W, H, FPS);
    EXPECT_NEAR(reader.info().duration, 10.0, 1e-6);
    // 600 reads over 240 frames cross the loop point twice and stop halfway through the third
    // pass.
    for (int i = 0; i < 25 * FPS; ++i) {
        const raster::RgbImage& frame = reader.read();
        ASSERT_EQ(frame.width(), W);
        ASSERT_EQ(frame_number(frame), i % 240) << "frame " << i;
    }
    // The position keeps counting across loops: 600 / 24 is 25 s, not 5 s.
    EXPECT_NEAR(reader.current_seconds(), 25.0, 1e-9);
}

TEST_F(VideoTest, FrameAtReadsAheadOrRestarts) {
    const fs::path clip = numbered_clip(dir / "ten.mkv", 10);
    VideoFrameReader reader(clip, W, H, FPS);
    // The calls form a sequence: each result depends on the position the previous one left behind.
    EXPECT_EQ(frame_number(reader.frame_at(3.0)), 72);   // a jump of 3 s: restart at 3.0
    EXPECT_EQ(frame_number(reader.frame_at(3.04)), 72);  // the next frame is due at 3.0417 s
    EXPECT_EQ(frame_number(reader.frame_at(3.2)), 75);   // read ahead: the newest frame read
    EXPECT_EQ(frame_number(reader.frame_at(5.0)), 120);  // 1.75 s ahead: restart (reading on would give 118)
    EXPECT_EQ(frame_number(reader.frame_at(12.0)), 48);  // wrapped to 2.0 s
    // Negative time gives the first frame; wrapping it to 6.0 s would give 144.
    EXPECT_EQ(frame_number(reader.frame_at(-4.0)), 0);
}

TEST_F(VideoTest, ReaderScalesAndCropsToCover) {
    make_media(
        {"-f", "lavfi", "-i", "color=red:size=200x100:rate=5:duration=1", (dir / "wide.webm").string()});
    // Covering 30x40 from 200x100 means scaling by 0.4 to 80x40 and cropping the width.
    VideoFrameReader reader(dir / "wide.webm", 30, 40, 10, -3.0);
    const raster::RgbImage& frame = reader.read();
    EXPECT_EQ(frame.width(), 30);
    EXPECT_EQ(frame.height(), 40);
    // A threshold rather than 255, since the clip is encoded with loss.
    EXPECT_GT(frame.at(15, 20).r, 200);
    EXPECT_EQ(frame.dirty(), frame.bounds());
}

TEST_F(VideoTest, VideoWithoutDurationIsNotWrappedAndStillLoops) {
    // Live mode leaves the duration out of the file, so the loop point can only be found by
    // reaching the end after 48 frames.
    const fs::path clip = numbered_clip(dir / "streamed.mkv", 2, {"-f", "matroska", "-live", "1"});
    VideoFrameReader reader(clip, W, H, FPS);
    EXPECT_EQ(reader.info().duration, 0.0);
    for (int i = 0; i < 3 * FPS; ++i) ASSERT_EQ(frame_number(reader.read()), i % 48) << "frame " << i;
}

TEST_F(VideoTest, DecoderDyingMidFrameFailsWithItsErrorOutput) {
    std::ofstream(dir / "clip.mp4") << "stand-in";
    // The report is valid, so the reader can be built and the failure appears only at the first
    // read.
    ScopedEnv tool(
        "BV_VISUALIZER_FFMPEG",
        fake_tool(dir, "  Duration: 00:00:04.00, start: 0.0\n  Stream #0:0: Video: h264, 640x360\n")
            .string());
    VideoFrameReader reader(dir / "clip.mp4", W, H, FPS);
    try {
        reader.read();
        FAIL() << "expected an error";
    } catch (const MediaError& error) {
        EXPECT_STREQ(error.what(),
                     "FFmpeg no pudo leer el siguiente fotograma del fondo.\ndecoder broke down");
    }
    reader.close();
    EXPECT_THROW(reader.read(), MediaError);
}

TEST_F(VideoTest, IdleReaderStaysSmallUnderARunningEventLoop) {
    // One frame, looped without end: the decoder could produce frames as fast as it likes.
    make_media({"-f", "lavfi", "-i", "testsrc=size=320x180:rate=1", "-frames:v", "1", "-c:v", "ffv1",
                (dir / "still.mkv").string()});
    // QCoreApplication keeps references to argc and argv, so they must outlive it.
    int argc = 1;
    char name[] = "test_media";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    VideoFrameReader reader(dir / "still.mkv", 320, 180, 24);
    // The first read comes before the measurement, so start-up costs are not counted as growth.
    reader.read();
    const long before = rss_kib();
    QTimer::singleShot(10000, &app, &QCoreApplication::quit);
    app.exec();
    const long growth = rss_kib() - before;
    // A 320x180 RGB frame takes 172800 bytes, so the limit equals about 24 frames, one second's
    // worth; unbounded buffering over ten seconds would exceed it.
    EXPECT_LT(growth, 4 * 1024) << "resident size grew by " << growth << " KiB";
    EXPECT_EQ(child_pids().size(), 1u);  // the decoder is still there, just held back by the pipe
    // Reading must still work after the long pause.
    reader.read();
    reader.close();
}

}  // namespace
}  // namespace tarvik::media
