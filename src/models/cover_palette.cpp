/*
 * Derives three matching colours from a picture: spectrum, accent and glow. The picture is shrunk
 * to a small grid of box averages in Lab, grouped by k-means, and the groups are ranked by
 * saturation and tested against an estimate of the darkened background. The chosen colours are
 * brought into the sRGB gamut before they become hex text. Nothing is random, so the same pixels
 * give the same colours. File results, failures included, sit in a small cache guarded by a mutex.
 */
#include "models/cover_palette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <vector>

#include "files/file_identity.h"
#include "raster/codec.h"

namespace tarvik::models {

namespace {

// CIE Lab: l runs from 0 (black) to 100 (white), while a and b are signed and both 0 for grey.
// Straight-line distance between two values serves as ΔE throughout.
struct Lab {
    double l = 0, a = 0, b = 0;
};

constexpr int SAMPLE_SIDE = 64;        // the longer side of the downsampled copy
// An upper limit: a picture with few distinct colours gets fewer clusters.
constexpr int CLUSTERS = 6;
// A fixed count with no convergence test, which bounds the work.
constexpr int ITERATIONS = 16;
constexpr double MIN_SHARE = 0.03;     // smaller clusters are specks, not dominant colours
constexpr double MIN_CONTRAST = 30.0;  // ΔE from the background that the spectrum keeps
constexpr double MIN_HUE_APART = 30.0; // degrees between the spectrum and a cover colour taken as accent

// Takes a channel on the 0..255 scale, fractions allowed since box averages are rarely whole, and
// returns linear light in 0..1.
double _linear(double c) {
    c /= 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double _encoded(double c) {
    c = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return c * 255.0;
}

double _lab_f(double t) {
    constexpr double d = 6.0 / 29.0;
    return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
}

// Switches at d, not d cubed, because _lab_f maps d cubed to d.
double _lab_f_inverse(double t) {
    constexpr double d = 6.0 / 29.0;
    return t > d ? t * t * t : 3 * d * d * (t - 4.0 / 29.0);
}

// D65 white.
constexpr double XN = 0.95047, YN = 1.0, ZN = 1.08883;

Lab _to_lab(double r8, double g8, double b8) {
    const double r = _linear(r8), g = _linear(g8), b = _linear(b8);
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = _lab_f(x / XN), fy = _lab_f(y / YN), fz = _lab_f(z / ZN);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Linear sRGB of a Lab colour, unclamped (out of gamut when a channel leaves 0..1).
std::array<double, 3> _to_linear_rgb(const Lab& c) {
    const double fy = (c.l + 16) / 116, fx = fy + c.a / 500, fz = fy - c.b / 200;
    const double x = XN * _lab_f_inverse(fx), y = YN * _lab_f_inverse(fy), z = ZN * _lab_f_inverse(fz);
    return {3.2404542 * x - 1.5371385 * y - 0.4985314 * z, -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
            0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
}

bool _in_gamut(const Lab& c) {
    const auto rgb = _to_linear_rgb(c);
    // The small tolerance keeps rounding in the matrices from rejecting colours on the edge, such
    // as pure white.
    return std::all_of(rgb.begin(), rgb.end(), [](double v) { return v >= -1e-9 && v <= 1 + 1e-9; });
}

// The colour with its chroma reduced (lightness and hue kept) until sRGB can show it.
Lab _into_gamut(Lab c) {
    c.l = std::clamp(c.l, 0.0, 100.0);
    if (_in_gamut(c)) return c;
    // Bisects the chroma factor. low starts at grey and rises only to factors that tested in
    // gamut, so returning low stays on the displayable side; 30 halvings narrow the gap to about
    // 1e-9.
    double low = 0, high = 1;
    for (int i = 0; i < 30; ++i) {
        const double mid = (low + high) / 2;
        (_in_gamut({c.l, c.a * mid, c.b * mid}) ? low : high) = mid;
    }
    return {c.l, c.a * low, c.b * low};
}

raster::Rgb _to_rgb(const Lab& c) {
    const auto rgb = _to_linear_rgb(_into_gamut(c));
    const auto byte = [](double v) { return std::uint8_t(std::lround(std::clamp(_encoded(std::clamp(v, 0.0, 1.0)), 0.0, 255.0))); };
    return {byte(rgb[0]), byte(rgb[1]), byte(rgb[2])};
}

std::string _hex(const Lab& c) {
    const raster::Rgb rgb = _to_rgb(c);
    // Room for '#', six digits and the terminator.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", rgb.r, rgb.g, rgb.b);
    return text;
}

double _distance_squared(const Lab& p, const Lab& q) {
    return (p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b);
}

double _chroma(const Lab& c) {
    return std::hypot(c.a, c.b);
}

double _hue_apart(const Lab& p, const Lab& q) {
    const double d = std::fabs(std::atan2(p.b, p.a) - std::atan2(q.b, q.a)) * 180 / std::numbers::pi;
    // Goes the short way round the circle: hues of 170 and -170 degrees differ by 340, which
    // becomes 20.
    return d > 180 ? 360 - d : d;
}

// Box averages of the cover on a grid whose longer side is at most SAMPLE_SIDE, in Lab.
std::vector<Lab> _samples(const raster::RgbImage& cover) {
    const int w = cover.width(), h = cover.height();
    const int side = std::max(w, h);
    // 1920x1080 becomes 64x36 and 40x30 stays as it is, since small pictures aren't enlarged. The
    // floor of 1 matters for extreme shapes: 3000x10 would otherwise get zero rows.
    const int sw = std::max(1, w * std::min(side, SAMPLE_SIDE) / side);
    const int sh = std::max(1, h * std::min(side, SAMPLE_SIDE) / side);
    std::vector<Lab> samples;
    samples.reserve(std::size_t(sw) * std::size_t(sh));
    for (int j = 0; j < sh; ++j) {
        // Each box ends where the next begins, so no pixel is skipped or counted twice. The 64-bit
        // products avoid overflow on large pictures.
        const int y0 = int(std::int64_t(j) * h / sh), y1 = std::max(y0 + 1, int(std::int64_t(j + 1) * h / sh));
        for (int i = 0; i < sw; ++i) {
            const int x0 = int(std::int64_t(i) * w / sw), x1 = std::max(x0 + 1, int(std::int64_t(i + 1) * w / sw));
            double r = 0, g = 0, b = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const raster::Rgb& px = cover.at(x, y);
                    r += px.r, g += px.g, b += px.b;
                }
            const double n = double(x1 - x0) * double(y1 - y0);
            samples.push_back(_to_lab(r / n, g / n, b / n));
        }
    }
    return samples;
}

struct Cluster {
    Lab centre;
    double share = 0;  // of the samples
};

// Lloyd's k-means from a fixed start: the sample nearest the mean, then again and again the sample
// farthest from the centres chosen so far (the first such sample on a tie). No randomness anywhere.
std::vector<Cluster> _clusters(const std::vector<Lab>& samples) {
    // Needs at least one sample, as the mean divides by their number; _colours checks this first.
    Lab mean;
    for (const Lab& s : samples) mean.l += s.l, mean.a += s.a, mean.b += s.b;
    mean = {mean.l / double(samples.size()), mean.a / double(samples.size()), mean.b / double(samples.size())};
    std::vector<Lab> centres;
    // Squared distance from each sample to its closest chosen centre, so adding a centre only
    // requires comparing with the newest one.
    std::vector<double> nearest(samples.size(), 0);
    std::size_t first = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (_distance_squared(samples[i], mean) < _distance_squared(samples[first], mean)) first = i;
    centres.push_back(samples[first]);
    for (std::size_t i = 0; i < samples.size(); ++i) nearest[i] = _distance_squared(samples[i], centres[0]);
    while (int(centres.size()) < CLUSTERS) {
        const auto far = std::max_element(nearest.begin(), nearest.end());
        // Squared, so this means less than 1 ΔE. A picture of a single colour stops here with one
        // cluster of share 1.
        if (*far < 1.0) break;  // every sample is already near a centre
        centres.push_back(samples[std::size_t(far - nearest.begin())]);
        for (std::size_t i = 0; i < samples.size(); ++i)
            nearest[i] = std::min(nearest[i], _distance_squared(samples[i], centres.back()));
    }

    std::vector<std::size_t> owner(samples.size(), 0);
    std::vector<double> counts(centres.size(), 0);
    for (int iteration = 0; iteration < ITERATIONS; ++iteration) {
        for (std::size_t i = 0; i < samples.size(); ++i) {
            std::size_t best = 0;
            for (std::size_t k = 1; k < centres.size(); ++k)
                if (_distance_squared(samples[i], centres[k]) < _distance_squared(samples[i], centres[best])) best = k;
            owner[i] = best;
        }
        std::vector<Lab> sums(centres.size());
        std::fill(counts.begin(), counts.end(), 0.0);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            Lab& sum = sums[owner[i]];
            sum.l += samples[i].l, sum.a += samples[i].a, sum.b += samples[i].b;
            counts[owner[i]] += 1;
        }
        // A cluster that lost all its samples keeps its old centre, which avoids dividing by zero;
        // its share of 0 gets it removed later.
        for (std::size_t k = 0; k < centres.size(); ++k)
            if (counts[k] > 0) centres[k] = {sums[k].l / counts[k], sums[k].a / counts[k], sums[k].b / counts[k]};
    }
    std::vector<Cluster> clusters;
    for (std::size_t k = 0; k < centres.size(); ++k)
        clusters.push_back({centres[k], counts[k] / double(samples.size())});
    return clusters;
}

// The colour moved in lightness, away from the background, until it stands MIN_CONTRAST apart.
Lab _apart_from(Lab c, const Lab& background) {
    // The direction is fixed once from the background, so the steps can't swing back and forth.
    // With a grey background at l 20, a grey at l 30 climbs to about 50.
    const bool lighter = background.l < 55;
    for (int step = 0; step < 100 && std::sqrt(_distance_squared(_into_gamut(c), background)) < MIN_CONTRAST; ++step)
        c.l = std::clamp(c.l + (lighter ? 1.0 : -1.0), 0.0, 100.0);
    return _into_gamut(c);
}

std::optional<CoverColours> _colours(const std::vector<Lab>& samples) {
    if (samples.empty()) return std::nullopt;
    std::vector<Cluster> clusters = _clusters(samples);
    // The frame's background is the cover under the shade vignette: its mean colour, darkened.
    std::array<double, 3> mean{};
    for (const Lab& s : samples) {
        // Averaged in linear light, where COVER_SHADE is then applied as a plain factor, before
        // encoding back to the scale _to_lab expects.
        const auto rgb = _to_linear_rgb(s);
        for (int c = 0; c < 3; ++c) mean[std::size_t(c)] += rgb[std::size_t(c)] / double(samples.size());
    }
    const auto shaded = [&](int c) { return _encoded(std::clamp(COVER_SHADE * mean[std::size_t(c)], 0.0, 1.0)); };
    const Lab background = _to_lab(shaded(0), shaded(1), shaded(2));

    // At least one cluster survives: shares add up to 1 over at most six clusters, so the largest
    // holds a sixth or more. The front() call below relies on this.
    std::erase_if(clusters, [](const Cluster& c) { return c.share < MIN_SHARE; });
    // Most saturated first; a tie goes to the larger cluster, then to the earlier one.
    std::stable_sort(clusters.begin(), clusters.end(), [](const Cluster& p, const Cluster& q) {
        // Rounding makes near-equal chromas tie: 40.3 and 39.8 both become 40, and the larger
        // share decides. Comparing rounded values also keeps the ordering consistent, which a
        // tolerance test would not.
        const double cp = std::round(_chroma(p.centre)), cq = std::round(_chroma(q.centre));
        return cp != cq ? cp > cq : p.share > q.share;
    });
    const auto stands_out = [&](const Cluster& c) {
        return std::sqrt(_distance_squared(c.centre, background)) >= MIN_CONTRAST;
    };
    const auto found = std::find_if(clusters.begin(), clusters.end(), stands_out);
    // When no cluster is far enough from the background, the most saturated one is shifted in
    // lightness until it is.
    const Lab spectrum = found != clusters.end() ? _into_gamut(found->centre) : _apart_from(clusters.front().centre, background);

    Lab accent;
    const auto other = std::find_if(clusters.begin(), clusters.end(), [&](const Cluster& c) {
        // The chroma floor is there because hue means little for near-greys.
        return _chroma(c.centre) >= 20 && _hue_apart(c.centre, spectrum) >= MIN_HUE_APART && stands_out(c);
    });
    // Falls back in two steps: a spectrum with some colour gets its opposite hue, while a
    // near-grey one, whose opposite would look the same, gets a version 12 lighter that is then
    // kept apart from the background.
    if (other != clusters.end())
        accent = _into_gamut(other->centre);
    else if (_chroma(spectrum) >= 8)
        accent = _into_gamut({spectrum.l, -spectrum.a, -spectrum.b});  // the complement
    else
        accent = _apart_from({std::min(100.0, spectrum.l + 12), spectrum.a, spectrum.b}, background);

    // Moves 45% of the way to white and keeps 70% of the chroma: l 60 becomes 78 and a 40 becomes
    // 28.
    const Lab glow = _into_gamut({spectrum.l + (100 - spectrum.l) * 0.45, spectrum.a * 0.7, spectrum.b * 0.7});
    return CoverColours{_hex(spectrum), _hex(accent), _hex(glow)};
}

struct CachedColours {
    files::FileIdentity file;
    std::optional<CoverColours> colours;
};

}  // namespace

std::optional<CoverColours> colours_from_pixels(const raster::RgbImage& cover) {
    // An empty picture would make _samples divide by a zero side.
    if (cover.width() <= 0 || cover.height() <= 0) return std::nullopt;
    return _colours(_samples(cover));
}

std::optional<CoverColours> cover_colours(const std::filesystem::path& cover) {
    const std::optional<files::FileIdentity> identity = files::file_identity(cover);
    if (!identity) return std::nullopt;
    const files::FileIdentity& file = *identity;
    // A few covers are kept: the window switches between products and palettes with the same one.
    static std::mutex mutex;
    static std::vector<CachedColours> cache;
    {
        const std::lock_guard lock(mutex);
        for (const CachedColours& entry : cache)
            if (entry.file == file) return entry.colours;
    }
    // Decoding happens without the lock, so a slow cover doesn't block lookups of others;
    // simultaneous misses may store the same file twice.
    std::optional<CoverColours> colours;
    try {
        colours = colours_from_pixels(raster::load_rgb(cover.string()));
    } catch (const raster::ImageError&) {
        colours = std::nullopt;  // an unreadable cover leaves the preset's own colours
    }
    const std::lock_guard lock(mutex);
    // Evicts in order of insertion, not of last use.
    if (cache.size() >= 8) cache.erase(cache.begin());
    cache.push_back({file, colours});
    return colours;
}

double delta_e(raster::Rgb a, raster::Rgb b) {
    return std::sqrt(_distance_squared(_to_lab(a.r, a.g, a.b), _to_lab(b.r, b.g, b.b)));
}

}  // namespace tarvik::models
