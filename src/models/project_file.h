#pragma once
// Project files: UTF-8 JSON of the record with its nested effect map, and repair of moved media.

#include <filesystem>
#include <optional>

#include "models/project.h"

namespace tarvik::models {

// The twelve fields in record order; absent paths are null.
nlohmann::ordered_json to_dict(const Project& project);
// Builds a project from such a map with the defaults and watermark migration rules. Stored values of
// another type are not refused: paths that are no text are absent, texts take the plain text form of
// the value (null is empty), sizes and the rate take a number's whole part (else the default), and an
// effect map that is no map leaves every option at its default. Only a map that is no object throws.
Project from_dict(const nlohmann::ordered_json& data);
// 2-space indent, keys in order, UTF-8 unescaped, no trailing newline. Written under a hidden name and
// renamed into place (a failed write leaves an earlier file as it was); write errors, a folder or a
// special file at `file` and `file` being one of the project's own media files throw.
void save(const Project& project, const std::filesystem::path& file);
// JSON text as a value. Throws nlohmann's exceptions for bad text and std::invalid_argument for values
// nested deeper than a project ever needs (copying those would overflow the stack).
nlohmann::ordered_json parse_json_text(const std::string& text);
// A project file is kilobytes; a larger one is refused before it is read or parsed.
inline constexpr std::size_t MAX_PROJECT_FILE_BYTES = std::size_t(16) << 20;
// Reads, builds with from_dict and repairs moved media paths. Unreadable file, a file above
// MAX_PROJECT_FILE_BYTES or bad JSON throws.
Project load(const std::filesystem::path& file);
// Where a moved asset is now, searched near the project file and under its library root.
std::optional<std::filesystem::path> _find_moved_asset(const std::filesystem::path& stored,
                                                       const std::filesystem::path& project_file);

}  // namespace tarvik::models
