#pragma once
// Built-in logos: tones, sources, default tones, and which file a project's drawings show.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/project.h"

namespace tarvik::models {

// (label, tone id) in order; "default" is the preset's own tone, "custom" the project's logo_path.
extern const std::vector<std::pair<std::string, std::string>> LOGO_TONES;
// (label, source id) in order; "current" is the project's own preset.
extern const std::vector<std::pair<std::string, std::string>> LOGO_SOURCES;
// The tone "default" stands for, per preset id ("white" for any other id).
std::string default_logo_tone(std::string_view preset_id);

// The assets folder: $TARVIK_ASSETS_DIR when set, else `assets` beside the running executable, else
// (an installed program) share/tarvik-studio-free/assets beside the executable's bin folder.
std::filesystem::path assets_root();

// assets/logos/<preset>/<tone>.png when that file exists; absent for tone "custom" or a missing file.
std::optional<std::filesystem::path> resolve_builtin_logo(std::string_view preset_id, std::string_view tone);
// The logo the project's watermark shows, or absent (existence of a custom logo is not tested).
std::optional<std::filesystem::path> resolve_project_logo(const Project& project);
// The one file the energy reactor shows: reactor_logo_path, else the watermark's logo, else
// logo_path (only reactor_logo_path with `reactor_logo_custom_only`). Not tested for existence.
std::optional<std::filesystem::path> resolve_reactor_logo(const Project& project);

}  // namespace tarvik::models
