#include "raster/text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <unordered_map>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <hb-ft.h>
#include <unicode/uchar.h>

#include "raster/font_fallback.h"
#include "raster/glyph_bitmap.h"
#include "raster/glyph_font.h"
#include "raster/text_blend.h"
#include "raster/text_script.h"
#include "raster/text_shaping.h"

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

class _FreeTypeFont;
// The face of a font file at a pixel size; nullptr when it cannot be had, with `unreadable` (when
// given) set when the file itself cannot be opened as a font (at any size).
std::shared_ptr<const _FreeTypeFont> _open_face(const std::string& path, int pixel_size, bool* unreadable = nullptr);

// Where one character's glyph comes from: the face and its glyph index. No face: a character no
// face has and that shows nothing anyway (a joiner, a variation selector).
struct _Mapped {
    const _FreeTypeFont* face = nullptr;
    FT_UInt index = 0;
};

// One glyph of a laid-out text: its face, index and pen position (26.6; y down from the baseline).
struct _Placed {
    const _FreeTypeFont* face = nullptr;
    FT_UInt index = 0;
    FT_Pos x = 0, y = 0;
};

class _FreeTypeFont final : public _GlyphFont {
  public:
    _FreeTypeFont(std::shared_ptr<_Library> library, FT_Face face, int size, double scale)
        : library_(std::move(library)), face_(face), size_(size), scale_(scale) {}
    ~_FreeTypeFont() override {
        if (hb_font_) hb_font_destroy(hb_font_);
        if (stroker_) FT_Stroker_Done(stroker_);
        FT_Done_Face(face_);
    }
    _FreeTypeFont(const _FreeTypeFont&) = delete;
    _FreeTypeFont& operator=(const _FreeTypeFont&) = delete;

    bool is_builtin() const override { return false; }
    int size() const override { return size_; }
    double ascender() const override { return double(face_->size->metrics.ascender) * scale_ / 64.0; }
    double descender() const override { return double(face_->size->metrics.descender) * scale_ / 64.0; }

    double advance(std::string_view utf8) const override { return double(layout(utf8).advance) / 64.0; }

    bool has_glyphs(std::string_view utf8) const override {
        const auto& glyphs = layout(utf8).glyphs;
        return std::none_of(glyphs.begin(), glyphs.end(), [](const _Placed& p) { return p.index == 0; });
    }

    double char_advance(char32_t ch) const override {
        const _Mapped m = mapped(ch);
        return m.face ? double(m.face->glyph(m.index, 0).advance) / 64.0 : 0.0;
    }

    const std::vector<_GlyphMask>& masks(std::string_view utf8, int stroke) const override {
        masks_.clear();
        for (const _Placed& p : layout(utf8).glyphs) {
            const _Glyph& shape = p.face->glyph(p.index, std::max(0, stroke));
            if (shape.width <= 0 || shape.height <= 0) continue;
            const int x = int((p.x + 32) >> 6), y = int((p.y + 32) >> 6);
            masks_.push_back({shape.coverage.data(), shape.width, shape.height, x + shape.left, y - shape.top,
                              shape.color.empty() ? nullptr : shape.color.data()});
        }
        return masks_;
    }

  private:
    struct _Layout {
        std::string text;
        std::vector<_Placed> glyphs;
        FT_Pos advance = 0;
    };

    bool is_color() const { return FT_HAS_COLOR(face_) && !FT_IS_SCALABLE(face_); }

    // A `left` of 0 means either the start of the string or a character the font lacks; neither
    // kerns what follows.
    FT_Pos kerning(FT_UInt left, FT_UInt right) const {
        if (left == 0 || !FT_HAS_KERNING(face_)) return 0;
        FT_Vector delta{};
        if (FT_Get_Kerning(face_, left, right, FT_KERNING_DEFAULT, &delta) != 0) return 0;
        return delta.x;
    }

    // The nearest installed face with `ch` at this size, same weight and slant where one exists;
    // with `color`, a colour face. Cached per character.
    const _FreeTypeFont* fallback(char32_t ch, bool color) const {
        const std::uint64_t key = std::uint64_t(ch) << 1 | std::uint64_t(color);
        if (const auto it = fallbacks_.find(key); it != fallbacks_.end()) return it->second;
        const _FreeTypeFont* face = nullptr;
        const bool bold = face_->style_flags & FT_STYLE_FLAG_BOLD, italic = face_->style_flags & FT_STYLE_FLAG_ITALIC;
        if (const auto file = _fallback_file(ch, face_->family_name, bold, italic, color)) {
            // One face per file, so the characters of a word or an emoji sequence share it (and are
            // shaped together); a face of its own, not the shared one of Font::open, so fallbacks
            // never point back.
            auto& font = owned_[*file];
            if (!font) font = _open_face(*file, size_);
            if (font && (!color || font->is_color())) face = font.get();
        }
        fallbacks_.emplace(key, face);
        return face;
    }

    // The face and glyph for `ch`: this face when it has the character (a colour face first for
    // characters shown as pictures), else the nearest face that has it.
    _Mapped mapped(char32_t ch) const {
        if (const auto it = mapped_.find(ch); it != mapped_.end()) return it->second;
        _Mapped m;
        if (_prefers_colour(ch) && !is_color())
            if (const _FreeTypeFont* face = fallback(ch, true)) m = {face, face->char_index(ch)};
        if (!m.face) {
            if (const FT_UInt index = char_index(ch); index != 0) m = {this, index};
            else if (const _FreeTypeFont* face = fallback(ch, false)) m = {face, face->char_index(ch)};
            else if (!u_hasBinaryProperty(UChar32(ch), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) m = {this, 0};
        }
        return mapped_[ch] = m;
    }

    FT_UInt char_index(char32_t ch) const { return FT_Get_Char_Index(face_, FT_ULong(ch)); }

    // Text that needs no shaping goes advance by advance with kerning inside one face; characters
    // of a mark or a sequence stay with the face of the character before them when it has them.
    const _Layout& layout(std::string_view utf8) const {
        if (layout_.text == utf8) return layout_;
        layout_.text.assign(utf8);
        layout_.glyphs.clear();
        layout_.advance = 0;
        std::vector<char32_t> chars;
        bool shaped = false;
        for (std::string_view rest = utf8; !rest.empty();) {
            const char32_t ch = _next_code_point(rest);
            shaped = shaped || (ch >= 0x590 && (_needs_shaping(ch) || _joins_emoji(ch)));
            chars.push_back(ch);
        }
        std::vector<_Mapped> faces(chars.size());
        for (std::size_t i = 0; i < chars.size(); ++i) {
            faces[i] = mapped(chars[i]);
            // An emoji variation selector asks for the picture of a character shown as text by default.
            if (i + 1 < chars.size() && chars[i + 1] == 0xFE0F && faces[i].face && !faces[i].face->is_color())
                if (const _FreeTypeFont* face = fallback(chars[i], true)) faces[i] = {face, face->char_index(chars[i])};
            if (i > 0 && _follows_previous(chars[i]) && faces[i - 1].face && faces[i - 1].face != faces[i].face)
                if (const FT_UInt index = faces[i - 1].face->char_index(chars[i]); index != 0)
                    faces[i] = {faces[i - 1].face, index};
        }
        if (shaped) lay_out_shaped(chars, faces);
        else lay_out_simple(faces);
        return layout_;
    }

    void lay_out_simple(const std::vector<_Mapped>& faces) const {
        FT_Pos pen = 0;
        _Mapped previous;
        for (const _Mapped& m : faces) {
            if (!m.face) continue;
            if (m.face == previous.face) pen += m.face->kerning(previous.index, m.index);
            layout_.glyphs.push_back({m.face, m.index, pen, 0});
            pen += m.face->glyph(m.index, 0).advance;
            previous = m;
        }
        layout_.advance = pen;
    }

    // Runs in visual order; within each run, pieces of one face shaped by HarfBuzz in context.
    void lay_out_shaped(const std::vector<char32_t>& chars, std::vector<_Mapped> faces) const {
        std::u16string text;
        std::vector<std::size_t> char_of_unit;  // UTF-16 unit -> character
        for (std::size_t i = 0; i < chars.size(); ++i) {
            if (!faces[i].face) faces[i].face = i > 0 ? faces[i - 1].face : this;  // shaped away anyway
            const char32_t ch = chars[i];
            if (ch >= 0x10000) {
                text += char16_t(0xD800 + ((ch - 0x10000) >> 10));
                text += char16_t(0xDC00 + ((ch - 0x10000) & 0x3FF));
                char_of_unit.insert(char_of_unit.end(), 2, i);
            } else {
                text += char16_t(ch);
                char_of_unit.push_back(i);
            }
        }
        FT_Pos pen = 0;
        for (const _BidiRun& run : _visual_runs(text)) {
            // Pieces of one face, in logical order; a right-to-left run shows them last first.
            std::vector<std::pair<std::int32_t, std::int32_t>> pieces;
            for (std::int32_t u = run.start; u < run.start + run.length; ++u) {
                const _FreeTypeFont* face = faces[char_of_unit[std::size_t(u)]].face;
                if (!pieces.empty() && faces[char_of_unit[std::size_t(pieces.back().first)]].face == face)
                    ++pieces.back().second;
                else
                    pieces.emplace_back(u, 1);
            }
            if (run.rtl) std::reverse(pieces.begin(), pieces.end());
            for (const auto& [start, length] : pieces) {
                const _FreeTypeFont* face = faces[char_of_unit[std::size_t(start)]].face;
                for (const _ShapedGlyph& g : _shape(face->hb_font(), text, start, length, run.rtl)) {
                    layout_.glyphs.push_back({face, FT_UInt(g.index), pen + g.x_offset, -FT_Pos(g.y_offset)});
                    pen += g.x_advance;
                }
            }
        }
        layout_.advance = pen;
    }

    // HarfBuzz's view of this face at this pixel size, positions in 26.6 pixels.
    hb_font_t* hb_font() const {
        if (!hb_font_) {
            hb_face_t* face = hb_ft_face_create_referenced(face_);
            hb_font_ = hb_font_create(face);
            hb_face_destroy(face);
            hb_font_set_scale(hb_font_, size_ * 64, size_ * 64);
        }
        return hb_font_;
    }

    // The glyph at `index`, its outline stroked with radius `stroke` when that is positive; cached.
    const _Glyph& glyph(FT_UInt index, int stroke) const {
        const std::uint64_t key = std::uint64_t(index) << 32 | std::uint32_t(stroke);
        auto found = glyphs_.find(key);
        if (found != glyphs_.end()) return found->second;
        _Glyph& g = glyphs_[key];
        if (is_color()) {
            if (stroke > 0) {
                _dilate(glyph(index, 0), stroke, g);
                return g;
            }
            if (FT_Load_Glyph(face_, index, FT_LOAD_COLOR) != 0) return g;
            g.advance = FT_Pos(std::lround(double(face_->glyph->advance.x) * scale_));
            if (face_->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA) return g;
            g.left = int(std::lround(face_->glyph->bitmap_left * scale_));
            g.top = int(std::lround(face_->glyph->bitmap_top * scale_));
            _copy_color_bitmap(face_->glyph->bitmap, scale_, g);
            return g;
        }
        if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return g;
        g.advance = face_->glyph->advance.x;
        if (stroke <= 0) {
            if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) return g;
            g.left = face_->glyph->bitmap_left;
            g.top = face_->glyph->bitmap_top;
            _copy_bitmap(face_->glyph->bitmap, g);
            return g;
        }
        if (!stroker_ && FT_Stroker_New(library_->handle, &stroker_) != 0) return g;
        FT_Stroker_Set(stroker_, FT_Fixed(stroke) * 64, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND,
                       0);
        FT_Glyph outline = nullptr;
        if (FT_Get_Glyph(face_->glyph, &outline) != 0) return g;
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
    double scale_;  // from the bitmap strike to the pixel size; 1 for outline faces
    mutable FT_Stroker stroker_ = nullptr;
    mutable hb_font_t* hb_font_ = nullptr;
    mutable std::unordered_map<std::uint64_t, _Glyph> glyphs_;
    mutable std::unordered_map<char32_t, _Mapped> mapped_;
    mutable std::unordered_map<std::uint64_t, const _FreeTypeFont*> fallbacks_;
    mutable std::map<std::string, std::shared_ptr<const _FreeTypeFont>> owned_;  // fallback faces by file
    mutable _Layout layout_;  // of the last text asked about
    mutable std::vector<_GlyphMask> masks_;
};

std::shared_ptr<const _FreeTypeFont> _open_face(const std::string& path, int pixel_size, bool* unreadable) {
    std::shared_ptr<_Library> library = _thread_library();
    if (!library->handle) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(library->handle, path.c_str(), 0, &face) != 0) {
        if (unreadable) *unreadable = true;
        return nullptr;
    }
    double scale = 1;
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixel_size)) != 0) {
        // A face of bitmap strikes only (colour emoji): the smallest strike at least as large, else
        // the largest, scaled to the pixel size.
        int best = -1;
        for (int i = 0; i < face->num_fixed_sizes; ++i) {
            const FT_Pos ppem = face->available_sizes[i].y_ppem, best_ppem = best < 0 ? 0 : face->available_sizes[best].y_ppem;
            const FT_Pos wanted = FT_Pos(pixel_size) * 64;
            if (best < 0 || (best_ppem < wanted ? ppem > best_ppem : ppem >= wanted && ppem < best_ppem)) best = i;
        }
        if (best < 0 || FT_Select_Size(face, best) != 0) {
            FT_Done_Face(face);
            return nullptr;
        }
        scale = double(pixel_size) * 64 / double(face->available_sizes[best].y_ppem);
    }
    return std::make_shared<const _FreeTypeFont>(std::move(library), face, pixel_size, scale);
}

// ---------------------------------------------------------------------------------------------
// Drawing

// The fill for one pixel of a mask: a colour glyph brings its own colour (and keeps the fill's alpha).
inline Gray8 _fill_of(Gray8 fill, const Rgba*) noexcept { return fill; }
inline Rgb _fill_of(Rgb, const Rgba* c) noexcept { return {c->r, c->g, c->b}; }
inline Rgba _fill_of(Rgba fill, const Rgba* c) noexcept { return {c->r, c->g, c->b, fill.a}; }

template <class Px>
void _draw_masks(Image<Px>& img, const std::vector<_GlyphMask>& masks, int ox, int oy, Px fill) noexcept {
    for (const _GlyphMask& m : masks) {
        const BoxI box =
            BoxI{ox + m.x, oy + m.y, ox + m.x + m.width - 1, oy + m.y + m.height - 1}.intersected(
                img.bounds());
        if (box.empty()) continue;
        for (int y = box.y0; y <= box.y1; ++y) {
            const std::ptrdiff_t offset = std::ptrdiff_t(y - oy - m.y) * m.width - (ox + m.x);
            const std::uint8_t* cov = m.coverage + offset;
            Px* row = img.row(y);
            if (m.color) {
                for (int x = box.x0; x <= box.x1; ++x)
                    if (cov[x] != 0) blend_coverage_pixel(row[x], _fill_of(fill, m.color + offset + x), cov[x]);
                continue;
            }
            blend_coverage(row + box.x0, cov + box.x0, box.width(), fill);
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

std::shared_ptr<const Font> Font::open(const std::string& path, int pixel_size) {
    if (pixel_size <= 0) return nullptr;
    thread_local std::map<std::pair<std::string, int>, std::shared_ptr<const Font>> cache;
    const auto key = std::make_pair(path, pixel_size);
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    // Callers try the files of several systems in turn, every frame: a file that is not there (or not
    // a font) is asked for once, like fontconfig's answers (installed fonts do not change while the
    // program runs).
    thread_local std::set<std::string> unreadable;
    if (unreadable.count(path)) return nullptr;
    bool cannot_read = false;
    auto font = _open_face(path, pixel_size, &cannot_read);
    // Fitting loops open many sizes; bounded caches keep a long export from collecting them all.
    constexpr std::size_t MAX_CACHED = 64;
    if (cannot_read) {
        if (unreadable.size() >= MAX_CACHED) unreadable.clear();
        unreadable.insert(path);
    }
    if (!font) return nullptr;
    if (cache.size() >= MAX_CACHED) cache.clear();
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

}  // namespace tarvik::raster
