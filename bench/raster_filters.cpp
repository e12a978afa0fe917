// Filters on the frame path: the glow blur and the compositing of full layers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "raster/composite.h"
#include "raster/draw.h"
#include "raster/filters.h"

namespace tarvik::raster {
namespace {

// Every byte pseudo-random; alpha at least `min_alpha`, so no run of pixels can be skipped.
RgbaImage _noise_layer(int w, int h, std::uint8_t min_alpha, std::uint32_t seed) {
    RgbaImage img(w, h);
    std::uint32_t s = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t c[4];
            for (auto& v : c) {
                s = s * 1664525u + 1013904223u;
                v = std::uint8_t(s >> 24);
            }
            img.at(x, y) = {c[0], c[1], c[2], std::max(min_alpha, c[3])};
        }
    img.mark_all();
    return img;
}

// The blur works in place; each round restores the drawn box (the pixels outside it are then no
// longer zero, but the blur never reads them), so every round does the work of the first.
void _blur_rounds(benchmark::State& state, RgbaImage& layer, const BoxI& drawn, double radius) {
    for (auto _ : state) {
        layer.set_dirty(drawn);
        gaussian_blur(layer, radius);
        benchmark::DoNotOptimize(layer.data());
    }
}

void BM_blur_full_layer(benchmark::State& state) {
    RgbaImage layer = _noise_layer(1920, 1080, 0, 1);
    _blur_rounds(state, layer, layer.bounds(), double(state.range(0)));
}
BENCHMARK(BM_blur_full_layer)
    ->Arg(34)
    ->Arg(3)
    ->Arg(5)
    ->Arg(7)
    ->Arg(12)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond);

void BM_blur_600_box(benchmark::State& state) {
    RgbaImage layer(1920, 1080);
    const RgbaImage noise = _noise_layer(600, 600, 0, 2);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 600; ++x) layer.at(660 + x, 240 + y) = noise.at(x, y);
    _blur_rounds(state, layer, {660, 240, 1259, 839}, double(state.range(0)));
}
BENCHMARK(BM_blur_600_box)->Arg(34)->Arg(7)->Unit(benchmark::kMillisecond);

// The title sparks' halo at 540p and 1080p: a strip of the frame's width, blurred with 0.006 of the
// frame height (3 and 6 pixels), its sparks spread over two thirds of the width.
void BM_blur_spark_strip(benchmark::State& state) {
    const int w = int(state.range(0)), h = w * 96 / 960 / 2 * 2, radius = int(state.range(1));
    RgbaImage layer(w, h);
    const RgbaImage noise = _noise_layer(w * 2 / 3, h / 2, 0, 3);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) layer.at(w / 6 + x, h / 4 + y) = noise.at(x, y);
    _blur_rounds(state, layer, {w / 6, h / 4, w / 6 + noise.width() - 1, h / 4 + noise.height() - 1}, radius);
}
BENCHMARK(BM_blur_spark_strip)->Args({960, 3})->Args({1920, 6})->Unit(benchmark::kMillisecond);

// The shade vignette's mask: a full-frame grey image blurred with 0.16 of the frame height.
void BM_blur_vignette_mask(benchmark::State& state) {
    GrayImage mask(1920, 1080, 205);
    for (auto _ : state) {
        mask.mark_all();
        gaussian_blur(mask, 172);
        benchmark::DoNotOptimize(mask.data());
    }
}
BENCHMARK(BM_blur_vignette_mask)->Unit(benchmark::kMillisecond);

// A frame's glow: two thin rings and particles over the whole 1080p frame, blurred with 30 pixels
// and composited over an RGB frame: the blur then the compositing of the blurred layer (over:0), or
// the blur composited on the way (over:1). Each round restores the glow: both leave the layer empty.
RgbaImage _glow_layer() {
    RgbaImage glow(1920, 1080);
    outline_ellipse(glow, BoxF{460, 40, 1460, 1040}, Rgba{255, 140, 40, 200}, 4);
    outline_ellipse(glow, BoxF{610, 190, 1310, 890}, Rgba{90, 200, 255, 160}, 2);
    std::uint32_t s = 11;
    for (int i = 0; i < 400; ++i) {
        s = s * 1664525u + 1013904223u;
        const double x = (s >> 8) % 1920;
        s = s * 1664525u + 1013904223u;
        fill_circle(glow, PointF{x, double((s >> 8) % 1080)}, 2.5, Rgba{255, 220, 180, 230});
    }
    return glow;
}

void BM_glow_blur_and_composite(benchmark::State& state) {
    const bool over = state.range(0) != 0;
    const RgbaImage drawn = _glow_layer();
    RgbImage frame = to_rgb(_noise_layer(1920, 1080, 255, 12));
    RgbaImage glow = drawn;
    for (auto _ : state) {
        if (over) {
            gaussian_blur_over(frame, glow, 30);
        } else {
            gaussian_blur(glow, 30);
            alpha_composite_and_clear(frame, glow);
        }
        benchmark::DoNotOptimize(frame.data());
        state.PauseTiming();
        glow = drawn;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_glow_blur_and_composite)->ArgName("over")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A full layer of translucent pixels over an opaque RGBA frame (the frame keeps alpha 255, so every
// round does the same work).
void BM_composite_full_layer_over_opaque_frame(benchmark::State& state) {
    RgbaImage frame = _noise_layer(1920, 1080, 255, 3);
    const RgbaImage layer = _noise_layer(1920, 1080, 1, 4);
    for (auto _ : state) {
        alpha_composite(frame, layer);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_composite_full_layer_over_opaque_frame)->Unit(benchmark::kMillisecond);

void BM_composite_full_layer_over_rgb_frame(benchmark::State& state) {
    RgbImage frame = to_rgb(_noise_layer(1920, 1080, 255, 5));
    const RgbaImage layer = _noise_layer(1920, 1080, 1, 6);
    for (auto _ : state) {
        alpha_composite(frame, layer);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_composite_full_layer_over_rgb_frame)->Unit(benchmark::kMillisecond);

// Layer over layer, both translucent everywhere: the general per-pixel path. The destination is
// restored from a copy each round (the copy is part of the figure).
void BM_composite_translucent_over_translucent(benchmark::State& state) {
    const RgbaImage base = _noise_layer(1920, 1080, 1, 7), layer = _noise_layer(1920, 1080, 1, 8);
    RgbaImage frame = base;
    for (auto _ : state) {
        frame = base;
        alpha_composite(frame, layer);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_composite_translucent_over_translucent)->Unit(benchmark::kMillisecond);

// A translucent 720 x 720 halo over an empty frame-sized layer (the rune halo over the neon layer):
// the destination is cleared each round, as the frame's layers are.
void BM_composite_halo_over_empty(benchmark::State& state) {
    const RgbaImage halo = _noise_layer(720, 720, 1, 10);
    RgbaImage layer(1920, 1080);
    for (auto _ : state) {
        alpha_composite(layer, halo, 600, 180);
        benchmark::DoNotOptimize(layer.data());
        layer.clear();
    }
}
BENCHMARK(BM_composite_halo_over_empty)->Unit(benchmark::kMillisecond);

// The round trip of the energy and organic frames: the RGB background to RGBA and the result back.
void BM_rgb_rgba_round_trip(benchmark::State& state) {
    const RgbImage frame = to_rgb(_noise_layer(1920, 1080, 255, 9));
    for (auto _ : state) {
        RgbImage back = to_rgb(to_rgba(frame));
        benchmark::DoNotOptimize(back.data());
    }
}
BENCHMARK(BM_rgb_rgba_round_trip)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvik::raster
