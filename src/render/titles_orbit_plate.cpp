// The "orbit_plate" title layout: a capsule plate with the title and artist, lights orbiting its rim,
// and the progress line with its sparks below.

#include <cmath>
#include <numbers>

#include "raster/composite.h"
#include "raster/draw.h"
#include "raster/filters.h"
#include "raster/text.h"
#include "render/particles.h"
#include "render/titles.h"
#include "render/titles_internal.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

using raster::PointF;
using raster::Rgb;
using raster::Rgba;

// Draws the orbit plate over a finished frame, on two scratch layers: one for the soft glow, one
// for everything crisp. Options and texts decide the size of the plate, which is then placed
// within the frame; a slightly larger capsule around it gives the path of the lights. Their
// positions come from the time alone, while highs and onset drive brightness and size, so no state
// is carried between calls. Finally the glow is blurred and composited, and the crisp layer goes
// on top.
constexpr double PI = std::numbers::pi;
constexpr int ORBIT_LIGHTS = 3;
constexpr int TRAIL_DOTS = 7;

// A stadium around `centre`: straights of `length` joined by half circles of `radius`.
struct _Capsule {
    PointF centre;
    double length, radius;

    double perimeter() const noexcept { return 2 * length + 2 * PI * radius; }
    // The point `distance` along the outline, clockwise from the left end of the top straight.
    PointF at(double distance) const noexcept {
        // fmod keeps the sign of its argument, so a negative distance is moved up by one lap. That
        // happens at time 0, when the trail of the first light reaches back behind the start.
        double d = std::fmod(distance, perimeter());
        if (d < 0) d += perimeter();
        // The outline is walked piece by piece, subtracting each one passed. With length 200 and
        // radius 50 a distance of 278.54 leaves 78.54 on the right arc, hence angle 0 and the
        // rightmost point, 150 right of the centre. As y grows downwards, rising angles run
        // clockwise.
        const double half = length / 2, arc = PI * radius;
        if (d < length) return {centre.x - half + d, centre.y - radius};
        d -= length;
        if (d < arc) {
            const double a = -PI / 2 + d / radius;
            return {centre.x + half + std::cos(a) * radius, centre.y + std::sin(a) * radius};
        }
        d -= arc;
        if (d < length) return {centre.x + half - d, centre.y + radius};
        d -= length;
        const double a = PI / 2 + d / radius;
        return {centre.x - half + std::cos(a) * radius, centre.y + std::sin(a) * radius};
    }
};

// The plate's glow and its crisp layer, composited over `frame` in that order. Over an opaque frame
// that is the same whether the frame carries its alpha or not.
template <class Frame>
void _draw_orbit_plate(Frame& frame, const models::Project& project, const models::VisualizerPreset& preset,
                       double seconds, double duration, double highs, double onset) {
    const auto& options = project.effect_options;
    const int w = frame.width(), h = frame.height();
    // The plate scales with the shorter side, so it has the same height in a frame and in that
    // frame turned upright.
    const double W = w, H = h, m = std::min(W, H);
    const double ox = std::clamp(_option_number(options, "title_orbit_x", 0.5), 0.0, 1.0);
    const double oy = std::clamp(_option_number(options, "title_orbit_y", 0.82), 0.0, 1.0);
    const double size = std::clamp(_option_number(options, "title_orbit_size", 0.13), 0.04, 0.4);
    const Rgb title_color = _hex_color(options, "title_color", preset.text);
    const Rgb artist_color = _hex_color(options, "artist_color", preset.text);
    const Rgb accent = _hex_color(options, "spectrum_color", preset.accent);
    const Rgb light = _hex_color(options, "particle_color", preset.accent_hot);
    const bool neon = models::effect_flag(options, "particle_neon", true);
    const bool glow_enabled = models::effect_flag(options, "particle_glow", true);
    // The title's own switch wins; without it the general accent_particles option decides.
    const bool sparks_on =
        models::effect_flag(options, "title_particles_enabled", models::effect_flag(options, "accent_particles", true));
    const std::string title = _display_text(project.title);
    const std::string artist = _display_text(project.artist);

    // Plate size from the option and the texts; kept inside the frame where it fits.
    const double ph = size * m;
    const std::string mode = models::effect_text(options, "title_font", "epic");
    const auto [title_font, title_size] =
        _fit_display_font(title, mode, std::max(16, int(0.3 * ph)), 0.8 * W, std::max(12, int(0.16 * ph)));
    const auto [artist_font, artist_size] = _fit_standard_font(artist, std::max(11, int(0.15 * ph)), 0.7 * W, 10);
    const double tracking = std::max(2.0, 0.003 * W);
    // An empty text adds no width. Tracking is counted per code point and not per byte, so
    // accented letters don't widen the plate twice.
    const double text_w = std::max(title.empty() ? 0.0 : title_font->advance(title),
                                   artist.empty() ? 0.0 : artist_font->advance(artist) +
                                                              tracking * double(utf8_decode(artist).size()));
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // doesn't allow. At 1080 x 1920 and size 0.4, ph is 432 and 2.6 ph = 1123.2 exceeds 0.9 W =
    // 972.
    const double pw = std::clamp(text_w + 1.1 * ph, 2.6 * ph, std::max(2.6 * ph, 0.9 * W));
    const double margin = 0.02 * m;
    // Moves the centre just far enough for the plate to keep its margin. A plate too large for
    // that would reverse the bounds, so it is centred instead.
    auto place = [](double want, double half, double extent, double edge) {
        const double lo = half + edge, hi = extent - half - edge;
        return lo <= hi ? std::clamp(want, lo, hi) : extent / 2;
    };
    const PointF c{place(ox * W, pw / 2, W, margin), place(oy * H, ph / 2, H, margin)};

    // Kept apart because the blur must soften only the glow and leave texts and lights sharp.
    ScratchLayer glow_layer(w, h), text_layer(w, h);
    raster::RgbaImage &glow = *glow_layer, &text = *text_layer;
    // Never below 0.35 for non-negative input, so the lights stay visible in silence. Highs of 0.5
    // and an onset of 0.25 give 0.75.
    const double energy = std::min(1.0, 0.35 + 0.5 * highs + 0.6 * onset);

    const raster::BoxF plate{c.x - pw / 2, c.y - ph / 2, c.x + pw / 2, c.y + ph / 2};
    raster::fill_rounded_rect(text, plate, ph / 2, Rgba{3, 5, 8, 168});
    raster::outline_rounded_rect(text, plate, ph / 2, raster::with_alpha(accent, 150), std::max(1, int(ph / 60)));
    const double gap = 0.16 * ph;
    // Straights of pw - ph give the orbit the same arc centres as the plate, so the gap is even
    // all around. The faint outline below uses the same radius, and the lights ride on it.
    const _Capsule orbit{c, pw - ph, ph / 2 + gap};
    raster::outline_rounded_rect(text, {plate.x0 - gap, plate.y0 - gap, plate.x1 + gap, plate.y1 + gap}, orbit.radius,
                                 raster::with_alpha(accent, int(40 + 50 * energy)), 1);

    // A text on its own sits in the middle; with both present the title moves up by 0.13 ph and
    // the artist down by 0.24 ph.
    if (!title.empty())
        raster::draw_text(text, PointF{c.x, c.y - (artist.empty() ? 0.0 : 0.13 * ph)}, title, *title_font,
                          raster::with_alpha(title_color, 250), "mm", std::max(1, int(H / 720)), Rgba{0, 0, 0, 210});
    if (!artist.empty())
        _tracked_text(text, PointF{c.x, c.y + (title.empty() ? 0.0 : 0.24 * ph)}, artist, *artist_font,
                      raster::with_alpha(artist_color, 235), tracking);

    // Lights chase each other clockwise around the plate at an even pace, each with a fading trail.
    const double dot = std::max(1.5, 0.035 * ph) * (1 + 0.5 * onset);
    const double lap = orbit.perimeter();
    for (int k = 0; k < ORBIT_LIGHTS; ++k) {
        // A light covers 0.09 of the outline per second, a lap in about 11 seconds, and the three
        // start a third of a lap apart.
        const double head = lap * (seconds * 0.09 + double(k) / ORBIT_LIGHTS);
        // From the tail to the head, so the brighter dots cover the dimmer ones. At full energy
        // the alpha rises from 34 at the last dot to 240 at the head.
        for (int t = TRAIL_DOTS - 1; t >= 0; --t) {
            const double fade = 1.0 - double(t) / TRAIL_DOTS;
            const PointF p = orbit.at(head - 0.012 * lap * t);
            const double s = dot * (0.45 + 0.55 * fade);
            const int alpha = int(240 * energy * fade);
            if (glow_enabled) raster::fill_circle(glow, p, 3.5 * s, raster::with_alpha(light, int(0.5 * alpha)));
            raster::fill_circle(text, p, s, raster::with_alpha(neon ? _lighten(light, 0.5) : light, alpha));
            if (neon && t == 0) raster::fill_circle(text, p, std::max(0.7, 0.4 * s), Rgba{255, 251, 226, 245});
        }
    }

    if (preset.show_progress) {
        const double y = 0.94 * H;
        const ProgressStyle style = _accent_progress_style(accent, H);
        _draw_progress_line(text, 0.11 * W, 0.89 * W, y, _progress_ratio(seconds, duration), style);
        const FontPtr counter = _font(std::max(12, int(0.019 * H)), false, true);
        raster::draw_text(text, PointF{0.89 * W, y - 0.028 * H}, _time_counter_text(seconds, duration), *counter,
                          Rgba{225, 200, 153, 235}, "rm");
    }
    if (sparks_on) _draw_horizontal_accent_particles(text, seconds, highs, onset, light, neon, glow_enabled, "orbit_plate");

    // The blur waits until all lights are drawn, and the glow goes onto the frame before the crisp
    // layer so that it shines from behind the plate.
    if (glow_enabled) {
        raster::gaussian_blur(glow, std::max(3, int(0.05 * ph)));
        raster::alpha_composite_and_clear(frame, glow);
    }
    raster::alpha_composite_and_clear(frame, text);
}

}  // namespace

void _draw_orbit_plate_title(raster::RgbaImage& frame, const models::Project& project,
                             const models::VisualizerPreset& preset, double seconds, double duration, double highs,
                             double onset) {
    _draw_orbit_plate(frame, project, preset, seconds, duration, highs, onset);
}

void _draw_orbit_plate_title(raster::RgbImage& frame, const models::Project& project,
                             const models::VisualizerPreset& preset, double seconds, double duration, double highs,
                             double onset) {
    _draw_orbit_plate(frame, project, preset, seconds, duration, highs, onset);
}

}  // namespace tarvik::render
