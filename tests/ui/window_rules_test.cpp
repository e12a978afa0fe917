/*
 * Checks the window's text and enabling rules purely by return value, without creating an
 * application or widget. The table-driven tests stream the input into a non-fatal EXPECT, so a
 * failing row names itself and later rows still run.
 */
#include <gtest/gtest.h>

#include "ui/window_rules.h"

namespace tarvik::ui {
namespace {

TEST(WindowRules, FormatElapsed) {
    // Fractions are cut, not rounded (59.9 gives 00:59), negatives show as zero, and hours appear
    // from 3600: 3725 is 1 h, 2 min and 5 s.
    const std::pair<double, const char*> cases[] = {
        {59.9, "00:59"}, {3600, "01:00:00"}, {3725, "01:02:05"}, {-4, "00:00"}, {125, "02:05"}, {0, "00:00"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(format_elapsed(seconds), QString(text)) << seconds;
}

TEST(WindowRules, ClockNeverWrapsIntoHours) {
    // 4500 seconds stays at 75 minutes, with no hour field.
    EXPECT_EQ(format_clock(75 * 60), QStringLiteral("75:00"));
    EXPECT_EQ(format_clock(61.99), QStringLiteral("01:01"));
    EXPECT_EQ(format_clock(0), QStringLiteral("00:00"));
}

TEST(WindowRules, DefaultExportStem) {
    // Replacement is one underscore per character, dots included; outer spaces go, inner ones
    // stay, and a blank title gets a fixed name.
    const std::pair<const char*, const char*> cases[] = {
        {"Intro: Part 1/2", "Intro_ Part 1_2"},
        {"a.b", "a_b"},
        {"", "Tarvik Free"},
        {"   ", "Tarvik Free"},
        {"  Canción Ñandú  ", "Canción Ñandú"},
        {"夜曲 - live_1", "夜曲 - live_1"},
        {"?x?", "_x_"},
    };
    for (const auto& [title, stem] : cases)
        EXPECT_EQ(default_export_stem(QString::fromUtf8(title)), QString::fromUtf8(stem)) << title;
}

TEST(WindowRules, Mp4Suffix) {
    EXPECT_EQ(with_mp4_suffix("/x/Video.MP4"), QStringLiteral("/x/Video.MP4"));
    EXPECT_EQ(with_mp4_suffix("/x/video"), QStringLiteral("/x/video.mp4"));
    // A foreign suffix is kept and extended, not replaced.
    EXPECT_EQ(with_mp4_suffix("/x/video.mov"), QStringLiteral("/x/video.mov.mp4"));
}

TEST(WindowRules, SuffixAcceptance) {
    const std::set<std::string> audio = {".mp3", ".wav"};
    // The last suffix decides, whatever its case; a leading dot or a dot in a folder name does not
    // count.
    const std::pair<const char*, bool> cases[] = {
        {"/music/Track.MP3", true},  {"/music/song.wav", true},  {"/music/cover.png", false},
        {"/music/.mp3", false},      {"/music/mp3", false},      {"/mu.sic/song", false},
        {"/music/a.wav.txt", false}, {"/music/a.txt.wav", true},
    };
    for (const auto& [path, accepted] : cases) EXPECT_EQ(suffix_accepted(path, audio), accepted) << path;
}

TEST(WindowRules, TitleFromSong) {
    EXPECT_EQ(title_from_song("/home/u/live.at.home.wav"), QStringLiteral("live.at.home"));
    EXPECT_EQ(title_from_song(QString::fromUtf8("/home/u/Canción.mp3")), QString::fromUtf8("Canción"));
    EXPECT_EQ(title_from_song("/home/u/plain"), QStringLiteral("plain"));
}

TEST(WindowRules, ExportNeedsAnalysisCoverSongAndNoRunningExport) {
    EXPECT_TRUE(export_enabled(true, true, true, false));
    // Each refusal changes one argument of the accepted call, so a dropped condition fails on its
    // own line.
    EXPECT_FALSE(export_enabled(false, true, true, false));
    EXPECT_FALSE(export_enabled(true, false, true, false));
    EXPECT_FALSE(export_enabled(true, true, false, false));
    EXPECT_FALSE(export_enabled(true, true, true, true));
}

}  // namespace
}  // namespace tarvik::ui
