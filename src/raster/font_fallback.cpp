#include "raster/font_fallback.h"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include <fontconfig/fontconfig.h>

#include "raster/text.h"

namespace tarvik::raster {

namespace {

// A family name as a fontconfig pattern writes it.
std::string _escaped_family(const char* family) {
    std::string out;
    for (const char* c = family; c && *c; ++c) {
        if (*c == '-' || *c == ':' || *c == ',' || *c == '\\' || *c == '=') out += '\\';
        out += *c;
    }
    return out;
}

// Fontconfig's nearest installed file for a pattern; called under find_font_file's lock.
std::optional<std::string> _font_config_match(std::string_view pattern) {
    static const bool ready = FcInit() == FcTrue;
    FcConfig* config = ready ? FcConfigGetCurrent() : nullptr;
    if (!config) return std::nullopt;

    const std::string text(pattern);
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(text.c_str()));
    if (!pat) return std::nullopt;
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pat, &result);
    std::optional<std::string> found;
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        // Fontconfig always returns its nearest font; a requested character set must really be there.
        FcCharSet* wanted = nullptr;
        FcCharSet* has = nullptr;
        bool covers = true;
        if (FcPatternGetCharSet(pat, FC_CHARSET, 0, &wanted) == FcResultMatch)
            covers = FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch &&
                     FcCharSetIsSubset(wanted, has);
        std::error_code ec;
        const std::string path(reinterpret_cast<const char*>(file));
        if (covers && std::filesystem::is_regular_file(path, ec)) found = path;
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pat);
    return found;
}

}  // namespace

std::optional<std::string> _fallback_file(char32_t ch, const char* family, bool bold, bool italic, bool color) {
    char charset[16];
    std::snprintf(charset, sizeof charset, "%x", unsigned(ch));
    std::string pattern = _escaped_family(family) + ":charset=" + charset;
    if (bold) pattern += ":weight=bold";
    if (italic) pattern += ":slant=italic";
    if (color) pattern += ":color=true";
    return find_font_file(pattern);
}

std::optional<std::string> find_font_file(std::string_view pattern) {
    // Fontconfig's default configuration (held by fontconfig itself) is loaded once and consulted
    // under a lock; its answers do not change while the program runs, so each pattern is asked once.
    static std::mutex lock;
    static std::unordered_map<std::string, std::optional<std::string>> answers;
    const std::lock_guard guard(lock);
    auto [answer, fresh] = answers.try_emplace(std::string(pattern));
    if (fresh) answer->second = _font_config_match(pattern);
    return answer->second;
}

}  // namespace tarvik::raster

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig leaks a few hundred bytes while parsing its configuration files, once per process; the
// leak checker of sanitizer builds is told so (weak: a program may bring its own list).
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
