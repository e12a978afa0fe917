/*
 * Answers text questions for drawing by converting UTF-8 to ICU's UTF-16 strings, asking ICU, and
 * converting back. Trimming is the exception: it walks the UTF-8 bytes directly and returns a view
 * into the caller's storage. Splitting into units for letter spacing is the longest path: it finds
 * character clusters, merges those of shaped scripts, then reorders the units by bidirectional
 * level. Offsets inside ICU strings count UTF-16 units, so they must be translated before they can
 * index the UTF-8 input.
 */
#include "raster/unicode.h"

#include <memory>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include "raster/glyph_font.h"
#include "raster/text_script.h"

namespace tarvik::raster {

std::string upper_case(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    // The root locale keeps the result independent of the user's language; under Turkish rules "i"
    // would become a dotted capital.
    text.toUpper(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool is_white_space(char32_t ch) noexcept { return u_hasBinaryProperty(UChar32(ch), UCHAR_WHITE_SPACE) != 0; }

namespace {

// The code point that ends at `end` (exclusive) and its first byte, read backwards.
std::size_t _previous_start(std::string_view s, std::size_t end) noexcept {
    // `end` must be at least 1. For a two-byte character ending at 2, start is first 1, a
    // continuation byte (10xxxxxx), then 0, the lead byte. The limit of four bytes bounds the walk
    // on malformed input.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    return start;
}

}  // namespace

std::string_view trim_white_space(std::string_view utf8) noexcept {
    while (!utf8.empty()) {
        // Decoding advances `rest`, so `utf8` moves on only once the character is known to be
        // white space. Text of nothing but white space ends up empty here, and the second loop
        // does not run.
        std::string_view rest = utf8;
        if (!is_white_space(_next_code_point(rest))) break;
        utf8 = rest;
    }
    while (!utf8.empty()) {
        const std::size_t start = _previous_start(utf8, utf8.size());
        std::string_view last = utf8.substr(start);
        if (!is_white_space(_next_code_point(last))) break;
        utf8 = utf8.substr(0, start);
    }
    return utf8;
}

namespace {

// The units (each given by its first UTF-16 index in `text`) reordered from logical to visual order by
// the bidirectional levels of their first characters.
std::vector<std::string> _in_visual_order(const icu::UnicodeString& text, std::vector<std::string> units,
                                          const std::vector<int32_t>& starts) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_open(), ubidi_close);
    ubidi_setPara(bidi.get(), text.getBuffer(), text.length(), UBIDI_DEFAULT_LTR, nullptr, &status);
    // Purely left-to-right text is already in visual order; on an ICU failure logical order is
    // kept.
    if (U_FAILURE(status) || ubidi_getDirection(bidi.get()) == UBIDI_LTR) return units;
    std::vector<UBiDiLevel> levels;
    for (const int32_t start : starts) levels.push_back(ubidi_getLevelAt(bidi.get(), start));
    std::vector<int32_t> visual(units.size());
    // Fills `visual` with the logical index for each screen position: levels 0, 1, 1, 0 give 0, 2,
    // 1, 3. Each index occurs once, so the strings can be moved out below.
    ubidi_reorderVisual(levels.data(), int32_t(levels.size()), visual.data());
    std::vector<std::string> ordered;
    for (const int32_t logical : visual) ordered.push_back(std::move(units[std::size_t(logical)]));
    return ordered;
}

}  // namespace

std::vector<std::string> tracking_units(std::string_view utf8) {
    std::vector<std::string> units;
    std::vector<int32_t> starts;  // of each unit, in UTF-16 units of `text`
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a cluster iterator the whole text becomes a single unit.
    if (U_FAILURE(status)) return {std::string(utf8)};
    clusters->setText(text);
    // A cluster of a shaped script joins the unit before it when that one is shaped too; spaces
    // between two shaped words wait to see what follows.
    bool joining = false;
    std::vector<std::pair<std::string, int32_t>> spaces;
    const auto flush_spaces = [&] {
        for (auto& [space, start] : spaces) {
            units.push_back(std::move(space));
            starts.push_back(start);
        }
        spaces.clear();
    };
    for (int32_t start = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
         start = end, end = clusters->next()) {
        std::string cluster;
        text.tempSubStringBetween(start, end).toUTF8String(cluster);
        const auto first = char32_t(text.char32At(start));
        if (joining && is_white_space(first)) {
            // The `continue` leaves `joining` set, so a shaped word after the spaces can still
            // attach to the one before them.
            spaces.emplace_back(std::move(cluster), start);
            continue;
        }
        const bool shaped = _needs_shaping(first);
        // Two Hebrew words of two letters, a space between them, then a space and "x" give three
        // units: both words with their inner space, the second space, and "x", with starts 0, 5
        // and 6.
        if (joining && shaped) {
            for (const auto& space : spaces) units.back() += space.first;
            spaces.clear();
            units.back() += cluster;
        } else {
            flush_spaces();
            units.push_back(std::move(cluster));
            // A start is recorded only when a unit is opened, not when one is extended, which
            // keeps `starts` parallel to `units` for the reordering.
            starts.push_back(start);
        }
        joining = shaped;
    }
    // Spaces after a final shaped word are still held at this point and become units of their own.
    flush_spaces();
    return _in_visual_order(text, std::move(units), starts);
}

std::vector<std::size_t> line_break_offsets(std::string_view utf8) {
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> lines(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    // No offsets means the text has nowhere to wrap.
    if (U_FAILURE(status)) return {};
    lines->setText(text);
    std::vector<std::size_t> offsets;
    std::size_t bytes = 0;  // UTF-8 length of text[0, previous)
    int32_t previous = 0;
    // The iterator starts at 0 and next() moves past it, while the length test drops the final
    // boundary, so neither end is reported.
    for (int32_t at = lines->next(); at != icu::BreakIterator::DONE && at < text.length(); at = lines->next()) {
        std::string piece;
        text.tempSubStringBetween(previous, at).toUTF8String(piece);
        // Adding up the UTF-8 size of each piece turns UTF-16 positions into byte offsets without
        // re-encoding from the start. In "é à" the break after the space is at UTF-16 index 2 but
        // byte 3.
        bytes += piece.size();
        previous = at;
        offsets.push_back(bytes);
    }
    return offsets;
}

bool is_right_to_left(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    // Text without a strong character, such as digits alone, is neutral to ICU and gives false.
    return ubidi_getBaseDirection(text.getTerminatedBuffer(), text.length()) == UBIDI_RTL;
}

}  // namespace tarvik::raster
