#pragma once
// The song and cover every renderer benchmark draws with, and the frame loop they share.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "models/audio_analysis.h"
#include "models/presets.h"
#include "models/project.h"
#include "raster/codec.h"
#include "raster/image.h"
#include "render/frame.h"

namespace tarvik::render::bench_media {

// A minute of a song that moves: bands, bins and onset change from frame to frame.
inline const models::AudioAnalysis& moving_song() {
    static const models::AudioAnalysis song = [] {
        models::AudioAnalysis a;
        a.fps = 30;
        a.duration = 60;
        for (int f = 0; f < 60 * 30; ++f) {
            const double t = f / 30.0;
            for (int b = 0; b < 3; ++b) a.bands.push_back(float(0.6 + 0.5 * std::sin(1.7 * t + 2.1 * b)));
            for (int i = 0; i < 96; ++i)
                a.spectrum.push_back(
                    float(0.6 + 0.55 * std::sin(0.21 * i + 2.3 * t) * std::cos(0.05 * i - 0.7 * t)));
            a.onset.push_back(float(std::pow(std::abs(std::sin(2.9 * t)), 4)));
            a.beat_motion.push_back(float(t));
        }
        return a;
    }();
    return song;
}

// The 3000 x 3000 JPEG named by $TARVIK_BENCH_COVER (bench/render makes it), else a PNG with detail
// everywhere, written once per machine.
inline std::string cover_path() {
    if (const char* given = std::getenv("TARVIK_BENCH_COVER")) return given;
    const auto path = std::filesystem::temp_directory_path() / "tarvik-bench-cover-3000.png";
    if (!std::filesystem::exists(path)) {
        raster::RgbImage img(3000, 3000);
        for (int y = 0; y < 3000; ++y)
            for (int x = 0; x < 3000; ++x)
                img.at(x, y) = {std::uint8_t(x * 255 / 2999), std::uint8_t((x ^ y) & 255),
                                std::uint8_t(y * 255 / 2999)};
        img.mark_all();
        raster::save_png(img, path.string());
    }
    return path.string();
}

// render_frame of `project` at w x h, a new moment of the moving song each round (30 per second,
// from 12 s on); the cover is decoded into the cache before the clock starts. Beside the mean, the
// counter median_ms is the median frame: frames that find their shaded base kept cost less than the
// others.
inline void time_frames(benchmark::State& state, const models::Project& project, int w, int h) {
    const models::VisualizerPreset& preset = models::get_preset(project.preset_id);
    double seconds = 12.0;
    render_frame(project, preset, moving_song(), seconds, std::pair{w, h});
    std::vector<double> times;
    for (auto _ : state) {
        seconds += 1.0 / 30;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(render_frame(project, preset, moving_song(), seconds, std::pair{w, h}));
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (times.empty()) return;
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(times.size() / 2), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
}

}  // namespace tarvik::render::bench_media
