// Finding a project's media after they were moved: near the project file first, then anywhere
// under the library folder ("Tarvik Studio") that encloses it.

#include <chrono>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include <locale.h>
#include <wctype.h>

#include "models/project_file.h"

namespace tarvik::models {

namespace fs = std::filesystem;

namespace {

// Unicode case folding of a name, close to full folding: simple case mapping through the C.UTF-8
// character tables (upper, then lower, so that final sigma and the Kelvin sign fold too) plus the
// expansions that matter for names. Bytes that are not UTF-8 stay themselves. Where the system lacks
// a UTF-8 locale, only ASCII letters fold.
std::u32string _casefold(const std::string& text) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const int length = byte < 0x80           ? 1
                           : (byte >> 5) == 0x6  ? 2
                           : (byte >> 4) == 0xE  ? 3
                           : (byte >> 3) == 0x1E ? 4
                                                 : 0;
        char32_t c = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
        bool valid = length > 0 && i + std::size_t(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + std::size_t(k)]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            out += char32_t(0xDC00 + byte);  // an undecodable byte keeps its identity
            ++i;
            continue;
        }
        i += std::size_t(length);
        if (c == U'\u00DF' || c == U'\u1E9E') {
            out += U"ss";
        } else if (c == U'\u0130') {
            out += U"i\u0307";
        } else if (c < 0x80) {
            out += (c >= U'A' && c <= U'Z') ? char32_t(c - U'A' + U'a') : c;
        } else if (utf8 != locale_t(nullptr)) {
            out += char32_t(towlower_l(towupper_l(wint_t(c), utf8), utf8));
        } else {
            out += c;
        }
    }
    return out;
}

// The asset's file name as the stored path gives it ("a/b/" names b).
fs::path _asset_name(const fs::path& stored) {
    fs::path name;
    for (const fs::path& part : stored.relative_path())
        if (!part.empty() && part != ".") name = part;
    return name;
}

fs::path _resolved(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    return error ? fs::absolute(path) : resolved;
}

bool _is_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The nearest ancestor folder named "Tarvik Studio" in any letter case.
std::optional<fs::path> _library_root(const fs::path& project_file) {
    static const std::u32string LIBRARY_NAME = U"tarvik studio";
    for (fs::path folder = project_file.parent_path();; folder = folder.parent_path()) {
        if (_casefold(folder.filename().string()) == LIBRARY_NAME) return folder;
        if (folder == folder.parent_path()) return std::nullopt;
    }
}

// Every regular file named `name` under `root`, folders in name order, each folder's own files
// before its subfolders'. Links to folders are not followed (a link loop cannot trap the walk) and
// folders that cannot be read are skipped; any other file-system error ends the search with nothing.
std::optional<std::vector<fs::path>> _find_by_name(const fs::path& root, const fs::path& name) {
    std::vector<fs::path> matches;
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
        if (error) return std::nullopt;
        std::set<fs::path> subfolders;
        for (; entries != fs::directory_iterator(); entries.increment(error)) {
            const fs::directory_entry& entry = *entries;
            const fs::file_status own = entry.symlink_status(error);
            if (error) return std::nullopt;
            if (fs::is_directory(own)) {
                subfolders.insert(entry.path());
            } else if (entry.path().filename() == name && _is_file(entry.path())) {
                matches.push_back(entry.path());
            }
        }
        if (error) return std::nullopt;
        // The stack pops the last pushed first, so push in reverse name order.
        for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) pending.push_back(*it);
    }
    return matches;
}

double _modification_time(const fs::path& path) {
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(path, error);
    if (error) return 0.0;
    return std::chrono::duration<double>(std::chrono::file_clock::to_sys(time).time_since_epoch()).count();
}

}  // namespace

std::optional<fs::path> _find_moved_asset(const fs::path& stored, const fs::path& project_file) {
    std::error_code error;
    fs::path file = fs::absolute(project_file, error);
    if (error) return std::nullopt;
    if (fs::path resolved = fs::weakly_canonical(file, error); !error) file = std::move(resolved);
    const fs::path folder = file.parent_path();
    const fs::path above = folder.parent_path();
    const fs::path name = _asset_name(stored);

    std::vector<fs::path> candidates{folder / stored};
    if (!name.empty() && name != "..") {
        candidates.insert(candidates.end(), {folder / name, above / name, above / "Masterizados" / name,
                                             above / "Vídeos" / name, above / "Assets" / name});
    }
    for (const fs::path& candidate : candidates)
        if (_is_file(candidate)) return _resolved(candidate);
    if (name.empty() || name == "..") return std::nullopt;

    const std::optional<fs::path> root = _library_root(file);
    if (!root) return std::nullopt;
    const std::optional<std::vector<fs::path>> matches = _find_by_name(*root, name);
    if (!matches || matches->empty()) return std::nullopt;

    std::set<std::u32string> stored_parts;
    for (const fs::path& part : stored) stored_parts.insert(_casefold(part.string()));
    // Most folder names shared with the stored path, then the shallowest, then the newest; the first
    // found wins a tie.
    std::tuple<int, int, double> best_score;
    const fs::path* best = nullptr;
    for (const fs::path& match : *matches) {
        int shared = 0;
        for (const fs::path& part : match.parent_path())
            shared += stored_parts.count(_casefold(part.string())) ? 1 : 0;
        const int depth = int(std::distance(match.begin(), match.end()));
        const std::tuple<int, int, double> score{shared, -depth, _modification_time(match)};
        if (best == nullptr || score > best_score) {
            best_score = score;
            best = &match;
        }
    }
    return _resolved(*best);
}

}  // namespace tarvik::models
