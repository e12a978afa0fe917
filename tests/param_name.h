#pragma once
// Readable names for parameterised cases, the same on every run (GoogleTest takes letters, digits and
// underscores): `[](const auto& row) { return test_names::join(row.param.product, row.param.w); }`.

#include <cstdio>
#include <string>
#include <string_view>

namespace tarvik::test_names {

// Letters and digits as they are; every run of anything else (spaces, punctuation, other scripts)
// becomes one '_', none at either end.
inline std::string part(std::string_view text) {
    std::string out;
    for (char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (keep) out += c;
        else if (!out.empty() && out.back() != '_') out += '_';
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}
inline std::string part(const char* text) { return part(std::string_view(text)); }
inline std::string part(const std::string& text) { return part(std::string_view(text)); }

// A number in its shortest form, "-" as "minus" and the point as "_": 0.72 -> "0_72", -1.5 -> "minus1_5".
inline std::string part(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    std::string out;
    for (const char* c = buffer; *c != '\0'; ++c) {
        if (*c == '-') out += "minus";
        else if (*c == '.') out += '_';
        else if (*c != '+') out += *c;
    }
    return out;
}
inline std::string part(int value) { return part(double(value)); }
inline std::string part(std::size_t value) { return std::to_string(value); }
inline std::string part(bool value) = delete;  // say what a flag means: join(neon ? "neon" : "plain")

// The parts joined by '_', empty ones left out; "empty" when nothing is left.
template <class... Parts>
std::string join(const Parts&... parts) {
    std::string out;
    ((out += out.empty() || part(parts).empty() ? "" : "_", out += part(parts)), ...);
    return out.empty() ? "empty" : out;
}

}  // namespace tarvik::test_names
