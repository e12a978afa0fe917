// The organic layout: render_frame for the seven organic products over a 3000 x 3000 cover (the JPEG
// named by $TARVIK_BENCH_COVER, which bench/render makes, else a PNG written here) at export and
// preview size with the song moving every frame, and the pipeline's whole-frame steps on their own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "models/audio_analysis.h"
#include "models/catalog.h"
#include "models/presets.h"
#include "raster/codec.h"
#include "render/frame.h"
#include "render_bench_media.h"
#include "render/organic/organic.h"
#include "render/organic/organic_internal.h"

namespace tarvik::render {
namespace {

void BM_organic_frame(benchmark::State& state, std::string_view product, int w, int h) {
    models::Project project = models::apply_product(models::Project{}, product);
    project.image_path = bench_media::cover_path();
    project.title = "Golden Hour";
    bench_media::time_frames(state, project, w, h);
}

// The organic pipeline alone, from a shaded base of the cover to the watermarked frame.
void BM_organic_pipeline(benchmark::State& state, std::string_view product, int w, int h) {
    models::Project project = models::apply_product(models::Project{}, product);
    project.title = "Golden Hour";
    const auto& preset = models::get_preset(project.preset_id);
    raster::RgbImage base(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            base.at(x, y) = {std::uint8_t(x * 255 / w), std::uint8_t((x ^ y) & 255), 90};
    base.mark_all();
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        raster::RgbImage copy = base;
        state.ResumeTiming();
        benchmark::DoNotOptimize(_render_ilvo_composition(std::move(copy), project, preset, bench_media::moving_song(),
                                                          12.0 + (frame++ % 90) / 30.0));
    }
}

void BM_warmth(benchmark::State& state) {
    raster::RgbImage output(1920, 1080, raster::Rgb{90, 60, 40});
    for (auto _ : state) {
        _apply_warmth(output);
        benchmark::DoNotOptimize(output.data());
    }
}

const bool REGISTERED = [] {
    for (const std::string_view product : {"tribal_totem", "solar_orbit", "silk_waves", "golden_eclipse",
                                           "sunset_filaments", "audio_topography", "neural_constellation"})
        for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{960, 540}})
            benchmark::RegisterBenchmark(
                ("organic_frame/" + std::string(product) + "/" + std::to_string(w) + "x" + std::to_string(h))
                    .c_str(),
                BM_organic_frame, product, w, h)
                ->Unit(benchmark::kMillisecond);
    for (const std::string_view product : {"solar_orbit", "silk_waves", "audio_topography"})
        for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{960, 540}})
            benchmark::RegisterBenchmark(("organic_pipeline/" + std::string(product) + "/" +
                                          std::to_string(w) + "x" + std::to_string(h))
                                             .c_str(),
                                         BM_organic_pipeline, product, w, h)
                ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("organic/warmth/1920x1080", BM_warmth)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
}  // namespace tarvik::render
