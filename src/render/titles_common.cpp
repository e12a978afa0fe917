// Title-layout choice, display texts, the time counter text and the progress line.

#include <cmath>
#include <cstdio>

#include "raster/draw.h"
#include "raster/unicode.h"
#include "render/titles.h"
#include "render/titles_internal.h"
#include "render/utilities.h"

namespace tarvik::render {

// Supplies what the title layouts share: cleaned texts, the layout choice, the counter text, and
// the ratio and drawing of the progress line. A caller turns its times into a ratio with
// _progress_ratio, fills a ProgressStyle and passes both to _draw_progress_line, which does no
// clamping of its own.
std::string _display_text(std::string_view text) { return raster::upper_case(raster::trim_white_space(text)); }

std::string _resolved_title_layout(const models::Project& project, int w, int h) {
    std::string layout = models::effect_text(project.effect_options, "title_layout", "auto");
    if (layout == "auto") return h > w ? "top_header" : "bottom_split";
    return layout;
}

std::string _time_counter_text(double seconds, double duration) {
    // Whole seconds, truncated; times before the start (or not numbers) count as 0, and absurdly long
    // ones are held to a range that still prints.
    auto clock = [](double t) {
        // The range is tested before the cast because converting a double that doesn't fit the
        // integer is undefined. NaN fails the comparison and gives 0, as do times from 1e12 up.
        // Minutes don't roll over into hours.
        const long long s = (t > 0 && t < 1e12) ? (long long)(t) : 0;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02lld:%02lld", s / 60, s % 60);
        return std::string(buf);
    };
    return clock(seconds) + " / " + clock(duration);
}

double _progress_ratio(double seconds, double duration) noexcept {
    // The lower limit avoids a division by zero for an empty duration. NaN needs its own test,
    // since std::clamp would pass it through.
    const double r = seconds / std::max(0.001, duration);
    return std::isnan(r) ? 0.0 : std::clamp(r, 0.0, 1.0);
}

ProgressStyle _accent_progress_style(raster::Rgb accent, double height) noexcept {
    ProgressStyle style;
    style.track = raster::with_alpha(_scaled(accent, 0.34, 18), 205);
    style.track_width = std::max(2, int(0.004 * height));
    style.active = raster::with_alpha(_lighten(accent, 0.35), 245);
    style.active_width = std::max(2, int(0.005 * height));
    style.dot_radius = std::max(4, int(0.008 * height));
    style.dot_outline = raster::with_alpha(accent, 255);
    style.dot_outline_width = std::max(1, int(height / 540));
    return style;
}

void _draw_progress_line(raster::RgbaImage& layer, double x0, double x1, double y, double ratio,
                         const ProgressStyle& style) noexcept {
    const double active_x = x0 + (x1 - x0) * ratio;
    raster::draw_line(layer, raster::PointF{x0, y}, raster::PointF{x1, y}, style.track, style.track_width);
    // At ratio 0 the active part has no length and is skipped, leaving the track and, if wanted,
    // the dot at x0.
    if (active_x > x0)
        raster::draw_line(layer, raster::PointF{x0, y}, raster::PointF{active_x, y}, style.active, style.active_width);
    if (style.dot_radius > 0) {
        raster::fill_circle(layer, {active_x, y}, style.dot_radius, style.dot_fill);
        raster::outline_circle(layer, {active_x, y}, style.dot_radius, style.dot_outline, style.dot_outline_width);
    }
}

}  // namespace tarvik::render
