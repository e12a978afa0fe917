// Shape drawing against its plain reference: the same pixels and the same dirty box for every pixel
// type, over the edges of the fast paths (runs of every length, clipping at the image's borders,
// positions on and beside pixel centres, stray coordinates, widths around 1 and 2).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "raster/draw.h"

namespace tarvik::raster {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Shape {
    enum Kind { polyline, disc, ring } kind;
    std::vector<PointF> points;  // a polyline's points; a disc's or ring's box is the first two
    double width = 1;
    bool rounded = false, closed = false;
};

std::string describe(const Shape& s) {
    std::string out = s.kind == Shape::polyline ? "polyline" : s.kind == Shape::disc ? "disc" : "ring";
    for (const PointF& p : s.points) out += " (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
    return out + " width " + std::to_string(s.width) + (s.rounded ? " rounded" : "") + (s.closed ? " closed" : "");
}

template <class Px>
Px colour(std::uint8_t alpha) {
    if constexpr (std::is_same_v<Px, Gray8>) return alpha;
    else if constexpr (std::is_same_v<Px, Rgb>) return Rgb{alpha, 7, 200};
    else return Rgba{250, 7, 200, alpha};
}

// An image with a different value in every pixel and nothing marked, so a stray write or mark shows.
template <class Px>
Image<Px> backdrop(int w, int h) {
    Image<Px> img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = std::uint8_t(x * 7 + y * 13 + 1);
            if constexpr (std::is_same_v<Px, Gray8>) img.at(x, y) = v;
            else if constexpr (std::is_same_v<Px, Rgb>) img.at(x, y) = Rgb{v, std::uint8_t(v ^ 0x55), 3};
            else img.at(x, y) = Rgba{v, std::uint8_t(v ^ 0x55), 3, std::uint8_t(255 - v)};
        }
    img.set_dirty(BoxI{});
    return img;
}

template <class Px>
void draw(Image<Px>& img, const Shape& s, Px c, bool plain) {
    const BoxF box = s.points.size() >= 2 ? BoxF{s.points[0].x, s.points[0].y, s.points[1].x, s.points[1].y} : BoxF{};
    switch (s.kind) {
        case Shape::polyline:
            plain ? reference::draw_polyline(img, s.points, c, s.width, s.rounded, s.closed)
                  : draw_polyline(img, s.points, c, s.width, s.rounded, s.closed);
            break;
        case Shape::disc: plain ? reference::fill_ellipse(img, box, c) : fill_ellipse(img, box, c); break;
        case Shape::ring: plain ? reference::outline_ellipse(img, box, c, s.width) : outline_ellipse(img, box, c, s.width); break;
    }
}

// Hand-picked shapes on a 257 x 131 image, then random ones around and beyond it.
std::vector<Shape> shapes() {
    std::vector<Shape> out = {
        // Thin lines: steep, flat, diagonal, a point, ends on half pixels, beyond the borders, stray.
        {Shape::polyline, {{10, 3}, {14, 120}}},
        {Shape::polyline, {{-40, 60}, {300, 61}}},
        {Shape::polyline, {{0.5, 0.5}, {130.5, 130.5}}, 0.5},
        {Shape::polyline, {{77.3, 12.7}}},
        {Shape::polyline, {{-5e9, -3e9}, {4e9, 2e9}, {NaN, 40}, {100, NaN}}},
        {Shape::polyline, {{256.5, 0}, {256.5, 130.5}, {0, 130.5}}, 1, false, true},
        // Wide lines of widths around 2, odd and even, long and short, rounded and closed.
        {Shape::polyline, {{20, 20}, {230, 110}}, 2},
        {Shape::polyline, {{20.5, 100.5}, {21, 30}, {200, 31.5}}, 2.5, true},
        {Shape::polyline, {{128, 65}, {128.2, 65.1}}, 7, true},
        {Shape::polyline, {{-30, -30}, {290, 160}, {-10, 140}}, 31, true, true},
        {Shape::polyline, {{40, 40}, {41, 41}, {42, 40}, {43, 41}, {44, 40}}, 3, true},
        {Shape::polyline, {{100, 60}, {100, 60}}, 12},
        {Shape::polyline, {{1e8, 5}, {-1e8, 6}}, 4},
        // Upright and level wide lines: on, beside and between pixel centres, every width, cut.
        {Shape::polyline, {{30, -10}, {30, 140}}, 2},
        {Shape::polyline, {{30.5, 10}, {30.5, 90.5}}, 3},
        {Shape::polyline, {{61.25, 100}, {61.25, 12.5}, {200, 12.5}, {200, 12.5 + 1e-7}}, 2.5, true},
        {Shape::polyline, {{-15, 40.5}, {300, 40.5}}, 7.3},
        {Shape::polyline, {{250.9, 5}, {250.9, 125}, {10, 125}}, 40, true, true},
        {Shape::polyline, {{5, 70}, {-1e9, 70}}, 4},
        {Shape::polyline, {{120, 60}, {120, 61}}, std::numeric_limits<double>::infinity()},
        // Joint discs at stray, far and cut-off points, and of infinite width.
        {Shape::polyline, {{-5e9, -3e9}, {4e9, 2e9}, {NaN, 40}, {100, NaN}, {120, 70}}, 6, true},
        {Shape::polyline, {{20, 20}, {1e300, 60}, {40, 100}, {60, 130.5}, {300, 131}}, 12, true, true},
        {Shape::polyline, {{120, 60}, {121, 61}, {119, 62}}, std::numeric_limits<double>::infinity(), true},
        // Discs: from a dot to wider than the image, on and off pixel centres, cut by every border.
        {Shape::disc, {{50, 50}, {50, 50}}},
        {Shape::disc, {{60.2, 70.7}, {61.1, 71.4}}},
        {Shape::disc, {{10, 10}, {13, 13}}},
        {Shape::disc, {{100.5, 20.5}, {140.5, 60.5}}},
        {Shape::disc, {{-40, -35}, {300, 170}}},
        {Shape::disc, {{240, 100}, {200, 60}}},
        {Shape::disc, {{-1e9, 10}, {1e9, 20}}},
        {Shape::disc, {{NaN, 10}, {30, 20}}},
        // Rings: thin, wide, with no hole, cut by the borders, width 0 (nothing).
        {Shape::ring, {{20, 10}, {230, 120}}, 1},
        {Shape::ring, {{20.5, 10.5}, {120.5, 110.5}}, 3.5},
        {Shape::ring, {{-60, -20}, {250, 150}}, 9},
        {Shape::ring, {{100, 50}, {110, 58}}, 40},
        {Shape::ring, {{30, 30}, {90, 90}}, 0},
    };
    // Strokes whose segments and joint discs overlap on most rows: closed lobed loops of many short
    // segments, a row crossed by several stretches of one stroke (a comb and a loop around its own
    // ends), and an arc's two-pixel steps.
    for (const double width : {2.0, 3.0, 9.0, 28.0}) {
        Shape loop{Shape::polyline, {}, width, true};
        for (int i = 0; i <= 120; ++i) {
            const double a = i / 119.0 * 2 * 3.141592653589793, rho = 50 * (1 + 0.2 * std::sin(5 * a));
            loop.points.push_back({128.3 + 1.35 * rho * std::cos(a), 65.6 + 0.82 * rho * std::sin(a)});
        }
        out.push_back(loop);
        loop.closed = true, loop.rounded = false;
        out.push_back(loop);
        Shape comb{Shape::polyline, {}, width, true};
        for (int i = 0; i < 12; ++i) comb.points.push_back({-8 + 23.5 * i, i % 2 ? 128.5 : 4});
        out.push_back(comb);
        Shape arc{Shape::polyline, {}, width, true};
        for (int i = 0; i <= 90; ++i)
            arc.points.push_back({128 + 140 * std::cos(i / 30.0), 60 + 70 * std::sin(i / 30.0)});
        out.push_back(arc);
    }
    std::uint32_t seed = 29;
    const auto next = [&seed](double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        double v = lo + (hi - lo) * double(seed >> 8) / double(1u << 24);
        // Every fourth value on a half or whole pixel, where the rounding rules bite.
        return (seed & 3) == 0 ? std::round(2 * v) / 2 : v;
    };
    for (int i = 0; i < 300; ++i) {
        Shape s{Shape::Kind(i % 3), {}};
        const int points = s.kind == Shape::polyline ? 2 + i % 7 : 2;
        for (int k = 0; k < points; ++k) {
            s.points.push_back({next(-60, 320), next(-60, 190)});
            // Every other polyline runs upright or level from its second point on.
            if (k > 0 && i % 2 == 0) (k % 2 ? s.points[k].x : s.points[k].y) = (k % 2 ? s.points[k - 1].x : s.points[k - 1].y);
        }
        const double widths[] = {0.5, 1, 1.5, 2, 2.5, 3, 4, 6, 11, 24};
        s.width = widths[(i / 3) % 10];
        s.rounded = i % 2, s.closed = i % 5 == 0;
        out.push_back(s);
    }
    return out;
}

// Every pixel a shape changed lies in a tile it marked (compositing visits only those).
template <class Px>
void expect_ink_in_marked_tiles(const Image<Px>& drawn, const Image<Px>& before, const std::string& what) {
    std::vector<bool> marked(std::size_t(drawn.width()) * std::size_t(drawn.height()));
    drawn.for_each_marked(drawn.bounds(), [&](const BoxI& part) {
        for (int y = part.y0; y <= part.y1; ++y)
            for (int x = part.x0; x <= part.x1; ++x) marked[std::size_t(y) * std::size_t(drawn.width()) + std::size_t(x)] = true;
    });
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const bool changed = !(drawn.at(x, y) == before.at(x, y));
            ASSERT_TRUE(!changed || marked[std::size_t(y) * std::size_t(drawn.width()) + std::size_t(x)])
                << what << " at " << x << ", " << y;
        }
}

template <class Px>
void expect_same_as_reference() {
    for (const Shape& s : shapes())
        for (const std::uint8_t alpha : {std::uint8_t(0), std::uint8_t(91), std::uint8_t(255)}) {
            Image<Px> fast = backdrop<Px>(257, 131), plain = fast;
            draw(fast, s, colour<Px>(alpha), false);
            draw(plain, s, colour<Px>(alpha), true);
            ASSERT_TRUE(std::equal(fast.data(), fast.data() + 257 * 131, plain.data())) << describe(s);
            ASSERT_EQ(fast.dirty(), plain.dirty()) << describe(s);
            expect_ink_in_marked_tiles(fast, backdrop<Px>(257, 131), describe(s));
        }
}

TEST(DrawReference, GreyShapesEqualTheReference) { expect_same_as_reference<Gray8>(); }
TEST(DrawReference, RgbShapesEqualTheReference) { expect_same_as_reference<Rgb>(); }
TEST(DrawReference, RgbaShapesEqualTheReference) { expect_same_as_reference<Rgba>(); }

}  // namespace
}  // namespace tarvik::raster
