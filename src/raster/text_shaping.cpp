/*
 * Splits a paragraph into runs of one direction with ICU and turns a run into positioned glyphs
 * with HarfBuzz. The run's start, length and direction are what the shaping function takes, along
 * with the same UTF-16 text. ICU and HarfBuzz objects live only for one call, and the results are
 * plain copies.
 */
#include "raster/text_shaping.h"

#include <memory>

#include <unicode/ubidi.h>

namespace tarvik::raster {

std::vector<_BidiRun> _visual_runs(const std::u16string& text) {
    const auto length = std::int32_t(text.size());
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_openSized(length, 0, &status), ubidi_close);
    if (U_SUCCESS(status)) ubidi_setPara(bidi.get(), text.data(), length, UBIDI_DEFAULT_LTR, nullptr, &status);
    const std::int32_t count = U_SUCCESS(status) ? ubidi_countRuns(bidi.get(), &status) : 0;
    // If ICU fails at any step, the whole text is returned as one left-to-right run, so it can
    // still be shaped.
    if (U_FAILURE(status)) return {{0, length, false}};
    std::vector<_BidiRun> runs;
    for (std::int32_t i = 0; i < count; ++i) {
        _BidiRun run;
        run.rtl = ubidi_getVisualRun(bidi.get(), i, &run.start, &run.length) == UBIDI_RTL;
        runs.push_back(run);
    }
    return runs;
}

std::vector<_ShapedGlyph> _shape(hb_font_t* font, const std::u16string& text, std::int32_t start,
                                 std::int32_t length, bool rtl) {
    const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(), hb_buffer_destroy);
    // The whole text goes in with the run marked as the item, so a letter at the run's edge is
    // shaped knowing its neighbours.
    hb_buffer_add_utf16(buffer.get(), reinterpret_cast<const std::uint16_t*>(text.data()), int(text.size()),
                        unsigned(start), int(length));
    // Set before the guess, which fills in only properties still unset: the direction found by the
    // bidirectional pass stays, while script and language are guessed.
    hb_buffer_set_direction(buffer.get(), rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer.get());
    hb_shape(font, buffer.get(), nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer.get(), &count);
    std::vector<_ShapedGlyph> glyphs(count);
    // After shaping, `codepoint` holds a glyph index, not a character. The values are copied
    // because the arrays belong to the buffer, which is destroyed on return.
    for (unsigned i = 0; i < count; ++i)
        glyphs[i] = {info[i].codepoint, position[i].x_advance, position[i].x_offset, position[i].y_offset};
    return glyphs;
}

}  // namespace tarvik::raster
