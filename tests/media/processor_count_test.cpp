// The processors the export and the analysis count on: the affinity mask of the calling thread and
// the CPU quota of its control groups, read from a tree of group files made here.

#include <gtest/gtest.h>
#include <sched.h>

#include <fstream>
#include <thread>
#include <vector>

#include "media/exporter.h"
#include "media/processor_count.h"
#include "media_test_support.h"

namespace tarvik::media {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

void write_file(const fs::path& path, const std::string& text) {
    // An output stream creates no folders, and the cases name files several levels deep, such as
    // a/b/cpu.max.
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// One row: the text in the form of /proc/self/cgroup, the group files to lay out, and the limit
// expected from both, where nullopt means that no quota applies.
struct GroupCase {
    const char* name;
    const char* self_cgroup;
    std::vector<std::pair<const char*, const char*>> files;  // path under the root, text
    std::optional<int> limit;
};

TEST(ProcessorCountTest, QuotaOfTheGroupAndTheGroupsAbove) {
    // The expected limit is quota divided by period, rounded up: 150000 / 100000 gives 2 and 20000
    // / 100000 gives 1. Where several groups or both versions set a quota, the smallest wins, so 4
    // in the child and 3 in the parent give 3. Texts that are no numbers and zero periods count as
    // no limit.
    const std::vector<GroupCase> cases = {
        {"unified, two processors", "0::/job\n", {{"job/cpu.max", "200000 100000\n"}}, 2},
        {"part of a processor rounds up", "0::/job\n", {{"job/cpu.max", "150000 100000\n"}}, 2},
        {"less than one processor is one", "0::/job\n", {{"job/cpu.max", "20000 100000\n"}}, 1},
        {"no limit", "0::/job\n", {{"job/cpu.max", "max 100000\n"}}, std::nullopt},
        {"the parent allows less", "0::/a/b\n", {{"a/b/cpu.max", "400000 100000"}, {"a/cpu.max", "300000 100000"}}, 3},
        {"the child allows less", "0::/a/b\n", {{"a/b/cpu.max", "100000 100000"}, {"a/cpu.max", "300000 100000"}}, 1},
        {"a group path from outside the namespace: the mount's own files", "0::/docker/c1\n",
         {{"cpu.max", "250000 100000"}}, 3},
        {"unified beside version 1", "0::/job\n", {{"unified/job/cpu.max", "100000 50000"}}, 2},
        {"version 1 cpu,cpuacct", "4:memory:/x\n2:cpu,cpuacct:/job\n",
         {{"cpu,cpuacct/job/cpu.cfs_quota_us", "350000\n"}, {"cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}}, 4},
        {"version 1 without quota", "1:cpu:/\n", {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000"}},
         std::nullopt},
        {"version 1 and unified: the smaller", "1:cpu:/\n0::/\n",
         {{"cpu/cpu.cfs_quota_us", "500000"}, {"cpu/cpu.cfs_period_us", "100000"}, {"cpu.max", "200000 100000"}}, 2},
        {"unreadable texts", "0::/job\n1:cpu:/\n",
         {{"job/cpu.max", "lots 100000"}, {"cpu/cpu.cfs_quota_us", "1e999"}, {"cpu/cpu.cfs_period_us", "0"}},
         std::nullopt},
        {"a zero period", "0::/\n", {{"cpu.max", "100000 0"}}, std::nullopt},
        {"no files", "0::/job\n", {}, std::nullopt},
        {"no groups at all", "", {{"cpu.max", "100000 100000"}}, std::nullopt},
        {"a path climbing out of the mount", "0::/../../etc\n", {{"cpu.max", "100000 100000"}}, 1},
    };
    for (const GroupCase& c : cases) {
        // Each case gets its own root, since a cpu.max remaining from another row could lower the
        // limit found.
        TempDir root;
        for (const auto& [path, text] : c.files) write_file(root / path, text);
        EXPECT_EQ(cgroup_processor_limit(c.self_cgroup, root.path()), c.limit) << c.name;
    }
}

// Pins the calling thread to the first `count` processors it may use now.
bool pin_to_first(int count) {
    cpu_set_t allowed;
    // Pid 0 means the calling thread, here and in sched_setaffinity, so the other threads keep
    // their masks.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    // The allowed processors need not start at 0 or be adjacent: with 2, 3 and 6 allowed, a count
    // of 2 pins to 2 and 3.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &pinned);
            ++taken;
        }
    // With fewer processors allowed than asked for, the count differs and the mask is left as it
    // was.
    return CPU_COUNT(&pinned) == count && sched_setaffinity(0, sizeof pinned, &pinned) == 0;
}

TEST(ProcessorCountTest, FollowsTheAffinityMask) {
    const int usable = usable_processor_count();
    ASSERT_GE(usable, 1);
    EXPECT_LE(usable, int(std::thread::hardware_concurrency()));
    // On a thread of its own, so the pinning ends with it.
    for (int count : {1, 2, 3}) {
        // The counts ascend, so the first one beyond this machine's processors ends the loop and
        // smaller machines check what they can.
        if (count > usable) break;
        std::thread([count] {
            // A failed ASSERT returns from the lambda only; the thread still ends normally and is
            // joined.
            ASSERT_TRUE(pin_to_first(count));
            EXPECT_EQ(usable_processor_count(), count);
            // Three processors leave one for drawing, as do one and two.
            EXPECT_EQ(_parallel_worker_count(1920, 1080), 1);
        }).join();
    }
    // The expectations below hold for exactly six processors, so a smaller machine skips them. At
    // the same pin, a picture with four times the pixels gets two workers instead of four.
    if (usable >= 6)
        std::thread([] {
            ASSERT_TRUE(pin_to_first(6));
            EXPECT_EQ(_parallel_worker_count(1920, 1080), 4);
            EXPECT_EQ(_parallel_worker_count(3840, 2160), 2);
        }).join();
}

}  // namespace
}  // namespace tarvik::media
