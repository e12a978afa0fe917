// The interface text lookup with any language code, key and placeholder values. The input is split
// at NUL bytes: language, key, then name and value pairs.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "ui/free_i18n.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik::ui;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    for (std::size_t end; (end = input.find('\0')) != std::string_view::npos; input.remove_prefix(end + 1))
        parts.push_back(input.substr(0, end));
    parts.push_back(input);
    parts.resize(std::max<std::size_t>(parts.size(), 2));

    TextValues values;
    for (std::size_t i = 2; i + 1 < parts.size(); i += 2)
        values.emplace_back(parts[i], QString::fromUtf8(parts[i + 1].data(), qsizetype(parts[i + 1].size())));
    const QString text = translate(parts[0], parts[1], values);

    // A key no table knows comes back as itself; a known key never comes back empty.
    const TextTable* english = text_table("en");
    const bool known = english->contains(parts[1]) ||
                       (text_table(parts[0]) != nullptr && text_table(parts[0])->contains(parts[1]));
    if (!known && text != QString::fromUtf8(parts[1].data(), qsizetype(parts[1].size()))) std::abort();
    if (known && text.isEmpty() && values.empty()) std::abort();
    return 0;
}
