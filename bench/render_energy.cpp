// The energy layout: render_frame for the four energy products with a 3000 x 3000 cover at export and
// preview size, the energy pipeline alone over a ready background, and the two drawings with many
// polygons or per-frame resampling on their own: the living flow (80 skin polygons) and the word orbit
// (one rotated tile per phrase).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "models/audio_analysis.h"
#include "models/catalog.h"
#include "models/presets.h"
#include "raster/codec.h"
#include "render/energy/energy.h"
#include "render/energy/energy_internal.h"
#include "render/frame.h"
#include "render_bench_media.h"

namespace tarvik::render {
namespace {

// The cover and title are set after apply_product, so they hold whatever the product itself sets.
// A cover path is needed here because render_frame builds the background too, unlike in the
// composition case below.
void BM_energy_frame(benchmark::State& state, std::string_view product, int w, int h) {
    models::Project project = models::apply_product(models::Project{}, product);
    project.image_path = bench_media::cover_path();
    project.title = "Night Drive";
    bench_media::time_frames(state, project, w, h);
}

// The energy layout's own share of a frame: _render_vark_composition over a ready background.
void BM_energy_composition(benchmark::State& state, std::string_view product, int w, int h) {
    models::Project project = models::apply_product(models::Project{}, product);
    project.title = "Night Drive";
    const auto& preset = models::get_preset(project.preset_id);
    // No image path is set in this case: one flat colour stands in for the treated cover, so its
    // decoding and shading stay out of the figure.
    const raster::RgbImage background(w, h, raster::Rgb{40, 36, 52});
    double seconds = 12.0;
    for (auto _ : state) {
        state.PauseTiming();
        // The composition takes over the picture moved into it, so each round needs its own copy.
        // The copy is made with the clock stopped and background stays untouched.
        raster::RgbImage base = background;
        // The step comes before the draw, so the first timed moment is 12 + 1/30 s, frame 361 of
        // the 30 fps song. After 1440 rounds the time reaches the song's end at 60 s.
        seconds += 1.0 / 30;
        state.ResumeTiming();
        benchmark::DoNotOptimize(_render_vark_composition(std::move(base), project, preset, bench_media::moving_song(), seconds));
    }
}

void BM_living_flow(benchmark::State& state) {
    const models::Project project = models::apply_product(models::Project{}, "motivation_flow_reactor");
    const auto& song = bench_media::moving_song();
    raster::RgbaImage crisp(1920, 1080), glow(1920, 1080);
    double seconds = 12.0;
    for (auto _ : state) {
        state.PauseTiming();
        // Both layers start empty each round; otherwise the new polygons would land on those of
        // earlier rounds.
        crisp.clear();
        glow.clear();
        seconds += 1.0 / 30;
        // The frame's geometry and audio values are worked out while the clock is stopped, leaving
        // only the drawing in the figure. The preset is named outright, not taken from
        // project.preset_id.
        const VarkFrame f = _vark_frame(project, models::get_preset("varkon_red"), song, seconds, 1920, 1080);
        state.ResumeTiming();
        _draw_flow_reactor(crisp, glow, project, f.center, f.reactive_radius, f.spectrum, f.bands, f.onset, seconds,
                           f.opacity, f.neon, 10, true);
        benchmark::DoNotOptimize(crisp.data());
    }
}

void BM_word_orbit(benchmark::State& state) {
    const models::Project project = models::apply_product(models::Project{}, "motivation_flow_reactor");
    // A constant activity replaces the song, so only the time changes between rounds.
    const std::vector<double> activity(180, 0.6);
    raster::RgbaImage layer(1920, 1080);
    double seconds = 12.0;
    for (auto _ : state) {
        state.PauseTiming();
        layer.clear();
        seconds += 1.0 / 30;
        state.ResumeTiming();
        // The point lies at 0.82 of the width and 0.6 of the height: 0.82 * 1920 = 1574.4 and 0.6
        // * 1080 = 648.
        _draw_motivation_halo(layer, project, {1574.4, 648}, 1.02 * 180, seconds, {242, 242, 245}, activity, 0.3,
                              true);
        benchmark::DoNotOptimize(layer.data());
    }
}

// The flag exists to run this lambda during static initialization, before main starts the
// benchmarks. The product views are kept until the cases run, which works because they point at
// string literals.
const bool REGISTERED = [] {
    for (const std::string_view product : {"pulse_ring", "tunnel_vision", "power_field", "motivation_flow_reactor"})
        for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{960, 540}})
            benchmark::RegisterBenchmark(
                ("energy_frame/" + std::string(product) + "/" + std::to_string(w) + "x" + std::to_string(h)).c_str(),
                BM_energy_frame, product, w, h)
                ->Unit(benchmark::kMillisecond);
    for (const std::string_view product : {"pulse_ring", "tunnel_vision", "power_field", "motivation_flow_reactor"})
        benchmark::RegisterBenchmark(("energy_composition/" + std::string(product) + "/1920x1080").c_str(),
                                     BM_energy_composition, product, 1920, 1080)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("energy/living_flow/1920x1080", BM_living_flow)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("energy/word_orbit/1920x1080", BM_word_orbit)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
}  // namespace tarvik::render
