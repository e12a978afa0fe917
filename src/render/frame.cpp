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
#include "raster/vector_loop.h"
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

// The imaging layer's luma of a weighted sum 299 r + 587 g + 114 b: the sum / 1000 rounded with halves
// to even, in integers so that the loops below vectorise.
inline int _luma(int sum) noexcept {
    const int q = sum / 1000, rest = sum - 1000 * q;
    return q + int(rest > 500 || (rest == 500 && (q & 1)));
}

inline int _clip(int v) noexcept { return std::clamp(v, 0, 255); }

inline int _rounded(double v) noexcept { return int(std::nearbyint(v)); }

// Saturation about each pixel's luma g, c -> g + step[c - g + 255], over one row of n pixels; returns
// the sum of the new lumas.
TARVIK_KERNEL std::uint32_t _saturate_row(std::uint8_t* __restrict px, int n,
                                          const int* __restrict step) noexcept {
    std::uint32_t sum = 0;
    for (int x = 0; x < n; ++x) {
        std::uint8_t* p = px + 3 * x;
        const int r = p[0], g = p[1], b = p[2];
        const int luma = _luma(299 * r + 587 * g + 114 * b);
        const int nr = _clip(luma + step[r - luma + 255]);
        const int ng = _clip(luma + step[g - luma + 255]);
        const int nb = _clip(luma + step[b - luma + 255]);
        p[0] = std::uint8_t(nr), p[1] = std::uint8_t(ng), p[2] = std::uint8_t(nb);
        sum += std::uint32_t(_luma(299 * nr + 587 * ng + 114 * nb));
    }
    return sum;
}

// Tone table, then the shade of alpha alpha[mask] over the opaque pixel:
// (shade a + tone[c] (255 - a)) / 255 rounded, as the compositor does it. OUT is 3 (RGB, `out` may be
// `in`) or 4 (opaque RGBA).
template <int OUT>
[[gnu::always_inline]] inline void _tone_and_shade_impl(const std::uint8_t* in, std::uint8_t* out,
                                                        const std::uint8_t* __restrict mask, int n,
                                                        const int* __restrict tone,
                                                        const int* __restrict alpha) noexcept {
    for (int x = 0; x < n; ++x) {
        const std::uint8_t* p = in + 3 * x;
        std::uint8_t* q = out + OUT * x;
        const int a = alpha[mask[x]], rest = 255 - a;
        const auto over = [a, rest](int shade, int c) {
            const int sum = shade * a + c * rest + 128;
            return std::uint8_t((sum + (sum >> 8)) >> 8);
        };
        const std::uint8_t r = over(SHADE_COLOR.r, tone[p[0]]), g = over(SHADE_COLOR.g, tone[p[1]]),
                           b = over(SHADE_COLOR.b, tone[p[2]]);
        q[0] = r, q[1] = g, q[2] = b;
        if constexpr (OUT == 4) q[3] = 255;
    }
}

TARVIK_KERNEL void _tone_and_shade_row(std::uint8_t* px, const std::uint8_t* mask, int n, const int* tone,
                                       const int* alpha) noexcept {
    _tone_and_shade_impl<3>(px, px, mask, n, tone, alpha);
}

TARVIK_KERNEL void _tone_and_shade_row_rgba(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                                            const std::uint8_t* mask, int n, const int* tone,
                                            const int* alpha) noexcept {
    _tone_and_shade_impl<4>(in, out, mask, n, tone, alpha);
}

// Pass 1: saturation f about each pixel's luma; returns the sum of the new lumas.
std::uint64_t _saturate(raster::RgbImage& base, double f) noexcept {
    int step[511];  // f d rounded, for d = c - g in -255..255
    for (int d = -255; d <= 255; ++d) step[d + 255] = _rounded(f * d);
    std::uint64_t sum = 0;
    for (int y = 0; y < base.height(); ++y)
        sum += _saturate_row(reinterpret_cast<std::uint8_t*>(base.row(y)), base.width(), step);
    return sum;
}

// Pass 1 when `treat`, then the tables of pass 2.
struct _ShadeTables {
    int tone[256];   // contrast about the mean luma, then brightness
    int alpha[256];  // of the shade, per mask value
};

_ShadeTables _prepare_shade(raster::RgbImage& base, bool treat, double pulse, double shadow_recovery) noexcept {
    _ShadeTables t;
    for (int c = 0; c < 256; ++c) t.tone[c] = c;
    if (treat && !base.empty()) {
        const std::uint64_t sum = _saturate(base, 0.76 + 0.42 * pulse);
        const double n = double(base.width()) * double(base.height());
        const int mean = int(std::nearbyint(double(sum) / n));
        const double contrast = 0.93 + 0.15 * pulse, brightness = 0.91 + 0.12 * pulse;
        for (int c = 0; c < 256; ++c)
            t.tone[c] = _clip(_rounded(brightness * _clip(mean + _rounded(contrast * (c - mean)))));
    }
    const auto shade_alpha = _shade_alphas(shadow_recovery);
    for (int v = 0; v < 256; ++v) t.alpha[v] = shade_alpha[std::size_t(v)];
    return t;
}

}  // namespace

void _treat_and_shade(raster::RgbImage& base, bool treat, double pulse, const raster::GrayImage& mask,
                      double shadow_recovery) noexcept {
    const _ShadeTables t = _prepare_shade(base, treat, pulse, shadow_recovery);
    for (int y = 0; y < base.height(); ++y)
        _tone_and_shade_row(reinterpret_cast<std::uint8_t*>(base.row(y)),
                            reinterpret_cast<const std::uint8_t*>(mask.row(y)), base.width(), t.tone, t.alpha);
    base.mark_all();
}

raster::RgbaImage _treat_and_shade_rgba(raster::RgbImage& base, bool treat, double pulse,
                                        const raster::GrayImage& mask, double shadow_recovery) {
    const _ShadeTables t = _prepare_shade(base, treat, pulse, shadow_recovery);
    raster::RgbaImage out(base.width(), base.height());
    for (int y = 0; y < base.height(); ++y)
        _tone_and_shade_row_rgba(reinterpret_cast<const std::uint8_t*>(base.row(y)),
                                 reinterpret_cast<std::uint8_t*>(out.row(y)),
                                 reinterpret_cast<const std::uint8_t*>(mask.row(y)), base.width(), t.tone, t.alpha);
    if (!out.empty()) out.mark_all();
    return out;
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
    // The energy and organic compositions draw on RGBA, which the second pass writes directly.
    const double pulse = _colour_pulse(options, values.bass, values.onset);
    const bool treat = from_image && models::effect_flag(options, "bass_color_recovery", true);
    const auto mask = _vignettes().mask(w, h);
    const double recovery = 1 - 0.58 * pulse;

    // 5. Dispatch by layout and composition.
    if (preset.layout == "urban_pulse") {
        const std::string vark = models::effect_text(options, "vark_composition", "motivation_halo");
        if (vark != "crimson_frame" && vark != "crimson_frame_halo")
            return _render_vark_composition(_treat_and_shade_rgba(base, treat, pulse, *mask, recovery), project,
                                            preset, analysis, seconds);
        _treat_and_shade(base, treat, pulse, *mask, recovery);
        return _render_cinematic(std::move(base), project, preset, values, "mechanical_ring", vark);
    }
    if (preset.layout == "organic_sunset")
        return _render_ilvo_composition(_treat_and_shade_rgba(base, treat, pulse, *mask, recovery), project, preset,
                                        analysis, seconds);
    _treat_and_shade(base, treat, pulse, *mask, recovery);
    const std::string composition = models::effect_text(options, "viking_composition", "mechanical_ring");
    return _render_cinematic(std::move(base), project, preset, values, composition, "");
}

}  // namespace tarvik::render
