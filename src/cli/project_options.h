#pragma once
// The project options that `frame` and `export` share:
//   --project FILE.json | --cover IMG --video VID --product ID --palette ID --title T --artist A
//   --set KEY=VALUE (an effect option; VALUE is JSON when it parses as JSON, else text)
//   --lyrics FILE (.lrc or .srt, with either group)

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/project.h"

namespace tarvik::cli {

inline constexpr const char* PROJECT_OPTIONS_USAGE =
    "[--project FILE.json | --cover IMG --video VID --product ID --palette ID --title T --artist A] "
    "[--lyrics FILE.lrc|FILE.srt] [--set KEY=VALUE ...]";

struct ProjectOptions {
    std::optional<std::filesystem::path> project_file;
    std::optional<std::filesystem::path> cover, video, lyrics;
    std::optional<std::string> product, palette, title, artist;
    std::vector<std::pair<std::string, std::string>> sets;  // KEY and VALUE text, in command-line order
};

// When args[i] is a project option, stores it (with its value, args[i + 1]), advances i past the value
// and returns true; returns false for any other argument. Throws UsageError for a missing value, a
// --set without "KEY=" or an option given twice.
bool parse_project_option(const std::vector<std::string>& args, std::size_t& i, ProjectOptions& options);

// The configured project: the project file as it is, or a new default project with the product and
// palette applied (palette "crimson" unless given) and the cover, video, title and artist set; then
// every --set in order. --lyrics replaces the project's lyrics file, which is read here so that a bad
// file fails before the song is decoded (its warnings go to stderr). Throws UsageError for a palette without a product or for --project combined
// with any option of the other group; errors of the project file and unknown ids propagate.
models::Project build_project(const ProjectOptions& options);

// The files a job reads that its output must never replace: the project file and the project's media.
std::vector<std::filesystem::path> job_inputs(const ProjectOptions& options, const models::Project& project);

// A --set value: the JSON value when the text parses as JSON, else the text itself.
models::EffectMap parse_set_value(const std::string& text);

}  // namespace tarvik::cli
