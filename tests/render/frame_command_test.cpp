// `tarvik-render frame`: the project options, --analysis files, --audio with a real song, usage and
// failure statuses. Runs the built tool.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame_fixtures.h"
#include "models/catalog.h"
#include "models/presets.h"
#include "raster/codec.h"
#include "render/frame.h"

namespace tarvik::render {
namespace {

using frame_testing::TempDir;

// Puts the text in single quotes so the shell hands it on as one literal word. A single quote
// inside the text closes the quoting, adds an escaped quote and opens it again, so don't becomes
// 'don'\''t'.
std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// GoogleTest builds a new fixture object for each test, so the tests do not share files or
// captured errors. A test writes its inputs under dir, calls run() and then looks at the returned
// status, at error and at the output file.
class FrameCommand : public ::testing::Test {
protected:
    void SetUp() override {
        tool = std::string(TARVIK_BIN_DIR) + "/tarvik-render";
        // A skip in SetUp also keeps the test body from running, so a build without the tool
        // reports skipped tests and not failures.
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << "tarvik-render is not built";
    }

    // Runs the tool with `args`; returns its exit status and keeps its standard error.
    int run(const std::vector<std::string>& args) {
        std::string command = shell_quoted(tool);
        for (const auto& arg : args) command += " " + shell_quoted(arg);
        // Only standard error is redirected. The file is overwritten by the next run, so error
        // describes the latest command alone.
        command += " 2>" + shell_quoted((dir / "stderr.txt").string());
        // std::system waits for the shell to end, so stderr.txt is complete before it is read
        // below.
        const int status = std::system(command.c_str());
        std::ifstream in(dir / "stderr.txt");
        error.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // std::system returns a wait status, not the exit code, so the macros must unpack it. A
        // shell ended by a signal gives -1, which matches neither of the failure statuses expected
        // below, 1 and 2.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Writes `song` as `analyze --json` prints it.
    std::string write_analysis(const models::AudioAnalysis& song) {
        nlohmann::json data{{"fps", song.fps}, {"duration", song.duration}, {"frame_count", song.frame_count()}};
        // Starting from explicit arrays makes a song without frames write [] where an untouched
        // key would be null.
        data["bands"] = nlohmann::json::array();
        data["spectrum"] = nlohmann::json::array();
        for (int f = 0; f < song.frame_count(); ++f) {
            // The song keeps its frames end to end, 3 band values and 96 spectrum bins apiece,
            // while the JSON wants one row per frame. Frame 2 therefore starts at band value 6 and
            // at bin 192.
            const auto bands = song.bands.begin() + 3 * f, bins = song.spectrum.begin() + 96 * f;
            data["bands"].push_back(std::vector<float>(bands, bands + 3));
            data["spectrum"].push_back(std::vector<float>(bins, bins + 96));
        }
        data["onset"] = song.onset;
        data["beat_motion"] = song.beat_motion;
        const std::string file = (dir / "song.json").string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed to the tool.
        std::ofstream(file) << data.dump();
        return file;
    }

    std::string tool, error;
    TempDir dir;
};

TEST_F(FrameCommand, DrawsTheSameFrameAsTheRenderer) {
    const auto song = frame_testing::moving_song(4.0);
    const std::string analysis = write_analysis(song);
    const std::string out = (dir / "frame.png").string();
    // The two title options are written differently on purpose of the comparison: urban is bare
    // text and top_header is a quoted JSON string. Both must arrive as plain strings, as the
    // project built below has them.
    ASSERT_EQ(run({"frame", "--analysis", analysis, "--product", "crimson_frame", "--palette", "electric_cyan",
                   "--title", "Night Drive", "--artist", "Vela", "--set", "glow=1.8", "--set", "title_font=urban",
                   "--set", "title_layout=\"top_header\"", "--time", "2.25", "--size", "320x180", "-o", out}),
              0)
        << error;

    models::Project project = models::apply_product(models::Project{}, "crimson_frame", "electric_cyan");
    project.title = "Night Drive";
    project.artist = "Vela";
    project.effect_options["glow"] = 1.8;
    project.effect_options["title_font"] = "urban";
    project.effect_options["title_layout"] = "top_header";
    // The command names no preset, so equality also requires the tool's default to draw as
    // varkon_red does.
    const raster::RgbImage expected =
        render_frame(project, models::get_preset("varkon_red"), song, 2.25, std::pair{320, 180});
    // PNG is lossless, so the saved frame can be compared for exact equality.
    EXPECT_EQ(raster::load_rgb(out), expected);
}

TEST_F(FrameCommand, DrawsFromARealSongWithTheProjectSize) {
    const std::string song = (dir / "tone.wav").string();
    // Makes a 1.5 second tone, long enough to contain the 0.7 second mark drawn below. The test
    // stops here if ffmpeg cannot run.
    ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=frequency=220:duration=1.5 -y " + shell_quoted(song)).c_str()), 0);
    const std::string cover = frame_testing::write_cover(dir / "cover.png").string();
    const std::string out = (dir / "frame.png").string();
    // No --size is given, so the 1920 x 1080 checked below has to come from the project.
    ASSERT_EQ(run({"frame", "--audio", song, "--cover", cover, "--set", "watermark_enabled=false", "--time", "0.7",
                   "-o", out}),
              0)
        << error;
    const raster::RgbImage frame = raster::load_rgb(out);
    EXPECT_EQ(frame.width(), 1920);
    EXPECT_EQ(frame.height(), 1080);
}

TEST_F(FrameCommand, BadUsageExitsWithTwo) {
    const std::string analysis = write_analysis(frame_testing::silent_song(1.0));
    const std::string out = (dir / "f.png").string();
    // Neither a.wav nor p.json is ever created, so status 2 in those rows has to come from
    // checking the arguments. The row with 60000 opening brackets requires a very deeply nested
    // value to be refused with the same status and not to crash the parser.
    const std::vector<std::vector<std::string>> cases{
        {"frame", "--analysis", analysis, "-o", out},                                        // no --time
        {"frame", "--time", "1", "-o", out},                                                 // no song
        {"frame", "--audio", "a.wav", "--analysis", analysis, "--time", "1", "-o", out},     // both
        {"frame", "--analysis", analysis, "--time", "soon", "-o", out},
        {"frame", "--analysis", analysis, "--time", "1", "--size", "0x100", "-o", out},
        {"frame", "--analysis", analysis, "--time", "1", "--size", "320by180", "-o", out},
        {"frame", "--analysis", analysis, "--time", "1", "--set", "glow", "-o", out},
        {"frame", "--analysis", analysis, "--time", "1", "--set", "glow=" + std::string(60000, '['), "-o", out},
        {"frame", "--analysis", analysis, "--time", "1", "--palette", "gold", "-o", out},
        {"frame", "--analysis", analysis, "--time", "1", "--project", "p.json", "--title", "T", "-o", out},
        {"frame", "--analysis", analysis, "--time", "1", "--wobble", "-o", out},
        {"frame", "--analysis", analysis, "--time", "1", "-o"},
    };
    for (const auto& args : cases) EXPECT_EQ(run(args), 2) << args[args.size() - 2] << ": " << error;
    // The rows share one output path, so a single check after the loop shows that none of them
    // left a file there.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(FrameCommand, FailuresExitWithOneAndSayWhy) {
    const std::string out = (dir / "f.png").string();
    // frame_count promises two frames but bands has one row. The spectrum is wrong too, with one
    // row of one bin, yet the message is expected to name bands.
    std::ofstream(dir / "broken.json") << R"({"fps": 30, "duration": 1, "frame_count": 2, "bands": [[0,0,0]],
        "spectrum": [[0]], "onset": [0, 0], "beat_motion": [0, 0]})";
    EXPECT_EQ(run({"frame", "--analysis", (dir / "broken.json").string(), "--time", "0", "-o", out}), 1);
    EXPECT_NE(error.find("bands"), std::string::npos) << error;

    const std::string analysis = write_analysis(frame_testing::silent_song(1.0));
    EXPECT_EQ(run({"frame", "--analysis", analysis, "--cover", (dir / "missing.png").string(), "--time", "0",
                   "--size", "64x36", "-o", out}),
              1);
    // The command is well formed and the name fails only when it is looked up, hence status 1 and
    // not 2.
    EXPECT_EQ(run({"frame", "--analysis", analysis, "--product", "no_such_product", "--time", "0", "-o", out}), 1);
    EXPECT_NE(error.find("Unknown public visualizer: no_such_product"), std::string::npos) << error;
    // The value is a valid JSON string, so it passes as an option and fails only where a number is
    // needed. A bare glow without an equals sign is a usage error instead.
    EXPECT_EQ(run({"frame", "--analysis", analysis, "--set", "glow=\"very\"", "--time", "0", "--size", "64x36", "-o",
                   out}),
              1);
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace tarvik::render
