/*
 * Checks the reading of timed lyrics, from raw bytes to lines with a start, an end and optional
 * word times. One table drives parse_lyrics for LRC and SRT text in several encodings; each row
 * states either the lines expected or a part of the error message. The remaining tests look up the
 * line at a given moment with line_at, and read files through load_lyrics, which picks the format
 * from the extension and limits the size.
 */
#include "models/lyrics.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace tarvik::models {
namespace {

struct Line {
    double start, end;
    std::string text;
    // Left empty for lines without word times, in which case the parsed line must have no words
    // either.
    std::vector<double> word_starts = {};
};

struct Case {
    const char* name;
    LyricsFormat format;
    // A std::string and not a C string, because UTF-16 input contains zero bytes. The row without
    // a byte order mark passes its length of 4 explicitly for the same reason.
    std::string bytes;
    std::vector<Line> lines;
    std::string error = {};   // a part of the message, when the file is refused
    bool warned = false;      // the lines were sorted
};

// Writes the byte order mark and then each code unit with its low byte first, so 'A' becomes 41
// 00. Working by code unit also keeps surrogate pairs right.
std::string utf16le(const std::u16string& text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) out += char(c & 0xFF), out += char(c >> 8);
    return out;
}

// The same with the high byte first, so 'A' becomes 00 41.
std::string utf16be(const std::u16string& text) {
    std::string out = "\xFE\xFF";
    for (char16_t c : text) out += char(c >> 8), out += char(c & 0xFF);
    return out;
}

TEST(LyricsTest, LrcAndSrtFilesTheirTimesAndTheirFaults) {
    const auto lrc = LyricsFormat::lrc;
    const auto srt = LyricsFormat::srt;
    // An LRC line ends where the next time begins, even if that next line is empty; the last one
    // lasts five seconds, so a start of 63.25 ends at 68.25. The offset is in milliseconds and is
    // subtracted: +500 moves 1.0 to 0.5, and -250 moves it to 1.25. When a line with word times is
    // repeated, the words move along: a repeat at 11 instead of 1 shifts the word at 1.5 to 11.5.
    // SRT cues carry their own ends.
    const std::vector<Case> cases = {
        {"line times", lrc, "[00:01.00]One\n[00:02.50]Two\n[01:03.25]Three\n",
         {{1, 2.5, "One"}, {2.5, 63.25, "Two"}, {63.25, 68.25, "Three"}}},
        {"short and long fractions, colon hundredths", lrc, "[00:01]A\n[00:02.5]B\n[00:03.125]C\n[00:04:50]D\n",
         {{1, 2.5, "A"}, {2.5, 3.125, "B"}, {3.125, 4.5, "C"}, {4.5, 9.5, "D"}}},
        {"metadata tags, blank lines and an empty line ending a line", lrc,
         "[ar:Brann]\n[ti:Song]\n[length:03:10]\n\n[00:01.00]One\n[00:03.00]\n[00:05.00]Two\n",
         {{1, 3, "One"}, {5, 10, "Two"}}},
        {"several times per line", lrc, "[00:01.00][00:09.00]Chorus\n[00:05.00]Verse\n",
         {{1, 5, "Chorus"}, {5, 9, "Verse"}, {9, 14, "Chorus"}}},
        {"positive offset comes sooner", lrc, "[offset:+500]\n[00:01.00]One\n[00:02.00]Two\n",
         {{0.5, 1.5, "One"}, {1.5, 6.5, "Two"}}},
        {"negative offset comes later", lrc, "[offset:-250]\n[00:01.00]One\n", {{1.25, 6.25, "One"}}},
        {"enhanced word times", lrc, "[00:01.00]<00:01.00>Hello <00:01.60>bright <00:02.20>world\n[00:03.00]End\n",
         {{1, 3, "Hello bright world", {1.0, 1.6, 2.2}}, {3, 8, "End"}}},
        {"enhanced words repeated at a second time", lrc, "[00:01.00][00:11.00]<00:01.00>La <00:01.50>la\n",
         {{1, 11, "La la", {1.0, 1.5}}, {11, 16, "La la", {11.0, 11.5}}}},
        {"CRLF and a UTF-8 BOM", lrc, "\xEF\xBB\xBF[00:01.00]Uno\r\n[00:02.00]Dos\r\n",
         {{1, 2, "Uno"}, {2, 7, "Dos"}}},
        {"UTF-16 little endian with BOM", lrc, utf16le(u"[00:01.00]Größe 歌\r\n"), {{1, 6, "Größe 歌"}}},
        {"UTF-16 big endian with BOM", srt, utf16be(u"1\n00:00:01,000 --> 00:00:02,000\nمرحبا\n"),
         {{1, 2, "مرحبا"}}},
        {"out of order lines are sorted, said once", lrc, "[00:05.00]C\n[00:01.00]A\n[00:03.00]B\n",
         {{1, 3, "A"}, {3, 5, "B"}, {5, 10, "C"}}, "", true},
        {"a time that does not parse", lrc, "[00:01.00]One\n[00:0x.00]Two\n", {}, "song.lrc, line 2: the time '[00:0x.00]'"},
        {"seconds above 59", lrc, "[00:61.00]One\n", {}, "line 1: the time"},
        {"a word time that does not parse", lrc, "[00:01.00]<00:01.00>Hi <0a:02.00>there\n", {}, "line 1: the word time"},
        {"a text line without a time", lrc, "[00:01.00]One\nTwo\n", {}, "line 2: the line has no time"},
        {"a bad offset", lrc, "[offset:soon]\n", {}, "line 1: the offset"},
        {"latin-1 text is refused naming its line", lrc, "[00:01.00]One\n[00:02.00]Caf\xE9\n", {}, "line 2: the text is neither UTF-8"},
        {"UTF-16 without a BOM is refused", lrc, std::string("[\0000\0", 4), {}, "line 1: the text is neither UTF-8"},
        {"srt cues, CRLF, two text lines, tags and settings", srt,
         "1\r\n00:00:01,000 --> 00:00:03,500\r\n<i>First</i> line\r\nand more\r\n\r\n"
         "2\r\n00:00:04.250 --> 00:00:06,000 X1:10\r\nSecond\r\n",
         {{1, 3.5, "First line and more"}, {4.25, 6, "Second"}}},
        {"srt cues out of order", srt, "2\n00:00:05,000 --> 00:00:06,000\nB\n\n1\n00:00:01,000 --> 00:00:02,000\nA\n",
         {{1, 2, "A"}, {5, 6, "B"}}, "", true},
        {"srt times that do not parse", srt, "1\n00:00:01,000 -> 00:00:02,000\nA\n", {}, "song.lrc, line 2: the times"},
        {"srt cue without times", srt, "1\n", {}, "line 1: a cue without its times"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.error.empty()) {
            try {
                parse_lyrics(c.bytes, c.format, "song.lrc");
                // A non-fatal failure, so that the rows after this one still run.
                ADD_FAILURE() << "no error";
            } catch (const LyricsError& error) {
                // Only a part of the message is compared, which lets most rows leave out the file
                // name and the end of the sentence.
                EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
            }
            continue;
        }
        const Lyrics lyrics = parse_lyrics(c.bytes, c.format, "song.lrc");
        // Fatal, because the loop indexes both lists by the expected count.
        ASSERT_EQ(lyrics.lines.size(), c.lines.size());
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            // The times are the result of arithmetic on parsed fractions and offsets, so a tiny
            // rounding error is allowed.
            EXPECT_NEAR(lyrics.lines[i].start, c.lines[i].start, 1e-9) << i;
            EXPECT_NEAR(lyrics.lines[i].end, c.lines[i].end, 1e-9) << i;
            EXPECT_EQ(lyrics.lines[i].text, c.lines[i].text);
            ASSERT_EQ(lyrics.lines[i].words.size(), c.lines[i].word_starts.size());
            for (std::size_t w = 0; w < c.lines[i].word_starts.size(); ++w)
                EXPECT_NEAR(lyrics.lines[i].words[w].start, c.lines[i].word_starts[w], 1e-9);
        }
        // However many lines were out of place, sorting them adds a single warning.
        EXPECT_EQ(lyrics.warnings.size(), c.warned ? 1u : 0u);
    }
}

TEST(LyricsTest, LineAtFollowsTheLinesAndTheirGaps) {
    const Lyrics lyrics = parse_lyrics("[00:01.00]One\n[00:03.00]\n[00:05.00]Two\n", LyricsFormat::lrc, "a.lrc");
    // -1 means that no line is showing: before the first, in the gap from 3 to 5 that the empty
    // line opens, and after the last, which ends at 10. A line's start belongs to it, so 1.0
    // already gives index 0.
    EXPECT_EQ(line_at(lyrics, 0.5), -1);
    EXPECT_EQ(line_at(lyrics, 1.0), 0);
    EXPECT_EQ(line_at(lyrics, 2.9), 0);
    EXPECT_EQ(line_at(lyrics, 4.0), -1);
    EXPECT_EQ(line_at(lyrics, 5.5), 1);
    EXPECT_EQ(line_at(lyrics, 11.0), -1);
}

TEST(LyricsTest, FilesAreReadByExtensionAndHugeOnesRefusedUnread) {
    testing::TempFolder folder;
    // The upper-case extension must still select the SRT reader; as LRC this text would be refused
    // for having no time in brackets.
    const auto srt = folder.write("Song.SRT", "1\n00:00:01,000 --> 00:00:02,000\nA\n");
    EXPECT_EQ(load_lyrics(srt).lines.at(0).text, "A");
    const auto lrc = folder.write("song.lrc", "[00:01.00]B\n");
    EXPECT_EQ(load_lyrics(lrc).lines.at(0).text, "B");

    // Writing one byte after a seek gives the file its size without filling the disk. The stream
    // is a temporary, so it is closed before the file is loaded.
    const auto huge = folder.path() / "huge.lrc";
    { std::ofstream(huge, std::ios::binary).seekp(50 << 20) << 'x'; }  // 50 MB, sparse
    EXPECT_THROW(
        {
            try {
                load_lyrics(huge);
            } catch (const LyricsError& error) {
                EXPECT_STREQ(error.what(), "huge.lrc: larger than 1 MiB, which no lyrics file is");
                // Thrown again so that EXPECT_THROW still sees it after the message has been
                // compared.
                throw;
            }
        },
        LyricsError);
    // A file that cannot be opened gives the same exception type as one that cannot be parsed, so
    // callers need one handler.
    EXPECT_THROW(load_lyrics(folder.path() / "missing.lrc"), LyricsError);
}

}  // namespace
}  // namespace tarvik::models
