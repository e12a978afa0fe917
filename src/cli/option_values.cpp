/*
 * Turns option text into numbers and sizes in two layers. The private readers convert and report
 * success as a bool, and the public parsers add the range checks and raise UsageError with the
 * option's name and the offending text.
 */
#include "cli/option_values.h"

#include <cmath>
#include <stdexcept>

#include "cli/command.h"
#include "media/frame_limits.h"

namespace tarvik::cli {

namespace {

// The whole of `text` as a finite number, or nothing.
bool _read_number(const std::string& text, double& value) {
    std::size_t used = 0;
    try {
        // stod stops at the first character it cannot use, so "12abc" converts with used at 2 and
        // fails the length test below. It also accepts "inf" and "nan", hence the isfinite test.
        // logic_error covers both no number and out of range.
        value = std::stod(text, &used);
    } catch (const std::logic_error&) {
        return false;
    }
    return used != 0 && used == text.size() && std::isfinite(value);
}

// The whole of `text` as a decimal integer, or nothing.
bool _read_int(const std::string& text, int& value) {
    std::size_t used = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::logic_error&) {
        return false;
    }
    return used != 0 && used == text.size();
}

}  // namespace

double parse_number(const std::string& option, const std::string& text) {
    double value = 0;
    if (!_read_number(text, value)) throw UsageError(option + " needs a number, not '" + text + "'");
    return value;
}

double parse_seconds(const std::string& option, const std::string& text) {
    double value = 0;
    if (!_read_number(text, value) || value < 0)
        throw UsageError(option + " needs a number of seconds, not '" + text + "'");
    return value;
}

std::pair<int, int> parse_size(const std::string& option, const std::string& text) {
    // Splits at the first 'x': "1920x1080x2" leaves "1080x2" for the height, which _read_int
    // rejects because only 4 of its 6 characters are used.
    const std::size_t x = text.find('x');
    int w = 0, h = 0;
    if (x == std::string::npos || !_read_int(text.substr(0, x), w) || !_read_int(text.substr(x + 1), h) || w <= 0 ||
        h <= 0 || w > media::MAX_FRAME_SIDE || h > media::MAX_FRAME_SIDE)
        throw UsageError(option + " needs WxH with sides of 1 to " + std::to_string(media::MAX_FRAME_SIDE) + ", not '" + text +
                         "'");
    return {w, h};
}

}  // namespace tarvik::cli
