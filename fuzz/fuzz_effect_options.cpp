// Effect-option readers on any JSON value; bytes that are not JSON are tried as a text value, which
// is what numeric text goes through.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "models/project.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik::models;
    const std::string text(reinterpret_cast<const char*>(data), size);
    EffectMap value = EffectMap::parse(text, nullptr, false);
    if (value.is_discarded()) value = text;
    const EffectMap options = {{"key", value}};

    try {
        const double number = effect_number(options, "key", 0.0);
        // Only numbers, booleans and text can read as a number.
        if (!value.is_number() && !value.is_boolean() && !value.is_string()) std::abort();
        if (value.is_boolean() && number != (value.get<bool>() ? 1.0 : 0.0)) std::abort();
    } catch (const EffectOptionError& e) {
        if (std::string(e.what()).find("'key'") == std::string::npos) std::abort();
    }
    const bool flag = effect_flag(options, "key", true);
    if (value.is_null() && flag) std::abort();
    const std::string shown = effect_text(options, "key", "");
    if (value.is_string() && shown != value.get_ref<const std::string&>()) std::abort();

    // A missing key gives the fallback.
    if (effect_number(options, "other", 2.5) != 2.5 || !effect_flag(options, "other", true) ||
        effect_text(options, "other", "f") != "f")
        std::abort();
    return 0;
}
