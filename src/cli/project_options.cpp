/*
 * Collects the shared project options from the command line and turns them into a project.
 * parse_project_option stores raw text in ProjectOptions one option at a time, and build_project
 * later checks the combinations and applies them in a fixed order. Conflicts between options
 * therefore surface only in build_project, while repeats and missing values fail during parsing.
 */
#include "cli/project_options.h"

#include <cstdio>

#include "cli/command.h"
#include "cli/effect_keys.h"
#include "media/video_palette.h"
#include "models/catalog.h"
#include "models/lyrics.h"
#include "models/project_file.h"

namespace tarvik::cli {

namespace {

// Works for both path and string slots, since each can be constructed from the text. An empty
// value still fills the slot, so a repeat after it is refused too.
template <class T>
void _store_once(std::optional<T>& slot, const std::string& option, const std::string& value) {
    if (slot) throw UsageError(option + " given twice");
    slot = T(value);
}

}  // namespace

bool parse_project_option(const std::vector<std::string>& args, std::size_t& i, ProjectOptions& options) {
    const std::string& option = args[i];
    const bool known = option == "--project" || option == "--cover" || option == "--video" || option == "--product" ||
                       option == "--palette" || option == "--title" || option == "--artist" || option == "--set" || option == "--lyrics";
    if (!known) return false;
    if (i + 1 >= args.size()) throw UsageError(option + " needs a value");
    // i moves to the value here and past it at the end: with "--title", "Hi", "-o" and i at 0, i
    // ends at 2. The caller must not advance it again after a true result. The reference to the
    // option stays bound to its own element.
    const std::string& value = args[++i];
    if (option == "--project") _store_once(options.project_file, option, value);
    else if (option == "--cover") _store_once(options.cover, option, value);
    else if (option == "--video") _store_once(options.video, option, value);
    else if (option == "--product") _store_once(options.product, option, value);
    else if (option == "--palette") _store_once(options.palette, option, value);
    else if (option == "--title") _store_once(options.title, option, value);
    else if (option == "--artist") _store_once(options.artist, option, value);
    else if (option == "--lyrics") _store_once(options.lyrics, option, value);
    else {
        // Only the first '=' splits, so "a=b=c" is key "a" with value "b=c", and "a=" has an empty
        // value. A leading '=' would mean an empty key and is refused.
        const std::size_t equals = value.find('=');
        if (equals == std::string::npos || equals == 0) throw UsageError("--set needs KEY=VALUE, not '" + value + "'");
        check_set_key(value.substr(0, equals));
        options.sets.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    }
    ++i;
    return true;
}

models::EffectMap parse_set_value(const std::string& text) {
    try {
        // So 5 becomes a number and "5" in quotes a JSON string, while a bare word fails to parse
        // and is kept as text. An invalid_argument from the parser is reported as bad usage
        // instead of falling back to text.
        return models::parse_json_text(text);
    } catch (const nlohmann::json::exception&) {
        return models::EffectMap(text);  // not JSON: the text itself
    } catch (const std::invalid_argument& e) {
        throw UsageError("--set value: " + std::string(e.what()));
    }
}

std::vector<std::filesystem::path> job_inputs(const ProjectOptions& options, const models::Project& project) {
    std::vector<std::filesystem::path> inputs;
    if (options.project_file) inputs.push_back(*options.project_file);
    // Walks pointers to the optional paths and skips the unset ones. A new media path in the
    // project must be added here, or an output could replace that file.
    for (const auto* path : {&project.image_path, &project.video_path, &project.audio_path, &project.logo_path,
                             &project.reactor_logo_path, &project.lyrics_path})
        if (*path) inputs.push_back(**path);
    return inputs;
}

models::Project build_project(const ProjectOptions& options) {
    // `--lyrics` and `--set` are left out on purpose of this test, because they may be combined
    // with a project file.
    const bool pieces = options.cover || options.video || options.product || options.palette || options.title ||
                        options.artist;
    if (options.project_file && pieces)
        throw UsageError("--project cannot be combined with --cover, --video, --product, --palette, --title or --artist");
    if (options.palette && !options.product) throw UsageError("--palette needs --product");

    models::Project project;
    if (options.project_file) {
        project = models::load(*options.project_file);
    } else {
        // The media first: the "from_cover" palette reads the cover or the video.
        if (options.cover) project.image_path = std::filesystem::absolute(*options.cover);
        if (options.video) project.video_path = std::filesystem::absolute(*options.video);
        if (options.title) project.title = *options.title;
        if (options.artist) project.artist = *options.artist;
        if (options.product) {
            const std::string palette = options.palette.value_or("crimson");
            // Title, artist and media are already in the project passed in, and the result
            // replaces it.
            project = models::apply_product(project, *options.product, palette,
                                            media::background_video_colours(project, palette));
        }
    }
    if (options.lyrics) project.lyrics_path = std::filesystem::absolute(*options.lyrics);
    // Runs after the product is applied, so a `--set` overrides what the product chose, and the
    // last of several for one key wins.
    for (const auto& [key, value] : options.sets) project.effect_options[key] = parse_set_value(value);
    // Tested after the `--set` values, so `--set lyrics_enabled=false` skips reading the lyrics.
    // The loaded lyrics are dropped; only warnings and errors matter here.
    if (project.lyrics_path && models::effect_flag(project.effect_options, "lyrics_enabled", true))
        for (const std::string& warning : models::load_lyrics(*project.lyrics_path).warnings)
            std::fprintf(stderr, "warning: %s\n", warning.c_str());
    return project;
}

}  // namespace tarvik::cli
