// Shapes that replace pixels, without antialiasing.
//
// Every shape is reduced to runs of covered pixel centres on rows. The coverage rules are written once,
// in the first section below; the shapes only say which real interval of a row they cover.

#include "raster/draw.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <numbers>
#include <vector>

namespace tarvik::raster {

namespace {

// ---- Coverage rules --------------------------------------------------------------------------------

// A pixel centre this close to a shape's edge counts as on it (and so covered): positions computed
// with rounding error keep the pixels they touch exactly, and symmetric shapes stay symmetric.
constexpr double EDGE_SLACK = 1e-7;
// Coordinates are clamped to this range (and NaN taken as 0) before they become pixel indices.
constexpr double COORD_LIMIT = 1e7;

[[gnu::always_inline]] inline double _finite(double v) noexcept {
    return std::isnan(v) ? 0.0 : std::clamp(v, -COORD_LIMIT, COORD_LIMIT);
}

// The rules are applied two ways with the same results: the fast way every drawing takes, and a plain
// one (the library's rounding, a plain fill, one mark per shape) kept to test the fast one against.
enum class _Way { fast, plain };

// Floor and ceiling of a value well within the int range, by truncation: exactly the library's, but
// without its call (the default x86-64 target has no rounding instruction).
[[gnu::always_inline]] inline int _floor(double v) noexcept {
    const int t = int(v);
    return t - int(double(t) > v);
}
[[gnu::always_inline]] inline int _ceil(double v) noexcept {
    const int t = int(v);
    return t + int(double(t) < v);
}
template <_Way WAY>
[[gnu::always_inline]] inline int _floor_of(double v) noexcept {
    if constexpr (WAY == _Way::plain) return int(std::floor(v));
    return _floor(v);
}

// The first and last pixel centres in the closed interval [lo, hi].
template <_Way WAY>
[[gnu::always_inline]] inline int _first_centre(double lo) noexcept {
    if constexpr (WAY == _Way::plain) return int(std::ceil(_finite(lo) - EDGE_SLACK));
    return _ceil(_finite(lo) - EDGE_SLACK);
}
template <_Way WAY>
[[gnu::always_inline]] inline int _last_centre(double hi) noexcept {
    return _floor_of<WAY>(_finite(hi) + EDGE_SLACK);
}

// The pixel holding a point (a point on a pixel border belongs to the pixel right of or below it).
template <_Way WAY>
[[gnu::always_inline]] inline int _pixel_of(double v) noexcept {
    return _floor_of<WAY>(_finite(v) + 0.5);
}

// Turns the real intervals a shape covers on a row into runs of pixel centres, clips them to a w x h
// image and hands each run to `Runs::run(y, x0, x1)`: the same for a painter and for a painter that
// also records the painted boxes.
template <class Runs, _Way WAY>
class _Coverage {
  public:
    static constexpr _Way way = WAY;

    _Coverage(int width, int height) noexcept : width_(width), height_(height) {}

    // The pixel holding a point along either axis.
    static int pixel_of(double v) noexcept { return _pixel_of<WAY>(v); }
    // Rows of the image a shape spanning the real rows [y0, y1] covers, clipped.
    int first_row(double y0) const noexcept { return std::max(_first_centre<WAY>(y0), 0); }
    int last_row(double y1) const noexcept { return std::min(_last_centre<WAY>(y1), height_ - 1); }

    // Pixels x0..x1 of row y.
    [[gnu::always_inline]] void pixels(int y, int x0, int x1) noexcept {
        if (y < 0 || y >= height_) return;
        x0 = std::max(x0, 0);
        x1 = std::min(x1, width_ - 1);
        if (x0 <= x1) static_cast<Runs&>(*this).run(y, x0, x1);
    }
    // The pixel centres of row y within the real interval [lo, hi].
    [[gnu::always_inline]] void covered(int y, double lo, double hi) noexcept {
        pixels(y, _first_centre<WAY>(lo), _last_centre<WAY>(hi));
    }
    // Row y of a ring: the centres within [lo, hi] but not within [inner_lo, inner_hi].
    [[gnu::always_inline]] void covered_ring(int y, double lo, double hi, double inner_lo, double inner_hi) noexcept {
        const int a = _first_centre<WAY>(lo), b = _last_centre<WAY>(hi);
        const int c = _first_centre<WAY>(inner_lo), d = _last_centre<WAY>(inner_hi);
        if (c > d) return pixels(y, a, b);
        pixels(y, a, std::min(b, c - 1));
        pixels(y, std::max(a, d + 1), b);
    }

  private:
    int width_, height_;
};

// Runs shorter than this are stored in place: a call into the C library costs more than they do.
constexpr int LIBRARY_FILL_MIN = 32;

// Sets n pixels to one value. Long runs of a 32-bit pixel go through wmemset: the C library's fill
// picks string stores for long runs, which write a disc's rows several times faster than vector
// stores (they skip reading the lines they overwrite). Short ones take 16-byte stores, the last one
// overlapping the one before.
template <class Px>
[[gnu::always_inline]] inline void _fill_run(Px* p, int n, Px color) noexcept {
    if constexpr (sizeof(Px) == 4 && sizeof(wchar_t) == 4) {
        if (n >= LIBRARY_FILL_MIN)
            return void(std::wmemset(reinterpret_cast<wchar_t*>(p), std::bit_cast<wchar_t>(color), std::size_t(n)));
        if (n >= 4) {
            const Px four[4] = {color, color, color, color};
            for (int i = 0; i + 4 < n; i += 4) std::memcpy(p + i, four, sizeof four);
            return void(std::memcpy(p + n - 4, four, sizeof four));
        }
    } else if constexpr (sizeof(Px) == 1) {
        if (n >= LIBRARY_FILL_MIN) return void(std::memset(p, int(std::bit_cast<std::uint8_t>(color)), std::size_t(n)));
    }
    for (int i = 0; i < n; ++i) p[i] = color;
}

// Rows of one band of the dirty marks: a shape marks the boxes of its runs band by band, so a thin
// ring or a long diagonal marks little more than its ink while the union stays its bounding box.
constexpr int MARK_BAND_SHIFT = 4;
// Runs of a band that come this close share a box; a band holds at most MARK_BOXES boxes at a time.
constexpr int MARK_JOIN = 16;
constexpr int MARK_BOXES = 4;

// Collects the boxes of a shape's runs for each band of rows and marks them on the image.
template <class Px>
class _Marks {
  public:
    explicit _Marks(Image<Px>& img) noexcept : img_(img) {}
    _Marks(const _Marks&) = delete;
    _Marks& operator=(const _Marks&) = delete;
    ~_Marks() { flush(); }

    // Pixels x0..x1 of row y.
    [[gnu::always_inline]] void add(int y, int x0, int x1) noexcept {
        if ((y >> MARK_BAND_SHIFT) != band_) {
            flush();
            band_ = y >> MARK_BAND_SHIFT;
        }
        for (int i = 0; i < count_; ++i) {
            BoxI& box = boxes_[i];
            if (x0 <= box.x1 + MARK_JOIN && box.x0 <= x1 + MARK_JOIN) {
                box = {std::min(box.x0, x0), std::min(box.y0, y), std::max(box.x1, x1), std::max(box.y1, y)};
                return;
            }
        }
        if (count_ == MARK_BOXES) flush();
        boxes_[count_++] = {x0, y, x1, y};
    }

    void flush() noexcept {
        for (int i = 0; i < count_; ++i) img_.mark(boxes_[i]);
        count_ = 0;
    }

  private:
    Image<Px>& img_;
    int band_ = -1;
    int count_ = 0;
    BoxI boxes_[MARK_BOXES];
};

// Writes the colour and alpha over the covered pixels and marks their boxes: the fast way band by
// band, the plain way once at the end.
template <class Px, _Way WAY = _Way::fast>
class _Painter : public _Coverage<_Painter<Px, WAY>, WAY> {
  public:
    _Painter(Image<Px>& img, Px color) noexcept
        : _Coverage<_Painter<Px, WAY>, WAY>(img.width(), img.height()), img_(img), color_(color), marks_(img) {}
    _Painter(const _Painter&) = delete;
    _Painter& operator=(const _Painter&) = delete;
    ~_Painter() {
        if constexpr (WAY == _Way::plain) img_.mark(box_);
    }

    // Pixels x0..x1 of row y, within the image.
    [[gnu::always_inline]] void run(int y, int x0, int x1) noexcept {
        // The colour from a local: the stores could otherwise be the member's own bytes, and the
        // compiler would reload it for every pixel instead of storing whole vectors.
        const Px color = color_;
        if constexpr (WAY == _Way::plain) {
            std::fill(img_.row(y) + x0, img_.row(y) + x1 + 1, color);
            box_ = box_.united({x0, y, x1, y});
        } else {
            _fill_run(img_.row(y) + x0, x1 - x0 + 1, color);
            marks_.add(y, x0, x1);
        }
    }

  private:
    Image<Px>& img_;
    Px color_;
    _Marks<Px> marks_;
    BoxI box_;
};

// Gathers the runs of a stroke row by row and hands each row's touching runs to the painter as one, so
// the overlapping segments and joint discs of a wide polyline write most pixels once instead of two to
// four times. A painter only replaces pixels with one colour, so the union of the runs paints what the
// runs themselves would, and its marks hold every run.
template <class Px>
class _StrokeRuns : public _Coverage<_StrokeRuns<Px>, _Way::fast> {
  public:
    _StrokeRuns(Image<Px>& img, Px color) noexcept
        : _Coverage<_StrokeRuns<Px>, _Way::fast>(img.width(), img.height()), paint_(img, color), open_(_rows(img)) {}
    _StrokeRuns(const _StrokeRuns&) = delete;
    _StrokeRuns& operator=(const _StrokeRuns&) = delete;
    // Paints the runs still open, top to bottom, and leaves every row empty for the next stroke.
    ~_StrokeRuns() {
        for (int y = top_; y <= bottom_; ++y) {
            _Span& span = open_[std::size_t(y)];
            if (span.x0 <= span.x1) paint_.run(y, span.x0, span.x1);
            span = {};
        }
    }

    // Pixels x0..x1 of row y, within the image: joins the row's open run when the two touch, and
    // otherwise paints the open run and keeps this one open instead.
    [[gnu::always_inline]] void run(int y, int x0, int x1) noexcept {
        top_ = std::min(top_, y), bottom_ = std::max(bottom_, y);
        _Span& span = open_[std::size_t(y)];
        if (x0 <= span.x1 + 1 && span.x0 <= x1 + 1) {
            span = {std::min(span.x0, x0), std::max(span.x1, x1)};
            return;
        }
        if (span.x0 <= span.x1) paint_.run(y, span.x0, span.x1);
        span = {x0, x1};
    }

  private:
    // A row's open run; empty (and joining nothing) when x0 > x1.
    struct _Span {
        int x0 = 1 << 30, x1 = -(1 << 30);
    };

    // One open run per image row, all empty between strokes, kept per thread.
    static std::vector<_Span>& _rows(const Image<Px>& img) noexcept {
        thread_local std::vector<_Span> rows;
        if (rows.size() < std::size_t(img.height())) rows.resize(std::size_t(img.height()));
        return rows;
    }

    _Painter<Px> paint_;
    std::vector<_Span>& open_;
    int top_ = INT32_MAX, bottom_ = -1;
};

// Keeps, for each band of rows, the boxes of a shape's runs (runs that meet share a box).
class _BoxCollector {
  public:
    explicit _BoxCollector(int band) noexcept : band_(std::max(1, band)) {}

    // Pixels x0..x1 of row y.
    void run(int y, int x0, int x1) {
        const int band = y / band_;
        if (band != band_now_) {
            band_now_ = band;
            band_first_ = boxes_.size();
        }
        BoxI run{x0, y, x1, y};
        // Runs of one band come from one or two sides of a shape: join each run with the boxes it meets.
        for (std::size_t i = band_first_; i < boxes_.size();) {
            if (boxes_[i].x0 <= run.x1 + 1 && run.x0 <= boxes_[i].x1 + 1) {
                run = run.united(boxes_[i]);
                boxes_.erase(boxes_.begin() + std::ptrdiff_t(i));
            } else {
                ++i;
            }
        }
        boxes_.push_back(run);
    }

    std::vector<BoxI> boxes() && { return std::move(boxes_); }

  private:
    int band_;
    int band_now_ = -1;
    std::size_t band_first_ = 0;
    std::vector<BoxI> boxes_;
};

// Paints like _Painter and keeps the boxes like _BoxCollector, in one walk over the shape.
template <class Px>
class _RecordingPainter : public _Coverage<_RecordingPainter<Px>, _Way::fast> {
  public:
    _RecordingPainter(Image<Px>& img, Px color, int band) noexcept
        : _Coverage<_RecordingPainter<Px>, _Way::fast>(img.width(), img.height()), paint_(img, color), boxes_(band) {}

    // Pixels x0..x1 of row y, within the image.
    void run(int y, int x0, int x1) {
        paint_.run(y, x0, x1);
        boxes_.run(y, x0, x1);
    }

    std::vector<BoxI> boxes() && { return std::move(boxes_).boxes(); }

  private:
    _Painter<Px> paint_;
    _BoxCollector boxes_;
};

// ---- Shapes as row intervals ------------------------------------------------------------------------

BoxF _normalised(BoxF b) noexcept {
    return {std::min(b.x0, b.x1), std::min(b.y0, b.y1), std::max(b.x0, b.x1), std::max(b.y0, b.y1)};
}

BoxF _shrunk(BoxF b, double by) noexcept {
    return {b.x0 + by, b.y0 + by, b.x1 - by, b.y1 - by};
}

bool _is_empty(const BoxF& b) noexcept {
    return b.x0 > b.x1 || b.y0 > b.y1;
}

// An ellipse by the inclusive-box rule: the one inscribed in the box widened by half a pixel on every
// side, so the box (x0, y0, x1, y1) covers the pixels x0..x1 across its middle and a circle of radius
// r covers the centres within r + 0.5 of its own.
struct _Ellipse {
    double cx = 0, cy = 0, a = 0, b = 0;

    explicit _Ellipse(BoxF box) noexcept
        : cx((box.x0 + box.x1) / 2),
          cy((box.y0 + box.y1) / 2),
          a((box.x1 - box.x0) / 2 + 0.5),
          b((box.y1 - box.y0) / 2 + 0.5) {}
    double top() const noexcept { return cy - b; }
    double bottom() const noexcept { return cy + b; }
    // Half the width of the ellipse at height y; negative when y misses it.
    double half_width(double y) const noexcept {
        const double dy = y - cy;
        if (std::abs(dy) > b + EDGE_SLACK) return -1;
        return a * std::sqrt(std::max(0.0, 1 - (dy / b) * (dy / b)));
    }
};

// A rounded rectangle: the box (closed) with each corner cut by the inclusive-box rule of a circle of
// radius r centred r inside the corner, so radius 0 is the rectangle and radius half the side of a
// square box is the circle of that box.
struct _RoundedRect {
    BoxF box;
    double r = 0;

    _RoundedRect(BoxF b, double radius) noexcept
        : box(b), r(std::clamp(radius, 0.0, std::min(b.x1 - b.x0, b.y1 - b.y0) / 2)) {}
    // The real interval [lo, hi] the shape covers at height y; lo > hi when y misses it.
    void row(double y, double& lo, double& hi) const noexcept {
        lo = 1, hi = 0;
        if (y < box.y0 - EDGE_SLACK || y > box.y1 + EDGE_SLACK) return;
        const double dy = std::max({box.y0 + r - y, y - (box.y1 - r), 0.0});
        const double half = dy > 0 ? std::sqrt(std::max(0.0, (r + 0.5) * (r + 0.5) - dy * dy)) : r + 0.5;
        lo = std::max(box.x0, box.x0 + r - half);
        hi = std::min(box.x1, box.x1 - r + half);
    }
};

// The x range where the segment p-q meets height y (closed, within the slack); false when it misses.
[[gnu::always_inline]] inline bool _edge_at(PointF p, PointF q, double y, double& lo, double& hi) noexcept {
    if (y < std::min(p.y, q.y) - EDGE_SLACK || y > std::max(p.y, q.y) + EDGE_SLACK) return false;
    if (std::abs(q.y - p.y) <= EDGE_SLACK) {
        lo = std::min(p.x, q.x), hi = std::max(p.x, q.x);
    } else {
        const double t = std::clamp((y - p.y) / (q.y - p.y), 0.0, 1.0);
        lo = hi = p.x + t * (q.x - p.x);
    }
    return true;
}

// Fills a convex polygon (closed: its edges belong to it): the plain way to fill a wide line.
template <class Paint>
void _fill_convex(Paint& paint, std::span<const PointF> pts) noexcept {
    double top = pts[0].y, bottom = pts[0].y;
    for (const PointF& p : pts) top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    for (int y = paint.first_row(top); y <= paint.last_row(bottom); ++y) {
        double lo = INFINITY, hi = -INFINITY;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            double a = 0, b = 0;
            if (_edge_at(pts[i], pts[i + 1 == pts.size() ? 0 : i + 1], y, a, b))
                lo = std::min(lo, a), hi = std::max(hi, b);
        }
        if (lo <= hi) paint.covered(y, lo, hi);
    }
}

// _fill_convex for the four corners of a wide line, with what its edges need on every row worked
// out once: the same comparisons and arithmetic in the same order, so the same rows.
template <class Paint>
void _fill_quad(Paint& paint, const PointF (&pts)[4]) noexcept {
    struct Edge {
        double top, bottom;  // the rows it meets, within the slack
        bool flat;
        double x, y, dx, dy;  // one end and the way to the other
        double lo, hi;        // a flat edge's extent
    };
    Edge edges[4];
    double top = pts[0].y, bottom = pts[0].y;
    for (int i = 0; i < 4; ++i) {
        const PointF p = pts[i], q = pts[(i + 1) % 4];
        edges[i] = {std::min(p.y, q.y) - EDGE_SLACK, std::max(p.y, q.y) + EDGE_SLACK, std::abs(q.y - p.y) <= EDGE_SLACK,
                    p.x, p.y, q.x - p.x, q.y - p.y, std::min(p.x, q.x), std::max(p.x, q.x)};
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    for (int y = paint.first_row(top); y <= paint.last_row(bottom); ++y) {
        double lo = INFINITY, hi = -INFINITY;
        for (const Edge& e : edges) {
            if (y < e.top || y > e.bottom) continue;
            if (e.flat) {
                lo = std::min(lo, e.lo), hi = std::max(hi, e.hi);
            } else {
                const double x = e.x + std::clamp((y - e.y) / e.dy, 0.0, 1.0) * e.dx;
                lo = std::min(lo, x), hi = std::max(hi, x);
            }
        }
        if (lo <= hi) paint.covered(y, lo, hi);
    }
}

// Fills a polygon by the even-odd rule; its edges belong to it.
template <class Paint>
void _fill_even_odd(Paint& paint, std::span<const PointF> pts) noexcept {
    struct Edge {
        PointF p, q;
        double top, bottom;
    };
    std::vector<Edge> edges;
    edges.reserve(pts.size());
    double top = INFINITY, bottom = -INFINITY;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        PointF p{_finite(pts[i].x), _finite(pts[i].y)};
        PointF q{_finite(pts[(i + 1) % pts.size()].x), _finite(pts[(i + 1) % pts.size()].y)};
        edges.push_back({p, q, std::min(p.y, q.y), std::max(p.y, q.y)});
        top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });
    std::vector<const Edge*> active;
    std::vector<double> crossings;
    std::size_t next = 0;
    for (int y = paint.first_row(top); y <= paint.last_row(bottom); ++y) {
        while (next < edges.size() && edges[next].top <= y + EDGE_SLACK) active.push_back(&edges[next++]);
        std::erase_if(active, [y](const Edge* e) { return e->bottom < y - EDGE_SLACK; });
        // Inside: crossings of the row with edges that span it half-open (top included), in pairs.
        crossings.clear();
        for (const Edge* e : active)
            if (e->p.y != e->q.y && y >= e->top && y < e->bottom)
                crossings.push_back(e->p.x + (y - e->p.y) * (e->q.x - e->p.x) / (e->q.y - e->p.y));
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2)
            paint.covered(y, crossings[i], crossings[i + 1]);
        // The edges themselves.
        for (const Edge* e : active) {
            double lo = 0, hi = 0;
            if (_edge_at(e->p, e->q, y, lo, hi)) paint.covered(y, lo, hi);
        }
    }
}

template <class Paint>
void _fill_ellipse(Paint& paint, const _Ellipse& e) noexcept {
    for (int y = paint.first_row(e.top()); y <= paint.last_row(e.bottom()); ++y) {
        const double half = e.half_width(y);
        if (half >= 0) paint.covered(y, e.cx - half, e.cx + half);
    }
    // However small or off-grid, a filled ellipse keeps the pixel holding its centre.
    paint.pixels(paint.pixel_of(e.cy), paint.pixel_of(e.cx), paint.pixel_of(e.cx));
}

// A 1-pixel line from pixel (x0, y0) to (x1, y1), both ends included (Bresenham).
template <class Paint>
void _bresenham(Paint& paint, int x0, int y0, int x1, int y1) noexcept {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int run = x0;  // where the pixels of the current row began: each row's run is filled at once
    for (;;) {
        if (x0 == x1 && y0 == y1) return paint.pixels(y0, std::min(run, x0), std::max(run, x0));
        const int x = x0, y = y0, e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
        if (y0 != y) {
            paint.pixels(y, std::min(run, x), std::max(run, x));
            run = x0;
        }
    }
}

// Cuts the segment a-b to the box (Liang-Barsky); false when nothing is left.
bool _clip(PointF& a, PointF& b, const BoxF& box) noexcept {
    double t0 = 0, t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - box.x0, box.x1 - a.x, a.y - box.y0, box.y1 - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
    const PointF start = a;
    a = {start.x + t0 * dx, start.y + t0 * dy};
    b = {start.x + t1 * dx, start.y + t1 * dy};
    return true;
}

template <class Paint, class Px>
void _line(Paint& paint, const Image<Px>& img, PointF a, PointF b, double width) noexcept {
    a = {_finite(a.x), _finite(a.y)};
    b = {_finite(b.x), _finite(b.y)};
    // The length only matters to wide lines (a thin line is thin whatever its length).
    const double len = width >= 2 ? std::hypot(b.x - a.x, b.y - a.y) : 0;
    if (!(width >= 2) || len == 0) {
        // Far-away ends are cut to the image first, so a stray coordinate cannot make a long walk.
        const double margin = 4.0 * (img.width() + img.height()) + 16;
        const BoxF near{-margin, -margin, img.width() + margin, img.height() + margin};
        if (!_clip(a, b, near)) return;
        return _bresenham(paint, paint.pixel_of(a.x), paint.pixel_of(a.y), paint.pixel_of(b.x), paint.pixel_of(b.y));
    }
    // The rectangle of the given width centred on the segment, with flat ends.
    const double nx = -(b.y - a.y) / len * width / 2, ny = (b.x - a.x) / len * width / 2;
    const PointF corners[4] = {
        {a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
    if constexpr (Paint::way == _Way::plain) return _fill_convex(paint, corners);
    if ((a.x == b.x || a.y == b.y) && std::isfinite(width)) {
        // An upright or level line is an upright rectangle: every row it meets covers the same
        // interval, the one its two long edges give there.
        const BoxF box = _normalised({corners[0].x, corners[0].y, corners[2].x, corners[2].y});
        const int x0 = _first_centre<_Way::fast>(box.x0), x1 = _last_centre<_Way::fast>(box.x1);
        for (int y = paint.first_row(box.y0); y <= paint.last_row(box.y1); ++y) paint.pixels(y, x0, x1);
        return;
    }
    _fill_quad(paint, corners);
}

template <class Paint, class Px>
void _polyline(Paint& paint, const Image<Px>& img, std::span<const PointF> pts, double width,
               bool rounded_joints, bool closed) noexcept {
    if (pts.empty()) return;
    if (pts.size() == 1) return _line(paint, img, pts[0], pts[0], width);
    const std::size_t segments = closed ? pts.size() : pts.size() - 1;
    for (std::size_t i = 0; i < segments; ++i) _line(paint, img, pts[i], pts[(i + 1) % pts.size()], width);
    if (!rounded_joints || !(width >= 2)) return;
    for (std::size_t i = closed ? 0 : 1; i < (closed ? pts.size() : pts.size() - 1); ++i)
        _fill_ellipse(paint, _Ellipse({pts[i].x - width / 2, pts[i].y - width / 2, pts[i].x + width / 2,
                                       pts[i].y + width / 2}));
}

BoxF _circle_box(PointF c, double r) noexcept {
    return {c.x - r, c.y - r, c.x + r, c.y + r};
}

// The ring of `width` inside the ellipse of `box` (width > 0); a ring with no hole is the filled ellipse.
template <class Paint>
void _outline_ellipse(Paint& paint, BoxF box, double width) noexcept {
    box = _normalised(box);
    const BoxF inner_box = _shrunk(box, width);
    if (_is_empty(inner_box)) return _fill_ellipse(paint, _Ellipse(box));
    const _Ellipse outer(box), inner(inner_box);
    for (int y = paint.first_row(outer.top()); y <= paint.last_row(outer.bottom()); ++y) {
        const double half = outer.half_width(y), inner_half = inner.half_width(y);
        if (half >= 0)
            paint.covered_ring(y, outer.cx - half, outer.cx + half, inner.cx - inner_half,
                               inner.cx + inner_half);
    }
}

}  // namespace

// ---- The drawing operations ---------------------------------------------------------------------------

template <class Px>
void draw_line(Image<Px>& img, PointF a, PointF b, Px color, double width) noexcept {
    _Painter<Px> paint(img, color);
    _line(paint, img, a, b, width);
}

template <class Px>
void draw_polyline(Image<Px>& img, std::span<const PointF> points, Px color, double width,
                   bool rounded_joints, bool closed) noexcept {
    // A thin polyline's pixel steps barely overlap: it paints them as they come.
    if (!(width >= 2)) {
        _Painter<Px> paint(img, color);
        return _polyline(paint, img, points, width, rounded_joints, closed);
    }
    _StrokeRuns<Px> paint(img, color);
    _polyline(paint, img, points, width, rounded_joints, closed);
}

template <class Px>
void fill_polygon(Image<Px>& img, std::span<const PointF> points, Px color) noexcept {
    if (points.empty()) return;
    _Painter<Px> paint(img, color);
    _fill_even_odd(paint, points);
}

template <class Px>
void outline_polygon(Image<Px>& img, std::span<const PointF> points, Px color, double width) noexcept {
    draw_polyline(img, points, color, width, false, true);
}

template <class Px>
void fill_circle(Image<Px>& img, PointF centre, double radius, Px color) noexcept {
    fill_ellipse(img, _circle_box(centre, std::max(radius, 0.0)), color);
}

template <class Px>
void outline_circle(Image<Px>& img, PointF centre, double radius, Px color, double width) noexcept {
    outline_ellipse(img, _circle_box(centre, std::max(radius, 0.0)), color, width);
}

template <class Px>
void fill_ellipse(Image<Px>& img, BoxF box, Px color) noexcept {
    _Painter<Px> paint(img, color);
    _fill_ellipse(paint, _Ellipse(_normalised(box)));
}

template <class Px>
void outline_ellipse(Image<Px>& img, BoxF box, Px color, double width) noexcept {
    if (!(width > 0)) return;
    _Painter<Px> paint(img, color);
    _outline_ellipse(paint, box, width);
}

template <class Px>
std::vector<BoxI> outline_ellipse_recorded(Image<Px>& img, BoxF box, Px color, double width, int band) {
    if (!(width > 0)) return {};
    _RecordingPainter<Px> paint(img, color, band);
    _outline_ellipse(paint, box, width);
    return std::move(paint).boxes();
}

template <class Px>
void fill_rect(Image<Px>& img, BoxF box, Px color) noexcept {
    box = _normalised(box);
    _Painter<Px> paint(img, color);
    for (int y = paint.first_row(box.y0); y <= paint.last_row(box.y1); ++y) paint.covered(y, box.x0, box.x1);
}

template <class Px>
void outline_rect(Image<Px>& img, BoxF box, Px color, double width) noexcept {
    outline_rounded_rect(img, box, 0, color, width);
}

template <class Px>
void fill_rounded_rect(Image<Px>& img, BoxF box, double radius, Px color) noexcept {
    const _RoundedRect shape(_normalised(box), radius);
    _Painter<Px> paint(img, color);
    for (int y = paint.first_row(shape.box.y0); y <= paint.last_row(shape.box.y1); ++y) {
        double lo = 0, hi = 0;
        shape.row(y, lo, hi);
        if (lo <= hi) paint.covered(y, lo, hi);
    }
}

template <class Px>
void outline_rounded_rect(Image<Px>& img, BoxF box, double radius, Px color, double width) noexcept {
    if (!(width > 0)) return;
    box = _normalised(box);
    const BoxF inner_box = _shrunk(box, width);
    if (_is_empty(inner_box)) return fill_rounded_rect(img, box, radius, color);
    const _RoundedRect outer(box, radius), inner(inner_box, std::max(0.0, radius - width));
    _Painter<Px> paint(img, color);
    for (int y = paint.first_row(box.y0); y <= paint.last_row(box.y1); ++y) {
        double lo = 0, hi = 0, inner_lo = 0, inner_hi = 0;
        outer.row(y, lo, hi);
        inner.row(y, inner_lo, inner_hi);
        if (lo <= hi) paint.covered_ring(y, lo, hi, inner_lo, inner_hi);
    }
}

template <class Px>
void draw_arc(Image<Px>& img, BoxF box, double start_deg, double end_deg, Px color, double width) noexcept {
    if (!std::isfinite(start_deg) || !std::isfinite(end_deg)) return;
    box = _normalised(box);
    double sweep = end_deg - start_deg;
    if (sweep < 0) sweep = std::fmod(sweep, 360.0) + 360.0;  // the arc runs clockwise from start to end
    sweep = std::min(sweep, 360.0);
    const double cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
    const double a = (box.x1 - box.x0) / 2, b = (box.y1 - box.y0) / 2;
    // Segments about two pixels long.
    const double length = sweep * std::numbers::pi / 180 * std::max(a, b);
    const int n = std::clamp(int(std::ceil(length / 2)), 1, 4096);
    std::vector<PointF> pts(std::size_t(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const double t = (start_deg + sweep * i / n) * std::numbers::pi / 180;
        pts[std::size_t(i)] = {cx + a * std::cos(t), cy + b * std::sin(t)};
    }
    draw_polyline<Px>(img, pts, color, width);
}

namespace reference {

template <class Px>
void draw_polyline(Image<Px>& img, std::span<const PointF> points, Px color, double width, bool rounded_joints,
                   bool closed) noexcept {
    _Painter<Px, _Way::plain> paint(img, color);
    _polyline(paint, img, points, width, rounded_joints, closed);
}

template <class Px>
void fill_ellipse(Image<Px>& img, BoxF box, Px color) noexcept {
    _Painter<Px, _Way::plain> paint(img, color);
    _fill_ellipse(paint, _Ellipse(_normalised(box)));
}

template <class Px>
void outline_ellipse(Image<Px>& img, BoxF box, Px color, double width) noexcept {
    if (!(width > 0)) return;
    _Painter<Px, _Way::plain> paint(img, color);
    _outline_ellipse(paint, box, width);
}

}  // namespace reference

#define TARVIK_DRAW_INSTANTIATE(Px)                                                                        \
    template void draw_line<Px>(Image<Px>&, PointF, PointF, Px, double) noexcept;                          \
    template void draw_polyline<Px>(Image<Px>&, std::span<const PointF>, Px, double, bool, bool) noexcept; \
    template void fill_polygon<Px>(Image<Px>&, std::span<const PointF>, Px) noexcept;                      \
    template void outline_polygon<Px>(Image<Px>&, std::span<const PointF>, Px, double) noexcept;           \
    template void fill_circle<Px>(Image<Px>&, PointF, double, Px) noexcept;                                \
    template void outline_circle<Px>(Image<Px>&, PointF, double, Px, double) noexcept;                     \
    template void fill_ellipse<Px>(Image<Px>&, BoxF, Px) noexcept;                                         \
    template void outline_ellipse<Px>(Image<Px>&, BoxF, Px, double) noexcept;                              \
    template std::vector<BoxI> outline_ellipse_recorded<Px>(Image<Px>&, BoxF, Px, double, int);            \
    template void fill_rect<Px>(Image<Px>&, BoxF, Px) noexcept;                                            \
    template void outline_rect<Px>(Image<Px>&, BoxF, Px, double) noexcept;                                 \
    template void fill_rounded_rect<Px>(Image<Px>&, BoxF, double, Px) noexcept;                            \
    template void outline_rounded_rect<Px>(Image<Px>&, BoxF, double, Px, double) noexcept;                 \
    template void draw_arc<Px>(Image<Px>&, BoxF, double, double, Px, double) noexcept;                     \
    template void reference::draw_polyline<Px>(Image<Px>&, std::span<const PointF>, Px, double, bool,         \
                                               bool) noexcept;                                                \
    template void reference::fill_ellipse<Px>(Image<Px>&, BoxF, Px) noexcept;                              \
    template void reference::outline_ellipse<Px>(Image<Px>&, BoxF, Px, double) noexcept;

TARVIK_DRAW_INSTANTIATE(Gray8)
TARVIK_DRAW_INSTANTIATE(Rgb)
TARVIK_DRAW_INSTANTIATE(Rgba)

#undef TARVIK_DRAW_INSTANTIATE

}  // namespace tarvik::raster
