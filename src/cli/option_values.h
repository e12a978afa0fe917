#pragma once
// Values of command-line options. Each parser throws UsageError naming the option when the whole text
// is not a value of the kind asked for.

#include <string>
#include <utility>

namespace tarvik::cli {

// A finite number, e.g. "--intensity 0.7" or "--time -1.5".
double parse_number(const std::string& option, const std::string& text);

// A finite number of seconds, not negative.
double parse_seconds(const std::string& option, const std::string& text);

// "WxH" with both sides from 1 to the largest frame side (8192); larger frames cannot be drawn.
std::pair<int, int> parse_size(const std::string& option, const std::string& text);

}  // namespace tarvik::cli
