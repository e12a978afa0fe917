#include "render/watermark.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "models/logo_library.h"
#include "raster/codec.h"
#include "raster/composite.h"
#include "raster/draw.h"
#include "raster/resample.h"
#include "raster/text.h"
#include "raster/unicode.h"
#include "render/kept_pixels.h"
#include "render/recent_cache.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

// Top-left corner of a w x h mark in the corner named by watermark_position (top right otherwise).
raster::PointF _corner(std::string_view position, int frame_w, int frame_h, double w, double h, int margin) {
    // With a 1920 x 1080 frame, a 200 wide mark and margin 37, a right-hand mark starts at 1920 -
    // 200 - 37 = 1683. A mark larger than the frame gives a negative coordinate, which _make_mark
    // relies on when it clips.
    const bool left = position == "top_left" || position == "bottom_left";
    const bool bottom = position == "bottom_left" || position == "bottom_right";
    return {left ? double(margin) : frame_w - w - margin, bottom ? frame_h - h - margin : double(margin)};
}

void _draw_text_plate(raster::RgbImage& frame, const models::EffectMap& options, const std::string& text,
                      std::string_view position, int margin) {
    const int m = std::min(frame.width(), frame.height());
    const double opacity = std::clamp(_option_number(options, "watermark_opacity", 0.72), 0.05, 1.0);
    const double size = std::clamp(_option_number(options, "watermark_size", 0.075), 0.045, 0.13);

    // The plate never changes during an export: it is drawn once and its pixels composited.
    const auto key = _KeyText("watermark plate").add(text).add(opacity).add(size).add(position).add(margin);
    const auto kept = _kept_pixels(frame.width(), frame.height(), key.text(), [&](raster::RgbaImage& layer) {
        const FontPtr font = _font(std::max(12, int(m * size * 0.28)), true);
        const raster::BoxF ink = font->ink_box(text);
        const double tw = std::round(ink.x1 - ink.x0), th = std::round(ink.y1 - ink.y0);
        const int px = std::max(10, int(0.75 * th)), py = std::max(6, int(0.42 * th));
        const double pw = tw + 2 * px, ph = th + 2 * py;
        const raster::PointF at = _corner(position, frame.width(), frame.height(), pw, ph, margin);
        const raster::BoxF plate{at.x, at.y, at.x + pw - 1, at.y + ph - 1};
        const double radius = std::max(5, int(0.25 * ph));
        raster::fill_rounded_rect(layer, plate, radius, raster::Rgba{5, 8, 12, std::uint8_t(int(176 * opacity))});
        raster::outline_rounded_rect(layer, plate, radius, raster::Rgba{205, 214, 224, std::uint8_t(int(185 * opacity))},
                                     std::max(1, int(0.0014 * m)));
        raster::draw_text(layer, {at.x + pw / 2, at.y + ph / 2}, text, *font,
                          raster::Rgba{225, 231, 238, std::uint8_t(int(245 * opacity))}, "mm");
    });
    if (!kept->box.empty()) raster::alpha_composite(frame, kept->pixels, kept->box.x0, kept->box.y0);
}

// The scaled logo with its opacity applied, clipped to the frame, and where it goes.
struct _Mark {
    raster::RgbaImage sprite;  // empty when no part of the logo falls inside the frame
    // Frame position of the sprite's first pixel after clipping, not of the whole logo's corner.
    int x = 0, y = 0;
};

_Mark _make_mark(const std::filesystem::path& path, int frame_w, int frame_h, int target, double opacity,
                 std::string_view position, int margin) {
    const raster::RgbaImage logo = raster::load_rgba(path.string());
    // The smaller ratio fits the logo inside a target x target square with its proportions kept:
    // 400 x 200 at target 100 becomes 100 x 50. The floor of 1 below stops a very thin logo from
    // losing a dimension.
    const double scale = std::min(double(target) / logo.width(), double(target) / logo.height());
    const int lw = std::max(1, int(logo.width() * scale)), lh = std::max(1, int(logo.height() * scale));
    const raster::PointF at = _corner(position, frame_w, frame_h, lw, lh, margin);
    const int x = int(at.x), y = int(at.y);

    // Only the window of the scaled logo that falls inside the frame is resampled.
    const int x0 = std::max(0, -x), y0 = std::max(0, -y);
    // The window is in scaled-logo coordinates. A 2000 wide logo at the right of a 1920 frame with
    // margin 37 has x = -117, so columns 117 to 1999 are kept and drawn from frame column 0.
    const int x1 = std::min(lw, frame_w - x), y1 = std::min(lh, frame_h - y);
    _Mark mark;
    if (x1 <= x0 || y1 <= y0) return mark;
    mark.sprite = raster::resize_lanczos_window(logo, lw, lh, x0, y0, x1 - x0, y1 - y0);
    // Opacity is baked into alpha alone, colour being left as it is, which is why the cache key
    // must contain it.
    for (int row = 0; row < mark.sprite.height(); ++row)
        for (raster::Rgba* p = mark.sprite.row(row), *end = p + mark.sprite.width(); p != end; ++p)
            p->a = std::uint8_t(int(p->a * opacity));
    mark.x = x + x0;
    mark.y = y + y0;
    return mark;
}

void _draw_logo(raster::RgbImage& frame, const models::Project& project, std::string_view position, int margin) {
    const auto path = models::resolve_project_logo(project);
    std::error_code error;
    // The error_code overload does not throw, so a path that cannot be examined counts as missing
    // and the frame stays as it was.
    if (!path || !std::filesystem::exists(*path, error)) return;
    const auto& options = project.effect_options;
    const int m = std::min(frame.width(), frame.height());
    const double opacity = std::clamp(_option_number(options, "watermark_opacity", 0.8), 0.05, 1.0);
    // The bound keeps absurd sizes representable; only the part inside the frame is resampled anyway.
    const double wanted = std::min(m * _option_number(options, "watermark_size", 0.11), 1.0e6);
    // The upper bound has to come before this conversion, since turning a double beyond int's
    // range into int is undefined. On a 1080 side the default gives 118.
    const int target = std::max(24, int(wanted));

    // Finished marks of the last few logos, keyed by everything that shapes them, the file's size and
    // modification time included: a frame then pays neither the decoding nor the resize, and a changed
    // file is read again.
    static _RecentCache<_Mark> marks(4);
    // Captures locals by reference, so it may run only during this call and must not be stored.
    const auto make = [&] { return _make_mark(*path, frame.width(), frame.height(), target, opacity, position, margin); };
    std::shared_ptr<const _Mark> mark;
    // Without a stamp a changed file could not be told from the old one, so the mark is then
    // rebuilt each time and not cached.
    if (const auto stamp = _file_stamp(*path)) {
        std::ostringstream key;
        // Hexfloat writes the opacity exactly; rounded decimal text could give two close opacities
        // the same key.
        key << path->string() << '\n' << *stamp << ' ' << frame.width() << 'x' << frame.height() << ' ' << target << ' '
            << std::hexfloat << opacity << ' ' << position << ' ' << margin;
        mark = marks.get(key.str(), make);
    } else {
        mark = std::make_shared<const _Mark>(make());
    }
    if (!mark->sprite.empty()) raster::alpha_composite(frame, mark->sprite, mark->x, mark->y);
}

}  // namespace

raster::RgbImage _draw_watermark(raster::RgbImage frame, const models::Project& project) {
    const auto& options = project.effect_options;
    if (!models::effect_flag(options, "watermark_enabled", false)) return frame;
    const int margin = int(0.035 * std::min(frame.width(), frame.height()));
    const std::string position = models::effect_text(options, "watermark_position", "top_right");
    const std::string text(raster::trim_white_space(models::effect_text(options, "watermark_text", "")));
    if (!text.empty() && models::effect_flag(options, "watermark_text_only", false))
        _draw_text_plate(frame, options, text, position, margin);
    else
        _draw_logo(frame, project, position, margin);
    return frame;
}

}  // namespace tarvik::render
