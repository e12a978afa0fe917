// Resampling on the frame path: the cover crop (a Lanczos window) and the layer transform (bicubic affine).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "raster/resample.h"

namespace tarvik::raster {
namespace {

template <class Px>
Image<Px> _pattern(int w, int h) {
    Image<Px> img(w, h);
    std::uint32_t s = 12345;
    auto* p = reinterpret_cast<std::uint8_t*>(img.data());
    for (std::size_t i = 0; i < std::size_t(w) * std::size_t(h) * sizeof(Px); ++i) {
        s = s * 1664525u + 1013904223u;
        p[i] = std::uint8_t(s >> 24);
    }
    img.mark_all();
    return img;
}

// The cover of a 3000 x 3000 image on a 1920 x 1080 frame: a 1920 x 1080 window of its 1920 x 1920 resize.
void BM_lanczos_cover_window(benchmark::State& state) {
    const RgbImage src = _pattern<Rgb>(3000, 3000);
    for (auto _ : state) benchmark::DoNotOptimize(resize_lanczos_window(src, 1920, 1920, 0, 420, 1920, 1080));
}
BENCHMARK(BM_lanczos_cover_window)->Unit(benchmark::kMillisecond);

// A full 1920 x 1080 RGBA layer scaled by 0.7 about a point (the visualizer layer transform).
void BM_affine_layer_scale(benchmark::State& state) {
    const RgbaImage src = _pattern<Rgba>(1920, 1080);
    const double s = 0.7, ox = 960, oy = 540, tx = 900, ty = 600;
    const Affine inverse = {1 / s, 0, ox - tx / s, 0, 1 / s, oy - ty / s};
    for (auto _ : state) benchmark::DoNotOptimize(affine_bicubic(src, 1920, 1080, inverse));
}
BENCHMARK(BM_affine_layer_scale)->Unit(benchmark::kMillisecond);

// A 400 x 400 sprite turned by 17 degrees (the general per-pixel path).
void BM_rotate_sprite(benchmark::State& state) {
    const RgbaImage src = _pattern<Rgba>(400, 400);
    for (auto _ : state) benchmark::DoNotOptimize(rotate_bicubic(src, 17));
}
BENCHMARK(BM_rotate_sprite)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvik::raster
