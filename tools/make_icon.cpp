// Draws the desktop program's icon and writes it into a hicolor icon theme folder:
//   make_icon OUT  ->  OUT/hicolor/<n>x<n>/apps/tarvik-studio-free.png (n = 16 ... 512)
//                      OUT/hicolor/scalable/apps/tarvik-studio-free.svg
// The icon is one list of shapes; the PNGs draw it with the imaging layer (hard-edged on a large
// canvas, then reduced) and the SVG writes the same shapes, so the two never drift apart.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "raster/codec.h"
#include "raster/draw.h"
#include "reduce.h"

namespace tarvik::tools {

namespace {

using raster::PointF;
using raster::Rgba;

constexpr double DESIGN = 1024;  // every coordinate below is on a 1024-unit square
// Twice the design square, and four times the largest PNG, so even the 512 pixel icon gets its
// smooth edges from the reduction.
constexpr int CANVAS = 2048;
constexpr int SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
constexpr const char* NAME = "tarvik-studio-free";

// `kind` decides which of the other fields count; the rest keep their defaults. A new kind needs a
// case in both `_draw` and `_svg`, or it would be missing from one of the outputs.
struct Shape {
    enum class Kind { rounded_square, disc, ring, polygon } kind;
    Rgba colour;
    PointF centre{};               // disc, ring
    double radius = 0, width = 0;  // rounded_square: corner radius; ring: outer radius and width
    raster::BoxF box{};            // rounded_square
    std::vector<PointF> points{};  // polygon
};

Rgba _mix(Rgba a, Rgba b, double t) {
    // Moves each channel from a to b by the share t, which must lie between 0 and 1 to stay in
    // range. Halfway from 224 to 242 gives 233.
    auto ch = [t](int x, int y) { return std::uint8_t(std::lround(x + (y - x) * t)); };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), 255};
}

// A dark tile, a ring of spectrum bars from crimson to gold around a cover disc, a play mark.
std::vector<Shape> _icon() {
    constexpr PointF C{512, 512};
    constexpr Rgba CRIMSON{224, 42, 74, 255}, GOLD{242, 180, 74, 255};
    // The order of the list is the order of painting: a later shape covers the earlier ones in the
    // PNGs and in the SVG alike.
    std::vector<Shape> shapes;
    shapes.push_back({.kind = Shape::Kind::rounded_square,
                      .colour = {23, 17, 31, 255},
                      .radius = 200,
                      .box = {64, 64, 960, 960}});
    constexpr int BARS = 28;
    for (int k = 0; k < BARS; ++k) {
        // Starts at the top, and as y grows downwards the angle runs clockwise: bar 0 is at the
        // top, bar 7 at the right, bar 14 at the bottom.
        const double a = k * 2 * std::numbers::pi / BARS - std::numbers::pi / 2;
        // Bar 0 reaches 318 + 34 + 0 + 22 = 374 and bar 1 about 415. The most the formula can give
        // is 438, inside the 448 from the centre to the tile's edge. The inner end at 318 leaves a
        // gap of 28 to the disc.
        const double inner = 318, outer = inner + 34 + 64 * std::abs(std::sin(k * 1.7)) + 22 * (k % 3 == 0);
        // `side` is the direction turned by a right angle with length 15, so the corners at -1 and
        // 1 make a bar 30 units wide.
        const PointF dir{std::cos(a), std::sin(a)}, side{-dir.y * 15, dir.x * 15};
        auto at = [&](double r, double s) {
            return PointF{C.x + dir.x * r + side.x * s, C.y + dir.y * r + side.y * s};
        };
        // At the top the cosine is 1 and t is 0; at the sides t is 0.5; at the bottom the cosine
        // is -1 and t is 1. Both halves of the ring therefore blend alike.
        const double t =
            0.5 - 0.5 * std::cos(a + std::numbers::pi / 2);  // crimson at the top, gold at the bottom
        shapes.push_back({.kind = Shape::Kind::polygon,
                          .colour = _mix(CRIMSON, GOLD, t),
                          .points = {at(inner, -1), at(outer, -1), at(outer, 1), at(inner, 1)}});
    }
    // The disc and the ring share the radius 290. The ring comes second and covers the disc's rim
    // from 264 to 290.
    shapes.push_back({.kind = Shape::Kind::disc, .colour = {44, 30, 56, 255}, .centre = C, .radius = 290});
    shapes.push_back({.kind = Shape::Kind::ring, .colour = CRIMSON, .centre = C, .radius = 290, .width = 26});
    shapes.push_back({.kind = Shape::Kind::polygon,
                      .colour = {246, 240, 230, 255},
                      .points = {{454, 392}, {454, 632}, {660, 512}}});
    return shapes;
}

raster::RgbaImage _draw(const std::vector<Shape>& shapes) {
    // Design units to canvas pixels, here 2. Radii and widths are scaled as well as positions, so
    // the disc's 290 becomes 580.
    constexpr double S = CANVAS / DESIGN;
    raster::RgbaImage img(CANVAS, CANVAS);
    for (const Shape& s : shapes) {
        const PointF c{s.centre.x * S, s.centre.y * S};
        switch (s.kind) {
            case Shape::Kind::rounded_square:
                raster::fill_rounded_rect(img, {s.box.x0 * S, s.box.y0 * S, s.box.x1 * S, s.box.y1 * S},
                                          s.radius * S, s.colour);
                break;
            case Shape::Kind::disc:
                raster::fill_circle(img, c, s.radius * S, s.colour);
                break;
            case Shape::Kind::ring:
                raster::outline_circle(img, c, s.radius * S, s.colour, s.width * S);
                break;
            case Shape::Kind::polygon: {
                std::vector<PointF> pts;
                for (PointF p : s.points) pts.push_back({p.x * S, p.y * S});
                raster::fill_polygon(img, std::span<const PointF>(pts), s.colour);
                break;
            }
        }
    }
    return img;
}

std::string _svg(const std::vector<Shape>& shapes) {
    auto hex = [](Rgba c) {
        // Room for the hash sign, six digits and the closing zero. Alpha is not written, which
        // loses nothing as long as every shape is fully opaque, as they all are here.
        char buf[8];
        std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
        return std::string(buf);
    };
    auto num = [](double v) {
        char buf[32];
        // One decimal keeps the bars' computed corners within a twentieth of a unit. The program
        // never sets a locale, so the decimal sign is the point that SVG requires.
        std::snprintf(buf, sizeof buf, "%.1f", v);
        return std::string(buf);
    };
    std::string out =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1024\" height=\"1024\" viewBox=\"0 0 1024 "
        "1024\">\n";
    for (const Shape& s : shapes) {
        switch (s.kind) {
            case Shape::Kind::rounded_square:
                out += "  <rect x=\"" + num(s.box.x0) + "\" y=\"" + num(s.box.y0) + "\" width=\"" +
                       num(s.box.x1 - s.box.x0) + "\" height=\"" + num(s.box.y1 - s.box.y0) + "\" rx=\"" +
                       num(s.radius) + "\" fill=\"" + hex(s.colour) + "\"/>\n";
                break;
            case Shape::Kind::disc:
                out += "  <circle cx=\"" + num(s.centre.x) + "\" cy=\"" + num(s.centre.y) + "\" r=\"" +
                       num(s.radius) + "\" fill=\"" + hex(s.colour) + "\"/>\n";
                break;
            // SVG centres a stroke on its circle, so the radius is reduced by half the width: 290
            // - 13 = 277, which covers 264 to 290.
            case Shape::Kind::ring:  // the ring lies inside its radius, as in the imaging layer
                out += "  <circle cx=\"" + num(s.centre.x) + "\" cy=\"" + num(s.centre.y) + "\" r=\"" +
                       num(s.radius - s.width / 2) + "\" fill=\"none\" stroke=\"" + hex(s.colour) +
                       "\" stroke-width=\"" + num(s.width) + "\"/>\n";
                break;
            case Shape::Kind::polygon: {
                out += "  <polygon points=\"";
                for (std::size_t i = 0; i < s.points.size(); ++i)
                    out += std::string(i ? " " : "") + num(s.points[i].x) + "," + num(s.points[i].y);
                out += "\" fill=\"" + hex(s.colour) + "\"/>\n";
                break;
            }
        }
    }
    return out + "</svg>\n";
}

}  // namespace

int make_icon(const std::filesystem::path& out) {
    namespace fs = std::filesystem;
    const std::vector<Shape> shapes = _icon();
    // Drawn once; each size is reduced directly from this large canvas and not from the next
    // larger icon, so the losses do not add up.
    const raster::RgbaImage canvas = _draw(shapes);
    for (int side : SIZES) {
        const fs::path folder =
            out / "hicolor" / (std::to_string(side) + "x" + std::to_string(side)) / "apps";
        // Existing folders are accepted, so the tool can be run again over its own output. A real
        // failure throws and ends up in `main`.
        fs::create_directories(folder);
        raster::save_png(reduce_premultiplied(canvas, side),
                         (folder / (std::string(NAME) + ".png")).string());
    }
    const fs::path scalable = out / "hicolor" / "scalable" / "apps";
    fs::create_directories(scalable);
    std::ofstream(scalable / (std::string(NAME) + ".svg"), std::ios::binary) << _svg(shapes);
    return 0;
}

}  // namespace tarvik::tools

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUT\n");
        // Wrong usage gives exit code 2 and a failure while drawing or writing gives 1, so a
        // calling script can tell them apart.
        return 2;
    }
    try {
        return tarvik::tools::make_icon(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_icon: %s\n", e.what());
        return 1;
    }
}
