// `tarvik-render analyze`, `master` and `frame` on media made with the media tool.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "media/audio.h"
#include "media/child_process.h"
#include "media/mastering.h"
#include "media/video_background.h"
#include "media_test_support.h"

namespace tarvik::media {
namespace {

using namespace test_support;

struct CliRun {
    int status;
    std::string out, err;
};

ChildSpec tarvik_render_spec(const std::vector<std::string>& args) {
    ChildSpec spec;
    spec.program = (fs::path(TARVIK_BIN_DIR) / "tarvik-render").string();
    spec.args = args;
    spec.pipe_stdout = true;
    spec.stderr_tail = 1 << 20;
    spec.stall_limit = std::chrono::minutes(10);  // the program prints its result at the end only
    return spec;
}

CliRun finish(ChildProcess& tool) {
    std::string out;
    char buffer[65536];
    while (const std::size_t got = tool.read_some(std::as_writable_bytes(std::span(buffer))))
        out.append(buffer, got);
    const int status = *tool.wait();
    return {status, out, tool.stderr_text()};
}

CliRun tarvik_render(const std::vector<std::string>& args) {
    if (!fs::exists(fs::path(TARVIK_BIN_DIR) / "tarvik-render")) return {-1, "", "tarvik-render is not built"};
    ChildProcess tool(tarvik_render_spec(args));
    return finish(tool);
}

class CliTest : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path song = dir / "song.wav";
    void SetUp() override {
        if (!fs::exists(fs::path(TARVIK_BIN_DIR) / "tarvik-render"))
            GTEST_SKIP() << "tarvik-render is not built";
        make_wav(song, "sin(2*PI*300*t)*lt(mod(t\\,0.5)\\,0.2)", 2);
    }
};

TEST_F(CliTest, AnalyzeJsonCarriesTheWholeAnalysis) {
    const CliRun run = tarvik_render({"analyze", song.string(), "--fps", "24", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    const models::AudioAnalysis expected = analyze_audio(song, 24);
    EXPECT_EQ(json.at("fps"), 24);
    EXPECT_EQ(json.at("duration"), 2.0);
    EXPECT_EQ(json.at("frame_count"), expected.frame_count());
    ASSERT_EQ(json.at("spectrum").size(), std::size_t(expected.frame_count()));
    ASSERT_EQ(json.at("spectrum")[0].size(), 96u);
    // Numbers are written so that they read back as the same 32-bit floats.
    for (int f = 0; f < expected.frame_count(); ++f) {
        for (int b = 0; b < 3; ++b)
            ASSERT_EQ(json["bands"][std::size_t(f)][std::size_t(b)].get<float>(),
                      expected.bands[std::size_t(f * 3 + b)]);
        ASSERT_EQ(json["spectrum"][std::size_t(f)][40].get<float>(),
                  expected.spectrum[std::size_t(f * 96 + 40)]);
        ASSERT_EQ(json["onset"][std::size_t(f)].get<float>(), expected.onset[std::size_t(f)]);
        ASSERT_EQ(json["beat_motion"][std::size_t(f)].get<float>(), expected.beat_motion[std::size_t(f)]);
    }
}

TEST_F(CliTest, AnalyzeSummaryAndErrors) {
    const CliRun summary = tarvik_render({"analyze", song.string()});
    EXPECT_EQ(summary.status, 0) << summary.err;
    EXPECT_TRUE(summary.out.starts_with("duration 2.000 s, 60 frames at 30 fps, mean bands: bass "))
        << summary.out;

    const CliRun missing = tarvik_render({"analyze", (dir / "none.mp3").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "No se encontró el archivo: " + (dir / "none.mp3").string() + "\n");

    for (const std::vector<std::string>& usage : {std::vector<std::string>{"analyze"},
                                                  {"analyze", song.string(), "--fps", "0"},
                                                  {"analyze", song.string(), "--fps", "2x"},
                                                  {"analyze", song.string(), "--loud"}})
        EXPECT_EQ(tarvik_render(usage).status, 2) << usage.back();
}

TEST_F(CliTest, MasterWritesTheFile) {
    const fs::path output = dir / "mastered.wav";
    const CliRun run = tarvik_render({"master", song.string(), "-o", output.string(), "--profile", "nordic",
                                      "--intensity", "0.8", "--target", "-12", "--length", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, output.string() + "\n");
    EXPECT_NEAR(double(decode_audio(output, 48000).size()) / 48000.0, 1.0, 0.01);

    EXPECT_EQ(tarvik_render({"master", song.string()}).status, 2);
    EXPECT_EQ(tarvik_render({"master", song.string(), "-o", output.string(), "--intensity", "strong"}).status,
              2);
    const CliRun same = tarvik_render({"master", song.string(), "-o", song.string()});
    EXPECT_EQ(same.status, 1);
    EXPECT_TRUE(same.err.starts_with("El archivo masterizado no puede sustituir")) << same.err;
}

TEST_F(CliTest, SignalsCancelTheMasterAndLeaveNothing) {
    // At the song's pace the job runs for seconds: long enough to be signalled under way.
    const TempDir tools;
    const RecordingTool slow(tools.path(), real_tool("-re"));
    const ScopedEnv use("BV_VISUALIZER_FFMPEG", slow.program().string());
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(::strsignal(signal));
        ChildProcess tool(tarvik_render_spec({"master", song.string(), "-o", (dir / "mastered.wav").string()}));
        bool started = false;
        for (int i = 0; i < 30000 && !started; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            for (const std::string& name : dir.entries()) started = started || name.starts_with(".mastered.mastering-");
        }
        ASSERT_TRUE(started) << "the tool never began to write";
        ASSERT_EQ(::kill(tool.pid(), signal), 0);
        const CliRun run = finish(tool);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string(MASTER_CANCELLED) + "\n");
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.wav"});
    }
}

// A background video whose frames are all scrambled: the decoder prints errors for ever, never a frame.
TEST_F(CliTest, FrameOverAScrambledVideoFails) {
    const fs::path video = dir / "scrambled.mp4";
    make_media({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=3", "-c:v", "libx264", "-preset",
                "ultrafast", "-bsf:v", "noise=1", video.string()});
    const fs::path analysis = dir / "analysis.json";
    std::ofstream(analysis) << tarvik_render({"analyze", song.string(), "--json"}).out;
    const ScopedEnv soon("TARVIK_STALL_SECONDS", "2");
    const CliRun run = tarvik_render({"frame", "--analysis", analysis.string(), "--video", video.string(), "--time",
                                      "1", "--size", "160x90", "-o", (dir / "frame.png").string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string(VIDEO_READ_FAILED) + "\nFFmpeg dejó de responder: no entregó ningún dato en 2 s.\n");
    EXPECT_FALSE(fs::exists(dir / "frame.png"));
}

}  // namespace
}  // namespace tarvik::media
