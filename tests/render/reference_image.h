#pragma once
// Comparing a rendered frame with a stored reference image with a small tolerance.
// TARVIK_UPDATE_REFERENCES=1 rewrites the reference instead (the test is then skipped); a mismatch
// leaves the actual image and a diff in reference-failures/ of the working folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "frame_fixtures.h"
#include "raster/codec.h"
#include "raster/image.h"

namespace tarvik::render::frame_testing {

// Channel differences up to this are rounding; a few pixels may differ more (antialiased text).
inline constexpr int REFERENCE_SMALL_DIFFERENCE = 3;
inline constexpr double REFERENCE_MAX_DIFFERENT_SHARE = 0.002;

inline std::filesystem::path reference_folder() {
    return std::filesystem::path(TARVIK_TEST_DATA_DIR) / "reference";
}

// Compares `actual` with reference/<name>.png; call through ASSERT_NO_FATAL_FAILURE or at a test's end.
inline void expect_matches_reference(const raster::RgbImage& actual, const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path file = reference_folder() / (name + ".png");
    if (const char* update = std::getenv("TARVIK_UPDATE_REFERENCES"); update && std::string(update) == "1") {
        fs::create_directories(reference_folder());
        raster::save_png(actual, file.string());
        GTEST_SKIP() << "rewrote " << file;
    }
    ASSERT_TRUE(fs::exists(file)) << file << " is missing; run with TARVIK_UPDATE_REFERENCES=1";
    const raster::RgbImage expected = raster::load_rgb(file.string());
    ASSERT_EQ(expected.width(), actual.width());
    ASSERT_EQ(expected.height(), actual.height());
    raster::RgbImage diff(actual.width(), actual.height());
    int worst = 0, different = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const int d = channel_distance(actual.at(x, y), expected.at(x, y));
            worst = std::max(worst, d);
            different += d > REFERENCE_SMALL_DIFFERENCE;
            const auto shown = std::uint8_t(std::min(255, d * 8));
            diff.at(x, y) = {shown, shown, shown};
        }
    if (different > REFERENCE_MAX_DIFFERENT_SHARE * actual.width() * actual.height()) {
        const fs::path out = fs::current_path() / "reference-failures";
        fs::create_directories(out);
        raster::save_png(actual, (out / (name + ".actual.png")).string());
        raster::save_png(diff, (out / (name + ".diff.png")).string());
        ADD_FAILURE() << name << ": " << different << " pixels differ by more than "
                      << REFERENCE_SMALL_DIFFERENCE << " (worst " << worst
                      << "); actual and diff written to reference-failures/";
    }
}

}  // namespace tarvik::render::frame_testing
