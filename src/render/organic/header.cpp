// The organic header: an elegant title, the tracked artist beneath it and a thin progress line near
// the bottom; the shared bottom split when that layout is resolved.

#include <algorithm>
#include <string>

#include "raster/draw.h"
#include "raster/text.h"
#include "render/organic/organic_internal.h"
#include "render/titles.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

// Renders the title, the artist and the progress line onto a text layer that the caller composites
// over the frame. A resolved "bottom_split" layout hands the whole job to the shared routine and
// returns at once. Otherwise the three elements are independent, so an empty string or a
// switched-off progress flag drops just that element and the others keep their places. Positions
// and font sizes are fractions of the layer's width and height.
constexpr raster::Rgba TITLE_STROKE{35, 13, 8, 180};
constexpr raster::Rgba PROGRESS_TRACK{116, 72, 52, 145};
constexpr raster::Rgb PROGRESS_DOT{255, 240, 198};

}  // namespace

void _draw_ilvo_titles(raster::RgbaImage& layer, const models::Project& project,
                       const models::VisualizerPreset& preset, double seconds, double duration) {
    const auto& options = project.effect_options;
    const int w = layer.width(), h = layer.height();
    const bool portrait = h > w;
    const std::string title = _display_text(project.title);
    const std::string artist = _display_text(project.artist);

    if (_resolved_title_layout(project, w, h) == "bottom_split") {
        _draw_cinematic_bottom_split(layer, project, preset, seconds, duration, title, artist);
        return;
    }
    const raster::Rgb title_colour = _hex_color(options, "title_color", preset.text);
    const raster::Rgb artist_colour = _hex_color(options, "artist_color", preset.accent_hot);
    const std::string mode = models::effect_text(options, "title_font", "elegant");
    // This is the shorter edge in both orientations, so 1080 x 1920 and 1920 x 1080 both begin the
    // title at int(0.056 * 1080) = 60.
    const int side = portrait ? w : h;

    if (!title.empty()) {
        const FontPtr font =
            _fit_display_font(title, mode, std::max(21, int(0.056 * side)), portrait ? 0.84 * w : 0.9 * w,
                              portrait ? std::max(14, int(0.034 * w)) : 17, false)
                .first;
        // h / 900 is integer division: the stroke stays 1 wide until the height reaches 1800, and
        // 1920 gives 2.
        raster::draw_text(layer, {w / 2.0, portrait ? 0.075 * h : 0.105 * h}, title, *font,
                          raster::with_alpha(title_colour, 245), "mm", std::max(1, h / 900), TITLE_STROKE);
    }
    if (!artist.empty()) {
        const FontPtr font =
            _fit_display_font(artist, "organic", std::max(11, int(0.022 * side)), 0.62 * w, 9, false).first;
        _tracked_text(layer, {w / 2.0, portrait ? 0.112 * h : 0.165 * h}, artist, *font,
                      raster::with_alpha(artist_colour, 235), std::max(2.0, 0.0045 * w));
    }
    if (preset.show_progress) {
        const double y = 0.93 * h, left = 0.25 * w, right = 0.75 * w;
        // The played part ends where the dot sits: at width 1000 the track runs from 250 to 750,
        // and a ratio of 0.4 puts the end at 450. The track, the played part and the dot are drawn
        // in that order so that each covers the one before.
        const double active = left + (right - left) * _progress_ratio(seconds, duration);
        raster::draw_line(layer, {left, y}, {right, y}, PROGRESS_TRACK, std::max(2, int(0.003 * h)));
        raster::draw_line(layer, {left, y}, {active, y},
                          raster::with_alpha(_hex_color(options, "spectrum_color", preset.accent), 220),
                          std::max(2, int(0.004 * h)));
        raster::fill_circle(layer, {active, y}, std::max(3, int(0.006 * h)), raster::with_alpha(PROGRESS_DOT, 245));
    }
}

}  // namespace tarvik::render
