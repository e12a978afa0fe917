#pragma once
// The interface texts in six languages and the lookup that fills their placeholders.
#include <QString>
#include <array>
#include <concepts>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::ui {

struct Language {
    std::string_view code;
    std::string_view label;  // the language button's text and tooltip
};

// In the order of the language buttons.
inline constexpr std::array<Language, 6> LANGUAGES = {{
    {"en", "🇺🇸 EN"},
    {"es", "🇪🇸 ES"},
    {"de", "🇩🇪 DE"},
    {"fr", "🇫🇷 FR"},
    {"it", "🇮🇹 IT"},
    {"zh", "🇨🇳 中文"},
}};

bool is_language(std::string_view code);

// One named value for a "{name}" placeholder; whole numbers are written in plain decimal.
struct TextValue {
    std::string name;
    QString value;
    TextValue(std::string_view name_, QString value_) : name(name_), value(std::move(value_)) {}
    TextValue(std::string_view name_, const char* value_) : name(name_), value(QString::fromUtf8(value_)) {}
    TextValue(std::string_view name_, std::integral auto value_)
        : name(name_), value(QString::number(value_)) {}
};
using TextValues = std::vector<TextValue>;

using TextTable = std::map<std::string_view, std::string_view, std::less<>>;

// The table of one language code, or null for a code outside LANGUAGES.
const TextTable* text_table(std::string_view language);

// The text of `key` in `language` (unknown codes use English; a key missing there falls back to
// English, then to the key itself) with every "{name}" of `values` replaced; unused values are ignored.
QString translate(std::string_view language, std::string_view key, const TextValues& values = {});

}  // namespace tarvik::ui
