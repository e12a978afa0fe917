// Draws the built-in logo emblems of the three presets in every tone and writes them as
// <assets>/logos/<preset id>/<tone id>.png (512 x 512, transparent background).
//
// The emblems are drawn four times larger with the imaging layer's hard-edged shapes and reduced with
// the Lanczos filter on premultiplied colour, which gives clean antialiased edges without fringes.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "raster/codec.h"
#include "raster/composite.h"
#include "raster/draw.h"
#include "raster/filters.h"
#include "raster/resample.h"
#include "raster/text.h"
#include "reduce.h"

namespace tarvik::tools {

namespace {

using raster::PointF;
using raster::Rgb;
using raster::Rgba;
using raster::RgbaImage;

constexpr int CANVAS = 2048;  // drawing size; every coordinate below is on this canvas
constexpr int OUTPUT = 512;
constexpr double PI = std::numbers::pi;
constexpr PointF CENTRE{CANVAS / 2.0, CANVAS / 2.0};
constexpr Rgba CLEAR{0, 0, 0, 0};

// The colours one emblem is drawn in: body, highlight facets, carved details, and a second accent.
struct Palette {
    Rgb main, light, dark, accent;
};

struct Tone {
    const char* id;
    Palette palette;
};

// One palette per tone; "default" is each preset's own colourful version.
constexpr Tone TONES[] = {
    {"white", {{238, 241, 247}, {255, 255, 255}, {128, 136, 150}, {255, 255, 255}}},
    {"black", {{20, 20, 24}, {70, 72, 80}, {150, 152, 160}, {52, 54, 60}}},
    {"silver", {{186, 192, 204}, {240, 244, 250}, {96, 102, 116}, {222, 228, 238}}},
    {"gold", {{232, 184, 70}, {255, 230, 150}, {132, 90, 22}, {255, 214, 110}}},
    {"aged_gold", {{194, 148, 76}, {236, 208, 150}, {96, 66, 30}, {222, 186, 120}}},
    {"red", {{212, 26, 46}, {255, 112, 122}, {104, 6, 18}, {255, 70, 84}}},
    {"ice_blue", {{150, 208, 250}, {226, 244, 255}, {58, 106, 156}, {196, 232, 255}}},
    {"cyan", {{0, 226, 250}, {176, 250, 255}, {0, 104, 132}, {96, 240, 255}}},
    {"magenta", {{232, 40, 196}, {255, 150, 234}, {104, 8, 88}, {255, 96, 220}}},
    {"green", {{56, 226, 108}, {178, 255, 198}, {14, 108, 44}, {110, 246, 150}}},
};

Rgba _px(Rgb c, int alpha = 255) { return {c.r, c.g, c.b, std::uint8_t(alpha)}; }

Rgb _mix(Rgb a, Rgb b, double t) {
    auto ch = [t](int x, int y) { return std::uint8_t(std::lround(x + (y - x) * t)); };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b)};
}

PointF _polar(PointF c, double radius, double angle) {
    return {c.x + std::cos(angle) * radius, c.y + std::sin(angle) * radius};
}

// Filled ring between two radii.
void _ring(RgbaImage& img, PointF c, double outer, double inner, Rgba color) {
    raster::outline_circle(img, c, outer, color, outer - inner);
}

// Annular sector between two radii and two angles (radians, clockwise on screen).
void _sector(RgbaImage& img, PointF c, double inner, double outer, double a0, double a1, Rgba color) {
    std::vector<PointF> pts;
    const int steps = std::max(8, int((a1 - a0) * outer / 12));
    for (int i = 0; i <= steps; ++i) pts.push_back(_polar(c, outer, a0 + (a1 - a0) * i / steps));
    for (int i = steps; i >= 0; --i) pts.push_back(_polar(c, inner, a0 + (a1 - a0) * i / steps));
    raster::fill_polygon(img, std::span<const PointF>(pts), color);
}

void _poly(RgbaImage& img, std::initializer_list<PointF> pts, Rgba color) {
    raster::fill_polygon(img, std::span<const PointF>(pts.begin(), pts.size()), color);
}

// A leaf-shaped ray from radius r0 to r1 along `angle`, widest (half-width `half`) in its middle.
void _petal(RgbaImage& img, PointF c, double r0, double r1, double angle, double half, Rgba color) {
    std::vector<PointF> left, right;
    const int steps = 40;
    const PointF dir{std::cos(angle), std::sin(angle)}, side{-dir.y, dir.x};
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double r = r0 + (r1 - r0) * t;
        const double hw = half * std::pow(std::sin(PI * t), 0.8) * (1 - 0.35 * t);
        left.push_back({c.x + dir.x * r + side.x * hw, c.y + dir.y * r + side.y * hw});
        right.push_back({c.x + dir.x * r - side.x * hw, c.y + dir.y * r - side.y * hw});
    }
    left.insert(left.end(), right.rbegin(), right.rend());
    raster::fill_polygon(img, std::span<const PointF>(left), color);
}

std::shared_ptr<const raster::Font> _rune_face(int size) {
    for (const char* pattern : {"FreeSerif:charset=16a0", ":charset=16a0"})
        if (auto path = raster::find_font_file(pattern))
            if (auto font = raster::Font::open(*path, size)) return font;
    return raster::Font::builtin();
}

std::string _utf8(char32_t cp) {
    std::string s;
    s += char(0xE0 | (cp >> 12));
    s += char(0x80 | ((cp >> 6) & 0x3F));
    s += char(0x80 | (cp & 0x3F));
    return s;
}

// Rune glyph centred on `at`, turned so that its top faces away from `c`.
void _radial_glyph(RgbaImage& img, PointF c, PointF at, char32_t rune, const raster::Font& font, Rgba color) {
    const int side = int(font.size() * 1.6);
    RgbaImage sprite(side, side);
    raster::draw_text(sprite, PointF{side / 2.0, side / 2.0}, _utf8(rune), font, color, "mm");
    const double angle = std::atan2(at.y - c.y, at.x - c.x);
    const RgbaImage turned = raster::rotate_bicubic(sprite, angle * 180 / PI + 90);
    raster::alpha_composite(img, turned, int(std::lround(at.x - turned.width() / 2.0)),
                            int(std::lround(at.y - turned.height() / 2.0)));
}

// Brann & Vela: a rune band around an eight-pointed compass star with the rune of B at its heart.
void _draw_runic_emblem(RgbaImage& img, const Palette& p) {
    _ring(img, CENTRE, 968, 912, _px(p.main));
    _ring(img, CENTRE, 896, 752, _px(p.main));
    _ring(img, CENTRE, 884, 872, _px(p.dark));
    _ring(img, CENTRE, 776, 764, _px(p.dark));
    constexpr char32_t BAND[] = {0x16A0, 0x16A2, 0x16A6, 0x16A8, 0x16B1, 0x16B2, 0x16B7, 0x16B9,
                                 0x16BA, 0x16BE, 0x16C1, 0x16C3, 0x16C7, 0x16C8, 0x16C9, 0x16CA,
                                 0x16CF, 0x16D2, 0x16D6, 0x16D7, 0x16DA, 0x16DC, 0x16DE, 0x16DF};
    const auto band_font = _rune_face(92);
    for (int k = 0; k < 24; ++k)
        _radial_glyph(img, CENTRE, _polar(CENTRE, 822, k / 24.0 * 2 * PI - PI / 2), BAND[k], *band_font,
                      _px(p.dark));
    _ring(img, CENTRE, 712, 690, _px(p.light));

    // Star: each point is two facets, the clockwise one lit.
    for (int k = 0; k < 8; ++k) {
        const double a = k / 8.0 * 2 * PI - PI / 2;
        const double reach = k % 2 == 0 ? 660 : 440;
        const PointF tip = _polar(CENTRE, reach, a);
        const PointF left = _polar(CENTRE, 170, a - PI / 8), right = _polar(CENTRE, 170, a + PI / 8);
        _poly(img, {CENTRE, left, tip}, _px(p.main));
        _poly(img, {CENTRE, tip, right}, _px(p.light));
    }
    raster::fill_circle(img, CENTRE, 236, _px(p.dark));
    _ring(img, CENTRE, 236, 212, _px(p.light));
    const auto heart = _rune_face(300);
    raster::draw_text(img, CENTRE, _utf8(0x16D2), *heart, _px(p.accent), "mm");
}

// Varkon: a crimson shield with a faceted V and a diamond core inside a segmented reactor ring, with
// speed lines on both flanks.
void _draw_energy_emblem(RgbaImage& img, const Palette& p) {
    constexpr int SEGMENTS = 16;
    for (int k = 0; k < SEGMENTS; ++k) {
        const double a0 = (k + 0.08) / SEGMENTS * 2 * PI - PI / 2, a1 = (k + 0.86) / SEGMENTS * 2 * PI - PI / 2;
        _sector(img, CENTRE, 872, 966, a0, a1, _px(k % 4 == 0 ? p.light : p.main));
    }
    _ring(img, CENTRE, 830, 816, _px(p.main, 200));

    for (int side : {-1, 1})
        for (int i = 0; i < 3; ++i) {
            const double y = 640 + 96 * i, x_in = 1024 + side * (560 - 30 * i), x_out = 1024 + side * (770 - 60 * i);
            _poly(img, {{x_in, y - 22}, {x_in, y + 22}, {x_out, y + 4}, {x_out, y - 4}}, _px(i == 1 ? p.light : p.main));
        }

    const std::initializer_list<PointF> shield = {{444, 340}, {1604, 340}, {1540, 930}, {1024, 1730}, {508, 930}};
    _poly(img, shield, _px(p.dark));
    raster::outline_polygon(img, std::span<const PointF>(shield.begin(), shield.size()), _px(p.light), 30);
    _poly(img, {{560, 450}, {810, 450}, {1024, 1120}, {1024, 1500}}, _px(p.main));
    _poly(img, {{1488, 450}, {1238, 450}, {1024, 1120}, {1024, 1500}}, _px(p.light));
    _poly(img, {{1024, 520}, {1118, 740}, {1024, 960}, {930, 740}}, _px(p.accent));
    _poly(img, {{1024, 600}, {1070, 740}, {1024, 880}}, _px(p.light));
}

// Ilvo Maresa: a setting sun with leaf-shaped rays, cut by horizon bands above gentle waves.
void _draw_sun_emblem(RgbaImage& img, const Palette& p, bool gradient) {
    _ring(img, CENTRE, 968, 936, _px(p.main));
    _ring(img, CENTRE, 906, 896, _px(p.light));

    const PointF sun{1024, 960};
    for (int k = 0; k < 18; ++k) {
        const double a = k / 18.0 * 2 * PI - PI / 2;
        const bool long_ray = k % 2 == 0;
        _petal(img, sun, 440, long_ray ? 800 : 680, a, long_ray ? 64 : 48, _px(long_ray ? p.main : p.light));
    }
    // The disc: a vertical blend from the highlight down to the accent, drawn row by row.
    const double r = 400;
    for (int y = int(sun.y - r); y <= int(sun.y + r); ++y) {
        const double dy = y - sun.y, half = std::sqrt(std::max(0.0, r * r - dy * dy));
        const double t = (dy + r) / (2 * r);
        const Rgb c = gradient ? (t < 0.5 ? _mix(p.light, p.main, t * 2) : _mix(p.main, p.accent, t * 2 - 1))
                               : (t < 0.35 ? p.light : p.main);
        raster::draw_line(img, PointF{sun.x - half, double(y)}, PointF{sun.x + half, double(y)}, _px(c), 1);
    }
    // Horizon: bands cut through the lower disc, then nothing below the horizon but the waves.
    for (int i = 0; i < 3; ++i) {
        const double y = 1020 + 66 * i, thick = 16 + 10 * i;
        raster::fill_rect(img, {0, y, double(CANVAS), y + thick}, CLEAR);
    }
    const double horizon = 1230;
    const double inner = 890;
    for (int y = int(horizon); y < CANVAS; ++y) {
        const double dy = y - CENTRE.y;
        if (std::abs(dy) >= inner) continue;
        const double half = std::sqrt(inner * inner - dy * dy);
        raster::draw_line(img, PointF{CENTRE.x - half, double(y)}, PointF{CENTRE.x + half, double(y)}, CLEAR, 1);
    }
    raster::fill_rect(img, {190, horizon - 26, 1858, horizon}, _px(p.light));
    for (int i = 0; i < 3; ++i) {
        const double y0 = 1340 + 120 * i, span = 640 - 90 * i, amp = 26 - 4 * i;
        std::vector<PointF> wave;
        for (int s = 0; s <= 80; ++s) {
            const double x = CENTRE.x - span + 2 * span * s / 80.0;
            wave.push_back({x, y0 + amp * std::sin((x - CENTRE.x) / 95.0 + i)});
        }
        raster::draw_polyline(img, std::span<const PointF>(wave), _px(i == 1 ? p.light : p.main), 36 - 6 * i, true);
    }
}

// A soft dark halo under the emblem keeps it legible on bright covers (a light one for the black tone).
RgbaImage _with_halo(const RgbaImage& emblem, bool light_halo) {
    RgbaImage halo(emblem.width(), emblem.height());
    const Rgb shade = light_halo ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    for (int y = 0; y < emblem.height(); ++y)
        for (int x = 0; x < emblem.width(); ++x)
            if (const int a = emblem.at(x, y).a) halo.at(x, y) = _px(shade, a * 110 / 255);
    halo.mark_all();
    raster::gaussian_blur(halo, 14);
    raster::alpha_composite(halo, emblem);
    return halo;
}

struct Emblem {
    const char* preset;
    Palette own;  // the "default" tone
    std::function<void(RgbaImage&, const Palette&, bool own)> draw;
};

}  // namespace

int make_logos(const std::filesystem::path& assets) {
    const std::vector<Emblem> emblems = {
        {"viking_gold",
         {{196, 150, 78}, {239, 213, 142}, {38, 28, 16}, {120, 207, 255}},
         [](RgbaImage& img, const Palette& p, bool) { _draw_runic_emblem(img, p); }},
        {"varkon_red",
         {{205, 21, 39}, {255, 95, 105}, {34, 4, 8}, {245, 245, 248}},
         [](RgbaImage& img, const Palette& p, bool) { _draw_energy_emblem(img, p); }},
        {"ilvo_maresa_sunset",
         {{236, 140, 72}, {255, 226, 160}, {92, 40, 24}, {214, 70, 60}},
         [](RgbaImage& img, const Palette& p, bool own) { _draw_sun_emblem(img, p, own); }},
    };
    int written = 0;
    for (const Emblem& emblem : emblems) {
        const std::filesystem::path folder = assets / "logos" / emblem.preset;
        std::filesystem::create_directories(folder);
        auto render = [&](const char* tone, const Palette& palette, bool own) {
            RgbaImage canvas(CANVAS, CANVAS);
            emblem.draw(canvas, palette, own);
            raster::save_png(
                reduce_premultiplied(_with_halo(canvas, std::string_view(tone) == "black"), OUTPUT),
                (folder / (std::string(tone) + ".png")).string());
            ++written;
        };
        render("default", emblem.own, true);
        for (const Tone& tone : TONES) render(tone.id, tone.palette, false);
    }
    std::printf("wrote %d logos under %s\n", written, (assets / "logos").string().c_str());
    return 0;
}

}  // namespace tarvik::tools

int main(int argc, char** argv) {
    try {
        return tarvik::tools::make_logos(argc > 1 ? argv[1] : TARVIK_ASSETS_SOURCE);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_logos: %s\n", e.what());
        return 1;
    }
}
