// The frame pipeline: time lookup and options, the background, the bass-gated colour treatment, the
// shade vignette, and the dispatch to the body of the preset's layout.

#include "render/frame.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "raster/draw.h"
#include "raster/filters.h"
#include "render/cinematic.h"
#include "render/energy/energy.h"
#include "render/frame_internal.h"
#include "render/organic/organic.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

// The blurred ellipse mask of the vignette depends on the size alone; the last few sizes are kept.
class _VignetteCache {
public:
    static constexpr std::size_t CAPACITY = 4;

    std::shared_ptr<const raster::GrayImage> mask(int w, int h) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it)
                if (it->w == w && it->h == h) {
                    entries_.splice(entries_.begin(), entries_, it);
                    return entries_.front().mask;
                }
        }
        auto made = std::make_shared<const raster::GrayImage>(_vignette_mask(w, h));
        std::lock_guard lock(mutex_);
        entries_.push_front({w, h, made});
        if (entries_.size() > CAPACITY) entries_.pop_back();
        return made;
    }

private:
    struct Entry {
        int w, h;
        std::shared_ptr<const raster::GrayImage> mask;
    };
    std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
};

_VignetteCache& _vignettes() {
    static _VignetteCache cache;
    return cache;
}

}  // namespace

raster::GrayImage _vignette_mask(int w, int h) {
    const int m = std::min(w, h);
    const int margin = int(0.08 * m);
    raster::GrayImage mask(w, h);
    raster::fill_ellipse(mask, raster::BoxF{double(-margin), double(-(h / 2)), double(w + margin), double(h + h / 2)},
                         raster::Gray8{205});
    raster::gaussian_blur(mask, int(0.16 * m));
    return mask;
}

std::array<std::uint8_t, 256> _shade_alphas(double shadow_recovery) noexcept {
    std::array<std::uint8_t, 256> alpha{};
    for (int v = 0; v < 256; ++v) alpha[std::size_t(v)] = std::uint8_t(int((255 - v / 2) * shadow_recovery));
    return alpha;
}

raster::RgbaImage _shade_layer(const raster::GrayImage& mask, double shadow_recovery) {
    const auto alpha = _shade_alphas(shadow_recovery);
    raster::RgbaImage layer(mask.width(), mask.height());
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            layer.at(x, y) = {SHADE_COLOR.r, SHADE_COLOR.g, SHADE_COLOR.b, alpha[mask.at(x, y)]};
    layer.mark_all();
    return layer;
}

namespace {

// The imaging layer's luma, (299 r + 587 g + 114 b) / 1000 rounded with halves to even, for every
// weighted sum 0 ... 255,000 (a constant table, built once).
const std::uint8_t* _luma_by_sum() {
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> made(255'001);
        for (int s = 0; s <= 255'000; ++s) {
            const int q = s / 1000, rest = s % 1000;
            made[std::size_t(s)] = std::uint8_t(q + (rest > 500 || (rest == 500 && (q & 1)) ? 1 : 0));
        }
        return made;
    }();
    return table.data();
}

inline int _weighted(raster::Rgb p) noexcept { return 299 * p.r + 587 * p.g + 114 * p.b; }

inline std::uint8_t _clip(int v) noexcept { return std::uint8_t(std::clamp(v, 0, 255)); }

inline int _rounded(double v) noexcept { return int(std::nearbyint(v)); }

// Pass 1: saturation f about each pixel's luma; returns the sum of the new lumas. The result for a
// channel c of a pixel of luma g is a table entry, so the pass is two lumas and three look-ups.
std::uint64_t _saturate(raster::RgbImage& base, double f) noexcept {
    int step[511];  // f d rounded, for d = c - g in -255..255
    for (int d = -255; d <= 255; ++d) step[d + 255] = _rounded(f * d);
    std::vector<std::uint8_t> table(256 * 256);  // [g][c]
    for (int g = 0; g < 256; ++g)
        for (int c = 0; c < 256; ++c) table[std::size_t(g * 256 + c)] = _clip(g + step[c - g + 255]);
    const std::uint8_t* luma = _luma_by_sum();
    std::uint64_t sum = 0;
    for (int y = 0; y < base.height(); ++y) {
        raster::Rgb* px = base.row(y);
        std::uint32_t row_sum = 0;
        for (int x = 0; x < base.width(); ++x) {
            const raster::Rgb p = px[x];
            const std::uint8_t* by_channel = table.data() + 256 * luma[_weighted(p)];
            const raster::Rgb q{by_channel[p.r], by_channel[p.g], by_channel[p.b]};
            px[x] = q;
            row_sum += luma[_weighted(q)];
        }
        sum += row_sum;
    }
    return sum;
}

}  // namespace

void _treat_and_shade(raster::RgbImage& base, bool treat, double pulse, const raster::GrayImage& mask,
                      double shadow_recovery) noexcept {
    // Contrast about the mean luma, then brightness, as one table per channel value.
    std::array<int, 256> tone{};
    for (int c = 0; c < 256; ++c) tone[std::size_t(c)] = c;
    if (treat && !base.empty()) {
        const std::uint64_t sum = _saturate(base, 0.76 + 0.42 * pulse);
        const double n = double(base.width()) * double(base.height());
        const int mean = int(std::nearbyint(double(sum) / n));
        const double contrast = 0.93 + 0.15 * pulse, brightness = 0.91 + 0.12 * pulse;
        for (int c = 0; c < 256; ++c) {
            const int contrasted = _clip(mean + _rounded(contrast * (c - mean)));
            tone[std::size_t(c)] = _clip(_rounded(brightness * contrasted));
        }
    }
    // Toned and shaded channel per (mask value, channel value): the shade over an opaque pixel is
    // (shade a + c (255 - a)) / 255 rounded, as the compositor does it.
    const auto alpha = _shade_alphas(shadow_recovery);
    std::vector<std::array<std::uint8_t, 3>> shaded(256 * 256);  // [v][c] -> (r, g, b)
    for (int v = 0; v < 256; ++v) {
        const int a = alpha[std::size_t(v)], rest = 255 - a;
        const auto over = [a, rest](int shade, int c) {
            const int sum = shade * a + c * rest;
            return std::uint8_t((sum + 128 + ((sum + 128) >> 8)) >> 8);
        };
        for (int c = 0; c < 256; ++c) {
            const int t = tone[std::size_t(c)];
            shaded[std::size_t(v * 256 + c)] = {over(SHADE_COLOR.r, t), over(SHADE_COLOR.g, t), over(SHADE_COLOR.b, t)};
        }
    }
    for (int y = 0; y < base.height(); ++y) {
        raster::Rgb* px = base.row(y);
        const raster::Gray8* mv = mask.row(y);
        for (int x = 0; x < base.width(); ++x) {
            const auto* by_channel = shaded.data() + 256 * mv[x];
            const raster::Rgb p = px[x];
            px[x] = {by_channel[p.r][0], by_channel[p.g][1], by_channel[p.b][2]};
        }
    }
    base.mark_all();
}

double _colour_pulse(const models::EffectMap& options, double bass, double onset) {
    if (!models::effect_flag(options, "bass_color_recovery", true)) return 0.0;
    const double intensity = std::clamp(_option_number(options, "bass_color_intensity", 1.0), 0.0, 1.5);
    const double bass_gate = std::clamp((bass - 0.72) / 0.28, 0.0, 1.0);
    const double onset_gate = std::clamp((onset - 0.38) / 0.62, 0.0, 1.0);
    return std::pow(bass_gate * onset_gate, 1.65) * intensity;
}

void _treat_colours(raster::RgbImage& base, double pulse) noexcept {
    raster::adjust_saturation(base, 0.76 + 0.42 * pulse);
    raster::adjust_contrast(base, 0.93 + 0.15 * pulse);
    raster::adjust_brightness(base, 0.91 + 0.12 * pulse);
}

raster::RgbImage render_frame(const models::Project& project, const models::VisualizerPreset& preset,
                              const models::AudioAnalysis& analysis, double seconds,
                              std::optional<std::pair<int, int>> size, const raster::RgbImage* background_frame) {
    const auto [w, h] = size.value_or(std::pair{project.width, project.height});
    if (w <= 0 || h <= 0)
        throw std::invalid_argument("The frame size must be positive, not " + std::to_string(w) + " x " +
                                    std::to_string(h) + ".");
    const auto& options = project.effect_options;

    // 1. Time lookup and options.
    FrameValues values;
    static_cast<FrameAudio&>(values) = _frame_audio(analysis, seconds);
    values.spectrum_color = _hex_color(options, "spectrum_color", preset.accent);
    values.particle_color = _hex_color(options, "particle_color", preset.accent_hot);
    values.spectrum_hot = _lighten(values.spectrum_color);
    values.opacity = std::clamp(_option_number(options, "spectrum_opacity", 0.9), 0.08, 1.0);
    values.neon = models::effect_flag(options, "spectrum_neon", true);
    const double zoom =
        1 + preset.zoom_amount * _option_number(options, "zoom", 1.0) * (0.65 * values.bass + 0.35 * values.onset);

    // 2. Background.
    raster::RgbImage base;
    const bool from_image = background_frame != nullptr || project.image_path.has_value();
    if (background_frame)
        base = _cover(*background_frame, w, h, zoom);
    else if (!project.image_path)
        base = raster::RgbImage(w, h, preset.background);
    else
        base = _cover(*load_cover(project.image_path->string()), w, h, zoom);

    // 3. Colour pulse and treatment; a plain colour canvas is never treated.
    // 4. Shade vignette (both in one pair of passes).
    const double pulse = _colour_pulse(options, values.bass, values.onset);
    const bool treat = from_image && models::effect_flag(options, "bass_color_recovery", true);
    _treat_and_shade(base, treat, pulse, *_vignettes().mask(w, h), 1 - 0.58 * pulse);

    // 5. Dispatch by layout and composition.
    if (preset.layout == "urban_pulse") {
        const std::string vark = models::effect_text(options, "vark_composition", "motivation_halo");
        if (vark != "crimson_frame" && vark != "crimson_frame_halo")
            return _render_vark_composition(raster::to_rgba(base), project, preset, analysis, seconds);
        return _render_cinematic(std::move(base), project, preset, values, "mechanical_ring", vark);
    }
    if (preset.layout == "organic_sunset")
        return _render_ilvo_composition(raster::to_rgba(base), project, preset, analysis, seconds);
    const std::string composition = models::effect_text(options, "viking_composition", "mechanical_ring");
    return _render_cinematic(std::move(base), project, preset, values, composition, "");
}

}  // namespace tarvik::render
