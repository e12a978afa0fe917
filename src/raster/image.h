#pragma once
// Images, pixel types and boxes of the imaging layer.
//
// Conventions every drawing relies on:
//  - Rows run top to bottom with no padding; pixel (i, j) has its centre at the real point (i, j).
//  - Rgba is straight (not premultiplied) alpha. A new image is all zero: a transparent black layer.
//  - Every image remembers the box that has been written to (its dirty box). Clearing, blurring,
//    compositing and transforming touch only that box, which keeps frames of mostly empty layers cheap.

#include <algorithm>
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
        if (fill == Px{}) {
            if (!px_.empty()) std::memset(static_cast<void*>(px_.data()), 0, px_.size() * sizeof(Px));
        } else {
            std::fill(px_.begin(), px_.end(), fill);
            dirty_ = bounds();
        }
    }
    // A w x h image whose pixels are undefined until written, for kernels that write every one of
    // them; its dirty box is the whole image.
    static Image uninitialized(int w, int h) {
        Image img;
        img.w_ = w;
        img.h_ = h;
        img.px_.resize(std::size_t(w) * std::size_t(h));
        img.dirty_ = img.bounds();
        return img;
    }
    // Copies go by memcpy: the allocator's element-wise construction would copy a pixel at a time.
    Image(const Image& other) : w_(other.w_), h_(other.h_), px_(other.px_.size()), dirty_(other.dirty_) {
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
    void mark(const BoxI& box) { dirty_ = dirty_.united(box.intersected(bounds())); }
    void mark_all() { dirty_ = bounds(); }
    void set_dirty(const BoxI& box) { dirty_ = box.intersected(bounds()); }

    // Sets every pixel of the dirty box back to zero and empties the box.
    void clear() {
        static_assert(std::is_trivially_copyable_v<Px>, "a zero pixel is all zero bytes");
        for (int y = dirty_.y0; y <= dirty_.y1 && !dirty_.empty(); ++y)
            std::memset(static_cast<void*>(row(y) + dirty_.x0), 0, std::size_t(dirty_.width()) * sizeof(Px));
        dirty_ = BoxI{};
    }
    // Sets every pixel to `value`.
    void fill(Px value) {
        std::fill(px_.begin(), px_.end(), value);
        dirty_ = (value == Px{}) ? BoxI{} : bounds();
    }

    friend bool operator==(const Image& a, const Image& b) {
        return a.w_ == b.w_ && a.h_ == b.h_ && a.px_ == b.px_;
    }

private:
    int w_ = 0, h_ = 0;
    std::vector<Px, _PixelAllocator<Px>> px_;
    BoxI dirty_;
};

using RgbImage = Image<Rgb>;
using RgbaImage = Image<Rgba>;
using GrayImage = Image<Gray8>;

// RGB -> RGBA with a constant alpha; RGBA -> RGB drops alpha (no matting).
RgbaImage to_rgba(const RgbImage& src, std::uint8_t alpha = 255);
RgbImage to_rgb(const RgbaImage& src);

}  // namespace tarvik::raster
