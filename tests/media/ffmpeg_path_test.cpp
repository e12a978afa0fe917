// Where the media tool is found: the override, the search path, the bundle folders, nothing.

#include <gtest/gtest.h>

#include <fstream>

#include "media/ffmpeg.h"
#include "media/media_error.h"
#include "media_test_support.h"

namespace tarvik::media {
namespace {

using namespace test_support;

class FfmpegPathTest : public ::testing::Test {
  protected:
    // Declared first because the three paths below are built from it, and members are initialised
    // in declaration order.
    TempDir dir;
    fs::path empty_bin = dir / "empty-bin";
    fs::path home = dir / "home";
    fs::path bin = dir / "bin";

    // Each case lays out its own fake tools in these folders and points PATH at one or both of
    // them, so an FFmpeg on the machine's own search path cannot decide the result.
    void SetUp() override {
        fs::create_directories(empty_bin);
        fs::create_directories(home);
        fs::create_directories(bin);
    }
    // A provider folder below the home bundle root, the last root searched.
    fs::path bundle_folder() {
        const fs::path folder =
            home / "Applications/Tarvik Studio.app/Contents/Frameworks" / PROVIDER_BINARIES;
        fs::create_directories(folder);
        return folder;
    }
};

TEST_F(FfmpegPathTest, OverrideWinsOverSearchPath) {
    const fs::path forced = write_script(dir / "my-ffmpeg", "exit 0");
    write_script(bin / "ffmpeg", "exit 0");
    ScopedEnv env("BV_VISUALIZER_FFMPEG", forced.string());
    ScopedEnv path("PATH", bin.string());
    EXPECT_EQ(ffmpeg_path(), forced.string());
}

// The loop tries four overrides that cannot be run: empty, not executable, a folder and a missing
// file. Each must fall through to the search path without an error.
TEST_F(FfmpegPathTest, UnusableOverrideFallsBackToSearchPath) {
    const fs::path not_executable = dir / "plain-file";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    const fs::path folder = dir / "folder";
    fs::create_directories(folder);
    const fs::path on_path = write_script(bin / "ffmpeg", "exit 0");
    fs::create_directories(empty_bin / "ffmpeg");  // a folder named ffmpeg earlier on the path is passed over
    ScopedEnv path("PATH", empty_bin.string() + ":" + bin.string());
    for (const std::string& forced :
         {std::string(), not_executable.string(), folder.string(), (dir / "missing").string()}) {
        ScopedEnv env("BV_VISUALIZER_FFMPEG", forced);
        EXPECT_EQ(ffmpeg_path(), on_path.string()) << "override '" << forced << "'";
    }
}

// ffmpeg-1-plain comes first by name but is not executable, so ffmpeg-2 must win. It is written
// after ffmpeg-3, so taking the files in order of creation would give the wrong answer.
TEST_F(FfmpegPathTest, BundleFolderTakesFirstUsableNameInOrder) {
    const fs::path folder = bundle_folder();
    std::ofstream(folder / "ffmpeg-1-plain") << "not executable";
    write_script(folder / "ffmpeg-3", "exit 0");
    const fs::path expected = write_script(folder / "ffmpeg-2", "exit 0");
    write_script(folder / "other-ffmpeg", "exit 0");
    ScopedEnv env("BV_VISUALIZER_FFMPEG", std::nullopt);
    ScopedEnv path("PATH", empty_bin.string());
    ScopedEnv home_env("HOME", home.string());
    EXPECT_EQ(ffmpeg_path(), expected.string());
}

// Each source offers nothing that can run: the override is missing, the search path folder is
// empty, and the bundle holds only a file without execute permission. The error is caught by hand
// so that its exact text can be compared.
TEST_F(FfmpegPathTest, NothingUsableFailsWithTheMessage) {
    std::ofstream(bundle_folder() / "ffmpeg-x") << "not executable";
    ScopedEnv env("BV_VISUALIZER_FFMPEG", (dir / "missing").string());
    ScopedEnv path("PATH", empty_bin.string());
    ScopedEnv home_env("HOME", home.string());
    try {
        ffmpeg_path();
        FAIL() << "expected an error";
    } catch (const MediaError& error) {
        EXPECT_STREQ(error.what(),
                     "No se encontró FFmpeg. Cierra Tarvik Studio y vuelve a abrir la copia instalada en "
                     "Aplicaciones.");
    }
}

}  // namespace
}  // namespace tarvik::media
