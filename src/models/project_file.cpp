#include "models/project_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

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

Json _path_value(const std::optional<fs::path>& path) {
    return path ? Json(path->string()) : Json(nullptr);
}

// A non-empty text is a path; missing, null and empty text are absent.
std::optional<fs::path> _read_path(const Json& data, const char* key) {
    const auto found = data.find(key);
    if (found == data.end() || found->is_null()) return std::nullopt;
    if (!found->is_string())
        throw std::invalid_argument(std::string("Project field '") + key + "' must be a path text or null");
    const auto& text = found->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return fs::path(text);
}

void _read_text(const Json& data, const char* key, std::string& field) {
    const auto found = data.find(key);
    if (found == data.end()) return;
    if (!found->is_string())
        throw std::invalid_argument(std::string("Project field '") + key + "' must be text");
    field = found->get<std::string>();
}

void _read_int(const Json& data, const char* key, int& field) {
    const auto found = data.find(key);
    if (found == data.end()) return;
    bool fits = false;
    if (found->is_number_unsigned())
        fits = found->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<int>::max());
    else if (found->is_number_integer())
        fits = found->get<std::int64_t>() >= std::numeric_limits<int>::min() &&
               found->get<std::int64_t>() <= std::numeric_limits<int>::max();
    if (!fits) throw std::invalid_argument(std::string("Project field '") + key + "' must be an integer");
    field = found->get<int>();
}

std::string _quoted(const fs::path& file) {
    return std::string("'") + file.string() + "'";
}

std::string _read_whole_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read project file " + _quoted(file) + ": " + std::strerror(errno));
    try {
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.bad()) return text;
    } catch (const std::exception& e) {  // the stream reports a read error (a folder, say) by throwing
        throw std::runtime_error("Cannot read project file " + _quoted(file) + ": " + e.what());
    }
    throw std::runtime_error("Cannot read project file " + _quoted(file));
}

// A hidden name beside `file` for writing before the rename into place.
fs::path _temporary_sibling(const fs::path& file) {
    std::random_device source;
    std::ostringstream name;
    name << "." << file.filename().string() << ".tmp-" << std::hex << source() << source();
    return file.parent_path() / name.str();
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
    return data;
}

Project from_dict(const Json& data) {
    if (!data.is_object()) throw std::invalid_argument("A project must be a JSON object");
    Json stored = Json::object();
    if (const auto found = data.find("effect_options"); found != data.end()) {
        if (!found->is_object())
            throw std::invalid_argument("Project field 'effect_options' must be an object");
        stored = *found;
    }

    Project project;  // its effect map holds the defaults with a fresh seed
    for (const auto& [key, field] : PATH_FIELDS) project.*field = _read_path(data, key);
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
    const fs::path temporary = _temporary_sibling(file);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("Cannot write project file " + _quoted(file) + ": " +
                                     std::strerror(errno));
        out.write(text.data(), std::streamsize(text.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw std::runtime_error("Cannot write project file " + _quoted(file));
        }
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    if (error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw std::runtime_error("Cannot write project file " + _quoted(file) + ": " + error.message());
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
    for (const auto& [key, field] : PATH_FIELDS) {
        std::optional<fs::path>& path = project.*field;
        std::error_code error;
        if (!path || fs::exists(*path, error)) continue;
        if (auto found = _find_moved_asset(*path, file)) path = std::move(found);
    }
    return project;
}

}  // namespace tarvik::models
