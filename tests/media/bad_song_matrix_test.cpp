// Songs as users have them, through analysis, mastering and export: files that are no songs, unusual
// channel layouts and rates, awkward names and a two-hour song. Each row names its outcome; after each
// nothing of ours runs any more and no temporary file is left beside the song or in the temporary folder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>

#include "media/audio.h"
#include "media/exporter.h"
#include "media/mastering.h"
#include "media/media_error.h"
#include "media_test_support.h"
#include "models/catalog.h"
#include "models/presets.h"

namespace tarvik::media {
namespace {

using namespace test_support;

constexpr int FPS = 15;
constexpr const char* DECODE_FAILED = "FFmpeg no pudo decodificar el audio: la orden «";
constexpr const char* MASTER_FAILED = "No se pudo masterizar el audio:\n";

fs::path lavfi_song(const fs::path& path, const std::string& source, const std::vector<std::string>& output = {}) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", source};
    args.insert(args.end(), output.begin(), output.end());
    args.push_back(path.string());
    make_media(args);
    return path;
}

struct SongCase {
    const char* name;
    fs::path (*make)(const fs::path& dir);
    const char* failure;  // how analysis fails; nullptr: the song is analysed
    double duration;      // seconds, when analysed
    int master_channels;  // channels of the mastered file, when it is made
};

const SongCase SONG_CASES[] = {
    {"ZeroBytesNamedMp3",
     [](const fs::path& dir) {
         std::ofstream(dir / "empty.mp3");
         return dir / "empty.mp3";
     },
     DECODE_FAILED, 0, 0},
    {"TextNamedMp3",
     [](const fs::path& dir) {
         std::ofstream(dir / "notes.mp3") << "Verse 1: la la la\n";
         return dir / "notes.mp3";
     },
     DECODE_FAILED, 0, 0},
    {"VideoWithoutAudio",
     [](const fs::path& dir) {
         return lavfi_song(dir / "silent-film.mp4", "testsrc=size=64x36:rate=10:duration=1.5");
     },
     DECODE_FAILED, 0, 0},
    {"Mono",
     [](const fs::path& dir) { return lavfi_song(dir / "mono.wav", "sine=f=220:sample_rate=44100:d=1.5"); },
     nullptr, 1.5, 1},
    {"FivePointOne",
     [](const fs::path& dir) {
         return lavfi_song(dir / "surround.m4a", "sine=f=220:sample_rate=48000:d=1.5",
                           {"-af", "pan=5.1|FL=c0|FR=c0|FC=c0|LFE=c0|BL=c0|BR=c0", "-c:a", "aac"});
     },
     nullptr, 1.5, 6},
    {"EightKilohertz",
     [](const fs::path& dir) { return lavfi_song(dir / "phone.wav", "sine=f=220:sample_rate=8000:d=1.5"); },
     nullptr, 1.5, 1},
    {"HundredNinetyTwoKilohertz",
     [](const fs::path& dir) {
         return lavfi_song(dir / "studio.flac", "sine=f=220:sample_rate=192000:d=1.5", {"-ac", "2"});
     },
     nullptr, 1.5, 2},
};

class SongFixture {
  protected:
    TempDir dir;
    TempDir spill;  // the temporary folder
    ScopedEnv tmpdir{"TMPDIR", spill.path().string()};

    models::Project project(const fs::path& song) const {
        models::Project p = models::apply_product(models::Project{}, "pulse_ring");
        p.width = 64;
        p.height = 36;
        p.fps = FPS;
        p.audio_path = song;
        return p;
    }
    // A well-formed analysis for exports of songs that cannot be analysed themselves.
    models::AudioAnalysis stand_in_analysis() const {
        return analyze_audio(lavfi_song(spill / "stand-in.wav", "sine=f=220:d=1.5"), FPS);
    }
};

class BadSongMatrixTest : public SongFixture, public ::testing::TestWithParam<SongCase> {};

TEST_P(BadSongMatrixTest, AnalysisMasteringAndExport) {
    const SongCase& c = GetParam();
    const fs::path song = c.make(dir.path());
    const fs::path mastered = dir / "mastered.wav", video = dir / "video.mp4";
    const models::Project p = project(song);
    std::optional<models::AudioAnalysis> stand_in;
    if (c.failure) {
        stand_in = stand_in_analysis();
        fs::remove(spill / "stand-in.wav");
    }
    const LeftBehindCheck check({dir.path(), spill.path()});

    const auto message_of = [](const std::function<void()>& job) -> std::string {
        try {
            job();
        } catch (const MediaError& error) {
            return error.what();
        }
        return {};
    };
    std::optional<models::AudioAnalysis> analysis;
    const std::string analysis_error = message_of([&] { analysis = analyze_audio(song, FPS); });
    const std::string master_error = message_of([&] { master_audio(song, mastered); });
    const std::string export_error = message_of([&] {
        export_video(p, models::get_preset(p.preset_id), analysis ? *analysis : *stand_in, video);
    });

    if (c.failure) {
        EXPECT_TRUE(analysis_error.starts_with(c.failure)) << analysis_error;
        EXPECT_NE(analysis_error.find("file:" + song.string()), std::string::npos) << "names the command";
        EXPECT_TRUE(master_error.starts_with(MASTER_FAILED)) << master_error;
        EXPECT_GT(master_error.size(), std::string(MASTER_FAILED).size()) << "carries the tool's error output";
        EXPECT_TRUE(export_error.starts_with(std::string(EXPORT_CLOSED_EARLY) + "\n")) << export_error;
        check.expect_clean();
        return;
    }
    EXPECT_EQ(analysis_error, "");
    EXPECT_EQ(master_error, "");
    EXPECT_EQ(export_error, "");
    check.expect_clean(nullptr, {mastered, video});
    ASSERT_TRUE(analysis);
    EXPECT_NEAR(analysis->duration, c.duration, 0.03);  // AAC ends on whole 1024-sample frames
    EXPECT_EQ(analysis->frame_count(), int(std::ceil(c.duration * FPS)));
    const std::string master_report = stream_report(mastered);
    EXPECT_NE(master_report.find("codec_name=pcm_s24le"), std::string::npos) << master_report;
    EXPECT_NE(master_report.find("sample_rate=48000"), std::string::npos) << master_report;
    EXPECT_NE(master_report.find("channels=" + std::to_string(c.master_channels) + "\n"), std::string::npos)
        << master_report;
    const std::string video_report = stream_report(video);
    EXPECT_NE(video_report.find("codec_name=aac"), std::string::npos) << video_report;
}

INSTANTIATE_TEST_SUITE_P(Matrix, BadSongMatrixTest, ::testing::ValuesIn(SONG_CASES),
                         [](const auto& row) { return std::string(row.param.name); });

// File names reach the tool as data: none is read as an option, a protocol or shell text, for the
// song and for the files made from it alike.
class SongNameMatrixTest : public SongFixture, public ::testing::TestWithParam<const char*> {};

TEST_P(SongNameMatrixTest, SongAndItsResultsKeepTheirNames) {
    const std::string stem = GetParam();
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());  // relative names, so that a leading "-" reaches the program as such
    make_media({"-f", "lavfi", "-i", "sine=f=330:d=1", "file:" + (dir / (stem + ".wav")).string()});
    const fs::path song = stem + ".wav";
    const fs::path mastered = stem + " (master).wav", video = stem + ".mp4";
    const LeftBehindCheck check({dir.path(), spill.path()});
    const models::Project p = project(song);
    try {
        const models::AudioAnalysis analysis = analyze_audio(song, FPS);
        EXPECT_EQ(analysis.frame_count(), FPS);
        master_audio(song, mastered);
        export_video(p, models::get_preset(p.preset_id), analysis, video);
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    check.expect_clean(nullptr, {dir / mastered, dir / video});
    EXPECT_TRUE(fs::is_regular_file(dir / mastered));
    EXPECT_TRUE(fs::is_regular_file(dir / video));
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    fs::current_path(previous);
}

constexpr const char* SONG_NAMES[] = {
    "song with  spaces",
    "it's a \"quoted\" song",
    "-leading dash",
    "live at 10:30",
    "canción ñandú 歌",
    "$(touch pwned); `touch pwned` | touch pwned",
};

INSTANTIATE_TEST_SUITE_P(Matrix, SongNameMatrixTest, ::testing::ValuesIn(SONG_NAMES),
                         [](const auto& row) { return "Name" + std::to_string(row.index); });

// --- a long song ------------------------------------------------------------------------------------

// A WAV of 8-bit mono samples at 8 kHz: a 220 Hz tone with a click every half second.
fs::path long_wav(const fs::path& path, int seconds) {
    constexpr std::uint32_t RATE = 8000;
    const std::uint32_t data = RATE * std::uint32_t(seconds);
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.put(char(v)).put(char(v >> 8)).put(char(v >> 16)).put(char(v >> 24)); };
    const auto u16 = [&](std::uint16_t v) { out.put(char(v)).put(char(v >> 8)); };
    out << "RIFF";
    u32(36 + data);
    out << "WAVEfmt ";
    u32(16);
    u16(1);  // integer PCM
    u16(1);
    u32(RATE);
    u32(RATE);
    u16(1);
    u16(8);
    out << "data";
    u32(data);
    std::string second(RATE, '\0');
    for (std::uint32_t i = 0; i < RATE; ++i) {
        const double tone = 40 * std::sin(2 * 3.141592653589793 * 220 * i / RATE);
        const double click = i % (RATE / 2) < 80 ? 80 : 0;
        second[i] = char(128 + int(tone + click));
    }
    for (int s = 0; s < seconds; ++s) out << second;
    return path;
}

class LongSongTest : public SongFixture, public ::testing::Test {};

// Two hours take about 6 s to analyse in a plain build; the address-checking build runs several times
// slower, so there half an hour shows the same (the rows grow with the song, the rest must not).
#if defined(__SANITIZE_ADDRESS__)
constexpr int LONG_SONG_SECONDS = 30 * 60;
#else
constexpr int LONG_SONG_SECONDS = 2 * 60 * 60;
#endif

TEST_F(LongSongTest, LongAnalysisKeepsMemoryFlat) {
    constexpr int SECONDS = LONG_SONG_SECONDS;
    const fs::path song = long_wav(dir / "long song.wav", SECONDS);
    const LeftBehindCheck check({dir.path(), spill.path()});
    reset_peak_rss();
    const long before = rss_kib();
    const models::AudioAnalysis analysis = analyze_audio(song);
    const long growth_mib = (peak_rss_kib() - before) / 1024;
    // The samples alone would take 605 MiB per hour as floats; the analysis keeps its rows (42 MiB per
    // hour) and a window.
    const long rows_mib = long(analysis.spectrum.size() + analysis.bands.size() + 2 * analysis.onset.size()) *
                          long(sizeof(float)) / (1024 * 1024);
    EXPECT_LT(growth_mib, rows_mib + 128) << "peak resident size grew by " << growth_mib << " MiB";
    RecordProperty("peak_growth_mib", int(growth_mib));
    std::cout << SECONDS << " s analysed: peak resident size grew by " << growth_mib << " MiB (rows " << rows_mib
              << " MiB)\n";
    EXPECT_EQ(analysis.frame_count(), SECONDS * 30);
    EXPECT_DOUBLE_EQ(analysis.duration, SECONDS);
    EXPECT_GT(analysis.beat_motion.back(), 0.0f);
    check.expect_clean();
}

}  // namespace
}  // namespace tarvik::media
