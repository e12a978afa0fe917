// Shape drawing on the frame path: the particles and spectrum bars of one frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "raster/draw.h"

namespace tarvik::raster {
namespace {

struct _Scene {
    struct Dot {
        PointF centre;
        double radius;
        Rgba colour;
    };
    struct Bar {
        PointF a, b;
        double width;
        Rgba colour;
    };
    std::vector<Dot> dots;
    std::vector<Bar> bars;
};

// 400 circles of radius 2 to 12 and 200 lines 40 to 300 pixels long and 2 to 8 wide, in every
// direction, scattered over a 1920 x 1080 frame.
_Scene _scene() {
    std::uint32_t s = 2024;
    const auto next = [&s](double lo, double hi) {
        s = s * 1664525u + 1013904223u;
        return lo + (hi - lo) * double(s >> 8) / double(1u << 24);
    };
    _Scene scene;
    for (int i = 0; i < 400; ++i)
        scene.dots.push_back(
            {{next(0, 1920), next(0, 1080)}, next(2, 12), Rgba{255, 200, std::uint8_t(i), 200}});
    for (int i = 0; i < 200; ++i) {
        const PointF a{next(0, 1920), next(0, 1080)};
        const double length = next(40, 300), angle = next(0, 6.283);
        scene.bars.push_back({a,
                              {a.x + length * std::cos(angle), a.y + length * std::sin(angle)},
                              next(2, 8),
                              Rgba{90, 160, std::uint8_t(i), 230}});
    }
    return scene;
}

void BM_draw_circles_and_wide_lines(benchmark::State& state) {
    const _Scene scene = _scene();
    RgbaImage layer(1920, 1080);
    for (auto _ : state) {
        for (const auto& d : scene.dots) fill_circle(layer, d.centre, d.radius, d.colour);
        for (const auto& b : scene.bars) draw_line(layer, b.a, b.b, b.colour, b.width);
        benchmark::DoNotOptimize(layer.data());
    }
}
BENCHMARK(BM_draw_circles_and_wide_lines)->Unit(benchmark::kMillisecond);

// A closed spectrum outline of 192 points with rounded joints, and its filled polygon.
void BM_draw_spectrum_polygon(benchmark::State& state) {
    std::vector<PointF> pts;
    for (int i = 0; i < 192; ++i) {
        const double t = i * 6.283185307 / 192, r = 300 + 80 * std::sin(7 * t) + 30 * std::cos(23 * t);
        pts.push_back({960 + r * std::cos(t), 540 + r * std::sin(t)});
    }
    RgbaImage layer(1920, 1080);
    for (auto _ : state) {
        fill_polygon(layer, pts, Rgba{30, 40, 200, 120});
        draw_polyline(layer, pts, Rgba{255, 255, 255, 255}, 6, true, true);
        benchmark::DoNotOptimize(layer.data());
    }
}
BENCHMARK(BM_draw_spectrum_polygon)->Unit(benchmark::kMillisecond);

// A shield of one 1080p frame: a large disc with three rims, eight rings of 145 points drawn as a
// crisp polyline and a wide glow with rounded joints, and 300 small particles; the layers are
// cleared as a frame clears them.
void BM_draw_shield(benchmark::State& state) {
    std::vector<std::vector<PointF>> rings;
    for (int k = 0; k < 8; ++k) {
        std::vector<PointF> ring;
        const double r = 40 + 50 * k;
        for (int m = 0; m <= 144; ++m) {
            const double t = m * 6.283185307 / 144;
            ring.push_back({900 + r * std::cos(t), 560 + r * std::sin(t)});
        }
        rings.push_back(std::move(ring));
    }
    RgbaImage crisp(1920, 1080), glow(1920, 1080);
    for (auto _ : state) {
        crisp.clear();
        glow.clear();
        fill_circle(crisp, {960, 540}, 285, Rgba{20, 30, 40, 30});
        for (int q = 0; q < 3; ++q) {
            outline_circle(crisp, {960, 540}, 285 - 25 * q, Rgba{200, 210, 220, 180}, 2 + q);
            outline_circle(glow, {960, 540}, 285 - 25 * q, Rgba{200, 210, 220, 80}, 12 + 2 * q);
        }
        for (std::size_t k = 0; k < rings.size(); ++k) {
            draw_polyline(crisp, rings[k], Rgba{255, 240, 200, 200}, 1 + int(k % 4), true);
            draw_polyline(glow, rings[k], Rgba{255, 240, 200, 90}, 6 + 3 * int(k), true);
        }
        for (int i = 0; i < 300; ++i)
            fill_circle(crisp, {40 + 6.1 * i, 100 + 2.9 * i}, 1.5 + (i % 5), Rgba{255, 255, 255, 220});
        benchmark::DoNotOptimize(crisp.data());
        benchmark::DoNotOptimize(glow.data());
    }
}
BENCHMARK(BM_draw_shield)->Unit(benchmark::kMillisecond);

// The contour lines of one 1080p topography frame: ten lobed loops of 120 segments, each a crisp
// line 3 wide and a glow 8 to 28 wide, both with rounded joints.
void BM_draw_topography(benchmark::State& state) {
    std::vector<std::vector<PointF>> loops;
    for (int k = 0; k < 10; ++k) {
        std::vector<PointF> loop;
        for (int i = 0; i < 120; ++i) {
            const double a = i / 119.0 * 6.283185307, rho = 420 * (0.18 + 0.075 * k) * (1 + 0.1 * std::sin((3 + k % 4) * a));
            loop.push_back({960 + 1.35 * rho * std::cos(a), 540 + 0.82 * rho * std::sin(a)});
        }
        loop.push_back(loop.front());
        loops.push_back(std::move(loop));
    }
    RgbaImage crisp(1920, 1080), glow(1920, 1080);
    for (auto _ : state) {
        crisp.clear();
        glow.clear();
        for (std::size_t k = 0; k < loops.size(); ++k) {
            draw_polyline(crisp, loops[k], Rgba{255, 240, 200, 200}, 3, true);
            draw_polyline(glow, loops[k], Rgba{255, 240, 200, 90}, 8 + 2 * int(k), true);
        }
        benchmark::DoNotOptimize(crisp.data());
        benchmark::DoNotOptimize(glow.data());
    }
}
BENCHMARK(BM_draw_topography)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvik::raster
