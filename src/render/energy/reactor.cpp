// The logo reactor of the default product and the reactor disc every reactor composition holds.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>

#include "models/logo_library.h"
#include "raster/codec.h"
#include "raster/composite.h"
#include "raster/draw.h"
#include "raster/resample.h"
#include "raster/text.h"
#include "render/energy/energy.h"
#include "render/energy/energy_internal.h"
#include "render/recent_cache.h"
#include "render/titles.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

using raster::PointF;

constexpr int REACTOR_BARS = 96;
constexpr raster::Rgba DISC_FILL{5, 6, 9, 230};
constexpr raster::Rgba ARTIST_FILL{245, 245, 248, 245};
// Scaled logos kept: more than the sizes a song's beat gives the disc (about 50 at 1080p).
constexpr std::size_t FITTED_LOGOS_KEPT = 64;

// Decoding the reactor logo took about a third of the frame budget at 1920 x 1080, every frame, for
// the same file. Decoded logos are kept under `key`, the path with the file's size and modification
// time (nothing when the file cannot be examined: then nothing is kept), so a replaced file is read
// again on the next frame just as if it were read every time.
std::shared_ptr<const raster::RgbaImage> _decoded_logo(const std::filesystem::path& path,
                                                       const std::optional<std::string>& key) {
    static _RecentCache<raster::RgbaImage> logos(4);
    const auto decode = [&] { return raster::load_rgba(path.string()); };
    if (!key) return std::make_shared<const raster::RgbaImage>(decode());
    return logos.get(*key, decode);
}

// The logo Lanczos-scaled to nw x nh. The disc follows the beat through a few dozen sizes, so the
// scaled logos are kept by size too, under the decoded logo's key, and a song scales each only once.
std::shared_ptr<const raster::RgbaImage> _fitted_logo(const std::optional<std::string>& key,
                                                      const raster::RgbaImage& logo, int nw, int nh) {
    static _RecentCache<raster::RgbaImage> fitted(FITTED_LOGOS_KEPT);
    const auto scale = [&] { return raster::resize_lanczos(logo, nw, nh); };
    if (!key) return std::make_shared<const raster::RgbaImage>(scale());
    return fitted.get(*key + '\n' + std::to_string(nw) + 'x' + std::to_string(nh), scale);
}

// The logo the disc shows, or nothing when no file is chosen or the chosen one does not exist.
std::optional<std::filesystem::path> _existing_reactor_logo(const models::Project& project) {
    auto path = models::resolve_reactor_logo(project);
    std::error_code error;
    if (!path || !std::filesystem::exists(*path, error)) return std::nullopt;
    return path;
}

}  // namespace

void _draw_reactor_logo(raster::RgbaImage& layer, const models::Project& project, PointF center, double radius,
                        double pulse, raster::Rgb accent) {
    const double d = radius * (0.64 + pulse);
    raster::fill_circle(layer, center, d, DISC_FILL);
    raster::outline_circle(layer, center, d, raster::with_alpha(accent, 235), std::max(2, int(0.055 * radius)));

    if (const auto path = _existing_reactor_logo(project)) {
        const auto stamp = _file_stamp(*path);
        const std::optional<std::string> key =
            stamp ? std::optional(path->string() + '\n' + *stamp) : std::nullopt;
        const std::shared_ptr<const raster::RgbaImage> decoded = _decoded_logo(*path, key);
        const raster::RgbaImage& logo = *decoded;
        const double t = std::max(8, int(1.35 * d));
        const double s = std::min(t / logo.width(), t / logo.height());
        const int nw = std::max(1, int(logo.width() * s)), nh = std::max(1, int(logo.height() * s));
        raster::alpha_composite(layer, *_fitted_logo(key, logo, nw, nh), int(center.x - nw / 2.0),
                                int(center.y - nh / 2.0));
        return;
    }
    std::string name = _display_text(project.artist);
    if (name.empty()) name = "ARTIST";
    const auto [font, size] = _fit_standard_font(name, std::max(12, int(0.42 * radius)), 1.55 * d,
                                                 std::max(8, int(0.17 * radius)), true);
    raster::draw_text(layer, center, name, *font, ARTIST_FILL, "mm");
}

void _draw_logo_reactor(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                        const VarkFrame& f) {
    const double r = f.radius, reactive = f.reactive_radius;
    const raster::Rgba bar = raster::with_alpha(f.hot, int(240 * f.opacity));
    const raster::Rgba bar_glow = raster::with_alpha(f.accent, 180);
    const int bar_width = std::max(2, int(0.035 * r)), glow_width = std::max(6, int(0.13 * r));
    for (int i = 0; i < REACTOR_BARS; ++i) {
        const double v = _spectrum_at(f.spectrum, std::size_t(i));
        const double a = double(i) / REACTOR_BARS * 2 * std::numbers::pi - std::numbers::pi / 2;
        const double m = std::min(1.35, 0.8 * v + 0.18 * f.mids + 0.2 * f.onset);
        const double inner = 1.02 * reactive, outer = inner + r * (0.12 + 0.42 * m);
        const double c = std::cos(a), s = std::sin(a);
        const PointF p1{f.center.x + inner * c, f.center.y + inner * s};
        const PointF p2{f.center.x + outer * c, f.center.y + outer * s};
        raster::draw_line(crisp, p1, p2, bar, bar_width);
        if (f.neon) raster::draw_line(glow, p1, p2, bar_glow, glow_width);
    }
    raster::outline_circle(crisp, f.center, reactive, raster::with_alpha(f.hot, 245), std::max(2, int(0.05 * r)));
    _draw_reactor_logo(crisp, project, f.center, reactive, f.pulse, f.accent);
    if (f.composition == "motivation_halo")
        _draw_motivation_halo(crisp, project, f.center, reactive, f.seconds, f.hot);
}

}  // namespace tarvik::render
