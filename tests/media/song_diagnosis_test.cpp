// The reason given for a song that cannot be used comes from the file and the tool's report on it.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "media/song_diagnosis.h"
#include "media_test_support.h"

namespace tarvik::media {
namespace {

using namespace test_support;

std::string _bytes(const fs::path& path) {
    // Binary mode and stream buffer iterators keep every byte, whitespace included, as the copies
    // and cuts below need.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void _write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(SongDiagnosis, NamesTheFaultTheToolReports) {
    TempDir dir;
    // The only input is a test picture, so the file has no audio stream; its copy under a song's
    // name must yield no_audio.
    make_media({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=10:duration=1", "-pix_fmt", "yuv420p",
                (dir / "video.mp4").string()});
    make_media({"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "aac", (dir / "song.m4a").string()});
    make_media({"-f", "lavfi", "-i", "sine=duration=1", (dir / "song.mp3").string()});
    const std::string m4a = _bytes(dir / "song.m4a");
    _write(dir / "empty.mp3", "");
    _write(dir / "notes.mp3", "Verse 1: la la la\n");
    _write(dir / "video.mp3", _bytes(dir / "video.mp4"));  // the name says song, the content video
    // Keeps the first third of the bytes. ffmpeg by default writes an M4A's index at the end, so
    // the cut loses it.
    _write(dir / "cut.m4a", m4a.substr(0, m4a.size() / 3));
    const struct {
        const char* name;
        std::optional<SongProblem> problem;
    } rows[] = {
        {"empty.mp3", SongProblem::empty},   {"notes.mp3", SongProblem::unreadable},
        {"video.mp3", SongProblem::no_audio}, {"cut.m4a", SongProblem::cut_short},
        {"song.mp3", std::nullopt},          {"song.m4a", std::nullopt},
        {"missing.mp3", std::nullopt},
    };
    // missing.mp3 is never created: an absent file gives no diagnosis, not `unreadable`.
    for (const auto& row : rows) EXPECT_EQ(diagnose_song(dir / row.name), row.problem) << row.name;
}

TEST(SongDiagnosis, ReadsTheReportNotTheName) {
    // A size of 0 decides by itself, even against a report that lists an audio stream.
    EXPECT_EQ(song_problem_from_report(0, "Input #0, mp3 ... Stream #0:0: Audio: mp3"), SongProblem::empty);
    EXPECT_EQ(song_problem_from_report(10, "[wav @ 0x1] no 'data' tag found"), SongProblem::cut_short);
    EXPECT_EQ(song_problem_from_report(10, "file:/a.flac: End of file"), SongProblem::cut_short);
    // The container was recognised and a stream listed, but none of them is audio, which sets this
    // apart from unreadable data.
    EXPECT_EQ(song_problem_from_report(10, "Input #0, matroska\n  Stream #0:0: Video: vp9"), SongProblem::no_audio);
    EXPECT_EQ(song_problem_from_report(10, "file:/a.mp3: Invalid data found when processing input"),
              SongProblem::unreadable);
    // An unknown report yields no reason at all instead of a guessed one.
    EXPECT_EQ(song_problem_from_report(10, "something else entirely"), std::nullopt);
}

}  // namespace
}  // namespace tarvik::media
