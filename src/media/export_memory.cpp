#include "media/export_memory.h"

#include <mutex>  // also names the C library: __GLIBC__

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarvik::media {

#if defined(__GLIBC__)
namespace {

// Blocks up to this size come from the heap (the largest the C library takes): every 1080p layer
// and frame, and a 4K frame.
constexpr int HEAP_BLOCK_MAX = 32 << 20;
// Free memory at the heap's top is kept up to this much: more than one frame frees at once.
constexpr int KEPT_FREE = 256 << 20;

}  // namespace
#endif

ExportMemory::ExportMemory() {
#if defined(__GLIBC__)
    // Fixed thresholds end the library's own adaptive ones, for the rest of the process: set once.
    static std::once_flag set;
    std::call_once(set, [] {
        ::mallopt(M_MMAP_THRESHOLD, HEAP_BLOCK_MAX);
        ::mallopt(M_TRIM_THRESHOLD, KEPT_FREE);
    });
#endif
}

ExportMemory::~ExportMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace tarvik::media
