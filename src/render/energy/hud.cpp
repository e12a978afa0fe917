// The training HUD: six small pictograms (chevrons, a target, a pulse trace, a cross, a tick scale)
// that breathe with the music.

#include <algorithm>
#include <cmath>

#include "raster/draw.h"
#include "render/energy/energy_internal.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

using raster::PointF;

enum class _Pictogram { chevron, target, pulse, cross, ticks };

// Positions are fractions of the frame, so the marks keep their places at other resolutions.
struct _HudAnchor {
    double x, y;  // fractions of width and height
    _Pictogram kind;
};

// Order matters here: an entry's index is stored as HudMark::anchor, sets the fade speed and phase
// in _hud_marks, and decides which way a chevron points. Moving an entry changes its timing as
// well as its place.
constexpr std::array<_HudAnchor, 6> HUD_ANCHORS{{
    {0.12, 0.29, _Pictogram::chevron},
    {0.88, 0.34, _Pictogram::target},
    {0.16, 0.69, _Pictogram::pulse},
    {0.84, 0.73, _Pictogram::cross},
    {0.34, 0.18, _Pictogram::ticks},
    {0.68, 0.82, _Pictogram::chevron},
}};

void _segment(raster::RgbaImage& layer, PointF a, PointF b, raster::Rgba color, int width) noexcept {
    raster::draw_line(layer, a, b, color, width);
}

// Geometry is in units of mark.size around the mark's centre, so a pictogram scales as a whole.
// mark.anchor must be a valid HUD_ANCHORS index, as _hud_marks sets it; it is used without a range
// check.
void _draw_pictogram(raster::RgbaImage& crisp, const HudMark& mark, raster::Rgb color, raster::Rgba stroke,
                     int width) noexcept {
    const double x = mark.x, y = mark.y, s = mark.size;
    switch (HUD_ANCHORS[std::size_t(mark.anchor)].kind) {
    case _Pictogram::chevron: {
        // Even anchors point right and odd ones left. With the present table the chevron at index
        // 0, on the left of the frame, and the one at index 5, on the right, both point inward.
        const double d = mark.anchor % 2 == 0 ? 1 : -1;
        // Two nested arrows, the second shifted by 0.52 s in the pointing direction.
        for (const double o : {0.0, 0.52 * s}) {
            const std::array arrow{PointF{x - d * s + d * o, y - 0.55 * s}, PointF{x + d * o, y},
                                   PointF{x - d * s + d * o, y + 0.55 * s}};
            raster::draw_polyline(crisp, std::span<const PointF>(arrow), stroke, width, true);
        }
        break;
    }
    case _Pictogram::target:
        raster::outline_circle(crisp, PointF{x, y}, s, stroke, width);
        // The four hairs run from 0.42 s to 1.35 s, so they cross the circle at s and leave the
        // middle open.
        _segment(crisp, {x - 1.35 * s, y}, {x - 0.42 * s, y}, stroke, width);
        _segment(crisp, {x + 0.42 * s, y}, {x + 1.35 * s, y}, stroke, width);
        _segment(crisp, {x, y - 1.35 * s}, {x, y - 0.42 * s}, stroke, width);
        _segment(crisp, {x, y + 0.42 * s}, {x, y + 1.35 * s}, stroke, width);
        break;
    case _Pictogram::pulse: {
        // Flat, a dip, an upward spike, a dip, flat (screen y grows downward).
        constexpr std::array<double, 7> HEIGHTS{0, 0, 0.42, -1, 0.42, 0, 0};
        std::array<PointF, 7> trace;
        for (std::size_t k = 0; k < trace.size(); ++k)
            trace[k] = {x + (double(k) - 3) * 0.55 * s, y + HEIGHTS[k] * s};
        raster::draw_polyline(crisp, std::span<const PointF>(trace), stroke, width, true);
        break;
    }
    case _Pictogram::cross:
        _segment(crisp, {x - s, y}, {x + s, y}, stroke, width);
        _segment(crisp, {x, y - s}, {x, y + s}, stroke, width);
        raster::outline_rect(crisp, raster::BoxF{x - 1.35 * s, y - 1.35 * s, x + 1.35 * s, y + 1.35 * s},
                             raster::with_alpha(color, int(0.45 * mark.alpha)), 1);
        break;
    case _Pictogram::ticks:
        // Even ticks are short and odd ones tall, giving short, tall, short, tall, short, centred
        // on x.
        for (int k = 0; k < 5; ++k) {
            const double tx = x + (k - 2) * 0.55 * s, half = (k % 2 == 0 ? 0.35 : 0.8) * s;
            _segment(crisp, {tx, y - half}, {tx, y + half}, stroke, width);
        }
        break;
    }
}

}  // namespace

// Derives the marks from time and audio alone, with no state between frames, so a given moment
// yields the same HUD in whatever order frames are rendered.
std::vector<HudMark> _hud_marks(int w, int h, double intensity, const std::array<double, 3>& bands, double onset,
                                double seconds) {
    // The band weights add up to 1, so full bands reach the cap by themselves; an onset pushes
    // quieter passages toward it.
    const double energy = std::min(1.0, 0.28 * bands[0] + 0.34 * bands[1] + 0.38 * bands[2] + 0.65 * onset);
    std::vector<HudMark> out;
    for (int j = 0; j < int(HUD_ANCHORS.size()); ++j) {
        // A slightly different speed and start for each anchor keeps the marks from fading in
        // step. Anchor 0 turns at 0.31 rad/s, a cycle of about 20 s.
        const double phase = seconds * (0.31 + 0.017 * j) + 1.37 * j;
        // The negative half of the sine is cut to zero, so a mark rests for half its cycle.
        // Squaring softens the rise. The audio gain starts at 0.28 in silence and reaches 1 at an
        // energy of about 0.76.
        const double fade = std::pow(std::max(0.0, std::sin(phase)), 2) * std::min(1.0, 0.28 + 0.95 * energy);
        // Marks too faint to matter are left out, so the result can be empty. In silence the sine
        // must exceed about 0.44 for a mark to appear.
        if (!(fade >= 0.055)) continue;
        HudMark mark;
        mark.anchor = j;
        mark.x = w * HUD_ANCHORS[std::size_t(j)].x;
        mark.y = h * HUD_ANCHORS[std::size_t(j)].y;
        mark.size = std::min(w, h) * (0.02 + 0.01 * energy);
        mark.fade = fade;
        // With intensity 0.62 and fade 0.5 this is 46.5, cut to 46; the ceiling is 150.
        mark.alpha = int(150 * intensity * fade);
        out.push_back(mark);
    }
    return out;
}

void _draw_vark_training_hud(raster::RgbaImage& crisp, raster::RgbaImage& glow, const models::Project& project,
                             const std::array<double, 3>& bands, double onset, double seconds, raster::Rgb color,
                             DrawnRegions* regions) {
    const auto& options = project.effect_options;
    if (!models::effect_flag(options, "vark_hud_enabled", true)) return;
    const double intensity = std::clamp(_option_number(options, "vark_hud_intensity", 0.62), 0.1, 1.0);
    const bool neon = models::effect_flag(options, "spectrum_neon", true);
    const int w = crisp.width(), h = crisp.height();
    const int width = std::max(1, int(0.0022 * h));
    const raster::Rgb light = _lighten(color, 0.42);
    for (const HudMark& mark : _hud_marks(w, h, intensity, bands, onset, seconds)) {
        // The closure holds the drawing for both paths below, so a mark looks the same whether or
        // not its regions are recorded.
        const auto draw = [&] {
            _draw_pictogram(crisp, mark, color, raster::with_alpha(light, mark.alpha), width);
            if (neon)
                raster::fill_circle(glow, PointF{mark.x, mark.y}, 1.6 * mark.size,
                                    raster::with_alpha(color, int(0.16 * mark.alpha)));
        };
        // The frame pipeline composites from the recorded regions, so it passes them in; a null
        // pointer selects plain drawing.
        if (regions) _tracked(crisp, glow, *regions, draw);
        else draw();
    }
}

}  // namespace tarvik::render
