// The bottom split shared by every layout, the urban header of the energy layout and the classic panel.

#include "render/titles.h"

#include "raster/composite.h"
#include "raster/draw.h"
#include "raster/text.h"
#include "raster/unicode.h"
#include "render/kept_pixels.h"
#include "render/titles_internal.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

using raster::PointF;
using raster::Rgb;
using raster::Rgba;

// Draws three title layouts onto the RGBA text layer: the bottom split in a portrait and a
// landscape form, the urban header and the classic panel. Positions and font sizes are shares of
// the frame, with lower limits in pixels for small frames. Texts, plates and bars are drawn in
// callbacks given to _draw_kept together with a key text built from the values they use, so a
// value newly read in a callback belongs in its key too. Progress lines move with the time and are
// therefore drawn straight onto the layer after the kept part.
constexpr Rgb TITLE_GOLD{211, 165, 95};
constexpr Rgba BLACK_STROKE_235{0, 0, 0, 235};
constexpr Rgba BLACK_STROKE_240{0, 0, 0, 240};

// Sizes follow the width here, because that is the scarce dimension of a tall frame. At 1080 x
// 1920 the title starts at int(50.76) = 50 px and may shrink to 32, the artist starts at 35 and
// may shrink to 27.
void _draw_bottom_split_portrait(raster::RgbaImage& layer, std::string_view title, std::string_view artist,
                                 const std::string& mode, Rgb title_color, Rgb artist_color, Rgb accent,
                                 double seconds, double duration) {
    const double W = layer.width(), H = layer.height();
    // The artist grows right from 0.065 W and the title left from 0.935 W. With 0.31 W each they
    // end at 0.375 W and 0.625 W, which leaves the middle quarter of the row to the counter (270
    // px of 1080).
    const double line_y = 0.875 * H, progress_y = 0.935 * H, max_w = 0.31 * W;

    const std::string counter_text = _time_counter_text(seconds, duration);
    // The key holds the counter text and not the raw time, so it changes once per whole second:
    // 12.1 s and 12.9 s both give "00:12". The accent is left out because only the progress line
    // below uses it.
    const auto key = _KeyText("bottom_split portrait").add(title).add(artist).add(mode).add(title_color).add(artist_color)
                         .add(counter_text);
    _draw_kept(layer, key.text(), [&](raster::RgbaImage& into) {
        // The translucent plate is made on an image of its own and blended in before any text, so
        // that the texts lie on top of it at full strength.
        raster::RgbaImage plate(into.width(), into.height());
        raster::fill_rounded_rect(plate, {0.035 * W, line_y - 0.028 * H, 0.965 * W, line_y + 0.028 * H},
                                  std::max(4, int(0.018 * W)), Rgba{2, 4, 7, 112});
        raster::alpha_composite(into, plate);

        if (!artist.empty()) {
            const auto [font, size] = _fit_standard_font(artist, std::max(15, int(0.033 * W)), max_w,
                                                         std::max(12, int(0.025 * W)), true);
            raster::draw_text(into, PointF{0.065 * W, line_y}, artist, *font, raster::with_alpha(artist_color, 255), "lm",
                              std::max(1, int(0.003 * W)), BLACK_STROKE_235);
        }
        if (!title.empty()) {
            const auto [font, size] =
                _fit_display_font(title, mode, std::max(18, int(0.047 * W)), max_w, std::max(14, int(0.03 * W)));
            raster::draw_text(into, PointF{0.935 * W, line_y}, title, *font, raster::with_alpha(title_color, 255), "rm",
                              std::max(1, int(0.0035 * W)), BLACK_STROKE_240);
        }
        const FontPtr counter = _font(std::max(14, int(0.03 * W)), false, true);
        raster::draw_text(into, PointF{W / 2, line_y}, counter_text, *counter,
                          Rgba{245, 224, 185, 255}, "mm", std::max(1, int(0.0025 * W)), BLACK_STROKE_240);
    });

    // Outside the kept part, since the ratio changes with every fraction of a second. An accent of
    // (210, 120, 20) gives the track (71, 40, 18): each channel times 0.34, with the last one
    // raised from 6 to the floor of 18.
    ProgressStyle style;
    style.track = raster::with_alpha(_scaled(accent, 0.34, 18), 220);
    style.track_width = std::max(2, int(0.006 * W));
    style.active = raster::with_alpha(_lighten(accent, 0.35), 255);
    // Wider than the track at the same frame size, so the active part covers the track beneath it:
    // 8 px over 6 px at a width of 1080.
    style.active_width = std::max(3, int(0.008 * W));
    style.dot_radius = std::max(4, int(0.012 * W));
    style.dot_outline = raster::with_alpha(accent, 255);
    style.dot_outline_width = std::max(1, int(0.003 * W));
    _draw_progress_line(layer, 0.1 * W, 0.9 * W, progress_y, _progress_ratio(seconds, duration), style);
}

// Font sizes follow the height here, while horizontal places and the text limit follow the width.
// At 1920 x 1080 the texts stand at y = 977.4, the progress line at 1023.84, and max_w is 480 px.
void _draw_bottom_split_landscape(raster::RgbaImage& layer, std::string_view title, std::string_view artist,
                                  const std::string& mode, Rgb title_color, Rgb artist_color, Rgb accent,
                                  double seconds, double duration) {
    const double W = layer.width(), H = layer.height();
    const double line_y = 0.905 * H, progress_y = 0.948 * H, max_w = 0.25 * W;

    const std::string counter_text = _time_counter_text(seconds, duration);
    const auto key = _KeyText("bottom_split landscape").add(title).add(artist).add(mode).add(title_color)
                         .add(artist_color).add(counter_text);
    _draw_kept(layer, key.text(), [&](raster::RgbaImage& into) {
        if (!artist.empty()) {
            int size = std::max(13, int(0.021 * H));
            const int min_size = std::max(11, int(0.014 * H));
            // Shrinks one pixel at a time until the advance fits max_w or the minimum size is
            // reached. At 1080 lines that runs from 22 down to 15 at most; a name still too wide
            // at the minimum is drawn at that size.
            FontPtr font = _font(size);
            while (size > min_size && font->advance(artist) > max_w) font = _font(--size);
            _tracked_text(into, PointF{0.29 * W, line_y}, artist, *font, raster::with_alpha(artist_color, 245),
                          std::max(1.0, 0.0022 * W));
        }
        if (!title.empty()) {
            int size = std::max(17, int(0.029 * H));
            const int min_size = std::max(14, int(0.017 * H));
            FontPtr font = _display_font(mode, size);
            while (size > min_size && font->advance(title) > max_w) font = _display_font(mode, --size);
            // A darkened copy, one pixel right and two down, serves as the shadow. It has to come
            // before the title itself, which then covers all but its edge. The centre at 0.71 W
            // mirrors the artist's 0.29 W around the counter.
            raster::draw_text(into, PointF{0.71 * W + 1, line_y + 2}, title, *font, raster::with_alpha(_scaled(title_color, 0.22), 235),
                              "mm", std::max(1, int(H / 720)), Rgba{4, 5, 7, 235});
            raster::draw_text(into, PointF{0.71 * W, line_y}, title, *font, raster::with_alpha(title_color, 255), "mm",
                              std::max(1, int(H / 1080)), raster::with_alpha(_lighten(title_color, 0.4), 210));
        }
        const FontPtr counter = _font(std::max(13, int(0.02 * H)), false, true);
        raster::draw_text(into, PointF{W / 2, line_y}, counter_text, *counter,
                          Rgba{225, 200, 153, 245}, "mm");
    });

    // The same style as the orbit plate's progress line, so a change in _accent_progress_style
    // shows in both layouts.
    const ProgressStyle style = _accent_progress_style(accent, H);
    _draw_progress_line(layer, 0.18 * W, 0.82 * W, progress_y, _progress_ratio(seconds, duration), style);
}

// Characters (tracking units) advanced one by one with `tracking` between them, the first left edge
// at `at.x`.
void _left_tracked_text(raster::RgbaImage& layer, PointF at, std::string_view text, const raster::Font& font,
                        Rgba fill, double tracking) {
    // Each unit is measured on its own, so its neighbours don't influence its place. With advances
    // of 10 and 12 and a tracking of 3, the second unit starts at x + 13 and the third at x + 28.
    double cursor = at.x;
    for (const std::string& unit : raster::tracking_units(text)) {
        raster::draw_text(layer, PointF{cursor, at.y}, unit, font, fill, "lm");
        cursor += font.advance(unit) + tracking;
    }
}

}  // namespace

// Settles colours and font mode once for both orientations, so the two drawings below need neither
// project nor preset. A missing title colour becomes the gold above, whereas the urban header
// falls back to the preset's text colour.
void _draw_cinematic_bottom_split(raster::RgbaImage& layer, const models::Project& project,
                                  const models::VisualizerPreset& preset, double seconds, double duration,
                                  std::string_view title, std::string_view artist) {
    const auto& options = project.effect_options;
    const Rgb title_color = _hex_color(options, "title_color", TITLE_GOLD);
    const Rgb artist_color = _hex_color(options, "artist_color", preset.text);
    const std::string mode = models::effect_text(options, "title_font", "epic");
    const Rgb accent = _hex_color(options, "spectrum_color", preset.accent);
    // A square frame counts as landscape, in line with _resolved_title_layout, where "auto" asks
    // for h > w as well.
    if (layer.height() > layer.width())
        _draw_bottom_split_portrait(layer, title, artist, mode, title_color, artist_color, accent, seconds, duration);
    else
        _draw_bottom_split_landscape(layer, title, artist, mode, title_color, artist_color, accent, seconds, duration);
}

void _draw_urban_titles(raster::RgbaImage& layer, const models::Project& project,
                        const models::VisualizerPreset& preset, double seconds, double duration) {
    const auto& options = project.effect_options;
    const std::string title = _display_text(project.title);
    const std::string artist = _display_text(project.artist);
    // Decided before anything is drawn, so the two layouts can't end up on top of each other. With
    // "auto", 1920 x 1080 goes to the bottom split and 1080 x 1920 stays here, as does every
    // layout text other than "bottom_split".
    if (_resolved_title_layout(project, layer.width(), layer.height()) == "bottom_split") {
        _draw_cinematic_bottom_split(layer, project, preset, seconds, duration, title, artist);
        return;
    }
    const double W = layer.width(), H = layer.height();
    const bool portrait = H > W;
    const Rgb title_color = _hex_color(options, "title_color", preset.text);
    const Rgb artist_color = _hex_color(options, "artist_color", preset.text);
    const Rgb accent = _hex_color(options, "spectrum_color", preset.accent);
    // Falls back to the title colour already resolved, so the side bar follows the title unless it
    // has its own option.
    const Rgb separator = _hex_color(options, "title_separator_color", title_color);

    // All options go into the key, which covers the colours and the font mode read from them;
    // preset.text is added because it is the fallback for the title and artist colours.
    const auto key = _KeyText("urban header").add_options(options).add(preset.text).add(title).add(artist);
    _draw_kept(layer, key.text(), [&](raster::RgbaImage& into) {
        if (!title.empty()) {
            const std::string mode = models::effect_text(options, "title_font", "urban");
            const auto [font, size] =
                _fit_display_font(title, mode, std::max(22, int(0.061 * (portrait ? W : H))), portrait ? 0.79 * W : 0.84 * W,
                                  portrait ? std::max(14, int(0.034 * W)) : 18);
            const double x = portrait ? 0.12 * W : 0.075 * W;
            const double y = portrait ? 0.075 * H : 0.11 * H;
            // The bar is 0.014 W wide and stands the same distance left of the title. At 1920 x
            // 1080 the title starts at x = 144 and the bar spans 90.24 to 117.12, from y = 68.04
            // to 178.2, ending above the artist at 194.4.
            const raster::BoxF bar = portrait ? raster::BoxF{x - 0.028 * W, y - 0.018 * H, x - 0.014 * W, y + 0.022 * H}
                                              : raster::BoxF{x - 0.028 * W, y - 0.047 * H, x - 0.014 * W, y + 0.055 * H};
            raster::fill_rect(into, bar, raster::with_alpha(separator, 240));
            raster::draw_text(into, PointF{x, y}, title, *font, raster::with_alpha(title_color, 252), "lm", std::max(2, int(H / 520)),
                              BLACK_STROKE_235);
        }
        if (!artist.empty()) {
            const auto [font, size] =
                _fit_standard_font(artist, std::max(12, int(0.025 * (portrait ? W : H))), 0.72 * W, 10, true);
            _left_tracked_text(into, PointF{portrait ? 0.12 * W : 0.077 * W, portrait ? 0.112 * H : 0.18 * H}, artist,
                               *font, raster::with_alpha(artist_color, 245), std::max(2.0, 0.003 * W));
        }
    });

    if (preset.show_progress) {
        const double y = 0.935 * H;
        // dot_radius keeps its default of 0, so _draw_progress_line leaves out the dot at the
        // active end.
        ProgressStyle style;
        style.track = Rgba{62, 65, 72, 210};
        style.track_width = std::max(2, int(0.004 * H));
        style.active = raster::with_alpha(accent, 245);
        style.active_width = std::max(3, int(0.006 * H));
        _draw_progress_line(layer, 0.075 * W, 0.925 * W, y, _progress_ratio(seconds, duration), style);
        const FontPtr counter = _font(std::max(13, int(0.021 * H)), true);
        raster::draw_text(layer, PointF{0.925 * W, y - 0.025 * H}, _time_counter_text(seconds, duration), *counter,
                          Rgba{225, 225, 230, 235}, "rm");
    }
}

void _draw_classic_titles(raster::RgbaImage& layer, const models::Project& project,
                          const models::VisualizerPreset& preset) {
    const double W = layer.width(), H = layer.height();
    const std::string title = _display_text(project.title);
    // The artist keeps the case it was typed in.
    const std::string_view artist = raster::trim_white_space(project.artist);
    // This panel reads no effect options, so the key lists the preset fields used below instead. A
    // further preset field used in the callback has to be added here.
    const auto key = _KeyText("classic panel").add(title).add(artist).add(preset.title_font).add(preset.text)
                         .add(preset.accent).add(preset.accent_hot);
    _draw_kept(layer, key.text(), [&](raster::RgbaImage& into) {
        if (!title.empty()) {
            const FontPtr font = _font(std::max(22, int(0.046 * H)), true, preset.title_font == "cinematic");
            // The plate is sized from the ink, the pixels the letters really cover, and not from
            // the advance. At 1920 x 1080 an ink box of 600 x 40 with padding 34 and 12 gives a
            // plate from (626, 913) to (1294, 977).
            const raster::BoxF ink = font->ink_box(title);
            const double tw = ink.x1 - ink.x0, th = ink.y1 - ink.y0;
            const double panel_y = 0.875 * H;
            const double px = std::max(22, int(0.018 * W)), py = std::max(9, int(0.012 * H));
            const raster::BoxF panel{(W - tw) / 2 - px, panel_y - th / 2 - py, (W + tw) / 2 + px, panel_y + th / 2 + py};
            const int corner = std::max(8, int(0.012 * H));
            raster::fill_rounded_rect(into, panel, corner, Rgba{3, 5, 8, 185});
            raster::outline_rounded_rect(into, panel, corner, raster::with_alpha(preset.accent, 115), std::max(1, int(H / 720)));
            raster::draw_text(into, PointF{W / 2, panel_y}, title, *font, raster::with_alpha(preset.text, 245), "mm",
                              std::max(1, int(H / 800)), Rgba{0, 0, 0, 180});
        }
        if (!artist.empty()) {
            const FontPtr font = _font(std::max(15, int(0.024 * H)), false, true);
            raster::draw_text(into, PointF{W / 2, 0.94 * H}, artist, *font, raster::with_alpha(preset.accent_hot, 230), "mm");
        }
    });
}

}  // namespace tarvik::render
