/*
 * Builds a file's identity from a single stat call, so its fields describe one moment; 2 s and 5
 * ns become 2000000005 ns.
 */
#include "files/file_identity.h"

#include <sys/stat.h>

namespace tarvik::files {

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileIdentity{path.string(), info.st_dev, info.st_ino, info.st_size,
                        std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

}  // namespace tarvik::files
