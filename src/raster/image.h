#pragma once
// Images, pixel types and boxes of the imaging layer.
//
// Conventions every drawing relies on:
//  - Rows run top to bottom with no padding; pixel (i, j) has its centre at the real point (i, j).
//  - Rgba is straight (not premultiplied) alpha. A new image is all zero: a transparent black layer.
//  - Every image remembers the box that has been written to (its dirty box). Clearing, blurring,
//    compositing and transforming touch only that box, which keeps frames of mostly empty layers cheap.
//  - Besides the box, every image marks the tiles (TILE_WIDTH x TILE_HEIGHT pixels) that may hold
//    anything: a pixel that is not all zero lies in a marked tile. Writers mark what they write with
//    mark() or set_dirty(); clearing and compositing visit only the marked tiles inside the box, so a
//    few thin shapes spread over a frame-sized layer cost what they cover, not the box around them.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarvik::raster {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// The colour with an alpha clamped to 0..255.
constexpr Rgba with_alpha(Rgb c, int alpha) noexcept {
    return {c.r, c.g, c.b, std::uint8_t(std::clamp(alpha, 0, 255))};
}

// Grey and single-channel masks.
using Gray8 = std::uint8_t;

struct PointF {
    double x = 0, y = 0;
};

// Real-valued box; x0 <= x1, y0 <= y1 expected (callers normalise).
struct BoxF {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Integer pixel box, inclusive on both ends. Empty when x1 < x0 or y1 < y0.
struct BoxI {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;

    bool empty() const { return x1 < x0 || y1 < y0; }
    int width() const { return empty() ? 0 : x1 - x0 + 1; }
    int height() const { return empty() ? 0 : y1 - y0 + 1; }
    // Smallest box holding both; an empty box adds nothing.
    BoxI united(const BoxI& o) const {
        if (empty()) return o;
        if (o.empty()) return *this;
        return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    BoxI intersected(const BoxI& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    BoxI grown(int by) const { return empty() ? *this : BoxI{x0 - by, y0 - by, x1 + by, y1 + by}; }
    friend bool operator==(const BoxI&, const BoxI&) = default;
};

// Pixel storage whose elements are copied like any others but left as allocated when created without
// a value: the pixel types are plain bytes, and kernels that write every pixel skip a pass of zeros.
template <class T>
struct _PixelAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = _PixelAllocator<U>;
    };
    _PixelAllocator() = default;
    template <class U>
    _PixelAllocator(const _PixelAllocator<U>&) noexcept {}
    template <class U>
    void construct(U*) noexcept {
        static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>);
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class Px>
class Image {
public:
    Image() = default;
    // A w x h image of `fill`; the dirty box is empty for an all-zero fill, else the whole image.
    Image(int w, int h, Px fill = Px{}) : w_(w), h_(h), px_(std::size_t(w) * std::size_t(h)) {
        _size_tiles();
        if (fill == Px{}) {
            if (!px_.empty()) std::memset(static_cast<void*>(px_.data()), 0, px_.size() * sizeof(Px));
        } else {
            std::fill(px_.begin(), px_.end(), fill);
            mark_all();
        }
    }
    // A w x h image whose pixels are undefined until written, for kernels that write every one of
    // them; its dirty box is the whole image.
    static Image uninitialized(int w, int h) {
        Image img;
        img.w_ = w;
        img.h_ = h;
        img.px_.resize(std::size_t(w) * std::size_t(h));
        img._size_tiles();
        img.mark_all();
        return img;
    }
    // Copies go by memcpy: the allocator's element-wise construction would copy a pixel at a time.
    Image(const Image& other)
        : w_(other.w_), h_(other.h_), px_(other.px_.size()), dirty_(other.dirty_), tiles_(other.tiles_),
          tile_words_(other.tile_words_) {
        if (!px_.empty())
            std::memcpy(static_cast<void*>(px_.data()), other.px_.data(), px_.size() * sizeof(Px));
    }
    Image& operator=(const Image& other) {
        if (this != &other) *this = Image(other);
        return *this;
    }
    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;
    ~Image() = default;

    int width() const { return w_; }
    int height() const { return h_; }
    bool empty() const { return w_ <= 0 || h_ <= 0; }
    BoxI bounds() const { return {0, 0, w_ - 1, h_ - 1}; }

    Px* data() { return px_.data(); }
    const Px* data() const { return px_.data(); }
    Px* row(int y) { return px_.data() + std::size_t(y) * std::size_t(w_); }
    const Px* row(int y) const { return px_.data() + std::size_t(y) * std::size_t(w_); }
    Px& at(int x, int y) { return row(y)[x]; }
    const Px& at(int x, int y) const { return row(y)[x]; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }

    // The box written so far (clipped to the image). Writers extend it with mark().
    const BoxI& dirty() const { return dirty_; }
    // The box (clipped) was written: it joins the dirty box and its tiles are marked.
    void mark(const BoxI& box) {
        const BoxI b = box.intersected(bounds());
        if (b.empty()) return;
        dirty_ = dirty_.united(b);
        _mark_tiles(b);
    }
    void mark_all() { mark(bounds()); }
    // The dirty box becomes `box` (clipped), whose tiles are marked: for a writer that knows the box
    // of what it wrote.
    void set_dirty(const BoxI& box) {
        dirty_ = box.intersected(bounds());
        if (!dirty_.empty()) _mark_tiles(dirty_);
    }
    // The tiles of `box` (clipped) are marked and the dirty box stays: for a writer whose pixels the
    // dirty box already holds, or pixels left beside it on purpose.
    void mark_tiles(const BoxI& box) {
        const BoxI b = box.intersected(bounds());
        if (!b.empty()) _mark_tiles(b);
    }
    // The dirty box becomes `box` (clipped) and no tile is marked: narrows (or restores) the window
    // that the next kernel works on, so a layer is blurred or composited part by part. Nothing may be
    // written through it that is not marked otherwise.
    void set_window(const BoxI& box) { dirty_ = box.intersected(bounds()); }

    static constexpr int TILE_WIDTH = 64, TILE_HEIGHT = 16;
    // Calls visit(part) for each part of `box` (clipped to the image) that lies in a run of marked
    // tiles: a band of at most TILE_HEIGHT rows by the columns of the run. Every pixel of the box
    // outside the parts is zero.
    template <class Visit>
    void for_each_marked(const BoxI& box, Visit&& visit) const {
        const BoxI b = box.intersected(bounds());
        if (b.empty()) return;
        const int tx0 = b.x0 / TILE_WIDTH, tx1 = b.x1 / TILE_WIDTH;
        for (int ty = b.y0 / TILE_HEIGHT; ty <= b.y1 / TILE_HEIGHT; ++ty) {
            const int y0 = std::max(b.y0, ty * TILE_HEIGHT), y1 = std::min(b.y1, ty * TILE_HEIGHT + TILE_HEIGHT - 1);
            for (int tx = tx0; tx <= tx1;) {
                if (!_tile_marked(tx, ty)) {
                    ++tx;
                    continue;
                }
                const int first = tx;
                while (tx <= tx1 && _tile_marked(tx, ty)) ++tx;
                visit(BoxI{std::max(b.x0, first * TILE_WIDTH), y0, std::min(b.x1, tx * TILE_WIDTH - 1), y1});
            }
        }
    }
    // The pixels of `box` were set to zero: the marks of the tiles it covers whole are dropped. A
    // tile it covers in part keeps its mark (reading the rest to know would cost a layer composited
    // line by line more than it saves); forget_zero_tiles() and forget_marks() drop those.
    void forget_cleared(const BoxI& box) {
        const BoxI b = box.intersected(bounds());
        if (b.empty()) return;
        for (int ty = b.y0 / TILE_HEIGHT; ty <= b.y1 / TILE_HEIGHT; ++ty)
            for (int tx = b.x0 / TILE_WIDTH; tx <= b.x1 / TILE_WIDTH; ++tx) {
                const BoxI tile = _tile_box(tx, ty);
                if (tile.intersected(b) == tile) _unmark(tx, ty);
            }
    }
    // Reads every marked tile and drops the marks of those that are all zero: a layer kept for reuse
    // does not carry the marks of its past uses.
    void forget_zero_tiles() {
        for (int ty = 0; ty * TILE_HEIGHT < h_; ++ty)
            for (int tx = 0; tx * TILE_WIDTH < w_; ++tx)
                if (_tile_marked(tx, ty) && _all_zero(_tile_box(tx, ty))) _unmark(tx, ty);
    }
    // Every pixel is zero (its caller knows: a layer composited and cleared part by part): the dirty
    // box empties and every mark is dropped.
    void forget_marks() {
        assert(holds_nothing());
        dirty_ = BoxI{};
        std::fill(tiles_.begin(), tiles_.end(), std::uint64_t(0));
    }
    // Whether every pixel is zero (for checks: it reads the whole image).
    bool holds_nothing() const { return _all_zero(bounds()); }
    // Whether every pixel of `box` that lies in no marked tile is zero: the invariant above, for checks.
    bool unmarked_are_zero(const BoxI& box) const {
        const BoxI b = box.intersected(bounds());
        if (b.empty()) return true;
        for (int ty = b.y0 / TILE_HEIGHT; ty <= b.y1 / TILE_HEIGHT; ++ty)
            for (int tx = b.x0 / TILE_WIDTH; tx <= b.x1 / TILE_WIDTH; ++tx)
                if (!_tile_marked(tx, ty) && !_all_zero(_tile_box(tx, ty).intersected(b))) return false;
        return true;
    }

    // Sets every pixel of the dirty box back to zero and empties the box.
    void clear() {
        static_assert(std::is_trivially_copyable_v<Px>, "a zero pixel is all zero bytes");
        for_each_marked(dirty_, [&](const BoxI& part) {
            for (int y = part.y0; y <= part.y1; ++y)
                std::memset(static_cast<void*>(row(y) + part.x0), 0, std::size_t(part.width()) * sizeof(Px));
        });
        forget_cleared(dirty_);
        dirty_ = BoxI{};
    }
    // Sets every pixel to `value`.
    void fill(Px value) {
        std::fill(px_.begin(), px_.end(), value);
        std::fill(tiles_.begin(), tiles_.end(), std::uint64_t(0));
        dirty_ = BoxI{};
        if (value != Px{}) mark_all();
    }

    friend bool operator==(const Image& a, const Image& b) {
        return a.w_ == b.w_ && a.h_ == b.h_ && a.px_ == b.px_;
    }

private:
    void _size_tiles() {
        if (empty()) return;
        tile_words_ = ((w_ + TILE_WIDTH - 1) / TILE_WIDTH + 63) / 64;
        tiles_.assign(std::size_t(tile_words_) * std::size_t((h_ + TILE_HEIGHT - 1) / TILE_HEIGHT), 0);
    }
    std::size_t _tile_word(int tx, int ty) const { return std::size_t(ty) * std::size_t(tile_words_) + std::size_t(tx / 64); }
    bool _tile_marked(int tx, int ty) const { return (tiles_[_tile_word(tx, ty)] >> (tx % 64)) & 1; }
    void _unmark(int tx, int ty) { tiles_[_tile_word(tx, ty)] &= ~(std::uint64_t(1) << (tx % 64)); }
    BoxI _tile_box(int tx, int ty) const {
        return BoxI{tx * TILE_WIDTH, ty * TILE_HEIGHT, tx * TILE_WIDTH + TILE_WIDTH - 1, ty * TILE_HEIGHT + TILE_HEIGHT - 1}
            .intersected(bounds());
    }
    // Marks the tiles of `b`, a non-empty box inside the image.
    void _mark_tiles(const BoxI& b) {
        const int tx0 = b.x0 / TILE_WIDTH, tx1 = b.x1 / TILE_WIDTH;
        for (int ty = b.y0 / TILE_HEIGHT; ty <= b.y1 / TILE_HEIGHT; ++ty)
            for (int word = tx0 / 64; word <= tx1 / 64; ++word) {
                const int lo = std::max(tx0, word * 64) - word * 64, hi = std::min(tx1, word * 64 + 63) - word * 64;
                const std::uint64_t upto = hi == 63 ? ~std::uint64_t(0) : (std::uint64_t(1) << (hi + 1)) - 1;
                tiles_[std::size_t(ty) * std::size_t(tile_words_) + std::size_t(word)] |= upto & ~((std::uint64_t(1) << lo) - 1);
            }
    }
    bool _all_zero(const BoxI& b) const {
        for (int y = b.y0; y <= b.y1; ++y) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(row(y) + b.x0);
            std::uint8_t any = 0;
            for (std::size_t i = 0, n = std::size_t(b.width()) * sizeof(Px); i < n; ++i) any |= p[i];
            if (any != 0) return false;
        }
        return true;
    }

    int w_ = 0, h_ = 0;
    std::vector<Px, _PixelAllocator<Px>> px_;
    BoxI dirty_;
    // Bit tx % 64 of word ty * tile_words_ + tx / 64 marks tile (tx, ty).
    std::vector<std::uint64_t> tiles_;
    int tile_words_ = 0;
};

using RgbImage = Image<Rgb>;
using RgbaImage = Image<Rgba>;
using GrayImage = Image<Gray8>;

// RGB -> RGBA with a constant alpha; RGBA -> RGB drops alpha (no matting).
RgbaImage to_rgba(const RgbImage& src, std::uint8_t alpha = 255);
RgbImage to_rgb(const RgbaImage& src);

}  // namespace tarvik::raster
