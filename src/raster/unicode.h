#pragma once
// Unicode text rules that drawings share, from ICU: full upper-casing, the White_Space property, and
// the units that letter-spaced text steps through, line breaks and the paragraph's direction.

#include <string>
#include <string_view>
#include <vector>

namespace tarvik::raster {

// Full upper case of a UTF-8 text (special casing included: "ß" becomes "SS"), language-neutral.
std::string upper_case(std::string_view utf8);

// Whether a code point has the Unicode White_Space property (U+00A0 and U+3000 included).
bool is_white_space(char32_t ch) noexcept;

// `utf8` without the White_Space characters at either end.
std::string_view trim_white_space(std::string_view utf8) noexcept;

// The pieces letter-spaced text is stepped through, left to right on screen: one user-perceived
// character each (a base with its marks, an emoji sequence, a flag), except that words of scripts whose
// letters join or reorder (Arabic, Hebrew, Indic, Thai...) stay whole, with the spaces between them,
// so they are shaped as one run. The pieces of a right-to-left paragraph are in bidirectional order.
std::vector<std::string> tracking_units(std::string_view utf8);

// Byte offsets inside `utf8` where a line may wrap (ICU's line breaking: after spaces, between
// ideographs, never inside a word or a user-perceived character), in order; neither 0 nor the end.
std::vector<std::size_t> line_break_offsets(std::string_view utf8);

// Whether the paragraph runs right to left: its first strong character is a right-to-left one.
bool is_right_to_left(std::string_view utf8);

}  // namespace tarvik::raster
