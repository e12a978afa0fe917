/*
 * Classifies single code points for text layout, using ICU's direction, script, category and emoji
 * properties together with a few fixed ranges. The functions keep no state, and the emoji and mark
 * tests build on one shared check for flag letters.
 */
#include "raster/text_script.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace tarvik::raster {

namespace {

bool _is_regional_indicator(char32_t ch) noexcept { return ch >= 0x1F1E6 && ch <= 0x1F1FF; }

}  // namespace

bool _needs_shaping(char32_t ch) noexcept {
    // Direction is tested first, which catches right-to-left letters of scripts absent from the
    // list below. The list then adds left-to-right scripts such as Devanagari and Thai.
    const UCharDirection direction = u_charDirection(UChar32(ch));
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC) return true;
    UErrorCode status = U_ZERO_ERROR;
    switch (uscript_getScript(UChar32(ch), &status)) {
        case USCRIPT_ARABIC: case USCRIPT_HEBREW: case USCRIPT_SYRIAC: case USCRIPT_THAANA: case USCRIPT_NKO:
        case USCRIPT_DEVANAGARI: case USCRIPT_BENGALI: case USCRIPT_GURMUKHI: case USCRIPT_GUJARATI:
        case USCRIPT_ORIYA: case USCRIPT_TAMIL: case USCRIPT_TELUGU: case USCRIPT_KANNADA:
        case USCRIPT_MALAYALAM: case USCRIPT_SINHALA: case USCRIPT_THAI: case USCRIPT_LAO:
        case USCRIPT_TIBETAN: case USCRIPT_MYANMAR: case USCRIPT_KHMER: case USCRIPT_MONGOLIAN:
            return true;
        default:
            return false;
    }
}

bool _joins_emoji(char32_t ch) noexcept {
    return ch == 0x200D || ch == 0xFE0F || ch == 0x20E3 || (ch >= 0x1F3FB && ch <= 0x1F3FF) ||
           (ch >= 0xE0020 && ch <= 0xE007F) || _is_regional_indicator(ch);
}

bool _prefers_colour(char32_t ch) noexcept {
    // U+1F600 passes, while the heart U+2764 does not, as its default presentation is text.
    return u_hasBinaryProperty(UChar32(ch), UCHAR_EMOJI_PRESENTATION) != 0 || _is_regional_indicator(ch);
}

bool _follows_previous(char32_t ch) noexcept {
    const auto category = u_charType(UChar32(ch));
    // Flag letters are left out because the first of a pair does not belong with the character
    // before it. U+200C is named separately since its category is format, not mark.
    return category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_COMBINING_SPACING_MARK ||
           (_joins_emoji(ch) && !_is_regional_indicator(ch)) || ch == 0x200C;
}

}  // namespace tarvik::raster
