#pragma once
// Which file a path names right now, for caches of what was read from it: a file replaced, rewritten
// or touched under the same name is another file.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarvik::files {

struct FileIdentity {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the regular file at `path` (links followed), or nullopt when there is none.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

}  // namespace tarvik::files
