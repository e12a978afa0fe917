#pragma once
// Timed lyrics from .lrc (line times, several times per line, metadata tags, [offset:], enhanced word
// times <mm:ss.xx>) and .srt files, decoded from UTF-8 (with or without BOM) or UTF-16 with BOM.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::models {

// A file that is no lyrics file: the message names the file and, where it applies, the line.
class LyricsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lyrics files are kilobytes; a larger file is refused before it is read.
inline constexpr std::uintmax_t MAX_LYRICS_BYTES = std::uintmax_t(1) << 20;

struct LyricWord {
    double start = 0;  // seconds
    std::string text;  // UTF-8, with the space that follows it in the line
};

struct LyricLine {
    double start = 0, end = 0;    // seconds; a line shows from start until end
    std::string text;             // UTF-8, one line
    std::vector<LyricWord> words; // empty without word times; else their texts make up `text`
};

struct Lyrics {
    std::vector<LyricLine> lines;       // by start time
    std::vector<std::string> warnings;  // for the user: things that were mended, each said once
};

enum class LyricsFormat { lrc, srt };

// How long the last line of an .lrc file (which gives no end) stays.
inline constexpr double LAST_LINE_SECONDS = 5.0;

// Bytes of a file as it is stored; `name` stands for the file in messages.
Lyrics parse_lyrics(std::string_view bytes, LyricsFormat format, std::string_view name);
// The file by its extension (.srt, else .lrc); refuses files above MAX_LYRICS_BYTES unread.
Lyrics load_lyrics(const std::filesystem::path& file);

// Index of the line showing at `seconds`, or -1.
int line_at(const Lyrics& lyrics, double seconds);

}  // namespace tarvik::models
