// Background videos as users have them: variable frame rate, odd sizes, phone videos turned for
// display, clips shorter than one frame, files cut off in the middle. Each row names what the probe
// says and whether frames keep coming; none hangs, leaks a decoder or leaves a file behind.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "media/audio.h"
#include "media/exporter.h"
#include "media/media_error.h"
#include "media/video_background.h"
#include "media_test_support.h"
#include "models/catalog.h"
#include "models/presets.h"

namespace tarvik::media {
namespace {

using namespace test_support;
using namespace std::chrono_literals;

// Frame N carries its number in its colour: red 8 (N mod 32), green 8 floor(N / 32), losslessly.
const std::string NUMBERED = "format=gbrp,geq=r='8*mod(N\\,32)':g='8*floor(N/32)':b=0";

int frame_number(const raster::RgbImage& frame) {
    const raster::Rgb px = frame.at(frame.width() / 2, frame.height() / 2);
    return int(std::lround(px.r / 8.0)) + 32 * int(std::lround(px.g / 8.0));
}

void cut_to(const fs::path& file, double fraction) {
    fs::resize_file(file, std::uintmax_t(double(fs::file_size(file)) * fraction));
}

struct VideoCase {
    const char* name;
    fs::path (*make)(const fs::path& dir);
    int width, height;       // what the probe reports
    double duration;         // seconds, within 0.02
    const char* error;       // the message the reader's start fails with; nullptr: frames keep coming
    int reader_width, reader_height;
    // Checks frame `index` of a reader at 15 frames per second.
    void (*check)(int index, const raster::RgbImage& frame);
    bool export_over;        // also the background of a short export
};

constexpr int FPS = 15;

const VideoCase VIDEO_CASES[] = {
    {"VariableFrameRate",
     [](const fs::path& dir) {
         // 20 frames 0.1 s apart, then 40 frames 1/30 s apart.
         make_media({"-f", "lavfi", "-i", "color=black:size=64x36:rate=30:duration=2," + NUMBERED + ",setpts='if(lt(N\\,20)\\,N/10\\,2+(N-20)/30)/TB'",
                     "-fps_mode", "vfr", "-c:v", "ffv1", (dir / "vfr.mkv").string()});
         return dir / "vfr.mkv";
     },
     64, 36, 3.33, nullptr, 32, 32,
     [](int index, const raster::RgbImage& frame) {
         const double t = double(index) / FPS;
         const double shown = t < 2 ? t * 10 : 20 + (t - 2) * 30;  // the source frame on screen at t
         EXPECT_NEAR(frame_number(frame), shown, 1.01) << "at " << t << " s";
     },
     false},
    {"OddSize1919x1079",
     [](const fs::path& dir) {
         make_media({"-f", "lavfi", "-i", "testsrc=size=1919x1079:rate=5:duration=1", "-c:v", "libx264",
                     "-preset", "ultrafast", "-pix_fmt", "yuv444p", (dir / "odd.mp4").string()});
         return dir / "odd.mp4";
     },
     1919, 1079, 1.0, nullptr, 63, 35, nullptr, false},
    {"RotatedPhoneVideo",
     [](const fs::path& dir) {
         // Coded in landscape, red on the left and blue on the right; shown turned a quarter clockwise,
         // so upright it is portrait, red on top.
         make_media({"-f", "lavfi", "-i", "color=red:size=32x36:rate=10:duration=1", "-f", "lavfi", "-i",
                     "color=blue:size=32x36:rate=10:duration=1", "-filter_complex", "[0][1]hstack", "-c:v",
                     "libx264", "-pix_fmt", "yuv444p", (dir / "phone.mp4").string()});
         rotate_mp4_display(dir / "phone.mp4");
         return dir / "phone.mp4";
     },
     64, 36, 1.0, nullptr, 32, 32,  // the report's stream line gives the coded size
     [](int, const raster::RgbImage& frame) {
         const raster::Rgb top = frame.at(16, 3), bottom = frame.at(16, 28);
         EXPECT_GT(top.r, 200);
         EXPECT_LT(top.b, 60);
         EXPECT_GT(bottom.b, 200);
         EXPECT_LT(bottom.r, 60);
     },
     true},
    {"ShorterThanOneFrame",
     [](const fs::path& dir) {
         make_media({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=100", "-frames:v", "1", "-c:v", "libx264",
                     (dir / "blink.mp4").string()});
         return dir / "blink.mp4";
     },
     64, 36, 0.01, nullptr, 32, 32, nullptr, true},
    {"CutOffWithItsIndexAtTheEnd",
     [](const fs::path& dir) {
         make_media({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=10:duration=2", "-c:v", "libx264",
                     (dir / "cut.mp4").string()});
         cut_to(dir / "cut.mp4", 0.5);
         return dir / "cut.mp4";
     },
     0, 0, 0, VIDEO_SIZE_UNKNOWN, 32, 32, nullptr, false},
    {"CutOffMidStream",
     [](const fs::path& dir) {
         // The index comes first, so the probe succeeds and the decoder runs into the cut.
         make_media({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=10:duration=2", "-c:v", "libx264",
                     "-movflags", "+faststart", (dir / "cut.mp4").string()});
         cut_to(dir / "cut.mp4", 0.66);
         return dir / "cut.mp4";
     },
     64, 36, 2.0, nullptr, 32, 32, nullptr, true},
};

// A small export of `song` over the background `video`.
models::Project project_over(const fs::path& song, const fs::path& video) {
    models::Project project = models::apply_product(models::Project{}, "pulse_ring");
    project.width = 64;
    project.height = 36;
    project.fps = FPS;
    project.audio_path = song;
    project.video_path = video;
    return project;
}

class BadVideoMatrixTest : public ::testing::TestWithParam<VideoCase> {
  protected:
    TempDir dir;
    TempDir tools;
    TempDir spill;
    ScopedEnv tmpdir{"TMPDIR", spill.path().string()};
};

TEST_P(BadVideoMatrixTest, ProbeAndReaderAnswerEachVideo) {
    const VideoCase& c = GetParam();
    const fs::path video = c.make(dir.path());
    const fs::path song = make_wav(dir / "song.wav", "0.5*sin(2*PI*220*t)", 1);
    const LeftBehindCheck check({dir.path(), spill.path()});
    const RecordingTool tool(tools.path());
    {
        ScopedEnv use("BV_VISUALIZER_FFMPEG", tool.program().string());
        const HangGuard guard(tool, 60s);
        if (c.error) {
            try {
                VideoFrameReader reader(video, c.reader_width, c.reader_height, FPS);
                ADD_FAILURE() << "the reader started";
            } catch (const MediaError& error) {
                EXPECT_STREQ(error.what(), c.error);
            }
        } else {
            const VideoInfo info = probe_video(video);
            EXPECT_EQ(info.width, c.width);
            EXPECT_EQ(info.height, c.height);
            EXPECT_NEAR(info.duration, c.duration, 0.02);
            VideoFrameReader reader(video, c.reader_width, c.reader_height, FPS);
            for (int i = 0; i < 3 * FPS; ++i) {
                const raster::RgbImage& frame = reader.read();
                ASSERT_EQ(frame.width(), c.reader_width);
                ASSERT_EQ(frame.height(), c.reader_height);
                if (c.check && i < 2 * FPS) c.check(i, frame);  // the first pass, before the loop wraps
            }
        }
        if (c.export_over) {
            const models::Project project = project_over(song, video);
            export_video(project, models::get_preset(project.preset_id), analyze_audio(song, FPS),
                         dir / "out.mp4");
        }
        EXPECT_FALSE(guard.fired()) << "a reader hung";
    }
    check.expect_clean(&tool, {dir / "out.mp4"});
    if (c.export_over) {
        EXPECT_NE(stream_report(dir / "out.mp4").find("codec_name=h264"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, BadVideoMatrixTest, ::testing::ValuesIn(VIDEO_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// Its index intact and every frame's bytes scrambled: the probe succeeds and the looping decoder
// prints errors without end, but never a frame.
TEST_F(BadVideoMatrixTest, ScrambledFramesStallTheReaderAndTheExportStaysCancellable) {
    const fs::path video = dir / "scrambled.mp4";
    make_media({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=3", "-c:v", "libx264", "-preset",
                "ultrafast", "-bsf:v", "noise=1", video.string()});
    const fs::path song = make_wav(dir / "song.wav", "0.5*sin(2*PI*220*t)", 1);
    const models::AudioAnalysis analysis = analyze_audio(song, FPS);
    const LeftBehindCheck check({dir.path(), spill.path()});
    const RecordingTool tool(tools.path());
    {
        ScopedEnv use("BV_VISUALIZER_FFMPEG", tool.program().string());
        const HangGuard guard(tool, 60s);
        VideoFrameReader reader(video, 32, 32, FPS, 0.0, 500ms);
        try {
            reader.read();
            ADD_FAILURE() << "a frame came out";
        } catch (const StallError& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string(VIDEO_READ_FAILED) + "\nFFmpeg dejó de responder: no entregó ningún dato en 0.5 s.");
        }
        EXPECT_THROW(reader.read(), MediaError);  // the reader is closed

        const models::Project project = project_over(song, video);
        ExportOptions options;
        options.worker_count = 1;
        int asked = 0;
        options.cancelled = [&] { return ++asked > 1; };  // Ctrl-C while the first frame is awaited
        EXPECT_THROW(export_video(project, models::get_preset(project.preset_id), analysis, dir / "out.mp4", options),
                     ExportCancelled);
        EXPECT_FALSE(guard.fired()) << "the export waited for the decoder until it was killed";
    }
    check.expect_clean(&tool);
}

}  // namespace
}  // namespace tarvik::media
