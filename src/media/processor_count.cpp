#include "media/processor_count.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace tarvik::media {

namespace fs = std::filesystem;

namespace {

// Taken when neither the affinity mask nor the system tells.
constexpr int UNKNOWN_PROCESSORS = 4;

std::optional<std::string> _read_text(const fs::path& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<double> _number(std::istream& in) {
    std::string word;
    if (!(in >> word)) return std::nullopt;
    try {
        std::size_t used = 0;
        const double value = std::stod(word, &used);
        if (used != word.size() || !std::isfinite(value)) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Processors a quota of `quota` microseconds in every `period` allows; absent for no limit.
std::optional<int> _processors(std::optional<double> quota, std::optional<double> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    return std::max(1, int(std::ceil(*quota / *period)));
}

// cpu.max: "max 100000" (no limit) or "QUOTA PERIOD".
std::optional<int> _from_cpu_max(const std::string& text) {
    std::istringstream in(text);
    std::string quota;
    if (!(in >> quota) || quota == "max") return std::nullopt;
    std::istringstream quota_in(quota);
    return _processors(_number(quota_in), _number(in));
}

// cpu.cfs_quota_us is -1 when no limit is set.
std::optional<int> _from_cfs(const std::string& quota_text, const std::string& period_text) {
    std::istringstream quota(quota_text), period(period_text);
    return _processors(_number(quota), _number(period));
}

std::optional<int> _smaller(std::optional<int> a, std::optional<int> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// The group's folder under `mount` and the folders above it, up to the mount itself. A path
// reaching outside the mount (a "..") gives only the mount.
std::vector<fs::path> _group_and_ancestors(const fs::path& mount, std::string_view group) {
    std::vector<fs::path> folders;
    fs::path relative = fs::path(group).relative_path().lexically_normal();
    if (!relative.empty() && *relative.begin() == "..") relative.clear();
    for (;;) {
        folders.push_back(relative.empty() || relative == "." ? mount : mount / relative);
        if (relative.empty() || relative == "." || !relative.has_parent_path()) break;
        relative = relative.parent_path();
    }
    if (folders.back() != mount) folders.push_back(mount);
    return folders;
}

int _affinity_count() {
#ifdef __linux__
    for (int processors = 1024; processors <= (1 << 20); processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (set == nullptr) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(processors);
        const int result = sched_getaffinity(0, bytes, set);
        const int error = errno;
        const int count = result == 0 ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (result == 0) return count;
        if (error != EINVAL) break;  // EINVAL: the kernel's mask is larger than ours
    }
#endif
    return int(std::thread::hardware_concurrency());
}

}  // namespace

std::optional<int> cgroup_processor_limit(std::string_view self_cgroup, const fs::path& root) {
    std::optional<int> limit;
    std::istringstream lines{std::string(self_cgroup)};
    std::string line;
    while (std::getline(lines, line)) {
        // "hierarchy:controllers:path"; the unified hierarchy is "0::path".
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string_view group = std::string_view(line).substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            // Mounted at the root, or beside version 1 controllers as "unified".
            for (const fs::path& mount : {root, root / "unified"})
                for (const fs::path& folder : _group_and_ancestors(mount, group))
                    if (const auto text = _read_text(folder / "cpu.max"))
                        limit = _smaller(limit, _from_cpu_max(*text));
            continue;
        }
        std::istringstream names(controllers);
        std::string name;
        bool cpu = false;
        while (std::getline(names, name, ',')) cpu = cpu || name == "cpu";
        if (!cpu) continue;
        // The controller is mounted under its own name list (cpu,cpuacct) or as cpu alone.
        for (const fs::path& mount : {root / controllers, root / "cpu"}) {
            for (const fs::path& folder : _group_and_ancestors(mount, group)) {
                const auto quota = _read_text(folder / "cpu.cfs_quota_us");
                const auto period = _read_text(folder / "cpu.cfs_period_us");
                if (quota && period) limit = _smaller(limit, _from_cfs(*quota, *period));
            }
        }
    }
    return limit;
}

int usable_processor_count() {
    int processors = _affinity_count();
    if (processors <= 0) processors = UNKNOWN_PROCESSORS;
#ifdef __linux__
    if (const auto self = _read_text("/proc/self/cgroup"))
        if (const auto limit = cgroup_processor_limit(*self, "/sys/fs/cgroup")) processors = std::min(processors, *limit);
#endif
    return std::max(1, processors);
}

}  // namespace tarvik::media
