#pragma once
// Which characters need more than advance-by-advance layout (private to src/raster).

namespace tarvik::raster {

// Letters of scripts that join or reorder (Arabic, Hebrew, Syriac, Thaana, N'Ko, the Indic scripts,
// Thai, Lao, Tibetan, Myanmar, Khmer, Mongolian) and right-to-left characters: a text holding one is
// shaped and put in bidirectional order.
bool _needs_shaping(char32_t ch) noexcept;

// Characters that only mean something together with the one before them in an emoji sequence
// (joiner, variation selectors, skin tones, keycap, tags) or as a flag pair: a text holding one is
// shaped, so the colour face can join the sequence into one picture.
bool _joins_emoji(char32_t ch) noexcept;

// Characters shown as colour pictures by default (Emoji_Presentation, flags): drawn from a colour
// face even when the chosen face has a plain glyph for them.
bool _prefers_colour(char32_t ch) noexcept;

// A combining mark or another character that belongs with the one before it and so, where it can,
// comes from the same face.
bool _follows_previous(char32_t ch) noexcept;

}  // namespace tarvik::raster
