/*
 * Reads LRC and SRT lyrics into lines sorted by start time, and finds the line showing at a given
 * moment. The bytes are first brought to UTF-8 without carriage returns, then one of two parsers
 * turns them into timed lines, and a last shared step sorts these, settles where each ends and
 * drops the empty ones. Text that does not parse throws LyricsError, naming the file and mostly
 * the line as well; lines out of order only give a warning. The lookup relies on the sorted order
 * that parsing leaves.
 */
#include "models/lyrics.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <optional>

namespace tarvik::models {

namespace {

std::string _where(std::string_view name, std::size_t line) {
    return std::string(name) + ", line " + std::to_string(line);
}

// Lines count from 1, so the newlines ahead of the offset are one short of the number; the offset
// must lie within the text.
std::size_t _line_of(std::string_view text, std::size_t offset) {
    return std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(offset), '\n')) + 1;
}

// The lead byte holds the top bits and each further byte six more: 0xE9 becomes C3 A9. Surrogates
// are not checked here, so the caller has to rule them out.
void _append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6)), out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18)), out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
    }
}

std::string _from_utf16(std::string_view bytes, bool little, std::string_view name) {
    if (bytes.size() % 2 != 0) throw LyricsError(std::string(name) + ": the UTF-16 text ends in half a character");
    std::string out;
    std::size_t line = 1;
    // Joins two bytes in the text's byte order; `i` is a byte offset and must be even, with a byte
    // after it.
    const auto unit = [&](std::size_t i) {
        const auto lo = std::uint8_t(bytes[i + (little ? 0 : 1)]), hi = std::uint8_t(bytes[i + (little ? 1 : 0)]);
        return std::uint32_t(lo | (hi << 8));
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t cp = unit(i);
        // A high and a low surrogate make one character: D83C DFB5 gives 0x10000 + (0x3C << 10) +
        // 0x3B5 = 0x1F3B5. The extra step of 2 skips the low half; a half without its partner
        // falls to the error below.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 2 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            throw LyricsError(_where(name, line) + ": broken UTF-16 text");
        }
        if (cp == '\n') ++line;
        _append_utf8(out, cp);
    }
    return out;
}

// Offset of the first byte that is not valid UTF-8 (NUL counts as invalid: UTF-16 without a BOM), or npos.
std::size_t _invalid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = std::uint8_t(s[i]);
        int extra = 0;
        std::uint32_t cp = 0;
        if (c == 0) return i;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) extra = 1, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) extra = 2, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) extra = 3, cp = c & 0x07;
        else return i;
        // A sequence cut off by the end of the text is reported at its lead byte, before the loop
        // reads past the end.
        if (i + std::size_t(extra) >= s.size()) return i;
        for (int k = 1; k <= extra; ++k) {
            const auto next = std::uint8_t(s[i + std::size_t(k)]);
            if ((next & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (next & 0x3F);
        }
        // The smallest value each length may encode, indexed by the count of extra bytes. It
        // rejects overlong forms: C0 AF decodes to 0x2F, below the 0x80 a two-byte sequence starts
        // at.
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return i;
        i += std::size_t(extra) + 1;
    }
    return std::string_view::npos;
}

// UTF-8 text without BOM or carriage returns.
std::string _decode(std::string_view bytes, std::string_view name) {
    std::string text;
    if (bytes.starts_with("\xEF\xBB\xBF")) text = bytes.substr(3);
    else if (bytes.starts_with("\xFF\xFE")) text = _from_utf16(bytes.substr(2), true, name);
    else if (bytes.starts_with("\xFE\xFF")) text = _from_utf16(bytes.substr(2), false, name);
    else text = bytes;
    // Converted UTF-16 passes through this test too, which is where a NUL character in it is
    // caught. Carriage returns are removed only afterwards; line numbers count newlines alone, so
    // they stay true to the file.
    if (const std::size_t bad = _invalid_utf8(text); bad != std::string::npos)
        throw LyricsError(_where(name, _line_of(text, bad)) +
                          ": the text is neither UTF-8 nor UTF-16 with a byte order mark");
    std::erase(text, '\r');
    return text;
}

// The views point into `text`, which must outlive them. Empty lines are kept so that an index plus
// 1 is the file's line number: "a\nb\n" gives "a", "b" and "".
std::vector<std::string_view> _lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string_view _trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// An empty text is refused, so a missing field in a time fails here and does not reach std::stod.
bool _digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "mm:ss", "mm:ss.f…" or "mm:ss:ff" (hundredths), with "hh:" ahead for SRT; nullopt when it is none.
std::optional<double> _clock(std::string_view s, bool hours) {
    double seconds = 0;
    if (hours) {
        const std::size_t colon = s.find(':');
        if (colon == std::string_view::npos || !_digits(s.substr(0, colon))) return std::nullopt;
        seconds += 3600.0 * std::stod(std::string(s.substr(0, colon)));
        s.remove_prefix(colon + 1);
    }
    // Minutes may run past 59, up to four digits, so a long recording needs no hours: "75:30" is
    // 4530 seconds.
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos || !_digits(s.substr(0, colon)) || colon > 4) return std::nullopt;
    const std::string_view minutes = s.substr(0, colon), rest = s.substr(colon + 1);
    const std::size_t point = rest.find_first_of(".,:");
    const std::string_view whole = rest.substr(0, point);
    // Seconds take exactly two digits, 00 to 59.
    if (whole.size() != 2 || !_digits(whole) || whole[0] > '5') return std::nullopt;
    seconds += 60.0 * std::stod(std::string(minutes)) + std::stod(std::string(whole));
    if (point != std::string_view::npos) {
        const std::string_view fraction = rest.substr(point + 1);
        if (!_digits(fraction) || fraction.size() > 3) return std::nullopt;
        // Scaled by its own number of digits, so ".5", ".50" and ".500" are all half a second;
        // "01:02.50" gives 60 + 2 + 50/100 = 62.5.
        seconds += std::stod(std::string(fraction)) / std::pow(10.0, double(fraction.size()));
    }
    return seconds;
}

// The value is in milliseconds with an optional sign: "+250" gives 0.25 and "-1500" gives -1.5.
std::optional<double> _offset_seconds(std::string_view value) {
    value = _trimmed(value);
    bool negative = false;
    if (!value.empty() && (value.front() == '+' || value.front() == '-')) negative = value.front() == '-', value.remove_prefix(1);
    if (!_digits(value) || value.size() > 9) return std::nullopt;
    const double ms = std::stod(std::string(value));
    return (negative ? -ms : ms) / 1000.0;
}

// The words of an enhanced line, "<00:01.00>Hello <00:01.50>world"; text before the first tag starts
// with the line.
std::vector<LyricWord> _words(std::string_view text, double line_start, std::string_view name, std::size_t line) {
    std::vector<LyricWord> words;
    double start = line_start;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            // An unclosed '<' counts as a time that does not parse, and the message then quotes at
            // most 12 characters of it.
            const std::size_t close = text.find('>', i);
            const auto time = close == std::string_view::npos ? std::nullopt : _clock(text.substr(i + 1, close - i - 1), false);
            if (!time)
                throw LyricsError(_where(name, line) + ": the word time '" +
                                  std::string(text.substr(i, close == std::string_view::npos ? 12 : close - i + 1)) +
                                  "' does not parse");
            start = *time;
            i = close + 1;
            continue;
        }
        const std::size_t next = std::min(text.find('<', i), text.size());
        const std::string_view piece = text.substr(i, next - i);
        // The spaces around a word stay in its text, since the line's text is made by joining the
        // words: the example gives "Hello " at 1.0 and "world" at 1.5. A blank piece joins the
        // word before it, and is dropped when there is none.
        if (!_trimmed(piece).empty()) words.push_back({start, std::string(piece)});
        else if (!words.empty()) words.back().text += piece;
        i = next;
    }
    return words;
}

// What both parsers hand to parse_lyrics. Only SRT fills `end`; an LRC line leaves it empty and
// lasts until the next line starts.
struct TimedLine {
    double start = 0;
    std::optional<double> end;
    std::string text;
    std::vector<LyricWord> words;
    bool first_time = true;  // the first of its file line's times: only those have to be in order
};

std::vector<TimedLine> _parse_lrc(std::string_view text, std::string_view name) {
    std::vector<TimedLine> timed;
    double offset = 0;
    const auto lines = _lines(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string_view rest = _trimmed(lines[n]);
        if (rest.empty()) continue;
        std::vector<double> starts;
        bool metadata = false;
        // A line may carry several times, "[00:10][00:40]text", and is then shown at each of them.
        while (rest.starts_with('[')) {
            const std::size_t close = rest.find(']');
            if (close == std::string_view::npos) throw LyricsError(_where(name, n + 1) + ": a '[' without its ']'");
            const std::string_view tag = rest.substr(1, close - 1);
            // A tag that begins with a letter is metadata; any other has to be a time.
            if (!tag.empty() && ((tag[0] >= 'a' && tag[0] <= 'z') || (tag[0] >= 'A' && tag[0] <= 'Z'))) {
                const std::size_t colon = tag.find(':');
                if (colon != std::string_view::npos && tag.substr(0, colon) == "offset") {
                    const auto value = _offset_seconds(tag.substr(colon + 1));
                    if (!value) throw LyricsError(_where(name, n + 1) + ": the offset '" + std::string(tag) + "' does not parse");
                    // Kept until the whole file is read, so it also moves lines above the tag; the
                    // last offset in the file counts.
                    offset = *value;
                }
                metadata = true;  // [ar:], [ti:], [al:], [by:], [length:] … carry nothing to show
            } else {
                const auto time = _clock(tag, false);
                if (!time) throw LyricsError(_where(name, n + 1) + ": the time '[" + std::string(tag) + "]' does not parse");
                starts.push_back(*time);
            }
            rest = _trimmed(rest.substr(close + 1));
        }
        if (starts.empty()) {
            // A tag line without times is skipped, along with any text after its tags.
            if (metadata) continue;
            throw LyricsError(_where(name, n + 1) + ": the line has no time");
        }
        for (std::size_t k = 0; k < starts.size(); ++k) {
            const double start = starts[k];
            TimedLine line{start, std::nullopt, {}, {}, k == 0};
            if (rest.find('<') != std::string_view::npos) {
                // Word times belong to the first time of the line; a repeat moves them along.
                line.words = _words(rest, starts.front(), name, n + 1);
                // With starts 10 and 40, a word at 11 moves by 30 in the repeat and starts at 41.
                for (LyricWord& word : line.words) word.start += start - starts.front();
                // Built from the words so that the time tags do not show.
                for (const LyricWord& word : line.words) line.text += word.text;
                while (!line.text.empty() && line.text.back() == ' ') line.text.pop_back();
            } else {
                line.text = rest;
            }
            timed.push_back(std::move(line));
        }
    }
    // A positive offset makes the words come sooner.
    for (TimedLine& line : timed) {
        // With an offset of 0.5 a line at 10 starts at 9.5; one at 0.2 is held at 0, as times do
        // not go negative.
        line.start = std::max(0.0, line.start - offset);
        for (LyricWord& word : line.words) word.start = std::max(0.0, word.start - offset);
    }
    return timed;
}

std::vector<TimedLine> _parse_srt(std::string_view text, std::string_view name) {
    std::vector<TimedLine> timed;
    const auto lines = _lines(text);
    std::size_t n = 0;
    while (n < lines.size()) {
        if (_trimmed(lines[n]).empty()) { ++n; continue; }
        std::size_t time_line = n;
        // The cue number is optional: a line of digits alone is taken as one, and the times are
        // then expected on the line after it.
        if (_digits(_trimmed(lines[n])) && lines[n].find("-->") == std::string_view::npos) time_line = n + 1;
        if (time_line >= lines.size() || _trimmed(lines[time_line]).empty()) throw LyricsError(_where(name, n + 1) + ": a cue without its times");
        const std::string_view times = _trimmed(lines[time_line]);
        const std::size_t arrow = times.find("-->");
        const auto start = arrow == std::string_view::npos ? std::nullopt : _clock(_trimmed(times.substr(0, arrow)), true);
        std::string_view end_text = arrow == std::string_view::npos ? std::string_view{} : _trimmed(times.substr(arrow + 3));
        end_text = end_text.substr(0, end_text.find(' '));  // position settings may follow
        // Tried only when the start parsed; a line without an arrow leaves both empty and ends in
        // the error below.
        const auto end = start ? _clock(end_text, true) : std::nullopt;
        if (!start || !end)
            throw LyricsError(_where(name, time_line + 1) + ": the times '" + std::string(times) + "' do not parse");
        // An end before the start is raised to it, leaving a cue of no length and not a negative
        // one.
        TimedLine line{*start, std::max(*start, *end), {}, {}, true};
        // Leaves `n` on the blank line after the cue or past the last line, where the outer loop
        // goes on.
        for (n = time_line + 1; n < lines.size() && !_trimmed(lines[n]).empty(); ++n) {
            if (!line.text.empty()) line.text += ' ';
            line.text += _trimmed(lines[n]);
        }
        // Styling tags (<i>, <b>, <font …>) are not shown.
        std::string plain;
        // Runs on the joined text, so a tag broken over two lines goes as well. A '<' with no '>'
        // after it is kept as text.
        for (std::size_t i = 0; i < line.text.size(); ++i) {
            if (line.text[i] == '<') {
                const std::size_t close = line.text.find('>', i);
                if (close != std::string::npos) { i = close; continue; }
            }
            plain += line.text[i];
        }
        line.text = plain;
        timed.push_back(std::move(line));
    }
    return timed;
}

}  // namespace

Lyrics parse_lyrics(std::string_view bytes, LyricsFormat format, std::string_view name) {
    const std::string text = _decode(bytes, name);
    std::vector<TimedLine> timed = format == LyricsFormat::srt ? _parse_srt(text, name) : _parse_lrc(text, name);
    Lyrics lyrics;
    std::vector<double> file_order;
    // Repeated times are left out: "[00:10][00:40]" followed by "[00:20]" is normal in LRC and
    // should give no warning.
    for (const TimedLine& line : timed)
        if (line.first_time) file_order.push_back(line.start);
    if (!std::is_sorted(file_order.begin(), file_order.end()))
        lyrics.warnings.push_back(std::string(name) + ": the lines were not in time order; they are shown sorted");
    // Stable, so lines with the same start keep their file order.
    std::stable_sort(timed.begin(), timed.end(), [](const TimedLine& a, const TimedLine& b) { return a.start < b.start; });
    for (std::size_t i = 0; i < timed.size(); ++i) {
        TimedLine& line = timed[i];
        // The next start is taken before empty lines are dropped, so an empty one still ends its
        // predecessor. The last line has no successor and gets a fixed length.
        const double next = i + 1 < timed.size() ? timed[i + 1].start : line.start + LAST_LINE_SECONDS;
        if (line.text.empty()) continue;  // an empty timed line ends the one before it
        // An SRT cue stops at its own end or at the next start, whichever is sooner, so cues do
        // not overlap: 1 to 5 with the next at 4 ends at 4. Moving the text out is fine, as later
        // rounds read only later entries.
        lyrics.lines.push_back({line.start, line.end ? std::min(*line.end, std::max(next, line.start)) : next,
                                std::move(line.text), std::move(line.words)});
    }
    return lyrics;
}

Lyrics load_lyrics(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    std::error_code error;
    // Refuses a large file before a buffer is made for it.
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) throw LyricsError(name + ": cannot be read (" + error.message() + ")");
    if (size > MAX_LYRICS_BYTES) throw LyricsError(name + ": larger than 1 MiB, which no lyrics file is");
    std::ifstream in(file, std::ios::binary);
    // One byte over the limit: a file that grew after the size test fills it and is refused below.
    std::string bytes(std::size_t(MAX_LYRICS_BYTES) + 1, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    // A file shorter than the buffer sets both the fail and the end flag, which is the normal
    // case; failure without the end flag, as after a failed open, is an error.
    if (in.bad() || (!in && !in.eof())) throw LyricsError(name + ": cannot be read");
    bytes.resize(std::size_t(in.gcount()));
    if (bytes.size() > MAX_LYRICS_BYTES) throw LyricsError(name + ": larger than 1 MiB, which no lyrics file is");
    std::string extension = file.extension().string();
    // The extension is matched in any case. The parameter is unsigned because std::tolower is
    // undefined for negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Any extension other than .srt is read as LRC.
    return parse_lyrics(bytes, extension == ".srt" ? LyricsFormat::srt : LyricsFormat::lrc, name);
}

int line_at(const Lyrics& lyrics, double seconds) {
    // Finds the first line that starts after `seconds`, so the one before it is the latest already
    // started; among equal starts that is the last.
    const auto after = std::upper_bound(lyrics.lines.begin(), lyrics.lines.end(), seconds,
                                        [](double t, const LyricLine& line) { return t < line.start; });
    if (after == lyrics.lines.begin()) return -1;
    const auto line = after - 1;
    // The end is exclusive. With lines at 1 to 3 and 5 to 8, 2.9 gives 0, 3 and 4 fall in the gap
    // and give -1, and 5 gives 1.
    return seconds < line->end ? int(line - lyrics.lines.begin()) : -1;
}

}  // namespace tarvik::models
