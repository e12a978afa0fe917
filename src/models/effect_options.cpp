#include "models/project.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include <locale.h>

namespace tarvik::models {

namespace {

bool _is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool _is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool _equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// Digits with single underscores between them ("1_000"), appended to `out` without the underscores.
// Returns the position after them, or `pos` when there is no digit there.
std::size_t _digit_part(std::string_view text, std::size_t pos, std::string& out) {
    std::size_t i = pos;
    if (i >= text.size() || !_is_digit(text[i])) return pos;
    out += text[i++];
    while (i < text.size()) {
        if (_is_digit(text[i])) {
            out += text[i++];
        } else if (text[i] == '_' && i + 1 < text.size() && _is_digit(text[i + 1])) {
            ++i;
        } else {
            break;
        }
    }
    return i;
}

// The text form of a decimal number that a plain float conversion accepts: surrounding white space,
// an optional sign, digits with underscores, a point, an exponent, or inf / infinity / nan in any case.
// Returns the cleaned text for strtod, or an empty string when the text is not a number.
std::string _clean_number_text(std::string_view text) {
    while (!text.empty() && _is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && _is_space(text.back())) text.remove_suffix(1);
    std::string out;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) out += text[i++];
    const std::string_view body = text.substr(i);
    if (_equals_ignoring_case(body, "inf") || _equals_ignoring_case(body, "infinity") ||
        _equals_ignoring_case(body, "nan"))
        return out + std::string(body);

    const std::size_t integer_end = _digit_part(text, i, out);
    const bool has_integer = integer_end > i;
    i = integer_end;
    bool has_fraction = false;
    if (i < text.size() && text[i] == '.') {
        out += text[i++];
        const std::size_t fraction_end = _digit_part(text, i, out);
        has_fraction = fraction_end > i;
        i = fraction_end;
    }
    if (!has_integer && !has_fraction) return {};
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        out += text[i++];
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) out += text[i++];
        const std::size_t exponent_end = _digit_part(text, i, out);
        if (exponent_end == i) return {};
        i = exponent_end;
    }
    return i == text.size() ? out : std::string{};
}

// strtod in the "C" locale: the process locale may use a decimal comma.
double _parse_c_double(const std::string& text) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return strtod_l(text.c_str(), nullptr, c_locale);
}

[[noreturn]] void _not_a_number(std::string_view key, const EffectMap& value) {
    throw EffectOptionError("Effect option '" + std::string(key) + "' is not a number: " +
                            value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace

double effect_number(const EffectMap& options, std::string_view key, double fallback) {
    const auto found = options.find(key);
    if (found == options.end()) return fallback;
    const EffectMap& value = *found;
    if (value.is_number()) return value.get<double>();
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_string()) {
        const std::string cleaned = _clean_number_text(value.get_ref<const std::string&>());
        if (!cleaned.empty()) return _parse_c_double(cleaned);
    }
    _not_a_number(key, value);
}

bool effect_flag(const EffectMap& options, std::string_view key, bool fallback) {
    const auto found = options.find(key);
    if (found == options.end()) return fallback;
    const EffectMap& value = *found;
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return false;
        case nlohmann::json::value_t::boolean:
            return value.get<bool>();
        case nlohmann::json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case nlohmann::json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case nlohmann::json::value_t::number_float:
            return value.get<double>() != 0.0;  // NaN is true
        case nlohmann::json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        default:
            return !value.empty();  // like an empty list or map, an empty container is false
    }
}

std::string effect_text(const EffectMap& options, std::string_view key, std::string_view fallback) {
    const auto found = options.find(key);
    if (found == options.end()) return std::string(fallback);
    if (found->is_string()) return found->get<std::string>();
    return found->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tarvik::models
