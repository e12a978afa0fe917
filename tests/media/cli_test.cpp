// `tarvik-render analyze` and `master` on songs made with the media tool; `help` and the --set key check.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "media/audio.h"
#include "media/child_process.h"
#include "media/mastering.h"
#include "media_test_support.h"
#include "models/catalog.h"

namespace tarvik::media {
namespace {

using namespace test_support;

struct CliRun {
    int status;
    std::string out, err;
};

CliRun tarvik_render(const std::vector<std::string>& args) {
    const fs::path program = fs::path(TARVIK_BIN_DIR) / "tarvik-render";
    if (!fs::exists(program)) return {-1, "", "tarvik-render is not built"};
    ChildSpec spec;
    spec.program = program.string();
    spec.args = args;
    spec.pipe_stdout = true;
    spec.stderr_tail = 1 << 20;
    ChildProcess tool(std::move(spec));
    std::string out;
    char buffer[65536];
    while (const std::size_t got = tool.read_some(std::as_writable_bytes(std::span(buffer))))
        out.append(buffer, got);
    const int status = *tool.wait();
    return {status, out, tool.stderr_text()};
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

TEST_F(CliTest, HelpListsEveryCommandAndTheValuesItsOptionsTake) {
    for (const char* spelling : {"--help", "help"}) {
        const CliRun all = tarvik_render({spelling});
        ASSERT_EQ(all.status, 0) << all.err;
        for (const char* command :
             {"analyze SONG", "demo", "export --audio", "frame (", "master SONG", "products"})
            EXPECT_NE(all.out.find(std::string("tarvik-render ") + command), std::string::npos) << command;
    }
    for (const char* command : {"frame", "export"}) {
        const CliRun help = tarvik_render({"help", command});
        ASSERT_EQ(help.status, 0) << help.err;
        for (const models::VisualizerProduct& product : models::PUBLIC_SHOWCASE_CATALOG)
            EXPECT_NE(help.out.find(product.id), std::string::npos) << product.id;
        for (const models::Palette& palette : models::PALETTES)
            EXPECT_NE(help.out.find(palette.id), std::string::npos) << palette.id;
        // Every key of a new project's effect map, at the start of its own line with its kind.
        const models::EffectMap defaults = models::default_effect_options();
        for (const auto& [key, value] : defaults.items())
            EXPECT_NE(help.out.find("\n  " + key + " "), std::string::npos) << key;
        EXPECT_NE(help.out.find("  glow                            number          1.0\n"),
                  std::string::npos);
        EXPECT_NE(help.out.find("(quality|balanced|fast)"), std::string::npos);
    }
    const CliRun master = tarvik_render({"help", "master"});
    ASSERT_EQ(master.status, 0) << master.err;
    for (const MasterProfile& profile : MASTER_PROFILES)
        EXPECT_NE(master.out.find(std::string(profile.id) + " "), std::string::npos) << profile.id;
    EXPECT_EQ(tarvik_render({"help", "render"}).status, 2);
}

TEST_F(CliTest, SetTakesOnlyEffectOptions) {
    struct Case {
        const char* key;
        const char* message;
    };
    const Case refused[] = {
        {"spectrum_colour", "unknown effect option 'spectrum_colour'; did you mean 'spectrum_color'?"},
        {"glwo", "did you mean 'glow'?"},
        {"fps", "export_render_fps sets the rate of an export"},
        {"width", "give it with --size WxH"},
        {"height", "give it with --size WxH"},
        {"title", "give it with --title TEXT"},
    };
    const std::string analysis = (dir / "none.json").string(), out = (dir / "frame.png").string();
    for (const Case& c : refused) {
        for (const char* command : {"frame", "export"}) {
            const CliRun run = tarvik_render(
                {command, "--set", std::string(c.key) + "=1", "--audio", song.string(), "-o", out});
            EXPECT_EQ(run.status, 2) << command << " " << c.key;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
    }
    // A known key passes the check; this run then fails on the missing analysis file, not on usage.
    for (const char* key : {"spectrum_color", "export_render_fps", "watermark_text"}) {
        const CliRun run = tarvik_render(
            {"frame", "--analysis", analysis, "--time", "0", "--set", std::string(key) + "=1", "-o", out});
        EXPECT_EQ(run.status, 1) << key << ": " << run.err;
    }
}

}  // namespace
}  // namespace tarvik::media
