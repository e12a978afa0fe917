/*
 * Finds an executable by trying a list of places in order and stopping at the first hit, and turns
 * doubles into text. Every candidate, whether from an environment variable, a search-path folder
 * or a bundle folder, goes through the same check, which returns an absolute path or nothing.
 * Nothing means the search moves on, and only when the last place is exhausted does it end in an
 * exception. No result is stored, so a changed environment takes effect on the next call.
 */
#include "media/ffmpeg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "media/media_error.h"

namespace tarvik::media {

namespace fs = std::filesystem;

constexpr const char* _SEARCH_PATH_DEFAULT = "/bin:/usr/bin";  // what the C library uses when PATH is unset
constexpr const char* _APP_FRAMEWORKS = "Applications/Tarvik Studio.app/Contents/Frameworks";

// A regular file that this process may execute, as an absolute path.
static std::optional<std::string> _usable(const fs::path& candidate) {
    if (candidate.empty()) return std::nullopt;
    struct stat st {};
    // stat follows links, so a link to a regular file counts. The type test is needed because
    // folders usually pass X_OK too.
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (::access(candidate.c_str(), X_OK) != 0) return std::nullopt;
    std::error_code ec;
    const fs::path absolute = fs::absolute(candidate, ec);
    return ec ? std::nullopt : std::optional<std::string>(absolute.string());
}

static std::optional<std::string> _from_search_path() {
    const char* env = std::getenv("PATH");
    const std::string_view search = env ? env : _SEARCH_PATH_DEFAULT;
    std::size_t begin = 0;
    // The bound is inclusive so that a trailing empty entry is tried: for "/a:", begin goes 0,
    // then 3, which equals the size and yields the current folder, then 4 ends the loop.
    while (begin <= search.size()) {
        const std::size_t end = std::min(search.find(':', begin), search.size());
        const std::string_view folder = search.substr(begin, end - begin);
        // An empty entry means the current folder, as for the shell.
        if (auto found = _usable(fs::path(folder.empty() ? "." : folder) / "ffmpeg")) return found;
        begin = end + 1;
    }
    return std::nullopt;
}

static fs::path _executable_path() {
    if (QCoreApplication::instance()) return fs::path(QCoreApplication::applicationFilePath().toStdString());
    std::error_code ec;
    // Where this link cannot be read, the empty path makes _bundle_roots skip the folders relative
    // to the executable.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self;
}

static std::vector<fs::path> _bundle_roots() {
    std::vector<fs::path> roots;
    const fs::path exe = _executable_path();
    // For /x/App/bin/tool the grandparent is /x/App. A program directly under the root has none,
    // since the parent of "/" is "/" itself.
    if (exe.has_parent_path() && exe.parent_path().has_parent_path() &&
        exe.parent_path() != exe.parent_path().parent_path()) {
        const fs::path grandparent = exe.parent_path().parent_path();
        roots.push_back(grandparent / "Frameworks");
        roots.push_back(grandparent / "Resources");
    }
    roots.push_back(fs::path("/") / _APP_FRAMEWORKS);
    if (const char* home = std::getenv("HOME"); home && *home)
        roots.push_back(fs::path(home) / _APP_FRAMEWORKS);
    return roots;
}

static std::optional<std::string> _from_bundles() {
    for (const fs::path& root : _bundle_roots()) {
        const fs::path folder = root / PROVIDER_BINARIES;
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        std::vector<fs::path> names;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().starts_with("ffmpeg-")) names.push_back(it->path());
        // Directory iteration has no defined order; sorting makes the choice repeatable. The order
        // is textual, so "ffmpeg-10" comes before "ffmpeg-9".
        std::sort(names.begin(), names.end());
        for (const fs::path& candidate : names)
            if (auto found = _usable(candidate)) return found;
    }
    return std::nullopt;
}

std::string ffmpeg_path() {
    // A value that fails the check is passed over silently and the search continues.
    if (const char* forced = std::getenv("BV_VISUALIZER_FFMPEG"); forced && *forced)
        if (auto found = _usable(forced)) return *found;
    if (auto found = _from_search_path()) return *found;
    // No packaged provider is installed beside a native build, so the bundle folders come next.
    if (auto found = _from_bundles()) return *found;
    throw MediaError(FFMPEG_NOT_FOUND);
}

std::string fixed_text(double value, int decimals) {
    char text[400];  // the largest double has 309 digits before the point
    const auto [end, failed] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return failed == std::errc{} ? std::string(text, end) : std::to_string(value);
}

}  // namespace tarvik::media
