#pragma once
// How many processors this process may really run on. The machine's count is not it: an affinity
// mask (taskset, a container's cpuset) or a control group's CPU quota may leave fewer, and threads
// started past that only wait for each other and hold their frames in memory.

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarvik::media {

// The processors of this process's affinity mask, fewer when its control group's CPU quota allows
// less (the quota rounded up to whole processors); at least 1, and 4 when nothing tells.
int usable_processor_count();

// The CPU quota in whole processors (rounded up) that the control groups under `root` allow a
// process whose /proc/self/cgroup reads `self_cgroup`: the smallest of its group and the groups
// above it, in the unified hierarchy (cpu.max) and in a version 1 cpu controller
// (cpu.cfs_quota_us over cpu.cfs_period_us). Absent when no quota is set or none can be read.
std::optional<int> cgroup_processor_limit(std::string_view self_cgroup, const std::filesystem::path& root);

}  // namespace tarvik::media
