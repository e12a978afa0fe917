// `tarvik-render analyze` and `master` on songs made with the media tool.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "media/audio.h"
#include "media/child_process.h"
#include "media_test_support.h"

namespace tarvik::media {
namespace {

using namespace test_support;

// Runs the built program as a user would and compares its exit status, output and error text with
// fixed strings or with the same analysis done in-process. The fixture first makes a two-second
// song, which the tests pass by path, and skips them when the program is absent. The expected
// statuses form a contract: 0 for success, 1 for a job that failed, 2 for wrong usage.
struct CliRun {
    int status;
    std::string out, err;
};

// Returns status -1 without starting anything when the program is absent, a value none of the
// tests expects.
CliRun tarvik_render(const std::vector<std::string>& args) {
    const fs::path program = fs::path(TARVIK_BIN_DIR) / "tarvik-render";
    if (!fs::exists(program)) return {-1, "", "tarvik-render is not built"};
    ChildSpec spec;
    spec.program = program.string();
    spec.args = args;
    spec.pipe_stdout = true;
    // Leaves room for 1 MiB of error text, so that messages can be compared whole.
    spec.stderr_tail = 1 << 20;
    ChildProcess tool(std::move(spec));
    std::string out;
    char buffer[65536];
    // Reads until a count of 0 marks the end of output, and only then waits: a tool blocked on a
    // full output pipe would never exit.
    while (const std::size_t got = tool.read_some(std::as_writable_bytes(std::span(buffer))))
        out.append(buffer, got);
    const int status = *tool.wait();
    return {status, out, tool.stderr_text()};
}

class CliTest : public ::testing::Test {
  protected:
    TempDir dir;
    // Built from dir, so it must stay declared after it; members are initialised in declaration
    // order.
    fs::path song = dir / "song.wav";
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (!fs::exists(fs::path(TARVIK_BIN_DIR) / "tarvik-render"))
            GTEST_SKIP() << "tarvik-render is not built";
        // A 300 Hz tone that sounds for the first 0.2 s of every half second, giving bursts at 0,
        // 0.5, 1 and 1.5 s. The backslashes keep the commas from being read as filter separators.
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
        // The JSON nests one row per frame while the analysis is flat: band 1 of frame 2 is at 2 *
        // 3 + 1 = 7, and spectrum column 40 of that frame at 2 * 96 + 40 = 232.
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
    // Without --fps the rate is 30, so 2 s give 60 frames. The comparison stops before the band
    // values.
    EXPECT_TRUE(summary.out.starts_with("duration 2.000 s, 60 frames at 30 fps, mean bands: bass "))
        << summary.out;

    const CliRun missing = tarvik_render({"analyze", (dir / "none.mp3").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "No se encontró el archivo: " + (dir / "none.mp3").string() + "\n");

    // No song, a zero rate, a number with trailing text and an unknown option. The first row
    // spells out its type because the element type of the braced list is deduced from it.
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
    // --length 1 halves the two-second song; the tolerance of 0.01 s is 480 samples at 48000 Hz.
    EXPECT_NEAR(double(decode_audio(output, 48000).size()) / 48000.0, 1.0, 0.01);

    EXPECT_EQ(tarvik_render({"master", song.string()}).status, 2);
    EXPECT_EQ(tarvik_render({"master", song.string(), "-o", output.string(), "--intensity", "strong"}).status,
              2);
    // Naming the song as its own output is well-formed usage, so the refusal comes as a failed job
    // with status 1, not 2.
    const CliRun same = tarvik_render({"master", song.string(), "-o", song.string()});
    EXPECT_EQ(same.status, 1);
    EXPECT_TRUE(same.err.starts_with("El archivo masterizado no puede sustituir")) << same.err;
}

}  // namespace
}  // namespace tarvik::media
