#pragma once
// Sixteen floats as one value, which the compiler lowers to whatever vectors the target has. Files
// that include this ignore -Wpsabi: the values never cross a file's boundary, so the note that their
// calling convention differs between targets is moot.

#include <cstring>

namespace tarvik::raster {

using Floats16 = float __attribute__((vector_size(64)));

[[gnu::always_inline]] inline Floats16 load16(const float* p) noexcept {
    Floats16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void store16(float* p, const Floats16& v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace tarvik::raster
