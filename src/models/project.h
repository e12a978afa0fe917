#pragma once
// The project record: media paths, texts, preset id, output size and rate, and the open effect map.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvik::models {

// Insertion-ordered JSON object: unknown keys and any value type are carried along in order.
using EffectMap = nlohmann::ordered_json;

// The 75 effect options of a new project, in order, with a fresh 31-bit `rune_spectrum_seed`
// drawn from the operating system's random source.
EffectMap default_effect_options();

struct Project {
    std::optional<std::filesystem::path> image_path;
    std::optional<std::filesystem::path> video_path;
    std::optional<std::filesystem::path> audio_path;
    std::optional<std::filesystem::path> logo_path;
    std::optional<std::filesystem::path> reactor_logo_path;
    std::optional<std::filesystem::path> lyrics_path;  // .lrc or .srt, drawn while `lyrics_enabled` is on
    std::string title;
    std::string artist = "Brann & Vela";
    std::string preset_id = "viking_gold";
    int width = 1920;
    int height = 1080;
    int fps = 30;
    EffectMap effect_options = default_effect_options();

    // A fully detached deep copy (the effect map included) for a job that must not see later edits.
    Project snapshot() const { return *this; }
};

// A numeric option that is not a number; the message names the key and the value. Fails the frame.
class EffectOptionError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Effect-option readers. Each returns `fallback` when the key is missing; clamping is the caller's.
// Numbers, booleans and numeric text read as numbers; any other value throws EffectOptionError.
double effect_number(const EffectMap& options, std::string_view key, double fallback);
// The value's truth: false, 0, 0.0, "" and null are false, everything else true.
bool effect_flag(const EffectMap& options, std::string_view key, bool fallback);
// Text values as they are; other values as their plain text form (numbers, true/false).
std::string effect_text(const EffectMap& options, std::string_view key, std::string_view fallback);

}  // namespace tarvik::models
