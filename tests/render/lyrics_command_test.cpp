// `tarvik-render frame --lyrics` and `--palette from_cover`: the cover given on the command line reaches
// the palette, the lyrics show unless switched off, and a bad lyrics file fails naming its line.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "frame_fixtures.h"
#include "models/catalog.h"
#include "models/cover_palette.h"
#include "models/presets.h"
#include "raster/codec.h"

namespace tarvik::render {
namespace {

using frame_testing::TempDir;

// Runs the built command-line tool as a separate process and judges it by its exit code, its
// stderr text and the PNG it writes. The fixture prepares a generated tone and a cover in a
// temporary folder, run() launches the tool and leaves its messages in `error`, and the tests
// compare the resulting images pixel by pixel.
class LyricsCommand : public ::testing::Test {
protected:
    void SetUp() override {
        tool = std::string(TARVIK_BIN_DIR) + "/tarvik-render";
        if (!std::filesystem::exists(tool)) GTEST_SKIP() << "tarvik-render is not built";
        song = (dir / "tone.wav").string();
        // Needs ffmpeg on the PATH. The 3 second tone is longer than the latest frame time asked
        // for below, 0.8 s.
        ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=frequency=220:duration=3 -y '" + song + "'").c_str()), 0);
        cover = frame_testing::write_cover(dir / "cover.png").string();
    }

    // Single quotes carry spaces and the brackets of paths and options through the shell, so an
    // argument must not contain a single quote itself. Each call overwrites stderr.txt, so `error`
    // describes the latest run only. Gives -1 when the command did not exit normally.
    int run(std::vector<std::string> args) {
        std::string command = "'" + tool + "'";
        for (const auto& arg : args) command += " '" + arg + "'";
        command += " 2>'" + (dir / "stderr.txt").string() + "'";
        const int status = std::system(command.c_str());
        std::ifstream in(dir / "stderr.txt");
        error.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string write(const std::string& name, const std::string& text) {
        const std::string file = (dir / name).string();
        // The unnamed stream closes at the end of this statement, so the text is on disk before
        // the tool opens the file.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    TempDir dir;
    std::string tool, song, cover, error;
};

TEST_F(LyricsCommand, DrawsTheLyricsUnlessOffWithTheCoversPalette) {
    // Written out of order on purpose: 0.8 s falls between the two starts, 0.5 s and 1 s.
    const std::string lyrics = write("song.lrc", "[00:01.00]Second\n[00:00.50]First line\n");
    const std::string out = (dir / "frame.png").string();
    ASSERT_EQ(run({"frame", "--audio", song, "--cover", cover, "--product", "pulse_ring", "--palette", "from_cover",
                   "--lyrics", lyrics, "--time", "0.8", "--size", "320x180", "-o", out}),
              0)
        << error;
    EXPECT_NE(error.find("warning: song.lrc: the lines were not in time order"), std::string::npos) << error;

    models::Project project;
    // The cover must be set before apply_product, which resolves from_cover using the project it
    // is given.
    project.image_path = cover;
    project = models::apply_product(project, "pulse_ring", "from_cover");
    EXPECT_EQ(project.effect_options.at("spectrum_color"), models::cover_colours(cover)->spectrum);
    const raster::RgbImage with_lyrics = raster::load_rgb(out);
    ASSERT_EQ(run({"frame", "--audio", song, "--cover", cover, "--product", "pulse_ring", "--palette", "from_cover",
                   "--time", "0.8", "--size", "320x180", "-o", (dir / "plain.png").string()}),
              0);
    const raster::RgbImage plain = raster::load_rgb((dir / "plain.png").string());
    EXPECT_NE(with_lyrics, plain);
    // Same command with the lyrics file given but switched off: the image must equal the one made
    // without any.
    ASSERT_EQ(run({"frame", "--audio", song, "--cover", cover, "--product", "pulse_ring", "--palette", "from_cover",
                   "--lyrics", lyrics, "--set", "lyrics_enabled=false", "--time", "0.8", "--size", "320x180", "-o",
                   (dir / "off.png").string()}),
              0);
    EXPECT_EQ(raster::load_rgb((dir / "off.png").string()), plain);
}

TEST_F(LyricsCommand, ABadLyricsFileFailsNamingTheLineAndWritesNothing) {
    const std::string out = (dir / "frame.png").string();
    EXPECT_EQ(run({"frame", "--audio", song, "--lyrics", write("bad.lrc", "[00:01.00]One\n[00:02,xx]Two\n"), "--time",
                   "0.5", "-o", out}),
              1);
    EXPECT_NE(error.find("bad.lrc, line 2: the time '[00:02,xx]' does not parse"), std::string::npos) << error;
    // The folder is new for each test, so a file here could only come from this run.
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace tarvik::render
