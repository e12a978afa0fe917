// The two title compositions: "kinetic_title_plate" (the title on a plate at the reactor, pulsing with
// the beat, framed by spectrum ticks) and "light_orbit_title" (the title inside a thin ring with lights
// orbiting it), and the progress-only text layer they both use.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/draw.h"
#include "raster/text.h"
#include "render/energy/energy_internal.h"
#include "render/titles.h"
#include "render/titles_internal.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

using raster::PointF;

constexpr double PI = std::numbers::pi;
// Tick i reads bin 2 * i, so 48 ticks take the even bins 0 to 94 of the frame's 96. A higher count
// would ask for bins past the last one.
constexpr int PLATE_TICKS = 48;
constexpr int ORBIT_LIGHTS = 12;
constexpr int LIGHT_TRAIL = 6;
constexpr raster::Rgba PLATE_FILL{5, 6, 9, 205};
constexpr raster::Rgba TITLE_FILL{245, 245, 248, 250};
constexpr raster::Rgba TITLE_STROKE{0, 0, 0, 230};

// The title the plate shows: the song title, else the kinetic text ("LOCK IN").
std::string _plate_title(const models::Project& project) {
    // The emptiness test looks at the text _display_text returns, so a title that comes out of
    // that call empty falls back to the kinetic text as well.
    std::string title = _display_text(project.title);
    if (title.empty()) title = _display_text(models::effect_text(project.effect_options, "kinetic_text", "LOCK IN"));
    return title;
}

}  // namespace

void _draw_kinetic_title_plate(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                               const models::VisualizerPreset&, const VarkFrame& f) {
    const double r = f.radius, p = f.pulse;
    const PointF c = f.center;
    // Both half sides grow by one factor, which keeps the plate's proportions through a beat. With
    // r = 100 and a pulse of 0.2, the factor 1.07 gives about 155 by 51 pixels.
    const double half_w = 1.45 * r * (1 + 0.35 * p), half_h = 0.475 * r * (1 + 0.35 * p);
    const raster::BoxF plate{c.x - half_w, c.y - half_h, c.x + half_w, c.y + half_h};
    const double corner = 0.08 * r;

    // Spectrum ticks rising from the top edge and hanging from the bottom edge.
    const int tick_width = std::max(2, int(0.018 * r)), tick_glow = std::max(5, int(0.06 * r));
    for (int i = 0; i < PLATE_TICKS; ++i) {
        // Dividing by PLATE_TICKS - 1 puts the last tick exactly at +0.93 * half_w, mirroring the
        // first at -0.93 * half_w and leaving both plate corners free of ticks.
        const double x = c.x - 0.93 * half_w + 1.86 * half_w * i / (PLATE_TICKS - 1);
        // The 0.04 keeps a stub visible in silence and the cap at 1.3 limits the longest tick:
        // with r = 100 the lengths run from 4 to 32.6 pixels.
        const double length = r * (0.04 + 0.22 * std::min(1.3, _spectrum_at(f.spectrum, std::size_t(2 * i))));
        for (const double side : {-1.0, 1.0}) {
            const PointF a{x, c.y + side * (half_h + 0.04 * r)}, b{x, c.y + side * (half_h + 0.04 * r + length)};
            if (f.neon) raster::draw_line(glow, a, b, raster::with_alpha(f.accent, 150), tick_glow);
            raster::draw_line(crisp, a, b, raster::with_alpha(f.hot, int(230 * f.opacity)), tick_width);
        }
    }
    if (f.neon) raster::outline_rounded_rect(glow, plate, corner, raster::with_alpha(f.hot, 150), std::max(6, int(0.1 * r)));
    // The fill has to precede the border and the texts, which it would otherwise cover. The ticks
    // can come earlier because they start 0.04 * r outside the plate.
    raster::fill_rounded_rect(crisp, plate, corner, PLATE_FILL);
    raster::outline_rounded_rect(crisp, plate, corner, raster::with_alpha(f.accent, int(235 * f.opacity)),
                                 std::max(2, int(0.03 * r)));

    const std::string title = _plate_title(project);
    const std::string mode = models::effect_text(project.effect_options, "title_font", "urban");
    // The size passed grows faster with the pulse (0.6) than the plate does (0.35), so the title
    // swells within its frame; 1.8 * half_w is nine tenths of the plate's width.
    const auto [font, size] = _fit_display_font(title, mode, std::max(10, int(0.36 * r * (1 + 0.6 * p))),
                                                1.8 * half_w, std::max(10, int(0.16 * r)));
    // A beat echo of the title, pushed sideways by the pulse, under the title itself.
    const PointF at{c.x, c.y - 0.06 * r};
    // With r = 100 the echo sits 2 pixels to the right at rest and 3.6 at a pulse of 0.2.
    raster::draw_text(crisp, PointF{at.x + 0.02 * r * (1 + 4 * p), at.y}, title, *font,
                      raster::with_alpha(f.accent, int(160 * f.opacity)), "mm");
    raster::draw_text(crisp, at, title, *font, TITLE_FILL, "mm", std::max(1, int(0.012 * r)), TITLE_STROKE);
    const std::string artist = _display_text(project.artist);
    if (!artist.empty()) {
        const auto [small, small_size] = _fit_standard_font(artist, std::max(9, int(0.12 * r)), 1.8 * half_w, 8, true);
        raster::draw_text(crisp, PointF{c.x, c.y + 0.3 * r}, artist, *small, raster::with_alpha(f.hot, 235), "mm");
    }
}

void _draw_light_orbit_title(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                             const models::VisualizerPreset&, const VarkFrame& f) {
    // The circle, the lights' path and the title's width follow the beat through ring, while
    // stroke widths and light sizes use the steady r.
    const double r = f.radius, ring = f.reactive_radius;
    const PointF c = f.center;
    raster::outline_circle(crisp, c, ring, raster::with_alpha(f.hot, int(120 * f.opacity)), std::max(1, int(0.012 * r)));
    for (int i = 0; i < ORBIT_LIGHTS; ++i) {
        const double level = std::min(1.3, _spectrum_at(f.spectrum, std::size_t(8 * i)));
        // Lights stand 0.52 radians apart and turn once in about 14 seconds. The sine shifts two
        // lights against each other by at most 0.4, so they can't pass one another, and its rate
        // of at most 0.14 per second never outweighs 0.45, so they always advance.
        const double angle = 2 * PI * i / ORBIT_LIGHTS + 0.45 * f.seconds + 0.2 * std::sin(0.7 * f.seconds + i);
        const double size = r * (0.025 + 0.02 * level);
        for (int t = LIGHT_TRAIL; t >= 0; --t) {  // the trail first, the light itself last
            // Smaller angles lie behind the motion. The farthest dot (t = 6) has a fade of 1/7,
            // hence alpha 34 at full opacity and about half the light's size; t = 0 has a fade of
            // 1.
            const double a = angle - 0.035 * t, fade = 1 - double(t) / (LIGHT_TRAIL + 1);
            const PointF at{c.x + std::cos(a) * ring, c.y + std::sin(a) * ring};
            if (t == 0 && f.neon) raster::fill_circle(glow, at, 2.5 * size, raster::with_alpha(f.accent, 170));
            raster::fill_circle(crisp, at, size * (0.4 + 0.6 * fade), raster::with_alpha(f.hot, int(240 * fade * f.opacity)));
        }
    }
    const std::string title = _plate_title(project);
    const std::string mode = models::effect_text(project.effect_options, "title_font", "urban");
    const auto [font, size] =
        _fit_display_font(title, mode, std::max(9, int(0.3 * r)), 1.5 * ring, std::max(9, int(0.12 * r)));
    raster::draw_text(crisp, c, title, *font, TITLE_FILL, "mm", std::max(1, int(0.01 * r)), TITLE_STROKE);
}

void _draw_progress_only_title(raster::RgbaImage& text, const VarkFrame& f) {
    const double W = f.w, H = f.h, y = 0.935 * H;
    ProgressStyle style;
    style.track = raster::Rgba{62, 65, 72, 210};
    // The minimums of 2 and 3 keep the active line thicker than its track on small frames; at a
    // height of 1080 the widths are 4 and 6.
    style.track_width = std::max(2, int(0.004 * H));
    style.active = raster::with_alpha(f.accent, 245);
    style.active_width = std::max(3, int(0.006 * H));
    _draw_progress_line(text, 0.075 * W, 0.925 * W, y, _progress_ratio(f.seconds, f.duration), style);
    const FontPtr counter = _font(std::max(13, int(0.021 * H)), true);
    // The counter is anchored at the line's right end and 0.025 * H above it: for H = 1080, y is
    // 982.8 over a line at 1009.8.
    raster::draw_text(text, PointF{0.925 * W, y - 0.025 * H}, _time_counter_text(f.seconds, f.duration), *counter,
                      raster::Rgba{225, 225, 230, 235}, "rm");
}

}  // namespace tarvik::render
