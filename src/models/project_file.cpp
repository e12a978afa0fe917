#include "models/project_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "files/output_file.h"

namespace tarvik::models {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

using PathField = std::optional<fs::path> Project::*;

// The five path fields in record order, which is also the order in which load repairs them.
const std::array<std::pair<const char*, PathField>, 5> PATH_FIELDS{{
    {"image_path", &Project::image_path},
    {"video_path", &Project::video_path},
    {"audio_path", &Project::audio_path},
    {"logo_path", &Project::logo_path},
    {"reactor_logo_path", &Project::reactor_logo_path},
}};

// Paths newer than the format's twelve fields: written only when set, so that a project without them
// is stored as before; read and repaired like the others.
const std::array<std::pair<const char*, PathField>, 1> LATER_PATH_FIELDS{{
    {"lyrics_path", &Project::lyrics_path},
}};

Json _path_value(const std::optional<fs::path>& path) {
    return path ? Json(path->string()) : Json(nullptr);
}

// Stored values are taken as they are and never refused here: a value of another type falls back, and
// the readers that use the field decide what it means for them.

// A non-empty text is a path; anything else (missing, null, empty text, another type) is absent.
std::optional<fs::path> _read_path(const Json& data, const char* key) {
    const auto found = data.find(key);
    if (found == data.end() || !found->is_string()) return std::nullopt;
    const auto& text = found->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return fs::path(text);
}

// Text as it is; null is empty; any other value is its plain text form (5 is "5").
void _read_text(const Json& data, const char* key, std::string& field) {
    const auto found = data.find(key);
    if (found == data.end()) return;
    if (found->is_null()) field.clear();
    else field = effect_text(data, key, field);
}

// A number (or numeric text) as its whole part, toward zero (1920.0 is 1920, 29.97 is 29), held at the
// limits of an int; a value that is no number (a truth value included) leaves the record's default. The frame and export check
// the size and rate they are given.
void _read_int(const Json& data, const char* key, int& field) {
    const auto found = data.find(key);
    if (found == data.end() || found->is_boolean()) return;
    double value = 0;
    try {
        value = std::trunc(effect_number(data, key, field));
    } catch (const EffectOptionError&) {
        return;
    }
    if (std::isnan(value)) return;
    field = int(std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// The project's own media files, which its file must never replace.
std::vector<fs::path> _media_paths(const Project& project) {
    std::vector<fs::path> paths;
    for (const auto& [key, field] : PATH_FIELDS)
        if (project.*field) paths.push_back(*(project.*field));
    for (const auto& [key, field] : LATER_PATH_FIELDS)
        if (project.*field) paths.push_back(*(project.*field));
    return paths;
}

std::string _quoted(const fs::path& file) {
    return std::string("'") + file.string() + "'";
}

std::string _read_whole_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read project file " + _quoted(file) + ": " + std::strerror(errno));
    const auto too_large = [&] {
        return std::runtime_error("Project file " + _quoted(file) + " is too large: a project file holds at most " +
                                  std::to_string(MAX_PROJECT_FILE_BYTES >> 20) + " MiB");
    };
    std::error_code error;
    if (const std::uintmax_t size = fs::file_size(file, error); !error && size > MAX_PROJECT_FILE_BYTES)
        throw too_large();
    try {
        // Read in pieces and stop past the limit, so a file that grows (or a device) is caught too.
        std::string text;
        char piece[65536];
        while (in.read(piece, sizeof piece), in.gcount() > 0) {
            text.append(piece, std::size_t(in.gcount()));
            if (text.size() > MAX_PROJECT_FILE_BYTES) throw too_large();
        }
        if (in.bad()) throw std::runtime_error("Cannot read project file " + _quoted(file));
        return text;
    } catch (const std::ios_base::failure& e) {  // the stream reports a read error (a folder, say) by throwing
        throw std::runtime_error("Cannot read project file " + _quoted(file) + ": " + e.what());
    }
}

}  // namespace

Json to_dict(const Project& project) {
    Json data = Json::object();
    for (const auto& [key, field] : PATH_FIELDS) data[key] = _path_value(project.*field);
    data["title"] = project.title;
    data["artist"] = project.artist;
    data["preset_id"] = project.preset_id;
    data["width"] = project.width;
    data["height"] = project.height;
    data["fps"] = project.fps;
    data["effect_options"] = project.effect_options;
    for (const auto& [key, field] : LATER_PATH_FIELDS)
        if (project.*field) data[key] = _path_value(project.*field);
    return data;
}

Project from_dict(const Json& data) {
    if (!data.is_object()) throw std::invalid_argument("A project must be a JSON object");
    Json stored = Json::object();
    // A stored value that is not a map holds no options: every option takes its default.
    if (const auto found = data.find("effect_options"); found != data.end() && found->is_object()) stored = *found;

    Project project;  // its effect map holds the defaults with a fresh seed
    for (const auto& [key, field] : PATH_FIELDS) project.*field = _read_path(data, key);
    for (const auto& [key, field] : LATER_PATH_FIELDS) project.*field = _read_path(data, key);
    _read_text(data, "title", project.title);
    _read_text(data, "artist", project.artist);
    _read_text(data, "preset_id", project.preset_id);
    _read_int(data, "width", project.width);
    _read_int(data, "height", project.height);
    _read_int(data, "fps", project.fps);

    // Stored keys win and keep their default's place; keys the defaults lack follow in stored order.
    for (const auto& [key, value] : stored.items()) project.effect_options[key] = value;
    // Files written before the watermark existed get it switched on once.
    if (!stored.contains("watermark_default_initialized")) {
        project.effect_options["watermark_enabled"] = true;
        project.effect_options["watermark_default_initialized"] = true;
    }
    // A file that names the user's logo but no tone meant that logo.
    if (project.logo_path && !stored.contains("watermark_logo_tone"))
        project.effect_options["watermark_logo_tone"] = "custom";
    return project;
}

void save(const Project& project, const fs::path& file) {
    // Serialise first so that nothing touches the file unless the whole text exists.
    const std::string text = to_dict(project).dump(2, ' ', false);
    try {
        files::write_file(file, text, "project", _media_paths(project));
    } catch (const files::OutputError& error) {
        throw std::runtime_error("Cannot write project file " + _quoted(file) + ": " +
                                 files::english_reason(error.problem(), error.detail()));
    }
}

// Copying, comparing and writing JSON recurse once per level: a value nested a hundred thousand levels
// deep (a few hundred kilobytes of text) would overflow the stack. Real project files nest three levels.
constexpr int MAX_NESTING = 100;

Json parse_json_text(const std::string& text) {
    return Json::parse(text, [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= MAX_NESTING)
            throw std::invalid_argument("values are nested more than " + std::to_string(MAX_NESTING) +
                                        " levels deep");
        return true;
    });
}

Project load(const fs::path& file) {
    const std::string text = _read_whole_file(file);
    Project project;
    try {
        project = from_dict(parse_json_text(text));
    } catch (const Json::exception& e) {  // a syntax error, or a number too large for a double
        throw std::runtime_error("Invalid project file " + _quoted(file) + ": " + e.what());
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error("Invalid project file " + _quoted(file) + ": " + e.what());
    }
    const auto repair = [&](std::optional<fs::path>& path) {
        std::error_code error;
        if (!path || fs::exists(*path, error)) return;
        if (auto found = _find_moved_asset(*path, file)) path = std::move(found);
    };
    for (const auto& [key, field] : PATH_FIELDS) repair(project.*field);
    for (const auto& [key, field] : LATER_PATH_FIELDS) repair(project.*field);
    return project;
}

}  // namespace tarvik::models
