// The frame pipeline: time lookup and options, the background, the bass-gated colour treatment, the
// shade vignette, and the dispatch to the body of the preset's layout.

#include "render/frame.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "models/framing.h"
#include "raster/byte_permutes.h"
#include "raster/draw.h"
#include "raster/filters.h"
#include "raster/vector_loop.h"
#include "render/cinematic.h"
#include "render/cover_bases.h"
#include "render/energy/energy.h"
#include "render/frame_internal.h"
#include "render/lyrics_layer.h"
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

// Saturation about each pixel's luma g, c -> g + step[c - g + 255], over one row of n pixels from
// `from` into `to` (which may be `from`); returns the sum of the new lumas.
TARVIK_KERNEL std::uint32_t _saturate_row(const std::uint8_t* from, std::uint8_t* to, int n,
                                          const int* __restrict step) noexcept {
    std::uint32_t sum = 0;
    for (int x = 0; x < n; ++x) {
        const std::uint8_t* p = from + 3 * x;
        const int r = p[0], g = p[1], b = p[2];
        const int luma = _luma(299 * r + 587 * g + 114 * b);
        const int nr = _clip(luma + step[r - luma + 255]);
        const int ng = _clip(luma + step[g - luma + 255]);
        const int nb = _clip(luma + step[b - luma + 255]);
        to[3 * x] = std::uint8_t(nr), to[3 * x + 1] = std::uint8_t(ng), to[3 * x + 2] = std::uint8_t(nb);
        sum += std::uint32_t(_luma(299 * nr + 587 * ng + 114 * nb));
    }
    return sum;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The 64 pixels of three planes as four vectors of 16 words r | g << 8 | b << 16, in the lane order of
// the unpacks (which the packs of _luma_bytes undo, and a sum does not care about).
[[TARVIK_BYTE_PERMUTES, gnu::always_inline]] inline void _pixel_words(const __m512i (&planes)[3],
                                                                      __m512i (&words)[4]) noexcept {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i rg[2] = {_mm512_unpacklo_epi8(planes[0], planes[1]),
                           _mm512_unpackhi_epi8(planes[0], planes[1])};
    const __m512i b[2] = {_mm512_unpacklo_epi8(planes[2], zero), _mm512_unpackhi_epi8(planes[2], zero)};
    for (int h = 0; h < 2; ++h) {
        words[2 * h] = _mm512_unpacklo_epi16(rg[h], b[h]);
        words[2 * h + 1] = _mm512_unpackhi_epi16(rg[h], b[h]);
    }
}

// Lumas of 16 pixels given as words, as _luma does. The weighted sum is 256 (r + 2 g) plus
// 43 r + 75 g + 114 b, both parts from byte multiply-adds. The sum times 0.001f lies within 3e-5 of
// the exact quotient, and a quotient that is not half-way lies at least 0.001 from the nearest half,
// so rounding it to nearest is right except at exact halves. There, as 0.001f exceeds 0.001, the
// product is at or above the half: it rounds to the upper luma (or, at an exact float half, to the
// even one), and an odd upper luma (a remainder of -500) is one too many.
[[TARVIK_BYTE_PERMUTES, gnu::always_inline]] inline __m512i _word_lumas(__m512i words) noexcept {
    const __m512i sum =
        _mm512_add_epi32(_mm512_madd_epi16(_mm512_maddubs_epi16(words, _mm512_set1_epi32(0x00724B2B)),
                                           _mm512_set1_epi32(0x00010001)),
                         _mm512_madd_epi16(_mm512_maddubs_epi16(words, _mm512_set1_epi32(0x00000201)),
                                           _mm512_set1_epi32(256)));
    const __m512 approximate = _mm512_maskz_cvtepi32_ps(0xffff, sum) * _mm512_set1_ps(0.001f);
    const __m512i luma =
        _mm512_maskz_cvt_roundps_epi32(-1, approximate, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512i rest = _mm512_sub_epi32(sum, _mm512_madd_epi16(luma, _mm512_set1_epi32(1000)));
    return _mm512_mask_sub_epi32(luma, _mm512_cmpeq_epi32_mask(rest, _mm512_set1_epi32(-500)), luma,
                                 _mm512_and_si512(luma, _mm512_set1_epi32(1)));
}

// The lumas of 64 pixels as bytes, in pixel order.
[[TARVIK_BYTE_PERMUTES, gnu::always_inline]] inline __m512i _luma_bytes(const __m512i (&planes)[3]) noexcept {
    __m512i words[4];
    _pixel_words(planes, words);
    return _mm512_packus_epi16(_mm512_packus_epi32(_word_lumas(words[0]), _word_lumas(words[1])),
                               _mm512_packus_epi32(_word_lumas(words[2]), _word_lumas(words[3])));
}

// The lumas of 64 pixels summed into 16 lanes.
[[TARVIK_BYTE_PERMUTES, gnu::always_inline]] inline __m512i _luma_sums(const __m512i (&planes)[3]) noexcept {
    __m512i words[4];
    _pixel_words(planes, words);
    return _mm512_add_epi32(_mm512_add_epi32(_word_lumas(words[0]), _word_lumas(words[1])),
                            _mm512_add_epi32(_word_lumas(words[2]), _word_lumas(words[3])));
}

// _saturate_row over rows [first, end) of `from` into `to`, 64 pixels at a time in bytes; returns the
// sum of the new lumas. The step of a difference d is its sign times round(f |d|) (rounding to nearest
// even is symmetric), looked up by |d| in a byte table of its low byte; from the smallest |d| whose
// step reaches 256 on, the result saturates, as the clip does. Steps must stay below 512.
[[TARVIK_BYTE_PERMUTES]] std::uint64_t _saturate_permutes(const raster::RgbImage& from, raster::RgbImage& to,
                                                          int first, int end, const int* step) noexcept {
    namespace p = raster::permutes;
    const p::ByteTable steps = p::byte_table(step + 255);
    int big = 0;
    while (big < 256 && step[big + 255] < 256) ++big;
    const __m512i big_from = _mm512_set1_epi8(char(std::min(big, 255)));
    const int n = from.width();
    std::uint64_t total = 0;
    for (int y = first; y < end; ++y) {
        const std::uint8_t* in = reinterpret_cast<const std::uint8_t*>(from.row(y));
        std::uint8_t* out = reinterpret_cast<std::uint8_t*>(to.row(y));
        __m512i sums = _mm512_setzero_si512();
        for (int x = 0; x < n; x += 64) {
            const std::ptrdiff_t bytes = std::ptrdiff_t(n - x) * 3;
            __m512i planes[3];
            p::load_planes(in + std::ptrdiff_t(x) * 3, bytes, planes);
            const __m512i luma = _luma_bytes(planes);
            for (__m512i& plane : planes) {
                const __mmask64 up = _mm512_cmpgt_epu8_mask(plane, luma);
                const __m512i distance =
                    _mm512_sub_epi8(_mm512_max_epu8(plane, luma), _mm512_min_epu8(plane, luma));
                const __m512i low = p::lookup(steps, distance);
                const __mmask64 saturated = big < 256 ? _mm512_cmpge_epu8_mask(distance, big_from) : 0;
                __m512i v =
                    _mm512_mask_blend_epi8(up, _mm512_subs_epu8(luma, low), _mm512_adds_epu8(luma, low));
                v = _mm512_mask_mov_epi8(v, saturated & up, _mm512_set1_epi8(char(255)));
                plane = _mm512_mask_mov_epi8(v, saturated & ~up, _mm512_setzero_si512());
            }
            sums = _mm512_add_epi32(sums, _luma_sums(planes));
            p::store_planes(planes, out + std::ptrdiff_t(x) * 3, bytes);
        }
        alignas(64) std::uint32_t lanes[16];
        _mm512_store_si512(lanes, sums);
        for (const std::uint32_t lane : lanes) total += lane;
    }
    return total;
}
#endif

// Tone table, then the shade of alpha alpha[mask] over the opaque pixel:
// (shade a + tone[c] (255 - a)) / 255 rounded, as the compositor does it; one row of RGB from `from`
// into `to` (which may be `from`).
TARVIK_KERNEL void _tone_and_shade_row(const std::uint8_t* from, std::uint8_t* to,
                                       const std::uint8_t* __restrict mask, int n, const int* __restrict tone,
                                       const int* __restrict alpha) noexcept {
    for (int x = 0; x < n; ++x) {
        const std::uint8_t* p = from + 3 * x;
        const int a = alpha[mask[x]], rest = 255 - a;
        const auto over = [a, rest](int shade, int c) {
            const int sum = shade * a + c * rest + 128;
            return std::uint8_t((sum + (sum >> 8)) >> 8);
        };
        const std::uint8_t r = over(SHADE_COLOR.r, tone[p[0]]), g = over(SHADE_COLOR.g, tone[p[1]]),
                           b = over(SHADE_COLOR.b, tone[p[2]]);
        to[3 * x] = r, to[3 * x + 1] = g, to[3 * x + 2] = b;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
[[TARVIK_BYTE_PERMUTES, gnu::always_inline]] inline void _tone_and_shade_row_permutes(
    const std::uint8_t* from, std::uint8_t* to, const std::uint8_t* mask, int n,
    const raster::permutes::ByteTable& tones, const raster::permutes::ByteTable& alphas) noexcept {
    namespace p = raster::permutes;
    const __m512i zero = _mm512_setzero_si512(), full = _mm512_set1_epi16(255), half = _mm512_set1_epi16(128);
    const __m512i shade[3] = {_mm512_set1_epi16(SHADE_COLOR.r), _mm512_set1_epi16(SHADE_COLOR.g),
                              _mm512_set1_epi16(SHADE_COLOR.b)};
    for (int x = 0; x < n; x += 64) {
        const std::ptrdiff_t bytes = std::ptrdiff_t(n - x) * 3;
        __m512i planes[3];
        p::load_planes(from + std::ptrdiff_t(x) * 3, bytes, planes);
        const __m512i shade_alpha =
            p::lookup(alphas, _mm512_maskz_loadu_epi8(p::first_bytes(n - x), mask + x));
        const __m512i alpha_half[2] = {_mm512_unpacklo_epi8(shade_alpha, zero),
                                       _mm512_unpackhi_epi8(shade_alpha, zero)};
        for (int k = 0; k < 3; ++k) {
            const __m512i toned = p::lookup(tones, planes[k]);
            const __m512i tone_half[2] = {_mm512_unpacklo_epi8(toned, zero),
                                          _mm512_unpackhi_epi8(toned, zero)};
            __m512i mixed[2];
            for (int h = 0; h < 2; ++h) {
                const __m512i sum = _mm512_add_epi16(
                    _mm512_add_epi16(_mm512_mullo_epi16(shade[k], alpha_half[h]),
                                     _mm512_mullo_epi16(tone_half[h], _mm512_sub_epi16(full, alpha_half[h]))),
                    half);
                mixed[h] = _mm512_maskz_srli_epi16(
                    ~__mmask32(0), _mm512_add_epi16(sum, _mm512_maskz_srli_epi16(~__mmask32(0), sum, 8)), 8);
            }
            planes[k] = _mm512_packus_epi16(mixed[0], mixed[1]);
        }
        p::store_planes(planes, to + std::ptrdiff_t(x) * 3, bytes);
    }
}

// _tone_and_shade_row over every row of `from` into `to`, 64 pixels at a time with byte permutes: the
// pixels split into planes, tone and shade alpha looked up in byte tables (built once for the image),
// the shade mixed in with the same integer operations in 16-bit lanes (whose unpacked order the pack
// undoes), and the planes joined again.
[[TARVIK_BYTE_PERMUTES]] void _tone_and_shade_permutes(const raster::RgbImage& from, raster::RgbImage& to,
                                                       const raster::GrayImage& mask, const int* tone,
                                                       const int* alpha) noexcept {
    namespace p = raster::permutes;
    const p::ByteTable tones = p::byte_table(tone), alphas = p::byte_table(alpha);
    for (int y = 0; y < from.height(); ++y)
        _tone_and_shade_row_permutes(reinterpret_cast<const std::uint8_t*>(from.row(y)),
                                     reinterpret_cast<std::uint8_t*>(to.row(y)), mask.row(y), from.width(),
                                     tones, alphas);
}
#endif

// Pass 1 of the colour treatment of pulse P, over rows in any bands: saturation about each pixel's
// luma, from one image into another of its size (or itself), adding up the new lumas.
class _Saturation {
  public:
    explicit _Saturation(double pulse) noexcept {
        const double f = 0.76 + 0.42 * pulse;
        for (int d = -255; d <= 255; ++d) step_[d + 255] = _rounded(f * d);
    }

    void rows(const raster::RgbImage& from, raster::RgbImage& to, int first, int end) noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
        if (raster::permutes::has_byte_permutes() && step_[510] < 512) {
            sum_ += _saturate_permutes(from, to, first, end, step_);
            return;
        }
#endif
        for (int y = first; y < end; ++y)
            sum_ += _saturate_row(reinterpret_cast<const std::uint8_t*>(from.row(y)),
                                  reinterpret_cast<std::uint8_t*>(to.row(y)), from.width(), step_);
    }

    std::uint64_t sum() const noexcept { return sum_; }

  private:
    int step_[511];  // f d rounded, for d = c - g in -255..255
    std::uint64_t sum_ = 0;
};

// The tables of pass 2.
struct _ShadeTables {
    int tone[256];   // contrast about the mean luma, then brightness
    int alpha[256];  // of the shade, per mask value
};

// The tables after pass 1 over a whole w x h image, or without treatment when `saturation` is null.
_ShadeTables _shade_tables(const _Saturation* saturation, int w, int h, double pulse,
                           double shadow_recovery) noexcept {
    _ShadeTables t;
    for (int c = 0; c < 256; ++c) t.tone[c] = c;
    if (saturation) {
        const int mean = int(std::nearbyint(double(saturation->sum()) / (double(w) * double(h))));
        const double contrast = 0.93 + 0.15 * pulse, brightness = 0.91 + 0.12 * pulse;
        for (int c = 0; c < 256; ++c)
            t.tone[c] = _clip(_rounded(brightness * _clip(mean + _rounded(contrast * (c - mean)))));
    }
    const auto shade_alpha = _shade_alphas(shadow_recovery);
    for (int v = 0; v < 256; ++v) t.alpha[v] = shade_alpha[std::size_t(v)];
    return t;
}

// Pass 2, from `from` into `to` (which may be `from`).
void _tone_and_shade(const raster::RgbImage& from, raster::RgbImage& to, const raster::GrayImage& mask,
                     const _ShadeTables& t) noexcept {
    to.mark_all();
#if defined(__x86_64__) && defined(__GNUC__)
    if (raster::permutes::has_byte_permutes()) return _tone_and_shade_permutes(from, to, mask, t.tone, t.alpha);
#endif
    for (int y = 0; y < to.height(); ++y)
        _tone_and_shade_row(reinterpret_cast<const std::uint8_t*>(from.row(y)),
                            reinterpret_cast<std::uint8_t*>(to.row(y)),
                            reinterpret_cast<const std::uint8_t*>(mask.row(y)), to.width(), t.tone, t.alpha);
}

}  // namespace

void _treat_and_shade(const raster::RgbImage& from, raster::RgbImage& to, bool treat, double pulse,
                      const raster::GrayImage& mask, double shadow_recovery) noexcept {
    std::optional<_Saturation> saturation;
    if (treat && !from.empty()) {
        saturation.emplace(pulse);
        saturation->rows(from, to, 0, from.height());
    }
    // Pass 2 reads what pass 1 wrote, or `from` when there was no pass 1.
    _tone_and_shade(saturation ? to : from, to, mask,
                    _shade_tables(saturation ? &*saturation : nullptr, from.width(), from.height(), pulse,
                                  shadow_recovery));
}

void _treat_and_shade(raster::RgbImage& base, bool treat, double pulse, const raster::GrayImage& mask,
                      double shadow_recovery) noexcept {
    _treat_and_shade(base, base, treat, pulse, mask, shadow_recovery);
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

namespace {

// Steps 3 and 4 over a base.
void _shade_base(raster::RgbImage& base, bool treat, double pulse) {
    _treat_and_shade(base, treat, pulse, *_vignettes().mask(base.width(), base.height()), 1 - 0.58 * pulse);
}

// Steps 2 to 4 for a cover, from the kept bases: the window without the resize, and without a
// colour pulse the whole result. A kept window is shared, and the frame made from it directly. A new
// window is saturated band by band as the resize writes it, while the rows are still in the cache:
// into the frame when the window is to be kept, else in place, the window becoming the frame.
raster::RgbImage _shaded_cover(const std::shared_ptr<const raster::RgbImage>& cover, int w, int h,
                               double zoom, bool treat, double pulse) {
    CoverBases& kept = cover_bases();
    const auto [full_w, full_h] = _cover_size(*cover, w, h, zoom);
    const CoverBaseKey finished{w, h, full_w, full_h, treat ? BaseStage::treated : BaseStage::shaded};
    if (pulse == 0)
        if (const auto found = kept.find(cover, finished)) return *found;
    const CoverBaseKey window_key{w, h, full_w, full_h, BaseStage::window};
    std::shared_ptr<const raster::RgbImage> window = kept.find(cover, window_key);
    raster::RgbImage base;
    std::optional<_Saturation> saturation;
    if (treat) saturation.emplace(pulse);
    if (window) {
        base = raster::RgbImage::uninitialized(w, h);
        if (saturation) saturation->rows(*window, base, 0, h);
    } else {
        const bool keeping = kept.fits(std::size_t(w) * std::size_t(h) * sizeof(raster::Rgb));
        if (keeping) base = raster::RgbImage::uninitialized(w, h);
        raster::FinishedRows<raster::Rgb> bands;
        if (saturation)
            bands = [&](raster::RgbImage& rows, int first, int end) {
                saturation->rows(rows, keeping ? base : rows, first, end);
            };
        auto made = std::make_shared<raster::RgbImage>(_cover(*cover, w, h, zoom, bands));
        if (keeping) {
            window = made;
            kept.keep(cover, window_key, window);
        } else {
            base = std::move(*made);
        }
    }
    // Pass 2 reads what pass 1 wrote, else the window.
    const auto mask = _vignettes().mask(w, h);
    _tone_and_shade(saturation || !window ? base : *window, base, *mask,
                    _shade_tables(saturation ? &*saturation : nullptr, w, h, pulse, 1 - 0.58 * pulse));
    if (pulse == 0) kept.keep(cover, finished, base);
    return base;
}

}  // namespace

namespace {

raster::RgbImage _render_body(const models::Project& project, const models::VisualizerPreset& preset,
                              const models::AudioAnalysis& analysis, double seconds,
                              std::optional<std::pair<int, int>> size, const raster::RgbImage* background_frame) {
    const auto [w, h] = size.value_or(std::pair{project.width, project.height});
    if (w <= 0 || h <= 0)
        throw std::invalid_argument("The frame size must be positive, not " + std::to_string(w) + " x " +
                                    std::to_string(h) + ".");
    // 0. Framing: a portrait or square frame places the layout by its framing table; a landscape frame
    // draws the project as it is.
    std::optional<models::Project> framed;
    const models::Framing framing = models::framing_for(project.effect_options, w, h);
    if (framing != models::Framing::landscape) {
        framed.emplace(project);
        framed->effect_options = models::framed_options(preset, project.effect_options, framing);
    }
    const models::Project& placed = framed ? *framed : project;
    const auto& options = placed.effect_options;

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
    // 3. Colour pulse and treatment; a plain colour canvas is never treated.
    // 4. Shade vignette (both in one pair of passes).
    const double pulse = _colour_pulse(options, values.bass, values.onset);
    const bool from_image = background_frame != nullptr || project.image_path.has_value();
    const bool treat = from_image && models::effect_flag(options, "bass_color_recovery", true);
    raster::RgbImage base;
    if (background_frame) {
        base = _cover(*background_frame, w, h, zoom);
        _shade_base(base, treat, pulse);
    } else if (!project.image_path) {
        base = raster::RgbImage(w, h, preset.background);
        _shade_base(base, treat, pulse);
    } else {
        base = _shaded_cover(load_cover(project.image_path->string()), w, h, zoom, treat, pulse);
    }

    // 5. Dispatch by layout and composition.
    if (preset.layout == "urban_pulse") {
        const std::string vark = models::effect_text(options, "vark_composition", "motivation_halo");
        if (vark != "crimson_frame" && vark != "crimson_frame_halo")
            return _render_vark_composition(std::move(base), placed, preset, analysis, seconds);
        return _render_cinematic(std::move(base), placed, preset, values, "mechanical_ring", vark);
    }
    if (preset.layout == "organic_sunset")
        return _render_ilvo_composition(std::move(base), placed, preset, analysis, seconds);
    const std::string composition = models::effect_text(options, "viking_composition", "mechanical_ring");
    return _render_cinematic(std::move(base), placed, preset, values, composition, "");
}

}  // namespace

raster::RgbImage render_frame(const models::Project& project, const models::VisualizerPreset& preset,
                              const models::AudioAnalysis& analysis, double seconds,
                              std::optional<std::pair<int, int>> size, const raster::RgbImage* background_frame) {
    raster::RgbImage frame = _render_body(project, preset, analysis, seconds, size, background_frame);
    draw_lyrics(frame, project, preset, seconds);
    return frame;
}

}  // namespace tarvik::render
