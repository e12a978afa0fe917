// The one way result files reach the user's path: what the helper refuses, when it looks, and the
// hidden name it writes under.

#include "files/output_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace tarvik::files {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tarvik-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string bytes_of(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir;
};

OutputProblem problem_of(const std::function<void()>& job) {
    try {
        job();
    } catch (const OutputError& error) {
        return error.problem();
    }
    ADD_FAILURE() << "nothing was refused";
    return OutputProblem::other;
}

// One of the job's inputs is refused however the output names it, and is left as it was.
TEST_F(OutputFileTest, AnInputIsRefusedUnderEveryName) {
    const fs::path song = dir / "song.wav";
    std::ofstream(song) << "the song";
    fs::create_directory(dir / "sub");
    fs::create_hard_link(song, dir / "hard.wav");
    fs::create_symlink(song, dir / "soft.wav");
    for (const fs::path& name : {song, dir / "sub" / ".." / "song.wav", dir / "hard.wav", dir / "soft.wav",
                                 fs::relative(song)}) {
        SCOPED_TRACE(name.string());
        EXPECT_EQ(problem_of([&] { write_file(name, "a picture", "png", {song}); }), OutputProblem::is_input);
    }
    // An input that does not exist yet is the same path all the same.
    EXPECT_EQ(problem_of([&] { write_file(dir / "new.wav", "x", "png", {dir / "sub" / ".." / "new.wav"}); }),
              OutputProblem::is_input);
    EXPECT_EQ(bytes_of(song), "the song");
    EXPECT_EQ(entries(), (std::vector<std::string>{"hard.wav", "soft.wav", "song.wav", "sub"}));
}

// What stands at the path is looked at again just before the rename: a pipe, a folder or one of the
// inputs that appeared there while the job ran is not replaced, and the hidden file goes.
TEST_F(OutputFileTest, TheTargetIsCheckedAgainBeforeTheRename) {
    const fs::path song = dir / "song.wav", target = dir / "out.png";
    std::ofstream(song) << "the song";
    const struct {
        const char* name;
        std::function<void()> appear;
        OutputProblem problem;
    } cases[] = {
        {"pipe", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); }, OutputProblem::not_regular},
        {"folder", [&] { fs::create_directory(target); }, OutputProblem::is_folder},
        {"input", [&] { fs::create_hard_link(song, target); }, OutputProblem::is_input},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            OutputFile output(target, "png", {song});
            std::ofstream(output.path()) << "a picture";
            c.appear();
            EXPECT_EQ(problem_of([&] { output.commit(); }), c.problem);
        }
        EXPECT_EQ(entries(), (std::vector<std::string>{"out.png", "song.wav"}));
        EXPECT_EQ(bytes_of(song), "the song");
        fs::remove(target);
    }
    // A dangling link is replaced, not followed.
    fs::create_symlink(dir / "nowhere.png", target);
    write_file(target, "a picture", "png");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(bytes_of(target), "a picture");
}

// The hidden name keeps the job, the random part and the extension and shortens the stem, at a
// character boundary, so that it fits in 255 bytes.
TEST_F(OutputFileTest, TheHiddenNameFitsTheFileSystem) {
    for (const std::size_t stem_bytes : {std::size_t(1), std::size_t(200), std::size_t(251)}) {
        std::string stem = stem_bytes % 2 ? "a" : "";
        while (stem.size() < stem_bytes) stem += "é";
        const fs::path target = dir / (stem + ".mp4");
        SCOPED_TRACE(target.filename().string().size());
        const OutputFile output(target, "export");
        const std::string name = output.path().filename().string();
        EXPECT_LE(name.size(), MAX_NAME_BYTES);
        EXPECT_TRUE(name.starts_with("." + stem.substr(0, std::min(stem.size(), std::size_t(4)))));
        EXPECT_TRUE(name.ends_with(".mp4"));
        EXPECT_NE(name.find(".export-"), std::string::npos);
        EXPECT_TRUE(fs::is_regular_file(output.path()));
        // No character is cut in two: the name is valid UTF-8 up to its last letter.
        const std::string kept = name.substr(1, name.find(".export-") - 1);
        EXPECT_EQ(kept, stem.substr(0, kept.size()));
        EXPECT_TRUE(kept.size() == stem.size() || (static_cast<unsigned char>(stem[kept.size()]) & 0xC0) != 0x80);
    }
    EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace tarvik::files
