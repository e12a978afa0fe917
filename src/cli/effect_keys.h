#pragma once
// The effect options `--set KEY=VALUE` may change, and the check that refuses any other key.

#include <string>
#include <vector>

#include "models/project.h"

namespace tarvik::cli {

struct EffectKey {
    std::string key;
    models::EffectMap default_value;  // of a new project, of its preset, or what the reader falls back to
    std::string default_text;         // the default as help shows it
};

// Every key of a new project's effect map in its order, then the keys only presets set, then the keys
// that the drawings and the export read with a fallback of their own.
const std::vector<EffectKey>& effect_keys();

// Throws UsageError for a field of the project itself (naming the option that sets it) and for a key
// that is no effect option (naming the nearest one).
void check_set_key(const std::string& key);

}  // namespace tarvik::cli
