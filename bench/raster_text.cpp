// Text on the frame path: a stroked title line and a line of small text on a 1920 x 1080 layer, the
// glyphs already rasterised (as from the second frame of an export on).
#include <benchmark/benchmark.h>

#include <memory>

#include "raster/image.h"
#include "raster/text.h"

namespace tarvik::raster {
namespace {

std::shared_ptr<const Font> _font(int size) {
    const auto file = find_font_file("DejaVu Sans:bold");
    return file ? Font::open(*file, size) : Font::builtin();
}

void BM_draw_text(benchmark::State& state) {
    const int size = int(state.range(0)), stroke = int(state.range(1));
    const auto font = _font(size);
    RgbaImage layer(1920, 1080);
    for (auto _ : state) {
        draw_text(layer, PointF{960, 540}, "NORTHERN LIGHTS 02:41 / 04:05", *font, Rgba{211, 165, 95, 255}, "mm", stroke,
                  Rgba{5, 6, 8, 245});
        benchmark::DoNotOptimize(layer.data());
        layer.clear();
    }
}

}  // namespace

BENCHMARK(BM_draw_text)->Args({71, 2})->Args({23, 0})->Args({12, 0})->Unit(benchmark::kMicrosecond);

}  // namespace tarvik::raster
