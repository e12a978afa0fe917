/*
 * Range checks for frame sizes and rates, given as doubles so that a value no int could hold can
 * still be compared and quoted. A value in range returns silently; any other becomes a MediaError
 * whose wording follows the FrameUse and which quotes the value through _shown.
 */
#include "media/frame_limits.h"

#include <charconv>
#include <cmath>

#include "media/ffmpeg.h"

namespace tarvik::media {

namespace {

// A number as a message shows it: whole digits, or three figures and an exponent once it is very large.
std::string _shown(double value) {
    // 1920 gives "1920", while 1234567890123 gives "1.23e+12". NaN fails this comparison and goes
    // to to_chars, which writes it as text.
    if (std::abs(value) < 1e9) return fixed_text(value, 0);
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 3).ptr;
    return std::string(text, end);
}

}  // namespace

void check_frame_size(double width, double height, FrameUse use) {
    // Written as what passes, because NaN fails every comparison and so reaches the throw. Both
    // ends are included: 8192 passes, 8193 does not.
    if (width >= 1 && width <= MAX_FRAME_SIDE && height >= 1 && height <= MAX_FRAME_SIDE) return;
    const std::string size = _shown(width) + " × " + _shown(height);
    throw MediaError((use == FrameUse::exported ? "El vídeo de " + size + " píxeles no se puede exportar"
                                                : "La imagen de " + size + " píxeles no se puede dibujar") +
                     ": cada lado debe medir entre 1 y " + std::to_string(MAX_FRAME_SIDE) + " píxeles.");
}

void check_frame_rate(double fps, FrameUse use) {
    if (fps >= 1 && fps <= MAX_FRAME_RATE) return;
    throw MediaError((use == FrameUse::exported ? "El vídeo a " + _shown(fps) +
                                                      " imágenes por segundo no se puede exportar"
                                                : "Un proyecto a " + _shown(fps) +
                                                      " imágenes por segundo no se puede dibujar") +
                     ": la velocidad debe estar entre 1 y " + std::to_string(MAX_FRAME_RATE) + ".");
}

}  // namespace tarvik::media
