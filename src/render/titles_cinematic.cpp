// The cinematic header: engraved title, artist between separator lines, progress; and its time counter.

#include <cmath>

#include "raster/composite.h"
#include "raster/draw.h"
#include "raster/filters.h"
#include "raster/text.h"
#include "render/kept_pixels.h"
#include "render/titles.h"
#include "render/titles_internal.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

using raster::PointF;
using raster::Rgb;
using raster::Rgba;

// Draws the cinematic header and, as a separate call, its time counter. The header either hands
// over to the bottom split or paints the title in three passes, engraves runes into its letters,
// and sets the artist between two lines. This part goes through _draw_kept under a key of options,
// preset text colour and texts; the progress line follows directly on the layer because it depends
// on the time. The engraving relies on receiving the very font, size and anchor point with which
// the title was just drawn.
constexpr Rgb TITLE_GOLD{211, 165, 95};
constexpr Rgb ENGRAVING_FALLBACK{32, 41, 54};
constexpr Rgb COUNTER_GOLD{225, 200, 153};

// Halves go to the even neighbour in the default rounding mode: 2.5 becomes 2 and 3.5 becomes 4.
int _round_even(double v) noexcept { return int(std::nearbyint(v)); }

// Rune glyphs on a grid over the title's ink box, kept only inside the letters.
void _engrave_title(raster::RgbaImage& layer, const models::Project& project, std::string_view title,
                    const raster::Font& title_font, int fitted_size, PointF at) {
    const auto& options = project.effect_options;
    const int w = layer.width(), h = layer.height();
    // The title_runes_link flag makes the engraving share the rune_color option; otherwise it has
    // a colour of its own.
    const std::string_view color_key = models::effect_flag(options, "title_runes_link", false) ? "rune_color"
                                                                                                 : "title_rune_color";
    const Rgb color = _hex_color(options, color_key, ENGRAVING_FALLBACK);
    // The lower bound keeps a faint engraving even for an intensity of 0. The default of 0.55
    // gives an alpha of int(140.25) = 140.
    const double intensity = std::clamp(_option_number(options, "title_rune_intensity", 0.55), 0.05, 1.0);
    // Only a face with real runes engraves: without one the title stays plain.
    const FontPtr rune_font = _find_rune_font(std::max(9, int(0.25 * fitted_size)));
    if (!rune_font) return;

    // Measured with the same point and "mm" anchor as the drawn title, so that the grid and the
    // mask below line up with the letters on the layer.
    const raster::BoxF box = title_font.ink_box(title, at, "mm");
    const int left = _round_even(box.x0), top = _round_even(box.y0);
    const int right = _round_even(box.x1), bottom = _round_even(box.y1);
    // The grid scales with the fitted title: size 71 gives steps of 24 and 17 pixels. The lower
    // limits also keep both steps above zero, without which the loops below would not end.
    const int step_x = std::max(10, int(0.34 * fitted_size));
    const int step_y = std::max(8, int(0.25 * fitted_size));
    const Rgba fill = raster::with_alpha(color, int(255 * intensity));

    // Everything happens on a patch around the title (glyphs survive only inside the letters, so
    // nothing outside it can show); whole-pixel offsets keep every glyph exactly as on the full layer.
    const raster::BoxI patch = raster::BoxI{left - 2, top - 2, right + 2, bottom + 2}.intersected(layer.bounds());
    // A title lying wholly outside the layer leaves nothing to engrave.
    if (patch.empty()) return;
    const double ox = patch.x0, oy = patch.y0;
    // The mask holds the bare letters without their stroke, so runes stay off the title's outline.
    // Points are shifted by the patch origin, as they are for the runes.
    raster::GrayImage mask(patch.width(), patch.height());
    raster::draw_text(mask, PointF{at.x - ox, at.y - oy}, title, title_font, raster::Gray8{255}, "mm");
    raster::RgbaImage runes(patch.width(), patch.height());
    // Runs on across rows and wraps at the end of the alphabet, so a new row continues where the
    // last one stopped instead of repeating its start.
    std::size_t n = 0;
    for (int y = std::max(0, top); y <= std::min(h, bottom); y += step_y)
        for (int x = std::max(0, left); x <= std::min(w, right); x += step_x, ++n)
            raster::draw_text(runes, PointF{x - ox, y - oy}, utf8_of(RUNE_ALPHABET[n % RUNE_ALPHABET.size()]),
                              *rune_font, fill, "mm");
    // Multiplying the alphas cuts the glyphs to the letter shapes: a rune alpha of 140 stays 140
    // where the mask is 255, drops to about 70 at an edge value of 128, and to 0 outside. This has
    // to precede the compositing.
    raster::set_channel(runes, 3, raster::multiply(raster::get_channel(runes, 3), mask));
    raster::alpha_composite(layer, runes, patch.x0, patch.y0);
}

}  // namespace

void _draw_cinematic_titles(raster::RgbaImage& layer, const models::Project& project,
                            const models::VisualizerPreset& preset, double seconds, double duration) {
    const auto& options = project.effect_options;
    const std::string title = _display_text(project.title);
    const std::string artist = _display_text(project.artist);
    // The texts are prepared before this choice because the bottom split expects them trimmed and
    // upper-cased.
    if (_resolved_title_layout(project, layer.width(), layer.height()) == "bottom_split") {
        _draw_cinematic_bottom_split(layer, project, preset, seconds, duration, title, artist);
        return;
    }
    const double W = layer.width(), H = layer.height();
    const bool portrait = H > W;
    const Rgb title_color = _hex_color(options, "title_color", TITLE_GOLD);

    const auto key = _KeyText("cinematic header").add_options(options).add(preset.text).add(title).add(artist);
    _draw_kept(layer, key.text(), [&](raster::RgbaImage& into) {
        if (!title.empty()) {
            const Rgb shadow = _scaled(title_color, 0.24);
            const Rgb highlight = _lighten(title_color, 0.44);
            const int preferred = std::max(22, int(0.066 * (portrait ? W : H)));
            const std::string mode = models::effect_text(options, "title_font", "epic");
            const auto [font, size] = _fit_display_font(title, mode, preferred, portrait ? 0.82 * W : 0.9 * W,
                                                        portrait ? std::max(15, int(0.035 * W)) : 18);
            const double y = portrait ? 0.075 * H : 0.105 * H;
            // Painted back to front: a dark shadow two pixels right and four down, the title with
            // a light stroke, then a translucent highlight raised slightly, by 2.16 px at a height
            // of 1080. Another order would bury the title under its shadow.
            raster::draw_text(into, PointF{W / 2 + 2, y + 4}, title, *font, raster::with_alpha(shadow, 240), "mm",
                              std::max(2, int(H / 480)), Rgba{5, 6, 8, 245});
            raster::draw_text(into, PointF{W / 2, y}, title, *font, raster::with_alpha(title_color, 255), "mm",
                              std::max(1, int(H / 900)), raster::with_alpha(highlight, 230));
            raster::draw_text(into, PointF{W / 2, y - std::max(1.0, 0.002 * H)}, title, *font, raster::with_alpha(highlight, 125), "mm");
            // Comes last so that the runes lie over the highlight too.
            if (models::effect_flag(options, "title_runes", true))
                _engrave_title(into, project, title, *font, size, PointF{W / 2, y});
        }

        if (!artist.empty()) {
            const Rgb artist_color = _hex_color(options, "artist_color", preset.text);
            const Rgb separator = _hex_color(options, "title_separator_color", title_color);
            const auto [font, size] =
                _fit_standard_font(artist, std::max(13, int(0.027 * (portrait ? W : H))), 0.64 * W, 10);
            const double y = portrait ? 0.115 * H : 0.185 * H;
            const Rgba line = raster::with_alpha(separator, 205);
            const int width = std::max(1, int(H / 540));
            // The two lines mirror each other around the centre, from 0.21 W to 0.33 W and from
            // 0.67 W to 0.79 W. At 1920 that is 403.2 to 633.6 and 1286.4 to 1516.8.
            raster::draw_line(into, PointF{W / 2 - 0.17 * W - 0.12 * W, y}, PointF{W / 2 - 0.17 * W, y}, line, width);
            raster::draw_line(into, PointF{W / 2 + 0.17 * W, y}, PointF{W / 2 + 0.17 * W + 0.12 * W, y}, line, width);
            _tracked_text(into, PointF{W / 2, y}, artist, *font, raster::with_alpha(artist_color, 245), std::max(2.0, 0.004 * W));
        }
    });

    if (preset.show_progress) {
        ProgressStyle style;
        style.track = Rgba{92, 70, 45, 210};
        style.track_width = std::max(2, int(0.005 * H));
        style.active = raster::with_alpha(preset.accent_hot, 245);
        style.active_width = std::max(2, int(0.006 * H));
        style.dot_radius = std::max(4, int(0.009 * H));
        style.dot_outline = raster::with_alpha(preset.accent, 255);
        style.dot_outline_width = std::max(1, int(H / 540));
        _draw_progress_line(layer, 0.26 * W, 0.74 * W, 0.94 * H, _progress_ratio(seconds, duration), style);
    }
}

// The header above draws no time itself, so a caller that wants the counter has to call this as
// well.
void _draw_cinematic_time_counter(raster::RgbaImage& layer, double seconds, double duration) {
    const double W = layer.width(), H = layer.height();
    const FontPtr font = _font(std::max(13, int(0.023 * H)), false, true);
    raster::draw_text(layer, PointF{W / 2, 0.905 * H}, _time_counter_text(seconds, duration), *font,
                      raster::with_alpha(COUNTER_GOLD, 240), "mm");
}

}  // namespace tarvik::render
