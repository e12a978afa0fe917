// Gaussian blur: the fast pyramid version used by every frame and the exact reference beside it.
//
// The fast blur shrinks the part of the image it must touch by a power of two f (a box average of
// f x f blocks), blurs the small image with PASSES extended box filters per direction (box filters
// whose end taps carry a fractional weight so that their variances add up exactly), and enlarges the
// result back with a quadratic B-spline. Shrinking and enlarging each add a known variance; the
// small blur supplies the rest, so the whole has deviation `radius`. A last short pass per direction
// cancels the flat top that boxes have compared with a Gaussian (their fourth cumulant). f is chosen
// so that the small blur keeps a deviation of at least MIN_LOW_SIGMA cells. Small radii run the same
// passes at full size (f = 1). Against an exact Gaussian the test patterns stay within 5 levels, and
// within half a level on average, for radii 2 to 60; the largest errors come just above the radii
// where f doubles (below about one pixel the boxes still match the variance, which a sampled
// Gaussian no longer does).
//
// The small image is kept in float. Both directions are blurred on strips small enough to stay in
// cache, laid out so that the passes run down the strip with every column independent, which is
// what the compiler vectorises.
//
// Pixels outside the image count as copies of the nearest edge pixel; pixels outside the dirty box
// are zero (an invariant of Image), and so are those outside its marked tiles, so only the marked
// tiles of the dirty box are read and only the dirty box grown by the reach is written. Within that, a
// row is written only over the span where its blurred cells are not zero or where it held something
// before: the arcs of a large ring leave most of a wide box zero, and zero pixels that stay zero are
// not written again. Only the tiles of the spans left not zero are marked.
//
// The blur composited over a frame on the way (gaussian_blur_over) never writes the blurred layer: the
// rows are enlarged into a strip of a few rows kept in cache and composited from there, and the layer
// is cleared as it is read.

// The 64-byte vectors of the horizontal passes never cross this file's boundary (see floats16.h).
#pragma GCC diagnostic ignored "-Wpsabi"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "raster/blur_rows.h"
#include "raster/composite.h"
#include "raster/filters.h"
#include "raster/floats16.h"
#include "raster/vector_loop.h"

namespace tarvik::raster {

namespace {

constexpr int PASSES = 4;              // extended box passes per direction
constexpr double MIN_LOW_SIGMA = 1.75;  // smallest deviation, in cells, blurred after shrinking
constexpr double MIN_SHRUNK_SIGMA = 4;  // smaller radii keep f = 1: fine detail, like noise, stays true
constexpr int MAX_SHRINK = 16;         // keeps block sums and the enlargement within 16 bits
constexpr double TAIL_SIGMAS = 3.5;    // how far the written box reaches, in deviations
constexpr double MAX_SIGMA = 1024.0;   // larger radii blur like this one (the image is flat by then)

// One extended box: weight 1 on |k| <= r, `alpha` on |k| = r + 1, normalised by `scale`.
struct _Box {
    int r = 0;
    float alpha = 0;
    float scale = 1;
};

struct _Plan {
    int f = 1;          // shrink factor (a power of two)
    _Box box;           // each of the PASSES passes per direction, in cells
    float flatten = 0;  // weight of the fourth difference that cancels the boxes' flat top
    int support = 0;    // how far, in cells, the passes of one direction spread a value
    int reach = 0;      // how far, in pixels, the whole blur spreads a value
};

// The extended box of variance v (Gwosdek et al., "Theoretical foundations of Gaussian convolution
// by extended box filtering"): the widest plain box not above v, plus end taps for the rest.
_Box _extended_box(double v) {
    _Box b;
    b.r = std::max(0, int(std::floor((std::sqrt(12.0 * v + 1.0) - 1.0) / 2.0)));
    const double r = b.r;
    const double alpha = (2 * r + 1) * (v - r * (r + 1) / 3.0) / (2 * ((r + 1) * (r + 1) - v));
    b.alpha = float(std::clamp(alpha, 0.0, 1.0));
    b.scale = float(1.0 / (2 * r + 1 + 2.0 * b.alpha));
    return b;
}

// Fourth cumulant (mu4 - 3 mu2^2) of a kernel given as (offset, weight) pairs summing to one.
template <class Taps>
double _kappa4(const Taps& taps) {
    double m2 = 0, m4 = 0;
    for (const auto& [x, w] : taps) m2 += w * x * x, m4 += w * x * x * x * x;
    return m4 - 3 * m2 * m2;
}

// The enlargement: pixel x lies at u = (x + 0.5) / f - 0.5 cells (cell k is centred on pixel
// k f + (f - 1) / 2), and takes the cells nearest - 1 ... nearest + 1 of u, nearest = floor(u + 1/2),
// with the weights of the quadratic B-spline. They add the same variance (1/4 cell^2) at every phase,
// so no pixel comes out sharper than its neighbours. With s = 2 f (u - nearest), in [-f, f), the
// weights are (f - s)^2, 6 f^2 - 2 s^2 and (f + s)^2 over 8 f^2.
struct _Spline {
    int nearest = 0;
    double w[3] = {};
};

_Spline _spline_weights(int f, int s) {
    const double norm = 8.0 * f * f;
    _Spline b;
    b.w[0] = (f - s) * (f - s) / norm;
    b.w[1] = (6.0 * f * f - 2.0 * s * s) / norm;
    b.w[2] = (f + s) * (f + s) / norm;
    return b;
}

_Spline _spline_at(int f, int x) {
    const int D = 2 * f, twice = 2 * x + 1;  // D (u + 1/2)
    const int nearest = twice >= 0 ? twice / D : -((-twice + D - 1) / D);
    _Spline b = _spline_weights(f, twice - f - nearest * D);
    b.nearest = nearest;
    return b;
}

_Plan _plan(double sigma) {
    sigma = std::min(sigma, MAX_SIGMA);
    _Plan p;
    while (p.f < MAX_SHRINK && sigma >= MIN_SHRUNK_SIGMA && sigma / (2 * p.f) >= MIN_LOW_SIGMA) p.f *= 2;
    // Shrinking by block averages adds (f^2 - 1) / 12, the quadratic B-spline enlargement f^2 / 4 at
    // every phase: f^2 / 3 - 1 / 12 in all, in pixels squared. f = 1 adds nothing.
    const int f = p.f;
    const double low_variance = f == 1 ? sigma * sigma : (sigma * sigma - f * f / 3.0 + 1.0 / 12) / (f * f);
    p.box = _extended_box(low_variance / PASSES);

    // Boxes (and the shrinking and enlarging) have flatter tops and lighter tails than a Gaussian of
    // the same variance: a negative fourth cumulant. A final pass of identity + e * (1, -4, 6, -4, 1),
    // whose fourth cumulant is 24 e and whose variance is zero, cancels it (in cells).
    std::vector<std::pair<double, double>> taps;
    for (int k = -p.box.r - 1; k <= p.box.r + 1; ++k)
        taps.emplace_back(k, (std::abs(k) <= p.box.r ? 1.0 : double(p.box.alpha)) * p.box.scale);
    double kappa = PASSES * _kappa4(taps);
    if (f > 1) {
        taps.clear();
        for (int q = 0; q < f; ++q) taps.emplace_back((q - (f - 1) / 2.0) / f, 1.0 / f);
        kappa += _kappa4(taps);
        for (int s = 1 - f; s < f; s += 2) {  // the enlargement, averaged over the f phases
            const _Spline b = _spline_weights(f, s);
            const double t = s / (2.0 * f);
            kappa += _kappa4(std::vector<std::pair<double, double>>{
                         {-1 - t, b.w[0]}, {-t, b.w[1]}, {1 - t, b.w[2]}}) /
                     f;
        }
    }
    p.flatten = float(-kappa / 24);
    p.support = PASSES * (p.box.r + (p.box.alpha > 0 ? 1 : 0)) + 2;
    // A cell spreads `support` cells; enlarging spreads a cell to the pixels up to one cell past its
    // neighbour, and the cell itself spans f pixels.
    p.reach = f == 1 ? p.support : (p.support + 2) * f;
    // Past 3.5 deviations even a half-plane at 255 adds less than a tenth of a level (the boxes' tails
    // are lighter than the Gaussian's), so those pixels round to zero and need not be visited.
    p.reach = std::min(p.reach, std::max(2, int(std::ceil(TAIL_SIGMAS * sigma))));
    return p;
}

// Rows handled together by the horizontal passes, and the floats per strip the vertical ones aim at
// (small enough to stay in the second-level cache).
constexpr int STRIP_ROWS = 8;
constexpr std::size_t STRIP_FLOATS = 64 * 1024;

// Columns a box pass takes at once: two vectors of sixteen floats, whose running sums stay in
// registers.
constexpr int BLOCK = 32;

// One box pass down a block of BLOCK columns of `in` (rows `stride` floats apart) into `out`; rows
// outside are zero (`zero` holds BLOCK zeros).
TARVIK_KERNEL void _box_pass_block(const float* in, float* out, std::size_t stride, int h, const _Box& b,
                                   const float* zero) noexcept {
    constexpr int N = BLOCK / 16;
    const auto row = [&](int y) { return (y < 0 || y >= h) ? zero : in + std::size_t(y) * stride; };
    Floats16 acc[N] = {};
    for (int k = -b.r; k <= b.r; ++k)
        for (int j = 0; j < N; ++j) acc[j] += load16(row(k) + 16 * j);
    const float alpha = b.alpha, scale = b.scale;
    for (int y = 0; y < h; ++y) {
        const float* before = row(y - b.r - 1);  // the end taps
        const float* after = row(y + b.r + 1);
        const float* first = row(y - b.r);  // leaves the window next
        float* o = out + std::size_t(y) * stride;
        for (int j = 0; j < N; ++j) {
            const Floats16 next = load16(after + 16 * j);
            store16(o + 16 * j, (acc[j] + alpha * (load16(before + 16 * j) + next)) * scale);
            acc[j] += next - load16(first + 16 * j);
        }
    }
}

// The same for the last w < BLOCK columns, the running sums in `acc`.
TARVIK_KERNEL void _box_pass_narrow(const float* in, float* out, std::size_t stride, int w, int h,
                                    const _Box& b, float* acc, const float* zero) noexcept {
    const auto row = [&](int y) { return (y < 0 || y >= h) ? zero : in + std::size_t(y) * stride; };
    std::fill(acc, acc + w, 0.0f);
    for (int k = -b.r; k <= b.r; ++k) {
        const float* s = row(k);
        for (int i = 0; i < w; ++i) acc[i] += s[i];
    }
    const float alpha = b.alpha, scale = b.scale;
    for (int y = 0; y < h; ++y) {
        const float* __restrict before = row(y - b.r - 1);
        const float* __restrict after = row(y + b.r + 1);
        const float* __restrict first = row(y - b.r);
        float* __restrict o = out + std::size_t(y) * stride;
        for (int i = 0; i < w; ++i) {
            o[i] = (acc[i] + alpha * (before[i] + after[i])) * scale;
            acc[i] += after[i] - first[i];
        }
    }
}

// One box pass down the rows of `in` into `out` (h rows of w floats), block by block; rows outside
// are zero.
void _box_pass(const float* in, float* out, int w, int h, const _Box& b, float* acc,
               const float* zero) noexcept {
    const int blocked = w / BLOCK * BLOCK;
    for (int x = 0; x < blocked; x += BLOCK) _box_pass_block(in + x, out + x, std::size_t(w), h, b, zero);
    if (blocked < w)
        _box_pass_narrow(in + blocked, out + blocked, std::size_t(w), w - blocked, h, b, acc, zero);
}

// out = in + e * (fourth difference of in), down the rows; rows outside are zero.
TARVIK_KERNEL void _flatten_pass(const float* in, float* out, int w, int h, float e,
                                 const float* zero) noexcept {
    const auto row = [&](int y) { return (y < 0 || y >= h) ? zero : in + std::size_t(y) * std::size_t(w); };
    for (int y = 0; y < h; ++y) {
        const float* __restrict a = row(y - 2);
        const float* __restrict b = row(y - 1);
        const float* __restrict c = row(y);
        const float* __restrict d = row(y + 1);
        const float* __restrict g = row(y + 2);
        float* __restrict o = out + std::size_t(y) * std::size_t(w);
        _each(w, [&](int i) { o[i] = c[i] + e * (a[i] + g[i] - 4.0f * (b[i] + d[i]) + 6.0f * c[i]); });
    }
}

// The passes of one direction down the rows of `buf` (h rows of w floats); `other` is scratch of the
// same size. Returns the one holding the result.
float* _passes(float* buf, float* other, int w, int h, const _Plan& p, float* acc,
               const float* zero) noexcept {
    for (int pass = 0; pass < PASSES; ++pass) {
        _box_pass(buf, other, w, h, p.box, acc, zero);
        std::swap(buf, other);
    }
    _flatten_pass(buf, other, w, h, p.flatten, zero);
    return other;
}

// Working memory, kept per thread between calls: layers of one size are blurred frame after frame,
// and fresh pages cost more than the blur itself.
struct _Scratch {
    std::vector<float> cells, strip, other, acc, zero, wide;
    std::vector<char> lit;
    std::vector<std::uint16_t> line, lines;
    std::vector<int> cell, ink_from, ink_to;
    std::vector<float> weight;
};

_Scratch& _scratch() {
    thread_local _Scratch scratch;
    return scratch;
}

// The shrunk image: cell (kx, ky) averages the pixels kx f .. kx f + f - 1 (and alike in y). Cells
// are floats, row by row, C channels each.
struct _Grid {
    int kx0 = 0, ky0 = 0, w = 0, h = 0;  // first cell and size in cells
    std::vector<float>& cells = _scratch().cells;
    std::vector<char>& lit = _scratch().lit;  // per row: may be non-zero
    // Per row, the first and last cell whose block holds a pixel that is not zero (none when the first
    // lies past the last); a pixel outside them is zero before the blur.
    std::vector<int>& ink_from = _scratch().ink_from;
    std::vector<int>& ink_to = _scratch().ink_to;
};

// d = s, 16-bit sums into floats.
TARVIK_KERNEL void _to_floats(const std::uint16_t* __restrict s, float* __restrict d, int n) noexcept {
    _each(n, [&](int i) { d[i] = float(s[i]); });
}

// d = s rounded to the nearest level and clamped.
TARVIK_KERNEL void _to_levels(const float* __restrict s, std::uint8_t* __restrict d, int n) noexcept {
    _each(n, [&](int i) {
        const float q = s[i] + 0.5f;
        d[i] = std::uint8_t(int(q < 0.0f ? 0.0f : q < 255.0f ? q : 255.0f));
    });
}

// The columns of the blurred window that may hold anything, per band of TILE_HEIGHT image rows: the
// runs of marked tiles, clipped to the window. Every pixel of the window outside them is zero.
struct _Runs {
    int band0 = 0;                             // the window's first band
    std::vector<int> first;                    // per band, its first run; one more past the last band
    std::vector<std::pair<int, int>> columns;  // each run's first and last pixel column
};

constexpr int BAND_ROWS = RgbaImage::TILE_HEIGHT;
static_assert(GrayImage::TILE_HEIGHT == BAND_ROWS && BAND_ROWS % MAX_SHRINK == 0,
              "the rows of a block lie in one band");
static_assert(GrayImage::TILE_WIDTH == RgbaImage::TILE_WIDTH && RgbaImage::TILE_WIDTH % MAX_SHRINK == 0,
              "tile edges are block edges");

template <class Px>
const _Runs& _marked_runs(const Image<Px>& img, const BoxI& window) {
    assert(img.unmarked_are_zero(window));
    thread_local _Runs runs;
    runs.band0 = window.y0 / BAND_ROWS;
    runs.first.assign(std::size_t(window.y1 / BAND_ROWS - runs.band0 + 2), 0);
    runs.columns.clear();
    img.for_each_marked(window, [&](const BoxI& part) {
        ++runs.first[std::size_t(part.y0 / BAND_ROWS - runs.band0 + 1)];
        runs.columns.emplace_back(part.x0, part.x1);
    });
    for (std::size_t b = 1; b < runs.first.size(); ++b) runs.first[b] += runs.first[b - 1];
    return runs;
}

// Block averages of the image over the grid. Reads only the marked runs of the dirty box; pixels outside
// the image repeat the nearest edge pixel. Block sums of up to MAX_SHRINK x MAX_SHRINK levels fit 16
// bits. With `clear`, the dirty box is left zero: each image row is cleared once its sums are made
// (while it is still in cache), but for the first and last rows, which grids beyond the image edges
// read again.
template <int C>
void _shrink(std::uint8_t* data, int W, int H, const BoxI& dirty, const _Runs& runs, int f, _Grid& g,
             bool clear) {
    const std::size_t rw = std::size_t(g.w) * C;
    g.cells.assign(rw * std::size_t(g.h), 0.0f);
    g.lit.assign(std::size_t(g.h), 0);
    g.ink_from.assign(std::size_t(g.h), g.w);
    g.ink_to.assign(std::size_t(g.h), -1);
    const int lx0 = g.kx0 * f;  // first pixel column the grid covers
    const int lw = g.w * f;     // pixel columns it covers
    // The runs of image row y.
    const auto runs_of = [&](int y) {
        const std::size_t band = std::size_t(y / BAND_ROWS - runs.band0);
        return std::pair{runs.columns.begin() + runs.first[band], runs.columns.begin() + runs.first[band + 1]};
    };
    const auto clear_row = [&](int y) {
        const auto [from, to] = runs_of(y);
        for (auto run = from; run != to; ++run)
            detail::clear_row(data + (std::size_t(y) * std::size_t(W) + std::size_t(run->first)) * C,
                              (run->second - run->first + 1) * C);
    };
    // f rows summed over the grid's columns, in the runs of their band (the rest of the dirty columns
    // is zero, and its sums are never read: runs start and end on tile edges, which are block edges,
    // or on the edges of the dirty box). The grid holds every dirty column (its margins reach past
    // them); the clean ones are zero and those outside the image repeat the edge.
    std::vector<std::uint16_t>& line = _scratch().line;
    line.resize(std::size_t(lw) * C);
    assert(lx0 <= dirty.x0 && dirty.x1 < lx0 + lw);
    std::uint16_t* const sums = line.data() + std::size_t(dirty.x0 - lx0) * C;
    const std::size_t sums_end = std::size_t(dirty.x1 + 1 - lx0) * C;
    const float norm = 1.0f / float(f * f);
    int repeated = -1;  // the last grid row made of one image row repeated (beyond the top or bottom)
    for (int gy = 0; gy < g.h; ++gy) {
        const int y0 = (g.ky0 + gy) * f;
        const int first = std::clamp(y0, 0, H - 1), last = std::clamp(y0 + f - 1, 0, H - 1);
        if (last < dirty.y0 || first > dirty.y1) continue;  // every row is clean: zero
        const auto [run0, run1] = runs_of(std::max(first, dirty.y0));
        assert(runs_of(std::min(last, dirty.y1)).first == run0);
        if (run0 == run1) continue;  // nothing marked: zero, and nothing to clear
        float* out = g.cells.data() + std::size_t(gy) * rw;
        g.lit[std::size_t(gy)] = 1;
        if (first == last) {
            if (repeated >= 0 && std::clamp((g.ky0 + repeated) * f, 0, H - 1) == first) {
                std::copy_n(g.cells.data() + std::size_t(repeated) * rw, rw, out);
                g.ink_from[std::size_t(gy)] = g.ink_from[std::size_t(repeated)];
                g.ink_to[std::size_t(gy)] = g.ink_to[std::size_t(repeated)];
                continue;
            }
            repeated = gy;
        }
        const std::uint8_t* rows[MAX_SHRINK];
        int count = 0;
        for (int y = y0; y < y0 + f; ++y) {
            const int cy = std::clamp(y, 0, H - 1);
            if (cy >= dirty.y0 && cy <= dirty.y1) rows[count++] = data + std::size_t(cy) * std::size_t(W) * C;
        }
        for (auto run = run0; run != run1; ++run) {
            const std::uint8_t* at[MAX_SHRINK];
            for (int r = 0; r < count; ++r) at[r] = rows[r] + std::size_t(run->first) * C;
            detail::sum_rows(at, count, line.data() + std::size_t(run->first - lx0) * C,
                             (run->second - run->first + 1) * C);
        }
        if (clear)
            for (int y = std::max(y0, 1); y <= std::min(y0 + f - 1, H - 2); ++y)
                if (y >= dirty.y0 && y <= dirty.y1) clear_row(y);
        std::fill(line.data(), sums, std::uint16_t(0));
        std::fill(line.data() + sums_end, line.data() + line.size(), std::uint16_t(0));
        const auto repeat = [&](int x_from, int x_to, std::size_t edge) {
            for (int x = x_from; x < x_to; ++x) std::copy_n(sums + edge, C, line.data() + std::size_t(x - lx0) * C);
        };
        // Cells past an image edge repeat it when it lies in a run; otherwise they are zero, and so
        // left out below.
        const bool left = run0->first == 0, right = (run1 - 1)->second == W - 1;
        if (left) repeat(lx0, std::min(0, lx0 + lw), 0);
        if (right) repeat(std::max(W, lx0), lx0 + lw, std::size_t(dirty.width() - 1) * C);
        if (f == 1) {
            // Every column of the row is read: the dirty columns outside the runs become zero first.
            std::uint16_t* gap = sums;
            for (auto run = run0; run != run1; ++run) {
                std::fill(gap, line.data() + std::size_t(run->first - lx0) * C, std::uint16_t(0));
                gap = line.data() + std::size_t(run->second + 1 - lx0) * C;
            }
            std::fill(gap, line.data() + sums_end, std::uint16_t(0));
            _to_floats(line.data(), out, int(rw));
            g.ink_from[std::size_t(gy)] = 0;
            g.ink_to[std::size_t(gy)] = g.w - 1;
            continue;
        }
        int& ink_from = g.ink_from[std::size_t(gy)];
        int& ink_to = g.ink_to[std::size_t(gy)];
        // The cells over each run (those over the gaps stay zero).
        for (auto run = run0; run != run1; ++run) {
            const int cell0 = run == run0 && left ? 0 : (run->first - lx0) / f;
            const int cell1 = run + 1 == run1 && right ? g.w - 1 : (run->second - lx0) / f;
            for (int gx = cell0; gx <= cell1; ++gx) {
                std::uint16_t block[C] = {};
                const std::uint16_t* s = line.data() + std::size_t(gx) * std::size_t(f) * C;
                bool inked = false;
                if constexpr (C == 4) {
                    // The four 16-bit sums of a pixel as one word: no lane can carry into the next.
                    std::uint64_t sum = 0;
                    for (int q = 0; q < f; ++q) {
                        std::uint64_t px;
                        std::memcpy(&px, s + q * C, sizeof px);
                        sum += px;
                    }
                    std::memcpy(block, &sum, sizeof sum);
                    inked = sum != 0;
                } else {
                    for (int q = 0; q < f; ++q)
                        for (int c = 0; c < C; ++c) block[c] = std::uint16_t(block[c] + s[q * C + c]);
                    for (int c = 0; c < C; ++c) inked |= block[c] != 0;
                }
                for (int c = 0; c < C; ++c) out[gx * C + c] = float(block[c]) * norm;
                if (inked) {
                    ink_from = std::min(ink_from, gx);
                    ink_to = gx;
                }
            }
        }
    }
    if (clear)
        for (const int y : {dirty.y0, dirty.y1})
            if (y == 0 || y == H - 1) clear_row(y);
}

// Horizontal passes, STRIP_ROWS grid rows at a time: the rows are interleaved cell by cell into a
// strip (one strip row per cell), so that the passes run down the strip with its columns independent.
// The strip is filled and emptied one strip row at a time: a cell's values from or to each grid row
// are adjacent, and the strip is written or read in order (a column of the strip at a time would
// touch a new cache line with every store).
template <int C>
void _blur_rows(_Grid& g, const _Plan& p) {
    constexpr int SW = STRIP_ROWS * C;  // floats per strip row
    const std::size_t rw = std::size_t(g.w) * C;
    _Scratch& sc = _scratch();
    std::vector<float>&strip = sc.strip, &other = sc.other, &acc = sc.acc;
    strip.resize(std::size_t(g.w) * SW);
    other.resize(strip.size());
    acc.resize(SW);
    sc.zero.assign(SW, 0.0f);
    for (int y0 = 0; y0 < g.h; y0 += STRIP_ROWS) {
        const int rows = std::min(STRIP_ROWS, g.h - y0);
        if (std::none_of(g.lit.begin() + y0, g.lit.begin() + y0 + rows, [](char lit) { return lit != 0; }))
            continue;
        // Past the last grid row the strip repeats the first: its columns are blurred and dropped.
        float* row[STRIP_ROWS];
        for (int k = 0; k < STRIP_ROWS; ++k)
            row[k] = g.cells.data() + std::size_t(y0 + (k < rows ? k : 0)) * rw;
        for (int x = 0; x < g.w; ++x)
            for (int k = 0; k < STRIP_ROWS; ++k)
                std::copy_n(row[k] + std::size_t(x) * C, C,
                            strip.data() + std::size_t(x) * SW + std::size_t(k) * C);
        const float* done = _passes(strip.data(), other.data(), SW, g.w, p, acc.data(), sc.zero.data());
        for (int x = 0; x < g.w; ++x)
            for (int k = 0; k < rows; ++k)
                std::copy_n(done + std::size_t(x) * SW + std::size_t(k) * C, C, row[k] + std::size_t(x) * C);
    }
}

// Vertical passes, on strips of whole columns copied out so that the passes run in cache (a grid
// narrow enough to be one strip is not copied).
template <int C>
void _blur_columns(_Grid& g, const _Plan& p) {
    const int rw = g.w * C;
    const int sw = std::min(rw, std::max(16 * C, int(STRIP_FLOATS / std::size_t(g.h)) / (16 * C) * (16 * C)));
    _Scratch& sc = _scratch();
    std::vector<float>&strip = sc.strip, &other = sc.other, &acc = sc.acc;
    acc.resize(std::size_t(sw));
    sc.zero.assign(std::size_t(sw), 0.0f);
    if (sw == rw) {  // the grid is one strip: the passes run on it, and the result is swapped in
        other.resize(g.cells.size());
        if (_passes(g.cells.data(), other.data(), rw, g.h, p, acc.data(), sc.zero.data()) == other.data())
            std::swap(g.cells, other);
        return;
    }
    strip.resize(std::size_t(sw) * std::size_t(g.h));
    other.resize(strip.size());
    for (int x0 = 0; x0 < rw; x0 += sw) {
        const int n = std::min(sw, rw - x0);
        for (int y = 0; y < g.h; ++y)
            std::copy_n(g.cells.data() + std::size_t(y) * std::size_t(rw) + std::size_t(x0), n,
                        strip.data() + std::size_t(y) * std::size_t(n));
        const float* done = _passes(strip.data(), other.data(), n, g.h, p, acc.data(), sc.zero.data());
        for (int y = 0; y < g.h; ++y)
            std::copy_n(done + std::size_t(y) * std::size_t(n), n,
                        g.cells.data() + std::size_t(y) * std::size_t(rw) + std::size_t(x0));
    }
}

// Output i of a row from cells cell[i] ... cell[i] + 2 of `row` (C floats per cell) with weights
// weight[3 i] ... weight[3 i + 2].
template <int C>
[[gnu::always_inline]] inline void _interpolate(const float* __restrict row, const int* __restrict cell,
                                                const float* __restrict weight, std::size_t n,
                                                float* __restrict out) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const float* a = row + std::size_t(cell[i]) * C;
        const float* w = weight + 3 * i;
        for (int c = 0; c < C; ++c)
            out[i * C + std::size_t(c)] = w[0] * a[c] + w[1] * a[C + c] + w[2] * a[2 * C + c];
    }
}

TARVIK_KERNEL void _interpolate_quads(const float* row, const int* cell, const float* weight, std::size_t n,
                                      float* out) noexcept {
    _interpolate<4>(row, cell, weight, n, out);
}

// out = v times 256, rounded and clamped to 0 ... 255 times 256.
TARVIK_KERNEL void _levels_256(const float* __restrict v, std::uint16_t* __restrict out, int n) noexcept {
    constexpr float LIMIT = 255.0f * 256.0f;
    _each(n, [&](int i) {
        const float x = v[i] * 256.0f + 0.5f;
        out[i] = std::uint16_t(int(x < 0.0f ? 0.0f : x < LIMIT ? x : LIMIT));
    });
}

// The rows of `box` from the blurred cells (row by row, handed to `sink`; cell k is centred on pixel
// k f + (f - 1) / 2) with the quadratic B-spline of _spline_at; the result is rounded to the nearest level,
// halves up.
template <int C, class Sink>
void _enlarge(const _Grid& g, int f, const BoxI& box, Sink& sink) {
    const int bw = box.width();
    const std::size_t rw = std::size_t(g.w) * C;
    if (f == 1) {
        for (int y = box.y0; y <= box.y1; ++y) {
            const float* s = g.cells.data() + std::size_t(y - g.ky0) * rw + std::size_t(box.x0 - g.kx0) * C;
            std::uint8_t* const row = sink.row(y);
            _to_levels(s, row, bw * C);
            sink.wrote(0, bw * C - 1);
            if constexpr (Sink::in_place) {
                int from = 0, to = bw * C - 1;
                while (from <= to && row[from] == 0) ++from;
                while (to > from && row[to] == 0) --to;
                if (from <= to) sink.inked(y, from / C, to / C);
            }
        }
        return;
    }
    const std::size_t n = std::size_t(bw);
    std::vector<int>& cell = _scratch().cell;        // the first of each column's three cells
    std::vector<float>& weight = _scratch().weight;  // and their weights
    cell.resize(n);
    weight.resize(3 * n);
    for (int x = box.x0; x <= box.x1; ++x) {
        const _Spline b = _spline_at(f, x);
        const std::size_t i = std::size_t(x - box.x0);
        cell[i] = b.nearest - 1 - g.kx0;
        for (int k = 0; k < 3; ++k) weight[3 * i + std::size_t(k)] = float(b.w[k]);
    }
    // Three grid rows widened to the box, as levels times 256, each with the span of its values that
    // are not zero.
    std::vector<std::uint16_t>& lines = _scratch().lines;
    lines.resize(std::size_t(3) * n * C);
    std::vector<float>& wide = _scratch().wide;  // a grid row enlarged to the box's columns
    wide.resize(n * C);
    int held[3] = {-1, -1, -1};
    int lit_from[3] = {}, lit_to[3] = {};
    const auto widen = [&](int gy) -> int {
        for (int j = 0; j < 3; ++j)
            if (held[j] == gy) return j;
        const int j =
            int(std::min_element(held, held + 3) - held);  // the oldest row goes: rows only move down
        held[j] = gy;
        std::uint16_t* __restrict out = lines.data() + std::size_t(j) * n * C;
        const float* row = g.cells.data() + std::size_t(gy) * rw;
        float* __restrict mixed = wide.data();
        if constexpr (C == 4)
            _interpolate_quads(row, cell.data(), weight.data(), n, mixed);
        else
            _interpolate<C>(row, cell.data(), weight.data(), n, mixed);
        const int values = int(n) * C;
        _levels_256(mixed, out, values);
        int from = 0, to = values - 1;
        while (from < values && out[from] == 0) ++from;
        while (to >= from && out[to] == 0) --to;
        lit_from[j] = from, lit_to[j] = to;
        return j;
    };
    for (int y = box.y0; y <= box.y1; ++y) {
        const _Spline b = _spline_at(f, y);
        // Q16 weights summing to exactly 2^16, so a constant stays constant.
        std::uint16_t q[3] = {std::uint16_t(std::lround(b.w[0] * 65536)), 0,
                              std::uint16_t(std::lround(b.w[2] * 65536))};
        q[1] = std::uint16_t(65536 - q[0] - q[2]);
        const int first = b.nearest - 1 - g.ky0;
        const int rows[3] = {widen(first), widen(first + 1), widen(first + 2)};
        // Where all three rows are zero the result is zero: only the span where one is not, and the
        // pixels that held anything before, need writing.
        int from = bw * C, to = -1;
        for (const int j : rows) from = std::min(from, lit_from[j]), to = std::max(to, lit_to[j]);
        const int ink_from = from, ink_to = to;  // outside them the row comes out zero
        const std::size_t own = std::size_t(y / f - g.ky0);
        if (Sink::in_place && g.ink_from[own] <= g.ink_to[own]) {
            from = std::min(from, std::max(0, ((g.ink_from[own] + g.kx0) * f - box.x0) * C));
            to = std::max(to, std::min(bw * C - 1, ((g.ink_to[own] + g.kx0 + 1) * f - box.x0) * C - 1));
        }
        from = from / C * C;
        to = to / C * C + C - 1;
        if (from > to) {
            if constexpr (!Sink::in_place) {
                sink.row(y);
                sink.wrote(0, -1);
            }
            continue;
        }
        const std::size_t at = std::size_t(from);
        detail::mix_rows(lines.data() + std::size_t(rows[0]) * n * C + at,
                         lines.data() + std::size_t(rows[1]) * n * C + at,
                         lines.data() + std::size_t(rows[2]) * n * C + at, q, sink.row(y) + at, to - from + 1);
        sink.wrote(from, to);
        if constexpr (Sink::in_place)
            if (ink_from <= ink_to) sink.inked(y, ink_from / C, ink_to / C);
    }
}

// The enlarged rows written back into the image. Only the rows and spans that hold something, or
// held something before, are written, and only the tiles of those that hold something are marked: the
// wide box around a few blurred shapes stays sparse for what composites it next.
template <class Px>
struct _InPlace {
    static constexpr bool in_place = true;
    Image<Px>& img;
    int x0;
    std::uint8_t* row(int y) const noexcept { return reinterpret_cast<std::uint8_t*>(img.row(y) + x0); }
    void wrote(int, int) const noexcept {}
    // Pixels first ... last of the row (counted from x0) may not be zero; the rest of it is.
    void inked(int y, int first, int last) { img.mark_tiles({x0 + first, y, x0 + last, y}); }
};

// The enlarged rows composited over `dst`, a strip of rows at a time, and never written into the
// layer: the strip stays in cache between the enlargement and the compositing. The strip is kept per
// thread, zero outside what each of its rows last held, so a row is zeroed only where its last use
// wrote and this one does not.
constexpr int OVER_STRIP_ROWS = 16;

struct _Strip {
    RgbaImage image;
    int held[OVER_STRIP_ROWS] = {};  // per row: the bytes from its start that may not be zero
};

_Strip& _over_strip(int width) {
    thread_local std::unique_ptr<_Strip> strip;
    if (!strip || strip->image.width() < width) strip.reset(new _Strip{RgbaImage(width, OVER_STRIP_ROWS)});
    return *strip;
}

struct _Over {
    static constexpr bool in_place = false;
    RgbImage& dst;
    _Strip& strip;
    BoxI box;
    int first = 0, rows = 0;  // the strip holds box rows first ... first + rows - 1

    std::uint8_t* row(int y) noexcept {
        if (rows == OVER_STRIP_ROWS) flush();
        if (rows == 0) first = y;
        return reinterpret_cast<std::uint8_t*>(strip.image.row(rows++));
    }
    // The row just given holds bytes from ... to (nothing when from > to) and zero elsewhere.
    void wrote(int from, int to) noexcept {
        std::uint8_t* const at = reinterpret_cast<std::uint8_t*>(strip.image.row(rows - 1));
        int& held = strip.held[rows - 1];
        const int before = from > to ? held : std::min(from, held);  // bytes to zero before the span
        if (before > 0) std::memset(at, 0, std::size_t(before));
        if (from > to) {
            held = 0;
            return;
        }
        if (held > to + 1) std::memset(at + to + 1, 0, std::size_t(held - to - 1));
        held = to + 1;
    }
    void flush() noexcept {
        if (rows == 0) return;
        strip.image.set_dirty({0, 0, box.width() - 1, rows - 1});
        alpha_composite(dst, strip.image, box.x0, first);
        rows = 0;
    }
};

// The blur of the dirty box, its rows handed to the sink that `sink_of` makes for the written box;
// unless the sink writes back in place, the dirty box is cleared as it is read.
template <int C, class MakeSink>
BoxI _blur(std::uint8_t* data, int W, int H, const BoxI& dirty, const _Runs& runs, double sigma,
           MakeSink&& sink_of) {
    const _Plan p = _plan(sigma);
    const int f = p.f;
    const BoxI out = dirty.grown(p.reach).intersected({0, 0, W - 1, H - 1});
    // The cells the enlargement reads, widened by the passes' support so that the zero border of the
    // grid cannot change them. Cells further than the support from every cell holding a dirty pixel
    // stay zero through all the passes, so no margin is needed past those; an image edge that the
    // dirty box touches repeats its pixels outwards, and there the whole margin is kept.
    const auto first_cell = [f](int x) { return int(std::floor((x + 0.5) / f - 0.5)); };
    const auto span = [&](int out0, int out1, int dirty0, int dirty1, int size) {
        const int read0 = first_cell(out0) - 1, read1 = first_cell(out1) + 2;
        const int lo = dirty0 == 0 ? read0 - p.support : std::min(read0, dirty0 / f - p.support);
        const int hi = dirty1 == size - 1 ? read1 + p.support : std::max(read1, dirty1 / f + p.support);
        return std::pair{lo, hi - lo + 1};
    };
    _Grid g;
    std::tie(g.kx0, g.w) = span(out.x0, out.x1, dirty.x0, dirty.x1, W);
    std::tie(g.ky0, g.h) = span(out.y0, out.y1, dirty.y0, dirty.y1, H);

    auto sink = sink_of(out);
    _shrink<C>(data, W, H, dirty, runs, f, g, !decltype(sink)::in_place);
    _blur_rows<C>(g, p);
    _blur_columns<C>(g, p);
    _enlarge<C>(g, f, out, sink);
    if constexpr (!decltype(sink)::in_place) sink.flush();
    return out;
}

template <class Px, int C>
void _blur_image(Image<Px>& img, double radius) noexcept {
    if (!(radius > 0) || img.empty() || img.dirty().empty()) return;
    const BoxI out = _blur<C>(reinterpret_cast<std::uint8_t*>(img.data()), img.width(), img.height(), img.dirty(),
                              _marked_runs(img, img.dirty()), radius,
                              [&](const BoxI& box) { return _InPlace<Px>{img, box.x0}; });
    // The sink marked the tiles it inked; the box grows to all it wrote.
    img.set_window(img.dirty().united(out));
}

// Exact separable Gaussian (sampled, truncated at 4 sigma, normalised) with edge pixels repeated.
template <class Px, int C>
void _exact_blur(Image<Px>& img, double sigma) noexcept {
    if (!(sigma > 0) || img.empty()) return;
    const int W = img.width(), H = img.height();
    const int K = int(std::ceil(4 * sigma));
    std::vector<double> kernel(std::size_t(2 * K + 1));
    double total = 0;
    for (int k = -K; k <= K; ++k)
        total += kernel[std::size_t(k + K)] = std::exp(-k * k / (2 * sigma * sigma));
    for (double& w : kernel) w /= total;
    auto* bytes = reinterpret_cast<std::uint8_t*>(img.data());
    const auto at = [W](int x, int y, int c) {
        return (std::size_t(y) * std::size_t(W) + std::size_t(x)) * C + std::size_t(c);
    };
    std::vector<double> rows(std::size_t(W) * std::size_t(H) * C);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < C; ++c) {
                double s = 0;
                for (int k = -K; k <= K; ++k)
                    s += kernel[std::size_t(k + K)] * bytes[at(std::clamp(x + k, 0, W - 1), y, c)];
                rows[at(x, y, c)] = s;
            }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < C; ++c) {
                double s = 0;
                for (int k = -K; k <= K; ++k)
                    s += kernel[std::size_t(k + K)] * rows[at(x, std::clamp(y + k, 0, H - 1), c)];
                bytes[at(x, y, c)] = std::uint8_t(std::clamp(std::floor(s + 0.5), 0.0, 255.0));
            }
    img.mark_all();
}

}  // namespace

BoxI gaussian_blur_over(RgbImage& dst, RgbaImage& layer, double radius) noexcept {
    assert(layer.width() == dst.width() && layer.height() == dst.height());
    if (layer.dirty().empty()) return {};
    if (!(radius > 0)) {
        const BoxI box = layer.dirty();
        alpha_composite_and_clear(dst, layer);
        return box;
    }
    auto* bytes = reinterpret_cast<std::uint8_t*>(layer.data());
    const BoxI window = layer.dirty();
    const BoxI out = _blur<4>(bytes, layer.width(), layer.height(), window, _marked_runs(layer, window), radius, [&](const BoxI& box) {
        return _Over{dst, _over_strip(box.width()), box};
    });
    // The shrink cleared the window as it read it.
    layer.forget_cleared(window);
    layer.set_window({});
    return out;
}

int gaussian_blur_reach(double radius) noexcept {
    return radius > 0 ? _plan(radius).reach : 0;
}

void gaussian_blur(RgbaImage& img, double radius) noexcept {
    _blur_image<Rgba, 4>(img, radius);
}
void gaussian_blur(GrayImage& img, double radius) noexcept {
    _blur_image<Gray8, 1>(img, radius);
}

namespace reference {
void gaussian_blur(RgbaImage& img, double radius) noexcept {
    _exact_blur<Rgba, 4>(img, radius);
}
void gaussian_blur(GrayImage& img, double radius) noexcept {
    _exact_blur<Gray8, 1>(img, radius);
}
}  // namespace reference

}  // namespace tarvik::raster
