// `tarvik-render help [COMMAND]` (also `--help`): the usage of every command, or of one command with
// every option and the values it allows, taken from the tables the program itself uses.

#include <cstdio>
#include <map>
#include <string>

#include "cli/command.h"
#include "cli/effect_keys.h"
#include "cli/option_values.h"
#include "media/frame_limits.h"
#include "media/mastering.h"
#include "models/catalog.h"
#include "models/logo_library.h"

namespace tarvik::cli {

namespace {

// The separator goes in front of an item only once out holds text, so {"a", "b"} with "|" gives
// "a|b", one item stands alone and an empty list gives an empty string.
std::string _join(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
    return out;
}

// One help line with the text starting at column 24. "--cover IMG" takes 13 characters with its
// indent, so 11 spaces follow. A name that reaches the column still gets one space, and testing
// the size first keeps the unsigned subtraction from wrapping.
std::string _option(const std::string& name, const std::string& text) {
    std::string line = "  " + name;
    line += std::string(line.size() < 24 ? 24 - line.size() : 1, ' ');
    return line + text + "\n";
}

// The kind is read off the default value's JSON type. The integer test must come before is_number,
// which is also true for integers; a default of 1.0 is stored as floating point and so shows as
// "number". Arrays, objects and null end up as "JSON".
std::string _kind(const models::EffectMap& value) {
    if (value.is_boolean()) return "true|false";
    if (value.is_number_integer()) return "whole number";
    if (value.is_number()) return "number";
    if (value.is_string()) return "text";
    return "JSON";
}

// Allowed values of the text options that take one of a list.
std::map<std::string, std::vector<std::string>> _choices() {
    // The map's keys must be spelled exactly like the effect keys, because _set_keys looks them up
    // by name and prints no list for a key it does not find.
    std::map<std::string, std::vector<std::string>> choices;
    for (const auto& [label, id] : models::LOGO_TONES) choices["watermark_logo_tone"].push_back(id);
    for (const auto& [label, id] : models::LOGO_SOURCES) choices["watermark_logo_source"].push_back(id);
    // The same three words appear in the `--quality` text for export in _details; keep the two in
    // step.
    choices["export_quality"] = {"quality", "balanced", "fast"};
    return choices;
}

// Builds the table row by row in the order effect_keys() gives, padding by the length of the whole
// line so far. A 14-character key fills 16 columns and gets 18 spaces; the kind "text" then ends
// at 38 and 12 more spaces reach column 50. After an overlong key the next column takes up the
// slack if it can.
std::string _set_keys() {
    const auto choices = _choices();
    std::string out = "\n--set keys (KEY, kind, default):\n";
    for (const EffectKey& key : effect_keys()) {
        std::string line = "  " + key.key;
        line += std::string(line.size() < 34 ? 34 - line.size() : 1, ' ');
        line += _kind(key.default_value);
        line += std::string(line.size() < 50 ? 50 - line.size() : 1, ' ');
        line += key.default_text;
        if (const auto found = choices.find(key.key); found != choices.end())
            line += "  (" + _join(found->second, "|") + ")";
        out += line + "\n";
    }
    return out + "  A VALUE that parses as JSON is that JSON value, any other VALUE is text.\n";
}

// Shared by `frame` and `export`. Product and palette ids come from the catalog tables, so a new
// entry shows up here without an edit.
std::string _project_options() {
    std::vector<std::string> products, palettes;
    for (const models::VisualizerProduct& product : models::PUBLIC_SHOWCASE_CATALOG)
        products.push_back(product.id);
    for (const models::Palette& palette : models::PALETTES) palettes.push_back(palette.id);
    // The palette default and its need for a product are enforced in build_project; this text only
    // repeats them and has to change with it.
    return _option("--project FILE.json", "a saved project; not with the options below") +
           _option("--product ID", _join(products, ", ")) +
           _option("--palette ID", _join(palettes, ", ") + " (default crimson; needs --product)") +
           _option("--cover IMG", "cover image: JPEG, PNG or WebP") +
           _option("--video VID", "background video") + _option("--title T", "title text") +
           _option("--artist A", "artist text") +
           _option("--set KEY=VALUE", "one effect option (keys below); may be repeated");
}

// The upper limit is the constant parse_size checks against, so help and parser agree on it; the
// default size is plain text here.
std::string _size() {
    return _option("--size WxH",
                   "frame size, each side 1 to " + std::to_string(media::MAX_FRAME_SIDE) + " (default 1920x1080)");
}

// Maps a command name to its option text. A name without a branch gives an empty string, and _help
// then prints just the usage line, so a new command with options needs a branch here.
std::string _details(const std::string& name) {
    if (name == "products")
        return "Prints the catalog's product ids in gallery order, then the palette ids.\n";
    if (name == "analyze")
        return _option("SONG", "MP3, WAV, M4A, AAC or FLAC") +
               _option("--fps N", "frames a second, 1 to 1000 (default 30)") +
               _option("--json", "the whole analysis as JSON instead of a summary");
    if (name == "frame")
        return _option("--audio SONG", "the song to analyse") +
               _option("--analysis FILE.json", "an analysis written by `analyze --json`") +
               _option("--time S", "seconds into the song") + _size() +
               _option("-o OUT.png", "the PNG file to write") + _project_options() + _set_keys();
    if (name == "export")
        return _option("--audio SONG", "the song") + _size() +
               _option("--limit S", "export only the first S seconds") +
               _option("--threads N", "drawing threads, 1 to 64 (default: one per core)") +
               _option("--quality Q",
                       "quality, balanced or fast (default: the project's export_quality, balanced)") +
               _option("-o OUT.mp4", "the video to write (H.264 and AAC)") + _project_options() + _set_keys();
    if (name == "master") {
        // Each profile becomes an _option line with an empty name, which indents it to column 24
        // under the `--profile` text. The id is padded to 18, so "balanced" gets 10 spaces before
        // its label.
        std::string profiles;
        for (const media::MasterProfile& profile : media::MASTER_PROFILES)
            profiles +=
                _option("", std::string(profile.id) +
                                std::string(profile.id.size() < 18 ? 18 - profile.id.size() : 1, ' ') +
                                std::string(profile.label));
        // The defaults quoted here (balanced, 0.65 and -14) are written out again in _master as
        // its fallback values; change both together.
        return _option("SONG", "the song to master") + _option("-o OUT.wav", "the WAV file to write") +
               _option("--profile ID", "one of (default balanced):") + profiles +
               _option("--intensity X", "0 to 1 (default 0.65)") +
               _option("--target LUFS", "loudness to reach (default -14)") +
               _option("--length S", "keep only the first S seconds (the window's sample: 45)");
    }
    if (name == "demo")
        return _option("-o DIR", "folder for the song, the cover and the video (default demo-out)");
    if (name == "help") return _option("COMMAND", "one of the commands above");
    return {};
}

int _help(const std::vector<std::string>& args) {
    if (args.size() > 1) throw UsageError("takes at most one COMMAND");
    if (args.empty()) {
        std::string out = "usage:\n";
        // The registry is a std::map, so the commands are listed sorted by name, whatever order
        // they registered in.
        for (const auto& [name, command] : commands()) out += "  tarvik-render " + command.usage + "\n";
        out += "\n`tarvik-render help COMMAND` lists a command's options and the values they take.\n";
        std::fputs(out.c_str(), stdout);
        // Output is buffered, so a failed write may only show when it is flushed; that turns into
        // exit status 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Uses find, since operator[] would add an empty command to the shared registry for an unknown
    // name.
    const auto found = commands().find(args[0]);
    if (found == commands().end()) throw UsageError("unknown command '" + args[0] + "'");
    const std::string out = "usage: tarvik-render " + found->second.usage + "\n\n" + _details(args[0]);
    std::fputs(out.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// The constructor runs during static initialisation and puts _help into commands(), where main
// finds it by name.
const CommandRegistration _registration("help", Command{"help [COMMAND]", _help});

}  // namespace

}  // namespace tarvik::cli
