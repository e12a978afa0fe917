#pragma once
// Synthetic analyses, covers and a temporary folder for the frame-pipeline, utility and watermark tests.

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "models/audio_analysis.h"
#include "raster/codec.h"
#include "raster/image.h"

namespace tarvik::render::frame_testing {

// A folder of its own under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvik-render-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Every frame alike: the bands (bass, mids, highs), the onset and spectrum bin i at spectrum(i).
inline models::AudioAnalysis steady_song(double bass, double mids, double highs, double onset,
                                         const std::function<double(int)>& spectrum, double seconds = 10.0) {
    models::AudioAnalysis a;
    a.fps = 30;
    a.duration = seconds;
    const int frames = int(seconds * a.fps);
    for (int f = 0; f < frames; ++f) {
        a.bands.insert(a.bands.end(), {float(bass), float(mids), float(highs)});
        for (int i = 0; i < 96; ++i) a.spectrum.push_back(float(spectrum(i)));
        a.onset.push_back(float(onset));
        a.beat_motion.push_back(float(f) * float(onset) / float(a.fps));
    }
    return a;
}

inline models::AudioAnalysis silent_song(double seconds = 10.0) {
    return steady_song(0, 0, 0, 0, [](int) { return 0.0; }, seconds);
}

// A song whose levels change from frame to frame, within the analysis ranges.
inline models::AudioAnalysis moving_song(double seconds = 8.0) {
    models::AudioAnalysis a;
    a.fps = 30;
    a.duration = seconds;
    const int frames = int(seconds * a.fps);
    for (int f = 0; f < frames; ++f) {
        const double t = double(f) / a.fps;
        for (int b = 0; b < 3; ++b) a.bands.push_back(float(0.6 + 0.5 * std::sin(1.7 * t + 2.1 * b)));
        for (int i = 0; i < 96; ++i)
            a.spectrum.push_back(float(0.6 + 0.55 * std::sin(0.21 * i + 2.3 * t) * std::cos(0.05 * i - 0.7 * t)));
        a.onset.push_back(float(std::pow(std::abs(std::sin(2.9 * t)), 4)));
        a.beat_motion.push_back(float(t));
    }
    return a;
}

// A w x h cover with a colour gradient and a few bright blocks, written as PNG.
inline std::filesystem::path write_cover(const std::filesystem::path& file, int w = 300, int h = 200) {
    raster::RgbImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(x, y) = {std::uint8_t(40 + 180 * x / w), std::uint8_t(30 + 150 * y / h),
                            std::uint8_t(((x / 25 + y / 25) % 2) ? 200 : 60)};
    img.mark_all();
    raster::save_png(img, file.string());
    return file;
}

inline raster::RgbImage solid(int w, int h, raster::Rgb colour) { return raster::RgbImage(w, h, colour); }

inline int channel_distance(raster::Rgb a, raster::Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Row by row, the pixels where `a` and `b` differ by more than `step` in some channel.
inline std::vector<bool> difference_mask(const raster::RgbImage& a, const raster::RgbImage& b, int step) {
    std::vector<bool> mask(std::size_t(a.width()) * std::size_t(a.height()));
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            mask[std::size_t(y) * std::size_t(a.width()) + std::size_t(x)] = channel_distance(a.at(x, y), b.at(x, y)) > step;
    return mask;
}

}  // namespace tarvik::render::frame_testing
