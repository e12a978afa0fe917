// Mindset fragments: short phrases fading in and out at eight fixed places, each underlined with a
// stub and an arrowhead; and the phrase splitting they share with the word orbit.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "raster/draw.h"
#include "raster/text.h"
#include "raster/unicode.h"
#include "render/energy/energy.h"
#include "render/energy/energy_internal.h"
#include "render/titles.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

using raster::PointF;

struct _FragmentSlot {
    double x, y;  // fractions of width and height
};

// Even entries lie left of the middle and odd ones right of it. _fragment_placements relies on
// this order when portrait frames skip odd slots, so a new slot must keep the alternation. The
// index also picks the slot's lifetime, time offset, spectrum value and band, so reordering
// changes more than positions.
constexpr std::array<_FragmentSlot, 8> FRAGMENT_SLOTS{{
    {0.12, 0.22}, {0.86, 0.21}, {0.09, 0.47}, {0.88, 0.49}, {0.18, 0.72}, {0.8, 0.73}, {0.39, 0.17}, {0.61, 0.82},
}};

constexpr raster::Rgb FRAGMENT_COLOR{255, 57, 79};
constexpr raster::Rgb FRAGMENT_OUTLINE{3, 4, 7};

bool _is_dash(char32_t c) noexcept { return c == U'-' || c == U'\u2013' || c == U'\u2014'; }

constexpr char32_t MIDDLE_DOT = U'\u00B7';

void _keep_piece(std::vector<std::string>& out, const std::vector<char32_t>& cps, std::size_t from, std::size_t to,
                 bool upper) {
    while (from < to && raster::is_white_space(cps[from])) ++from;
    while (to > from && raster::is_white_space(cps[to - 1])) --to;
    // An empty range or one of nothing but white space ends here, so leading, trailing and doubled
    // separators add no empty phrase.
    if (from == to) return;
    std::string piece;
    for (std::size_t i = from; i < to; ++i) piece += utf8_of(cps[i]);
    out.push_back(upper ? _display_text(piece) : std::move(piece));
}

}  // namespace

// Works on code points, so a dash or dot of several UTF-8 bytes compares as one character. In "A -
// B·C" the scan stops at the first space, keeps [0, 1) as "A" and restarts at index 4; the dot
// closes "B", and the call after the loop keeps "C".
std::vector<std::string> _split_phrases(std::string_view text, bool upper) {
    const std::vector<char32_t> cps = utf8_decode(text);
    std::vector<std::string> out;
    std::size_t start = 0, i = 0;
    while (i < cps.size()) {
        if (cps[i] == MIDDLE_DOT) {
            _keep_piece(out, cps, start, i, upper);
            start = ++i;
            continue;
        }
        if (raster::is_white_space(cps[i])) {
            // white space, a dash, white space: one separator
            std::size_t j = i;
            while (j < cps.size() && raster::is_white_space(cps[j])) ++j;
            // White space is required on both sides, so "well-known" stays whole, and so does a
            // dash that begins or ends the text: "A -" remains one piece.
            if (j < cps.size() && _is_dash(cps[j]) && j + 1 < cps.size() && raster::is_white_space(cps[j + 1])) {
                std::size_t k = j + 1;
                while (k < cps.size() && raster::is_white_space(cps[k])) ++k;
                _keep_piece(out, cps, start, i, upper);
                start = i = k;
                continue;
            }
            // An ordinary gap: i skips the run but start stays put, so the white space remains
            // inside the phrase.
            i = j;
            continue;
        }
        ++i;
    }
    _keep_piece(out, cps, start, cps.size(), upper);
    return out;
}

// The cycle is reduced mod n before it is multiplied, which keeps the product small for huge
// cycles without changing the result. Slot 1 in cycle 6 with 4 phrases gives (5 + 3 * 2) % 4 = 3.
int _fragment_phrase_index(int slot, long long cycle, int phrase_count) noexcept {
    if (phrase_count <= 0) return 0;
    const long long n = phrase_count;
    const long long raw = (5LL * slot + 3 * (cycle % n)) % n;
    // C++ remainders take the sign of the dividend, and cycles are negative before time zero. Slot
    // 0, cycle -1, 4 phrases: raw is -3, and adding 4 gives 1.
    return int(raw < 0 ? raw + n : raw);
}

// The result depends on the arguments alone, with nothing carried between frames, so a frame can
// be computed without its predecessors.
std::vector<FragmentPlacement> _fragment_placements(int w, int h, int phrase_count, double intensity,
                                                    std::span<const float> spectrum,
                                                    const std::array<double, 3>& bands, double onset,
                                                    double seconds) {
    std::vector<FragmentPlacement> out;
    if (phrase_count <= 0) return out;
    const bool portrait = h > w;
    for (int i = 0; i < int(FRAGMENT_SLOTS.size()); ++i) {
        if (portrait && i % 2 == 1) continue;  // the odd slots are the right-hand ones
        // Lifetimes are 6.8, 7.7, 8.6 and 9.5 seconds in turn. With the offset below, slots start
        // at different points of their lives and do not fade in step.
        const double life = 6.8 + (i % 4) * 0.9;
        const double offset = std::fmod(i * 2.47, life);
        const double lives = (seconds + offset) / life;
        // floor, unlike a cast, also rounds down for negative times, so the phase stays between 0
        // and 1.
        const double cycle = std::floor(lives);
        const double phase = lives - cycle;
        // The first and last tenth of each life are blank, and the phrase number changes with the
        // cycle inside that gap, never while the text shows. Written as a negated test, it also
        // drops a NaN phase.
        if (!(phase > 0.1 && phase < 0.9)) continue;
        // A squared sine that is 0 at phase 0.1, 0.5 at 0.3, 1 at 0.5 and back to 0 at 0.9.
        const double fade = std::pow(std::sin(std::numbers::pi * (phase - 0.1) / 0.8), 2);
        const double energy =
            std::min(1.0, 0.7 * _spectrum_at(spectrum, std::size_t(i)) + 0.34 * bands[std::size_t(i % 3)] + 0.26 * onset);
        const double visibility = fade * (0.12 + 0.88 * energy) * intensity;
        // In silence at full fade, intensity 0.72 gives 0.12 * 0.72 = 0.086 and still shows;
        // intensity 0.1 gives 0.012 and needs an energy of about 0.49 to pass.
        if (visibility < 0.055) continue;
        FragmentPlacement p;
        p.slot = i;
        // Cycles beyond what a long long holds only occur for absurd times; hold them in range.
        p.phrase = _fragment_phrase_index(i, (long long)std::clamp(cycle, -1e15, 1e15), phrase_count);
        p.x = w * FRAGMENT_SLOTS[std::size_t(i)].x + std::sin(0.13 * seconds + 1.7 * i) * 0.005 * w;
        p.y = h * FRAGMENT_SLOTS[std::size_t(i)].y + std::cos(0.11 * seconds + 0.9 * i) * 0.004 * h;
        // Taken from the fixed slot position, not the drifting x, so the anchored side cannot flip
        // between frames.
        p.direction = FRAGMENT_SLOTS[std::size_t(i)].x < 0.5 ? 1 : -1;
        p.energy = energy;
        p.visibility = visibility;
        // Runs from 39 at the visibility threshold to the cap of 225, which is reached at a
        // visibility of about 0.96.
        p.alpha = std::min(225, int(28 + 205 * visibility));
        out.push_back(p);
    }
    return out;
}

void _draw_vark_mindset_fragments(raster::RgbaImage& crisp, raster::RgbaImage& glow,
                                  const models::Project& project, std::span<const float> spectrum,
                                  const std::array<double, 3>& bands, double onset, double seconds,
                                  DrawnRegions* regions) {
    const auto& options = project.effect_options;
    if (!models::effect_flag(options, "vark_fragments_enabled", true)) return;
    const std::vector<std::string> phrases =
        _split_phrases(models::effect_text(options, "vark_fragments_text", ""), true);
    if (phrases.empty()) return;
    const double intensity = std::clamp(_option_number(options, "vark_fragments_intensity", 0.72), 0.1, 1.0);
    const raster::Rgb color = _hex_color(options, "vark_fragments_color", FRAGMENT_COLOR);
    const bool neon = models::effect_flag(options, "vark_fragments_neon", true);

    const int w = crisp.width(), h = crisp.height();
    const auto placements = _fragment_placements(w, h, int(phrases.size()), intensity, spectrum, bands, onset, seconds);
    if (placements.empty()) return;
    // Sized from the shorter side, so portrait text follows the width: 1920 x 1080 gives
    // int(17.28) = 17. The font is requested only once something is known to be visible.
    const FontPtr font = _font(std::max(9, int(0.016 * (h > w ? w : h))), true);
    const int glow_stroke = std::max(2, int(0.005 * h));
    const int line_width = std::max(1, int(0.002 * h));
    for (const FragmentPlacement& p : placements) {
        const auto draw = [&] {
            // In range because the placements were made with phrases.size() as the modulus.
            const std::string& phrase = phrases[std::size_t(p.phrase)];
            const int a = p.alpha, d = p.direction;
            const raster::Rgb tint = _lighten(color, 0.26 + 0.28 * p.energy);
            const raster::Anchor anchor = d > 0 ? raster::Anchor("lm") : raster::Anchor("rm");
            const PointF at{p.x, p.y};
            if (neon)
                raster::draw_text(glow, at, phrase, *font, raster::with_alpha(color, int(0.58 * a)), anchor, glow_stroke,
                                  raster::with_alpha(color, int(0.22 * a)));
            raster::draw_text(crisp, at, phrase, *font, raster::with_alpha(tint, a), anchor, 1,
                              raster::with_alpha(FRAGMENT_OUTLINE, int(0.88 * a)));
            // Underline stub and arrowhead pointing away from the text's anchored end.
            const double y = p.y + 0.02 * h;
            // The stub grows with the text but stops at 4.5% of the width. In a 1920 wide frame a
            // 300 pixel phrase gets 12 + 54 = 66 pixels, below the limit of 86.4. Multiplying by d
            // mirrors it for right-hand slots.
            const double stub_end = p.x + d * std::min(0.045 * w, 12 + 0.18 * font->advance(phrase));
            raster::draw_line(crisp, PointF{p.x - 7.0 * d, y}, PointF{stub_end, y}, raster::with_alpha(color, int(0.62 * a)),
                              line_width);
            const double tip = stub_end + d * 0.008 * w;
            const double m = std::max(3.0, h * (0.004 + 0.003 * p.energy));
            const std::array head{PointF{tip - d * m, y - m}, PointF{tip, y}, PointF{tip - d * m, y + m}};
            raster::draw_polyline(crisp, std::span<const PointF>(head), raster::with_alpha(tint, int(0.78 * a)), line_width,
                                  true);
        };
        // Each fragment has its own tracked call. Without regions the same pixels are drawn but
        // nothing is recorded.
        if (regions) _tracked(crisp, glow, *regions, draw);
        else draw();
    }
}

}  // namespace tarvik::render
