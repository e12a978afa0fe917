/*
 * Builds the list of effect options with their defaults and checks a key given to --set against
 * it. The list is collected once, on the first call of effect_keys(), from the default option map,
 * then the presets, then the entries written out here; the first source to name a key wins.
 * check_set_key() turns away the project's own fields first, then searches the list and, on a
 * miss, offers the key with the smallest edit distance.
 */
#include "cli/effect_keys.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "cli/command.h"
#include "models/presets.h"

namespace tarvik::cli {

namespace {

// Edits (insertions, deletions, substitutions) that turn one text into the other.
std::size_t _edit_distance(std::string_view a, std::string_view b) {
    // Only one row of the distance table is kept. Before round i, row[j] is the distance from the
    // first i - 1 characters of a to the first j of b; diagonal saves the old row[j - 1] before it
    // is lost. "fps" against "fp" ends at 1, one deletion.
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string _shown(const models::EffectMap& value) {
    // With the replace handler, text that is not valid UTF-8 gets a substitute character; the
    // default handler would throw.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<EffectKey> _collect() {
    // Two maps are built to be compared: a key whose value differs between them is listed as
    // random, with the first map's value as its default.
    const models::EffectMap first = models::default_effect_options(),
                            second = models::default_effect_options();
    std::vector<EffectKey> keys;
    auto add = [&](const std::string& key, const models::EffectMap& value, const std::string& text) {
        if (std::none_of(keys.begin(), keys.end(), [&](const EffectKey& k) { return k.key == key; }))
            keys.push_back({key, value, text});
    };
    for (const auto& [key, value] : first.items())
        add(key, value, second.contains(key) && second.at(key) != value ? "random" : _shown(value));
    for (const models::VisualizerPreset& preset : models::PRESETS)
        for (const auto& [key, value] : preset.default_effects.items()) add(key, value, _shown(value));
    // Read with a fallback, never written into a new project.
    add("export_quality", "balanced", "\"balanced\"");
    add("export_render_width", 0.0, "the project's width");
    add("export_render_height", 0.0, "the project's height");
    add("export_render_fps", 0.0, "the project's rate");
    add("parallel_rendering", true, "true");
    add("benchmark_native", false, "false");
    add("hardware_encoding", false, "false (no effect on Linux)");
    add("reactor_logo_custom_only", false, "false");
    add("watermark_text", "", "\"\"");
    add("watermark_text_only", false, "false");
    add("lyrics_enabled", true, "true (with --lyrics)");
    add("lyrics_offset", 0.0, "0.0 (seconds; + shows every line later)");
    add("crimson_ring_y", 0.5, "0.5 (a fraction of the height)");
    add("crimson_ring_size", 1.0, "1.0");
    add("viking_mode_in_place", false, "false");
    add("export_format", "16:9", "\"16:9\" (the window's format: 16:9, 9:16, 1:1 or all)");
    add("clip_length", 30.0, "30 (the window's best-moment clip: 15, 30 or 60 seconds)");
    add("export_thumbnail", false, "false (the window writes a thumbnail beside each export)");
    return keys;
}

}  // namespace

const std::vector<EffectKey>& effect_keys() {
    static const std::vector<EffectKey> keys = _collect();
    return keys;
}

void check_set_key(const std::string& key) {
    if (key == "width" || key == "height")
        throw UsageError("--set " + key + ": the frame size is no effect option; give it with --size WxH");
    if (key == "fps")
        throw UsageError(
            "--set fps: the frame rate is no effect option but the project's own (--project "
            "FILE.json); export_render_fps sets the rate of an export");
    if (key == "title" || key == "artist")
        throw UsageError("--set " + key + ": the " + key + " is no effect option; give it with --" + key +
                         " TEXT");
    const auto& keys = effect_keys();
    if (std::any_of(keys.begin(), keys.end(), [&](const EffectKey& k) { return k.key == key; })) return;
    // On a tie min_element keeps the key listed earlier. The fixed entries of _collect() mean the
    // list is never empty, so nearest can be dereferenced.
    const auto nearest =
        std::min_element(keys.begin(), keys.end(), [&](const EffectKey& a, const EffectKey& b) {
            return _edit_distance(key, a.key) < _edit_distance(key, b.key);
        });
    throw UsageError("--set: unknown effect option '" + key + "'; did you mean '" + nearest->key +
                     "'? (tarvik-render help frame lists them)");
}

}  // namespace tarvik::cli
