#pragma once
// A loop shape that g++ vectorises at -O2 as well as -O3: whole blocks of a fixed length (whose trip
// count the compiler knows) and a plain tail. Kernels write `body(i)` for one element; the body must
// not depend on what it wrote for other elements (the blocks are declared free of such dependences,
// which spares the run-time overlap checks that -O2 would not pay for).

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
