// render_frame per product and size, single thread: the crimson frame, the default cinematic project
// and the experimental products of the cinematic and energy looks, over a 3000 x 3000 cover (the JPEG
// named by $TARVIK_BENCH_COVER, which bench/render makes, else a PNG written here), with the song
// moving every frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "models/catalog.h"
#include "models/presets.h"
#include "raster/codec.h"
#include "render/frame.h"
#include "render/frame_internal.h"
#include "render_bench_media.h"

namespace tarvik::render {
namespace {

models::Project _project(const std::string& product) {
    models::Project project = product == "default" ? models::Project{} : models::apply_product(models::Project{}, product);
    project.image_path = bench_media::cover_path();
    project.title = "Northern Lights";
    return project;
}

void BM_render_frame(benchmark::State& state, const std::string& product) {
    bench_media::time_frames(state, _project(product), int(state.range(0)), int(state.range(1)));
}

// The default product with a title and artist in a script of their own: fallback faces (Chinese),
// shaping (Arabic), colour glyphs (emoji) against the Latin title the chosen face draws alone.
void BM_render_frame_title(benchmark::State& state, const std::string& title) {
    models::Project project = _project("pulse_ring");
    project.title = title;
    project.artist = title;
    bench_media::time_frames(state, project, 1920, 1080);
}

void BM_vignette_mask(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(_vignette_mask(int(state.range(0)), int(state.range(1))));
}

// The background's colour treatment and shade on a 1920 x 1080 picture; the picture is restored from a
// copy each round (the copy is part of the figure).
void BM_treat_and_shade(benchmark::State& state) {
    raster::RgbImage picture(1920, 1080);
    std::uint32_t seed = 11;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            picture.at(x, y) = {std::uint8_t(seed >> 24), std::uint8_t(seed >> 16), std::uint8_t(seed >> 8)};
        }
    const raster::GrayImage mask = _vignette_mask(1920, 1080);
    raster::RgbImage base;
    for (auto _ : state) {
        base = picture;
        _treat_and_shade(base, true, 0.4, mask, 1 - 0.58 * 0.4);
        benchmark::DoNotOptimize(base.data());
    }
}

BENCHMARK_CAPTURE(BM_render_frame, crimson_frame, std::string("crimson_frame"))
    ->Args({960, 540})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_render_frame, default_cinematic, std::string("default"))
    ->Args({960, 540})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_render_frame_title, latin, std::string("Northern Lights"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_render_frame_title, chinese, std::string("夜曲 周杰伦"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_render_frame_title, arabic, std::string("مرحبا بالعالم"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_render_frame_title, emoji, std::string("Party 🎉🇩🇪"))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_vignette_mask)->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_treat_and_shade)->Unit(benchmark::kMillisecond);

// The products with an experimental spectrum mode that no other benchmark draws through render_frame.
const bool REGISTERED = [] {
    for (const char* product :
         {"seismic_horizon", "impact_chevrons", "vertical_cathedral", "northern_glass", "shield_resonance"})
        benchmark::RegisterBenchmark((std::string("BM_render_frame/") + product).c_str(), BM_render_frame,
                                     std::string(product))
            ->Args({960, 540})
            ->Args({1920, 1080})
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
}  // namespace tarvik::render
