/*
 * Picks the image file for the watermark and for the energy reactor from a project's options. A
 * preset id and a tone become a path under the assets folder, handed out only when the file
 * exists, while a project's own files pass through untested. The reactor falls back on the
 * watermark's choice, so a change to the watermark rules reaches both.
 */
#include "models/logo_library.h"

#include <cstdlib>
#include <system_error>

namespace tarvik::models {

namespace fs = std::filesystem;

// Ids other than "default" and "custom" serve as file names: a tone without its png in the
// preset's logo folder resolves to nothing.
const std::vector<std::pair<std::string, std::string>> LOGO_TONES{
    {"Original recomendado", "default"},
    {"Blanco hielo", "white"},
    {"Negro", "black"},
    {"Plata", "silver"},
    {"Dorado", "gold"},
    {"Oro envejecido", "aged_gold"},
    {"Rojo carmesí", "red"},
    {"Azul hielo", "ice_blue"},
    {"Cian neón", "cyan"},
    {"Magenta", "magenta"},
    {"Verde energía", "green"},
    {"Logo personalizado…", "custom"},
};

const std::vector<std::pair<std::string, std::string>> LOGO_SOURCES{
    {"Logo del universo actual", "current"},
    {"Brann & Vela", "viking_gold"},
    {"Varkon", "varkon_red"},
    {"Ilvo Maresa", "ilvo_maresa_sunset"},
};

std::string default_logo_tone(std::string_view preset_id) {
    if (preset_id == "viking_gold") return "aged_gold";
    if (preset_id == "varkon_red") return "white";
    if (preset_id == "ilvo_maresa_sunset") return "cyan";
    return "white";
}

namespace {

// Where the executable's own assets are: worked out once, as the executable does not move while it runs
// (every frame's watermark asks).
const fs::path& _executable_assets() {
    static const fs::path found = [] {
        std::error_code error;
        const fs::path executable = fs::read_symlink("/proc/self/exe", error);
        // Without a readable link the folder is relative to the working directory.
        if (error) return fs::path("assets");
        const fs::path beside = executable.parent_path() / "assets";
        // An installed program keeps its data apart from its executables: <prefix>/bin and
        // <prefix>/share/tarvik-studio-free/assets.
        const fs::path installed =
            executable.parent_path().parent_path() / "share" / "tarvik-studio-free" / "assets";
        // The folder beside the executable wins when both exist, and is also the answer when
        // neither does.
        if (!fs::is_directory(beside, error) && fs::is_directory(installed, error)) return installed;
        return beside;
    }();
    return found;
}

}  // namespace

fs::path assets_root() {
    // Read on each call, ahead of the cached folder; an empty variable counts as unset.
    if (const char* forced = std::getenv("TARVIK_ASSETS_DIR"); forced != nullptr && *forced != '\0')
        return fs::path(forced);
    return _executable_assets();
}

std::optional<fs::path> resolve_builtin_logo(std::string_view preset_id, std::string_view tone) {
    if (tone == "custom") return std::nullopt;
    // For example, "viking_gold" with "default" gives logos/viking_gold/aged_gold.png.
    const std::string actual = tone == "default" ? default_logo_tone(preset_id) : std::string(tone);
    fs::path candidate = assets_root() / "logos" / fs::path(preset_id) / (actual + ".png");
    std::error_code error;
    if (!fs::exists(candidate, error)) return std::nullopt;
    return candidate;
}

std::optional<fs::path> resolve_project_logo(const Project& project) {
    const std::string tone = effect_text(project.effect_options, "watermark_logo_tone", "default");
    if (tone == "custom") return project.logo_path;
    const std::string source = effect_text(project.effect_options, "watermark_logo_source", "current");
    // The tone "default" follows the chosen source: "varkon_red" gives white even in a viking_gold
    // project.
    return resolve_builtin_logo(source == "current" ? std::string_view(project.preset_id) : source, tone);
}

std::optional<fs::path> resolve_reactor_logo(const Project& project) {
    if (effect_flag(project.effect_options, "reactor_logo_custom_only", false))
        return project.reactor_logo_path;
    if (project.reactor_logo_path) return project.reactor_logo_path;
    if (auto watermark_logo = resolve_project_logo(project)) return watermark_logo;
    // Matters when the watermark's built-in logo has no file.
    return project.logo_path;
}

}  // namespace tarvik::models
