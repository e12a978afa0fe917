/*
 * Draws and measures UTF-8 text with FreeType and looks up installed fonts through fontconfig.
 * Font::open returns a font from the calling thread's cache; its advance and masks walk the string
 * with the same decoder, glyph cache and kerning, so measured and drawn text agree. _text_origin
 * turns an anchor into a whole-pixel pen origin for both ink_box and draw_text, and _draw_masks
 * clips the masks and blends them in. The masks point into storage the font owns, and the next
 * masks call replaces the list, so one set is used up before another is asked for.
 */
#include "raster/text.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include "raster/glyph_font.h"

namespace tarvik::raster {
namespace {

// ---------------------------------------------------------------------------------------------
// FreeType fonts. A FreeType library and its faces are not shared between threads, so every thread
// has its own library and its own cache of open fonts.

struct _Library {
    FT_Library handle = nullptr;
    _Library() {
        if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
    }
    ~_Library() {
        if (handle) FT_Done_FreeType(handle);
    }
    _Library(const _Library&) = delete;
    _Library& operator=(const _Library&) = delete;
};

// Made on the thread's first call. Fonts hold a reference of their own, so the library lasts until
// the last of them is gone, even when the thread's reference goes first.
std::shared_ptr<_Library> _thread_library() {
    thread_local const std::shared_ptr<_Library> library = std::make_shared<_Library>();
    return library;
}

// One rendered glyph: its coverage and placement from the pen position.
struct _Glyph {
    FT_UInt index = 0;
    FT_Pos advance = 0;  // 26.6
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> coverage;
};

// Copies out of FreeType's memory, which does not outlast the glyph, into rows packed at the
// glyph's width; the source rows are pitch bytes apart. One-bit bitmaps keep the leftmost pixel in
// the top bit: x = 10 reads byte 1 shifted right by 5.
void _copy_bitmap(const FT_Bitmap& bm, _Glyph& g) {
    g.width = int(bm.width);
    g.height = int(bm.rows);
    g.coverage.assign(std::size_t(g.width) * std::size_t(g.height), 0);
    for (int y = 0; y < g.height; ++y) {
        const unsigned char* row = bm.buffer + std::ptrdiff_t(y) * bm.pitch;
        std::uint8_t* out = g.coverage.data() + std::size_t(y) * std::size_t(g.width);
        for (int x = 0; x < g.width; ++x)
            out[x] =
                bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0) : row[x];
    }
}

// Takes over the face. The const methods fill the mutable caches without a lock, which is why an
// object stays on its thread.
class _FreeTypeFont final : public _GlyphFont {
  public:
    _FreeTypeFont(std::shared_ptr<_Library> library, FT_Face face, int size)
        : library_(std::move(library)), face_(face), size_(size) {}
    ~_FreeTypeFont() override {
        if (stroker_) FT_Stroker_Done(stroker_);
        FT_Done_Face(face_);
    }
    _FreeTypeFont(const _FreeTypeFont&) = delete;
    _FreeTypeFont& operator=(const _FreeTypeFont&) = delete;

    bool is_builtin() const override { return false; }
    int size() const override { return size_; }
    double ascender() const override { return double(face_->size->metrics.ascender) / 64.0; }
    double descender() const override { return double(face_->size->metrics.descender) / 64.0; }

    double advance(std::string_view utf8) const override {
        FT_Pos pen = 0;
        FT_UInt previous = 0;
        while (!utf8.empty()) {
            const _Glyph& g = glyph(_next_code_point(utf8), 0);
            pen += kerning(previous, g.index) + g.advance;
            previous = g.index;
        }
        return double(pen) / 64.0;
    }

    double char_advance(char32_t ch) const override { return double(glyph(ch, 0).advance) / 64.0; }

    // The list is rebuilt in masks_ by each call, so a caller must finish with it first. Positions
    // are relative to the pen origin, with y growing downwards from the baseline.
    const std::vector<_GlyphMask>& masks(std::string_view utf8, int stroke) const override {
        masks_.clear();
        FT_Pos pen = 0;
        FT_UInt previous = 0;
        while (!utf8.empty()) {
            const char32_t ch = _next_code_point(utf8);
            const _Glyph& g = glyph(ch, 0);
            pen += kerning(previous, g.index);
            // Only the shape is stroked; pen steps come from the plain glyph, so stroke and fill
            // line up. `g` survives this second look-up because unordered_map keeps references
            // valid when it grows.
            const _Glyph& shape = stroke > 0 ? glyph(ch, stroke) : g;
            // Rounds to the nearest pixel, 100 / 64 to 2 and 90 / 64 to 1, while the pen keeps its
            // fraction for the next glyph.
            const int x = int((pen + 32) >> 6);
            if (shape.width > 0 && shape.height > 0)
                masks_.push_back(
                    {shape.coverage.data(), shape.width, shape.height, x + shape.left, -shape.top});
            pen += g.advance;
            previous = g.index;
        }
        return masks_;
    }

  private:
    // A `left` of 0 means either the start of the string or a character the font lacks; neither
    // kerns what follows.
    FT_Pos kerning(FT_UInt left, FT_UInt right) const {
        if (left == 0 || !FT_HAS_KERNING(face_)) return 0;
        FT_Vector delta{};
        if (FT_Get_Kerning(face_, left, right, FT_KERNING_DEFAULT, &delta) != 0) return 0;
        return delta.x;
    }

    // The glyph of `ch`, its outline stroked with radius `stroke` when that is positive; cached.
    const _Glyph& glyph(char32_t ch, int stroke) const {
        // Code point in the high half, stroke in the low: 'A' with stroke 2 is 0x4100000002.
        const std::uint64_t key = std::uint64_t(ch) << 32 | std::uint32_t(stroke);
        auto found = glyphs_.find(key);
        if (found != glyphs_.end()) return found->second;
        // Stored before loading, so a glyph that fails stays cached as an empty one and is not
        // tried again.
        _Glyph& g = glyphs_[key];
        g.index = FT_Get_Char_Index(face_, FT_ULong(ch));
        // Embedded bitmaps are refused because the stroker needs an outline.
        if (FT_Load_Glyph(face_, g.index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return g;
        g.advance = face_->glyph->advance.x;
        if (stroke <= 0) {
            if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) return g;
            g.left = face_->glyph->bitmap_left;
            g.top = face_->glyph->bitmap_top;
            _copy_bitmap(face_->glyph->bitmap, g);
            return g;
        }
        if (!stroker_ && FT_Stroker_New(library_->handle, &stroker_) != 0) return g;
        // The radius is in 64ths of a pixel, so stroke 2 passes 128.
        FT_Stroker_Set(stroker_, FT_Fixed(stroke) * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND,
                       0);
        FT_Glyph outline = nullptr;
        if (FT_Get_Glyph(face_->glyph, &outline) != 0) return g;
        // Both calls are told to destroy their input and put the result in `outline`; on failure
        // it keeps the glyph it had. The single FT_Done_Glyph below therefore frees whatever is
        // there.
        if (FT_Glyph_Stroke(&outline, stroker_, 1) == 0 &&
            FT_Glyph_To_Bitmap(&outline, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
            const auto* bitmap = reinterpret_cast<FT_BitmapGlyph>(outline);
            g.left = bitmap->left;
            g.top = bitmap->top;
            _copy_bitmap(bitmap->bitmap, g);
        }
        FT_Done_Glyph(outline);
        return g;
    }

    std::shared_ptr<_Library> library_;  // outlives the face
    FT_Face face_;
    int size_;
    mutable FT_Stroker stroker_ = nullptr;
    mutable std::unordered_map<std::uint64_t, _Glyph> glyphs_;
    mutable std::vector<_GlyphMask> masks_;
};

// ---------------------------------------------------------------------------------------------
// Drawing

inline std::uint8_t _toward(std::uint8_t old, std::uint8_t fill, int coverage) noexcept {
    // Rounds to nearest in both directions, with the sign split off because integer division
    // truncates toward zero: from 200 toward 100 at coverage 128 is -12800, then -50, giving 150.
    // Coverage 255 lands exactly on the fill.
    const int t = (int(fill) - int(old)) * coverage;
    return std::uint8_t(int(old) + (t >= 0 ? (t + 127) / 255 : -((127 - t) / 255)));
}

inline void _blend(Gray8& px, Gray8 fill, int c) noexcept {
    px = _toward(px, fill, c);
}
inline void _blend(Rgb& px, Rgb fill, int c) noexcept {
    px = {_toward(px.r, fill.r, c), _toward(px.g, fill.g, c), _toward(px.b, fill.b, c)};
}
inline void _blend(Rgba& px, Rgba fill, int c) noexcept {
    px = {_toward(px.r, fill.r, c), _toward(px.g, fill.g, c), _toward(px.b, fill.b, c),
          _toward(px.a, fill.a, c)};
}

template <class Px>
void _draw_masks(Image<Px>& img, const std::vector<_GlyphMask>& masks, int ox, int oy, Px fill) noexcept {
    for (const _GlyphMask& m : masks) {
        // Box edges are inclusive, hence the - 1; clipping keeps both the image row and the mask
        // index in range.
        const BoxI box =
            BoxI{ox + m.x, oy + m.y, ox + m.x + m.width - 1, oy + m.y + m.height - 1}.intersected(
                img.bounds());
        if (box.empty()) continue;
        for (int y = box.y0; y <= box.y1; ++y) {
            // Shifted so that image x indexes it directly: for a mask 8 wide starting at x = 10,
            // row 2 has offset 2 * 8 - 10 = 6 and x = 10 reads byte 16.
            const std::uint8_t* cov = m.coverage + std::ptrdiff_t(y - oy - m.y) * m.width - (ox + m.x);
            Px* row = img.row(y);
            for (int x = box.x0; x <= box.x1; ++x)
                if (cov[x] != 0) _blend(row[x], fill, cov[x]);
        }
        img.mark(box);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

char32_t _next_code_point(std::string_view& s) {
    // `s` must not be empty. At least one byte is always consumed, so the callers' loops end; a
    // malformed sequence drops just its first byte and yields U+FFFD.
    constexpr char32_t BAD = 0xFFFD;
    const auto b0 = static_cast<unsigned char>(s[0]);
    int n = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || std::size_t(n) > s.size()) {
        s.remove_prefix(1);
        return BAD;
    }
    // Keeps the lead byte's payload: E2 82 AC has n = 3, mask 0x0F, and builds 2, 0x82, then
    // 0x20AC.
    char32_t cp = n == 1 ? b0 : b0 & (0x7F >> n);
    for (int i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[std::size_t(i)]);
        if ((b & 0xC0) != 0x80) {
            s.remove_prefix(1);
            return BAD;
        }
        cp = cp << 6 | (b & 0x3F);
    }
    s.remove_prefix(std::size_t(n));
    return cp;
}

void _text_origin(const Font& font, std::string_view utf8, PointF at, Anchor anchor, int& x, int& y) {
    double ox = at.x, oy = at.y;
    if (anchor.h == 'm')
        ox -= font.advance(utf8) / 2;
    else if (anchor.h == 'r')
        ox -= font.advance(utf8);
    switch (anchor.v) {
        case 'a':
            oy += font.ascender();
            break;
        case 'm':
            // The descender is negative: 15 and -5 put the baseline 5 below `at`.
            oy += (font.ascender() + font.descender()) / 2;
            break;
        case 'd':
            oy += font.descender();
            break;
        default:
            break;  // 's': the baseline
    }
    x = int(std::nearbyint(ox));
    y = int(std::nearbyint(oy));
}

BoxF _GlyphFont::ink_box(std::string_view utf8, PointF at, Anchor anchor, int stroke) const {
    int ox = 0, oy = 0;
    _text_origin(*this, utf8, at, anchor, ox, oy);
    BoxI box;
    for (const _GlyphMask& m : masks(utf8, stroke))
        box = box.united({ox + m.x, oy + m.y, ox + m.x + m.width - 1, oy + m.y + m.height - 1});
    // No ink, as for spaces alone, gives an empty box at the origin: with inclusive edges, right
    // is left - 1.
    if (box.empty()) return {double(ox), double(oy), double(ox) - 1, double(oy) - 1};
    return {double(box.x0), double(box.y0), double(box.x1), double(box.y1)};
}

// Failures are not cached, so a later call tries the file again.
std::shared_ptr<const Font> Font::open(const std::string& path, int pixel_size) {
    if (pixel_size <= 0) return nullptr;
    thread_local std::map<std::pair<std::string, int>, std::shared_ptr<const Font>> cache;
    const auto key = std::make_pair(path, pixel_size);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    std::shared_ptr<_Library> library = _thread_library();
    if (!library->handle) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(library->handle, path.c_str(), 0, &face) != 0) return nullptr;
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixel_size)) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    // Fitting loops open many sizes; a bounded cache keeps a long export from collecting them all.
    constexpr std::size_t MAX_CACHED = 64;
    // Drops only the cache's references; fonts still held by callers live on.
    if (cache.size() >= MAX_CACHED) cache.clear();
    auto font = std::make_shared<const _FreeTypeFont>(std::move(library), face, pixel_size);
    cache.emplace(key, font);
    return font;
}

template <class Px>
void draw_text(Image<Px>& img, PointF at, std::string_view utf8, const Font& font, Px fill, Anchor anchor,
               int stroke, Px stroke_fill) noexcept {
    // Masks come from _GlyphFont alone; another kind of Font draws nothing.
    const auto* glyphs = dynamic_cast<const _GlyphFont*>(&font);
    if (!glyphs || utf8.empty()) return;
    int ox = 0, oy = 0;
    _text_origin(font, utf8, at, anchor, ox, oy);
    // Drawn before the fill's masks are requested, since that call replaces this list.
    if (stroke > 0) _draw_masks(img, glyphs->masks(utf8, stroke), ox, oy, stroke_fill);
    _draw_masks(img, glyphs->masks(utf8, 0), ox, oy, fill);
}

template void draw_text(GrayImage&, PointF, std::string_view, const Font&, Gray8, Anchor, int,
                        Gray8) noexcept;
template void draw_text(RgbImage&, PointF, std::string_view, const Font&, Rgb, Anchor, int, Rgb) noexcept;
template void draw_text(RgbaImage&, PointF, std::string_view, const Font&, Rgba, Anchor, int, Rgba) noexcept;

// ---------------------------------------------------------------------------------------------
// Fontconfig

std::optional<std::string> find_font_file(std::string_view pattern) {
    // Fontconfig's default configuration (held by fontconfig itself) is loaded once and consulted
    // under a lock.
    static std::mutex lock;
    const std::lock_guard guard(lock);
    // Tried once; if it fails, every later look-up is absent.
    static const bool ready = FcInit() == FcTrue;
    FcConfig* config = ready ? FcConfigGetCurrent() : nullptr;
    if (!config) return std::nullopt;

    const std::string text(pattern);
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(text.c_str()));
    if (!pat) return std::nullopt;
    // The configuration's rules and then the defaults must be filled in before matching.
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pat, &result);
    std::optional<std::string> found;
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        // Fontconfig always returns its nearest font; a requested character set must really be there.
        FcCharSet* wanted = nullptr;
        FcCharSet* has = nullptr;
        bool covers = true;
        // Asked of the pattern after substitution; without a character set in it, any match will
        // do.
        if (FcPatternGetCharSet(pat, FC_CHARSET, 0, &wanted) == FcResultMatch)
            covers = FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch &&
                     FcCharSetIsSubset(wanted, has);
        std::error_code ec;
        // Copied because `file` belongs to `match`, destroyed below.
        const std::string path(reinterpret_cast<const char*>(file));
        if (covers && std::filesystem::is_regular_file(path, ec)) found = path;
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pat);
    return found;
}

}  // namespace tarvik::raster

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig leaks a few hundred bytes while parsing its configuration files, once per process; the
// leak checker of sanitizer builds is told so (weak: a program may bring its own list).
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif
