#pragma once
// A loop shape that g++ vectorises at -O2 as well as -O3: whole blocks of a fixed length (whose trip
// count the compiler knows) and a plain tail. Kernels write `body(i)` for one element; the body must
// not depend on what it wrote for other elements (the blocks are declared free of such dependences,
// which spares the run-time overlap checks that -O2 would not pay for).

// The hot loops are compiled for several instruction sets and the best one the processor has is
// picked at load time. Not under ThreadSanitizer: it instruments the picking function, which runs
// during relocation, before its runtime has started, and the program dies at load.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define TARVIK_KERNEL __attribute__((target_clones("default", "avx2", "arch=x86-64-v4")))
#else
#define TARVIK_KERNEL
#endif

namespace tarvik::raster {

template <int BLOCK = 16, class Body>
inline void _each(int n, Body&& body) {
    int i = 0;
    for (; i + BLOCK <= n; i += BLOCK)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
        for (int j = 0; j < BLOCK; ++j) body(i + j);
    for (; i < n; ++i) body(i);
}

}  // namespace tarvik::raster
