// The experimental spectrum modes at export size: one case per mode drawing a loud frame into two
// fresh 1920 x 1080 layers at the energy caller's geometry (the cinematic modes at the cinematic
// radius), "specter_chords" also at the doubled size its cinematic caller draws it, and the particle
// routine for each path family.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/experimental/experimental.h"

namespace tarvik::render {
namespace {

// Shared by both benchmarks, so cases differ by mode and not by colour.
constexpr raster::Rgb ACCENT{224, 22, 43};

std::vector<float> _loud_spectrum() {
    std::vector<float> spectrum(96);
    // The product of sine and cosine lies within -1 and 1, so values stay between 0.05 and 1.05
    // and no bin is silent. Bin 0 is 0.55 and bin 30 about 1.04, slightly above 1.
    for (int i = 0; i < 96; ++i) spectrum[std::size_t(i)] = float(0.55 + 0.5 * std::sin(0.37 * i) * std::cos(0.11 * i));
    return spectrum;
}

// The radius as a fraction of the layer's shorter side; the first matching set decides. On 1080
// rows the three results give about 850, 356 and 421 pixels, so the first reaches beyond the 540
// pixels between centre and top edge.
double _radius_ratio(std::string_view mode) {
    if (in_mode_set(VIKING_EXPERIMENTAL, mode)) return 0.96 * 0.82;
    if (in_mode_set(ILVO_EXPERIMENTAL, mode)) return 0.25 * 1.32;
    return 0.39;
}

void BM_experimental_spectrum(benchmark::State& state, std::string_view mode, int w, int h) {
    const std::vector<float> spectrum = _loud_spectrum();
    raster::RgbaImage crisp(w, h), glow(w, h);
    // Scaling by the shorter side keeps the proportions at each size: twice the width and height
    // give twice the radius.
    const double radius = _radius_ratio(mode) * std::min(w, h);
    double seconds = 12.0;
    for (auto _ : state) {
        state.PauseTiming();
        // Clearing is left out of the figure, as its cost depends on the layer size and not on the
        // mode. Without it, rounds would draw over each other.
        crisp.clear();
        glow.clear();
        seconds += 1.0 / 30;
        state.ResumeTiming();
        draw_experimental_spectrum(mode, crisp, glow, {0.5 * w, 0.5 * h}, radius, spectrum, {0.9, 0.7, 0.6}, 0.6,
                                   seconds, ACCENT, 0.92, true, "Night Drive");
        benchmark::DoNotOptimize(crisp.data());
        benchmark::DoNotOptimize(glow.data());
    }
}

void BM_experimental_particles(benchmark::State& state, std::string_view mode) {
    const std::vector<float> spectrum = _loud_spectrum();
    raster::RgbaImage crisp(1920, 1080), glow(1920, 1080);
    double seconds = 12.0;
    for (auto _ : state) {
        state.PauseTiming();
        crisp.clear();
        glow.clear();
        seconds += 1.0 / 30;
        state.ResumeTiming();
        // The centre and radius equal those of the spectrum case at 1920 x 1080, where 1080 is the
        // shorter side.
        draw_experimental_particles(mode, crisp, glow, {960, 540}, _radius_ratio(mode) * 1080, spectrum,
                                    {0.9, 0.7, 0.6}, 0.6, seconds, ACCENT, true, true);
        benchmark::DoNotOptimize(crisp.data());
    }
}

// This runs before main, so ALL_EXPERIMENTAL must already be initialized by then. Each case keeps
// a view of its mode name, not a copy, so the names must outlive the benchmark run.
const bool REGISTERED = [] {
    for (const std::string_view mode : ALL_EXPERIMENTAL)
        benchmark::RegisterBenchmark(("experimental/" + std::string(mode) + "/1920x1080").c_str(),
                                     BM_experimental_spectrum, mode, 1920, 1080)
            ->Unit(benchmark::kMillisecond);
    // Four times the pixels of the case above, 8294400 against 2073600, and a doubled radius.
    benchmark::RegisterBenchmark("experimental/specter_chords/3840x2160", BM_experimental_spectrum,
                                 std::string_view("specter_chords"), 3840, 2160)
        ->Unit(benchmark::kMillisecond);
    for (const std::string_view mode : {"specter_chords", "night_swarm", "seismic_horizon", "vertical_cathedral",
                                        "glass_shards"})
        benchmark::RegisterBenchmark(("experimental_particles/" + std::string(mode)).c_str(),
                                     BM_experimental_particles, mode)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
}  // namespace tarvik::render
