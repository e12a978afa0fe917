/*
 * Supplies the drawing layer with its common steps: reading colours and numbers from effect
 * options, cropping covers, choosing and fitting fonts, converting UTF-8, and blurring sparse
 * effect layers. Font requests walk a chain of fixed file paths, then installed families, then the
 * built-in face, and fitting repeats that chain at smaller sizes. The sparse blur turns a layer's
 * dirty box into column and row marks, groups the marks into runs and blurs each part by narrowing
 * the layer's window to it. Two pieces of state outlive a call: a cover cache shared by the
 * process and a pool of scratch layers per thread. A scratch layer must go back cleared, because
 * the next borrower takes it as it is.
 */
#include "render/utilities.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "raster/byte_permutes.h"
#include "raster/codec.h"
#include "raster/composite.h"
#include "raster/filters.h"
#include "raster/resample.h"
#include "raster/unicode.h"
#include "raster/vector_loop.h"
#include "render/recent_cache.h"

namespace tarvik::render {

const std::array<char32_t, 24> RUNE_ALPHABET{
    U'\u16A0', U'\u16A2', U'\u16A6', U'\u16A8', U'\u16B1', U'\u16B2', U'\u16B7', U'\u16B9',
    U'\u16BA', U'\u16BE', U'\u16C1', U'\u16C3', U'\u16C7', U'\u16C8', U'\u16C9', U'\u16CA',
    U'\u16CF', U'\u16D2', U'\u16D6', U'\u16D7', U'\u16DA', U'\u16DC', U'\u16DE', U'\u16DF'};

// Depends on v alone, so the same index gives the same value on every frame and a drawing does not
// flicker. The result lies in 0..1 with both ends possible, so an index scaled from it needs a
// bound. For v = 0 it gives about 0.651.
double _unit_hash(double v) noexcept { return std::sin(12.9898 * v + 78.233) * 0.5 + 0.5; }

// ---- colours ---------------------------------------------------------------------------------------

namespace {

// Gives 0..15, or -1 for anything else, which _hex_color_text takes as the sign to use its
// fallback.
int _hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Spelled out instead of calling std::isspace, whose answer depends on the locale and which is
// undefined for negative char values such as UTF-8 bytes.
bool _is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// Space goes before the '#' signs do, so " ##FF8000 " reads as FF8000 and gives (255, 128, 0).
// Space after a '#' is not trimmed again: "# FF8000" keeps seven characters and gives the
// fallback.
raster::Rgb _hex_color_text(std::string_view text, raster::Rgb fallback) {
    while (!text.empty() && _is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && _is_space(text.back())) text.remove_suffix(1);
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Exactly six characters must remain, so the short form "#FFF" and eight-digit colours give
    // the fallback. The check also keeps the indices 0..5 below inside the text.
    if (text.size() != 6) return fallback;
    std::uint8_t channel[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = _hex_digit(text[2 * i]), lo = _hex_digit(text[2 * i + 1]);
        // One bad digit rejects the whole colour, so no half-parsed channel gets out.
        if (hi < 0 || lo < 0) return fallback;
        channel[i] = std::uint8_t(hi * 16 + lo);
    }
    return {channel[0], channel[1], channel[2]};
}

raster::Rgb _hex_color(const models::EffectMap& options, std::string_view key, raster::Rgb fallback) {
    if (!options.is_object()) return fallback;
    // A lookup with find leaves the options unchanged, and a missing key ends up at the same
    // fallback as a value of the wrong type.
    const auto found = options.find(std::string(key));
    if (found == options.end() || !found->is_string()) return fallback;
    return _hex_color_text(found->get_ref<const std::string&>(), fallback);
}

double _option_number(const models::EffectMap& options, std::string_view key, double fallback) {
    const double value = models::effect_number(options, key, fallback);
    // Callers clamp the result and cast it to int. std::clamp lets NaN through, since both of its
    // comparisons are false, and casting NaN or infinity to int is undefined, so such values have
    // to stop here.
    if (!std::isfinite(value))
        throw models::EffectOptionError("The option " + std::string(key) + " is not a finite number.");
    return value;
}

raster::Rgb _lighten(raster::Rgb color, double amount) noexcept {
    // The cast truncates: c = 100 with amount 0.42 gives 165.1, stored as 165. An amount within
    // 0..1 keeps the result between c and 255; outside that range it can leave what a byte holds.
    const auto up = [amount](std::uint8_t c) { return std::uint8_t(int(c + (255 - c) * amount)); };
    return {up(color.r), up(color.g), up(color.b)};
}

// ---- the cover -------------------------------------------------------------------------------------

std::pair<int, int> _cover_size(const raster::RgbImage& image, int w, int h, double zoom) {
    // The larger ratio makes the image fill the frame on both axes at zoom 1. A 500 x 500 image in
    // a 1000 x 500 frame has ratios 2 and 1, so it becomes 1000 x 1000 and is cropped vertically.
    const double scale = std::max(double(w) / image.width(), double(h) / image.height()) * zoom;
    // A zoom below 1 (or a negative zoom option) must not ask for an empty or negative resize. A strip
    // such as 1 x 1 000 000 pixels covering a wide frame would scale past the int range; the bound
    // changes nothing that the window shows.
    constexpr double LARGEST = std::numeric_limits<int>::max() / 2.0;
    // Rounding up avoids a size that falls a fraction of a pixel short of the frame. The clamp
    // comes before the cast because converting a double beyond the int range is undefined.
    return {int(std::clamp(std::ceil(image.width() * scale), 1.0, LARGEST)),
            int(std::clamp(std::ceil(image.height() * scale), 1.0, LARGEST))};
}

raster::RgbImage _cover(const raster::RgbImage& image, int w, int h, double zoom,
                        const raster::FinishedRows<raster::Rgb>& finished) {
    const auto [full_w, full_h] = _cover_size(image, w, h, zoom);
    // Halves the spare width rounding down for either sign, where plain integer division would
    // round a negative towards zero. A spare of -3 gives -((3 + 1) / 2) = -2, not -1. The vertical
    // offset follows the same rule.
    const int x0 = (full_w - w) >= 0 ? (full_w - w) / 2 : -((w - full_w + 1) / 2);
    const int y0 = (full_h - h) >= 0 ? (full_h - h) / 2 : -((h - full_h + 1) / 2);
    // With both offsets non-negative the window lies wholly inside the resized image. If just one
    // axis is too small, the padded path below handles both.
    if (x0 >= 0 && y0 >= 0) return raster::resize_lanczos_window(image, full_w, full_h, x0, y0, w, h, finished);

    // The resized image is smaller than the window: what lies outside it is black.
    const int ix0 = std::max(0, x0), iy0 = std::max(0, y0);
    // The overlap of window and resized image, in the resized image's coordinates. With full_w =
    // 50 and w = 101, x0 is -26, so iw = min(50, 75) - 0 = 50, and the copy starts at output
    // column ix0 - x0 = 26.
    const int iw = std::min(full_w, x0 + w) - ix0, ih = std::min(full_h, y0 + h) - iy0;
    raster::RgbImage out(w, h);
    if (iw > 0 && ih > 0) {
        // The callback is left out here: this call's rows belong to the part, not to the padded
        // frame a receiver expects.
        const raster::RgbImage part = raster::resize_lanczos_window(image, full_w, full_h, ix0, iy0, iw, ih);
        for (int y = 0; y < ih; ++y)
            std::copy(part.row(y), part.row(y) + iw, out.row(y + iy0 - y0) + (ix0 - x0));
        out.mark_all();
    }
    // The padded frame is reported as one band of all its rows, after the copy has finished.
    if (finished) finished(out, 0, h);
    return out;
}

std::shared_ptr<const raster::RgbImage> load_cover(const std::string& path) {
    // The process-wide cover cache: the eight most recently used decoded covers by path text.
    static _RecentCache<raster::RgbImage> covers(8);
    // The key is the path text as given, so two spellings of one path take two entries. The shared
    // pointer keeps an image alive for its holder even after the cache drops it.
    return covers.get(path, [&] { return raster::load_rgb(path); });
}

// ---- fonts -----------------------------------------------------------------------------------------

namespace {

// The order of the list is the order of preference. The result is null when no path opens, and
// callers then move on to their next source.
FontPtr _open_first(std::initializer_list<const char*> paths, int size) {
    for (const char* path : paths)
        if (auto font = raster::Font::open(path, size)) return font;
    return nullptr;
}

FontPtr _open_installed(const std::string& pattern, int size) {
    // A pattern that finds a file can still give null, if that file does not open.
    if (const auto path = raster::find_font_file(pattern)) return raster::Font::open(*path, size);
    return nullptr;
}

// One row of the font table: two fixed paths tried in order, then a pattern for installed fonts.
// The view and pointers refer to string literals, so copies of a row stay valid.
struct _DisplayFamily {
    std::string_view mode;
    const char* first;
    const char* second;
    const char* installed;  // fontconfig pattern of the nearest family on other systems
};

// The position of "epic" matters: _display_family falls back to index 1, so a row inserted ahead
// of it would change the default family.
constexpr std::array<_DisplayFamily, 6> DISPLAY_FAMILIES{{
    {"nordic", "/System/Library/Fonts/Supplemental/Luminari.ttf", "C:/Windows/Fonts/papyrus.ttf",
     "DejaVu Serif:bold"},
    {"epic", "/System/Library/Fonts/Supplemental/Copperplate.ttc", "C:/Windows/Fonts/georgiab.ttf",
     "DejaVu Serif:bold"},
    {"runic", "/System/Library/Fonts/Supplemental/Herculanum.ttf", "C:/Windows/Fonts/seguihis.ttf",
     "FreeSerif:bold"},
    {"urban", "/System/Library/Fonts/Supplemental/Arial Bold.ttf", "C:/Windows/Fonts/arialbd.ttf",
     "Liberation Sans:bold"},
    {"elegant", "/System/Library/Fonts/Supplemental/Didot.ttc", "C:/Windows/Fonts/times.ttf", "Liberation Serif"},
    {"organic", "/System/Library/Fonts/Avenir Next.ttc", "C:/Windows/Fonts/calibri.ttf", "DejaVu Sans"},
}};

// The match is exact and case-sensitive, so an empty or unknown mode gets the default row. The
// reference points into the constant table and does not expire.
const _DisplayFamily& _display_family(std::string_view mode) {
    for (const auto& family : DISPLAY_FAMILIES)
        if (family.mode == mode) return family;
    return DISPLAY_FAMILIES[1];  // "epic"
}

}  // namespace

// Tries sources from the most to the least specific and ends at the built-in face, which lets _fit
// use the result without a null check. `bold` has no effect on the cinematic faces; it matters
// once the search reaches the sans-serif ones.
FontPtr _font(int size, bool bold, bool cinematic) {
    if (cinematic) {
        if (auto font = _open_first({"/System/Library/Fonts/Supplemental/Copperplate.ttc",
                                     "/System/Library/Fonts/Supplemental/Herculanum.ttf",
                                     "C:/Windows/Fonts/georgiab.ttf", "C:/Windows/Fonts/timesbd.ttf"},
                                    size))
            return font;
    }
    if (auto font = _open_first({bold ? "/System/Library/Fonts/Supplemental/Arial Bold.ttf"
                                      : "/System/Library/Fonts/Supplemental/Arial.ttf",
                                 "/System/Library/Fonts/Helvetica.ttc",
                                 bold ? "C:/Windows/Fonts/arialbd.ttf" : "C:/Windows/Fonts/arial.ttf"},
                                size))
        return font;
    // The serif pattern waits until the fixed sans-serif files have failed too, so a cinematic
    // request may get Arial where that file exists.
    if (cinematic)
        if (auto font = _open_installed("DejaVu Serif:bold", size)) return font;
    if (auto font = _open_installed(bold ? "Liberation Sans:bold" : "Liberation Sans", size)) return font;
    // The built-in face is not given `size`. When _fit ends up here the text width stays the same
    // at every step, and its loop runs down to the minimum size.
    return raster::Font::builtin();
}

// The table's faces have their own weight, so `bold` counts only in the final _font call. There
// every mode except "urban" asks for the cinematic faces first.
FontPtr _display_font(std::string_view mode, int size, bool bold) {
    const _DisplayFamily& family = _display_family(mode);
    if (auto font = _open_first({family.first, family.second}, size)) return font;
    if (auto font = _open_installed(family.installed, size)) return font;
    return _font(size, bold, mode != "urban");
}

FontPtr _find_rune_font(int size) {
    if (auto font = _open_first({"/System/Library/Fonts/Apple Symbols.ttf",
                                 "/System/Library/Fonts/Supplemental/Arial Unicode.ttf",
                                 "C:/Windows/Fonts/seguihis.ttf", "C:/Windows/Fonts/seguisym.ttf"},
                                size))
        return font;
    // Asks for a font that covers U+16A0, the first entry of RUNE_ALPHABET. Null is a valid answer
    // and tells the caller that no such face was found.
    return _open_installed(":charset=16a0", size);
}

FontPtr _rune_font(int size) {
    // Text still gets a usable font without a runic face, but that font may lack the runes. A
    // caller that must know the difference uses _find_rune_font.
    if (auto font = _find_rune_font(size)) return font;
    return _font(size);
}

namespace {

template <class FontOf>
std::pair<FontPtr, int> _fit(std::string_view text, int preferred_size, double max_width, int min_size,
                             const FontOf& font_of) {
    // A preferred size below the minimum is raised to it, and the loop then does not run.
    int size = std::max(min_size, preferred_size);
    FontPtr font = font_of(size);
    while (size > min_size && font->advance(text) > max_width) {
        // Steps shrink with the size: 60 goes to 57, 54, 51 and then 49, and below 36 each step is
        // 1. The default minimums of 12 and 10 are therefore hit exactly. Text may still be wider
        // than max_width at the minimum, so callers must allow for that.
        size -= std::max(1, size / 18);
        font = font_of(size);
    }
    return {std::move(font), size};
}

}  // namespace

std::pair<FontPtr, int> _fit_display_font(std::string_view text, std::string_view mode, int preferred_size,
                                          double max_width, int min_size, bool bold) {
    return _fit(text, preferred_size, max_width, min_size,
                [&](int size) { return _display_font(mode, size, bold); });
}

std::pair<FontPtr, int> _fit_standard_font(std::string_view text, int preferred_size, double max_width,
                                           int min_size, bool bold) {
    return _fit(text, preferred_size, max_width, min_size, [&](int size) { return _font(size, bold); });
}

// ---- text ------------------------------------------------------------------------------------------

std::string utf8_of(char32_t ch) {
    std::string out;
    // The branches follow UTF-8's one to four byte forms. U+16A0 takes the third: 0xE0 | 1, 0x80 |
    // 0x1A and 0x80 | 0x20 give E1 9A A0. The value is not checked, so the caller must pass a
    // valid code point.
    if (ch < 0x80) {
        out += char(ch);
    } else if (ch < 0x800) {
        out += char(0xC0 | (ch >> 6));
        out += char(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += char(0xE0 | (ch >> 12));
        out += char(0x80 | ((ch >> 6) & 0x3F));
        out += char(0x80 | (ch & 0x3F));
    } else {
        out += char(0xF0 | (ch >> 18));
        out += char(0x80 | ((ch >> 12) & 0x3F));
        out += char(0x80 | ((ch >> 6) & 0x3F));
        out += char(0x80 | (ch & 0x3F));
    }
    return out;
}

std::vector<char32_t> utf8_decode(std::string_view text) {
    std::vector<char32_t> out;
    // Each turn of the loop consumes at least one byte and adds one code point, so the byte count
    // is enough room.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits tell how many bytes follow. A stray continuation byte or a lead
        // of 0xF8 and above gives -1.
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
        char32_t ch = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
        // The whole sequence must end inside the text, or the loop below would read past it. The
        // sign is tested first because -1 cast to size_t would be huge.
        bool valid = extra >= 0 && i + std::size_t(extra) < text.size();
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + std::size_t(k)]);
            valid = (next & 0xC0) == 0x80;
            ch = (ch << 6) | (next & 0x3F);
        }
        if (!valid) {  // a broken sequence stands for one replacement character
            out.push_back(U'\uFFFD');
            // Skips the lead byte alone, so the bytes after it are decoded afresh and valid text
            // is not swallowed. E2 82 41 gives U+FFFD, U+FFFD and 'A'.
            ++i;
            continue;
        }
        out.push_back(ch);
        i += std::size_t(extra) + 1;
    }
    return out;
}

void _tracked_text(raster::RgbaImage& layer, raster::PointF at, std::string_view text, const raster::Font& font,
                   raster::Rgba fill, double tracking) {
    // A character is a tracking unit: a base with its marks, an emoji sequence, or a whole word of a
    // script whose letters join.
    const std::vector<std::string> units = raster::tracking_units(text);
    std::vector<double> widths;
    widths.reserve(units.size());
    double total = 0;
    // emplace_back returns the width it stored, so one pass both keeps and sums the advances.
    for (const std::string& unit : units) total += widths.emplace_back(font.advance(unit));
    // There is one gap fewer than there are units. The signed conversion matters for empty text,
    // where an unsigned 0 - 1 would wrap to a huge count.
    total += tracking * double(std::max<std::ptrdiff_t>(0, std::ptrdiff_t(units.size()) - 1));
    // Widths 10, 20 and 10 with tracking 5 total 50. Around at.x = 100 the units start at 75, 90
    // and 115, and the last one ends at 125.
    double cursor = at.x - total / 2;
    for (std::size_t i = 0; i < units.size(); ++i) {
        raster::draw_text(layer, {cursor, at.y}, units[i], font, fill, "lm");
        cursor += widths[i] + tracking;
    }
}

// ---- layers ----------------------------------------------------------------------------------------

namespace {

// Layers kept per thread for reuse; a few frames' worth, of the most recently used sizes.
constexpr std::size_t SCRATCH_LAYERS_KEPT = 12;

// Each thread has its own pool, so no lock is needed. The back holds the layer returned last.
std::vector<std::unique_ptr<raster::RgbaImage>>& _scratch_pool() {
    thread_local std::vector<std::unique_ptr<raster::RgbaImage>> pool;
    return pool;
}

}  // namespace

ScratchLayer::ScratchLayer(int w, int h) {
    auto& pool = _scratch_pool();
    // Only an exact size match is reused. The layer is handed out without clearing, since the
    // destructor cleared it before putting it back.
    for (auto it = pool.rbegin(); it != pool.rend(); ++it)
        if ((*it)->width() == w && (*it)->height() == h) {
            layer_ = std::move(*it);
            // it.base() points one past the element that `it` names, so the step by std::next
            // makes erase hit the slot just emptied. Leaving the null pointer in the pool would
            // break the size test of the next search.
            pool.erase(std::next(it).base());
            return;
        }
    layer_ = std::make_unique<raster::RgbaImage>(w, h);
}

ScratchLayer::~ScratchLayer() {
    // Clearing comes first, because tiles are zero only after it. It covers the dirty box alone,
    // so pixels written outside that box would show up for the next borrower.
    layer_->clear();
    layer_->forget_zero_tiles();
    auto& pool = _scratch_pool();
    pool.push_back(std::move(layer_));
    if (pool.size() > SCRATCH_LAYERS_KEPT) pool.erase(pool.begin());  // the least recently returned
}

namespace {

// Runs of `used` (inclusive index pairs, offset by `first`) closer than `gap` joined into one.
std::vector<std::pair<int, int>> _clusters(const std::vector<char>& used, int first, int gap) {
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < int(used.size()); ++i) {
        if (!used[std::size_t(i)]) continue;
        // A distance equal to `gap` still joins. Marks at 0, 1 and 5 with first = 10 and gap = 3
        // give (10, 11) and (15, 15). Runs come out in ascending order, which lets _blur_marked
        // read the full extent from the first and last.
        if (!runs.empty() && i + first - runs.back().second <= gap) runs.back().second = i + first;
        else runs.emplace_back(i + first, i + first);
    }
    return runs;
}

#if defined(__x86_64__) && defined(__GNUC__)
// _mark_used_columns for the whole runs of 16 pixels: runs that hold nothing (most of a glow layer)
// cost one test. Returns how many pixels it did; `any` tells whether one held anything.
[[TARVIK_BYTE_PERMUTES]] int _mark_used_columns_permutes(const std::uint32_t* px, int n, char* used,
                                                         bool& any) noexcept {
    __mmask16 seen = 0;
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m512i v = _mm512_loadu_si512(px + x);
        // Testing v against itself sets one bit per pixel with any non-zero bit.
        const __mmask16 held = _mm512_test_epi32_mask(v, v);
        if (!held) continue;
        seen |= held;
        // Writes just the bytes whose bit is set, so marks from earlier rows survive. The mask has
        // 16 low bits, which keeps this 64-byte store from touching anything past used + x + 15.
        _mm512_mask_storeu_epi8(used + x, __mmask64(held), _mm512_set1_epi8(1));
    }
    any = seen != 0;
    return x;
}
#endif

// Marks in `used` the pixels of a row that hold anything (non-zero); returns whether any does.
TARVIK_KERNEL char _mark_used_columns(const std::uint32_t* __restrict px, int n, char* __restrict used) noexcept {
    std::uint32_t any = 0;
    for (int x = 0; x < n; ++x) {
        // Combining with the old value keeps the marks of earlier rows, as one column array serves
        // the whole box.
        used[x] = char(used[x] | char(px[x] != 0));
        any |= px[x];
    }
    return char(any != 0);
}

char _mark_row(const std::uint32_t* px, int n, char* used) noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
    // The wide version may run only on a processor that has its instructions, so the choice is
    // made at run time. For 100 pixels it does 96 and the plain loop below does the last 4.
    if (raster::permutes::has_byte_permutes()) {
        bool any = false;
        const int done = _mark_used_columns_permutes(px, n, used, any);
        return char(_mark_used_columns(px + done, n - done, used + done) | char(any));
    }
#endif
    return _mark_used_columns(px, n, used);
}

// The blur of the parts that the marked columns and rows of the layer's dirty box split it into, each
// blurred by `blur` (which returns the box it blurred).
template <class Blur>
std::vector<raster::BoxI> _blur_marked(raster::RgbaImage& layer, double radius, const std::vector<char>& columns,
                                       const std::vector<char>& rows, Blur&& blur) noexcept {
    // Read before any part is blurred, because set_window changes what dirty() returns.
    const raster::BoxI box = layer.dirty();
    // Parts further apart than twice the blur's reach (and a margin for its block grid) never meet.
    const int gap = 2 * raster::gaussian_blur_reach(radius) + 64;
    const auto across = _clusters(columns, box.x0, gap), down = _clusters(rows, box.y0, gap);
    // No marked column means no marked row either, so past this point both lists have a front and
    // a back.
    if (across.empty()) {
        layer.clear();
        return {};
    }
    std::vector<raster::BoxI> blurred;
    raster::BoxI all;
    // Narrowing the window to the part confines `blur` to it. The returned box can be larger than
    // the part because the blur spreads, so the returned boxes are collected instead of the parts.
    const auto blur_part = [&](const raster::BoxI& part) {
        layer.set_window(part);
        const raster::BoxI out = blur(layer);
        blurred.push_back(out);
        all = all.united(out);
    };
    const auto span = [](const std::vector<std::pair<int, int>>& runs) {
        long total = 0;
        for (const auto& [a, b] : runs) total += b - a + 1;
        return total;
    };
    // Split along the direction that leaves less to blur.
    const double left_across = double(span(across)) / box.width(), left_down = double(span(down)) / box.height();
    if (left_across <= left_down)
        for (const auto& [x0, x1] : across) blur_part({x0, down.front().first, x1, down.back().second});
    else
        for (const auto& [y0, y1] : down) blur_part({across.front().first, y0, across.back().second, y1});
    // The window still sits on the last part. Widening it to the union lets a later clear or
    // composite reach the other parts too.
    layer.set_window(all);
    return blurred;
}

std::vector<raster::BoxI> _blur_marked(raster::RgbaImage& layer, double radius, const std::vector<char>& columns,
                                       const std::vector<char>& rows) noexcept {
    // The blur works in place and grows the dirty box, so the box is read after it.
    return _blur_marked(layer, radius, columns, rows, [radius](raster::RgbaImage& part) {
        raster::gaussian_blur(part, radius);
        return part.dirty();
    });
}

// Which columns and rows of `box` the boxes `drawn` cover.
std::pair<std::vector<char>, std::vector<char>> _drawn_marks(const raster::BoxI& box,
                                                             std::span<const raster::BoxI> drawn) {
    std::vector<char> columns(std::size_t(box.width()), 0), rows(std::size_t(box.height()), 0);
    for (const raster::BoxI& b : drawn) {
        // Boxes may stick out of the dirty box, and the marks have no room beyond it, so each is
        // clipped first.
        const raster::BoxI in = b.intersected(box);
        if (in.empty()) continue;
        // Box ends are inclusive, hence the + 1. With box.x0 = 100, a box over 110..119 marks
        // columns 10..19.
        std::fill(columns.begin() + (in.x0 - box.x0), columns.begin() + (in.x1 + 1 - box.x0), char(1));
        std::fill(rows.begin() + (in.y0 - box.y0), rows.begin() + (in.y1 + 1 - box.y0), char(1));
    }
    return {std::move(columns), std::move(rows)};
}

}  // namespace

std::vector<raster::BoxI> _blur_sparse(raster::RgbaImage& layer, double radius) noexcept {
    const raster::BoxI box = layer.dirty();
    // The blur is skipped for an empty box or a radius of zero or less. In the second case the box
    // comes back as one part, so callers can still visit the ink.
    if (box.empty()) return {};
    if (radius <= 0) return {box};
    // Which columns and rows of the dirty box hold anything (colour counts too: channels blur alone).
    std::vector<char> columns(std::size_t(box.width()), 0), rows(std::size_t(box.height()), 0);
    // Every row adds to the same column marks and sets its own row mark. Reading a pixel as one
    // 32-bit value tests its four channels at once.
    for (int y = box.y0; y <= box.y1; ++y)
        rows[std::size_t(y - box.y0)] = _mark_row(
            reinterpret_cast<const std::uint32_t*>(layer.row(y)) + box.x0, box.width(), columns.data());
    return _blur_marked(layer, radius, columns, rows);
}

std::vector<raster::BoxI> _blur_sparse(raster::RgbaImage& layer, double radius,
                                       std::span<const raster::BoxI> drawn) noexcept {
    const raster::BoxI box = layer.dirty();
    if (box.empty()) return {};
    if (radius <= 0) return {box};
    // The parts rest on the boxes alone: ink that `drawn` leaves out is not looked for and may
    // stay unblurred.
    const auto [columns, rows] = _drawn_marks(box, drawn);
    return _blur_marked(layer, radius, columns, rows);
}

void _blur_sparse_over(raster::RgbImage& dst, raster::RgbaImage& layer, double radius,
                       std::span<const raster::BoxI> drawn) noexcept {
    const raster::BoxI box = layer.dirty();
    if (box.empty()) return;
    // Without a blur the layer goes straight onto `dst`, and it is cleared in this case as well.
    if (radius <= 0) return raster::alpha_composite_and_clear(dst, layer);
    const auto [columns, rows] = _drawn_marks(box, drawn);
    _blur_marked(layer, radius, columns, rows,
                 [&](raster::RgbaImage& part) { return raster::gaussian_blur_over(dst, part, radius); });
    // _blur_marked ends by setting the window to the union of its parts. The layer holds no ink by
    // then, so the marks are dropped to leave its dirty box empty.
    layer.forget_marks();
}

raster::RgbaImage _transform_visualizer_layer(const raster::RgbaImage& layer, raster::PointF origin,
                                              raster::PointF target, double scale) {
    // Besides limiting the zoom, the clamp keeps s above zero for the divisions below.
    const double s = std::clamp(scale, 0.3, 2.8);
    // Output (x, y) samples the input at origin + ((x, y) - target) / s.
    const raster::Affine inverse{1 / s, 0, origin.x - target.x / s, 0, 1 / s, origin.y - target.y / s};
    return raster::affine_bicubic(layer, layer.width(), layer.height(), inverse);
}

FrameAudio _frame_audio(const models::AudioAnalysis& analysis, double seconds) {
    const models::AudioAnalysis::Frame at = analysis.at(seconds);
    FrameAudio audio;
    audio.seconds = seconds;
    audio.duration = analysis.duration;
    audio.bass = at.bands[0];
    audio.mids = at.bands[1];
    audio.highs = at.bands[2];
    audio.onset = at.onset;
    // Repeats the three named values in the same order for code that loops over bands, so the two
    // forms must be kept in step.
    audio.bands = {audio.bass, audio.mids, audio.highs};
    audio.spectrum = at.spectrum;
    return audio;
}

bool _effect_switch(const models::EffectMap& options, std::string_view key, std::string_view fallback_key) {
    // A key that is present decides alone, even when it is off: false under `key` wins over true
    // under `fallback_key`. The older key counts only when the newer one is absent.
    if (options.is_object() && options.contains(std::string(key))) return models::effect_flag(options, key, true);
    return models::effect_flag(options, fallback_key, true);
}

}  // namespace tarvik::render
