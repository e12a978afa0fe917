// The glyph coverage blend: the row kernel against the pixel-by-pixel reference, on every (old, fill,
// coverage) triple and on rows of every length around its blocks.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "each_kernel.h"
#include "raster/text_blend.h"

namespace tarvik::raster {
namespace {

TEST(BlendCoverage, EveryLevelFillAndCoverageAsTheReference) {
    // A row per (fill, coverage): all 256 old levels, each blended toward the fill by the coverage, in
    // every channel (the fill's channels differ, the pixels' too).
    std::vector<Gray8> row(256), expected(256);
    std::vector<Rgba> pixels(256), expected_pixels(256);
    std::vector<std::uint8_t> coverage(256);
    with_each_kernel([&] {
        for (int fill = 0; fill < 256; ++fill)
            for (int c = 0; c < 256; ++c) {
                for (int v = 0; v < 256; ++v) {
                    row[std::size_t(v)] = expected[std::size_t(v)] = Gray8(v);
                    pixels[std::size_t(v)] = expected_pixels[std::size_t(v)] =
                        Rgba{Gray8(v), Gray8(255 - v), Gray8(v ^ 0x5a), Gray8(v * 7)};
                }
                std::fill(coverage.begin(), coverage.end(), std::uint8_t(c));
                blend_coverage(row.data(), coverage.data(), 256, Gray8(fill));
                reference::blend_coverage(expected.data(), coverage.data(), 256, Gray8(fill));
                ASSERT_EQ(row, expected) << "fill " << fill << ", coverage " << c;
                const Rgba fills{Gray8(fill), Gray8(255 - fill), Gray8(fill / 3), Gray8(fill ^ 0xa5)};
                blend_coverage(pixels.data(), coverage.data(), 256, fills);
                reference::blend_coverage(expected_pixels.data(), coverage.data(), 256, fills);
                ASSERT_TRUE(pixels == expected_pixels) << "fill " << fill << ", coverage " << c;
            }
    });
    // The rule itself at its ends: no coverage keeps, full coverage takes the fill, halfway rounds.
    Gray8 px = 10;
    blend_coverage_pixel(px, Gray8(200), 0);
    EXPECT_EQ(px, 10);
    blend_coverage_pixel(px, Gray8(200), 255);
    EXPECT_EQ(px, 200);
    blend_coverage_pixel(px, Gray8(0), 128);  // 200 - 200 * 128 / 255 = 99.6
    EXPECT_EQ(px, 100);
}

template <class Px>
void expect_rows_as_the_reference() {
    std::mt19937 rng(29);
    const auto byte = [&rng] { return std::uint8_t(rng()); };
    for (int n = 0; n <= 70; ++n)
        for (int round = 0; round < 4; ++round) {
            std::vector<Px> row(std::size_t(n) + 2), expected;
            std::vector<std::uint8_t> coverage(std::size_t(n) + 2);
            for (Px& p : row)
                for (std::size_t k = 0; k < sizeof(Px); ++k) reinterpret_cast<std::uint8_t*>(&p)[k] = byte();
            // Coverage as glyphs have it: runs of none and of full among partial values.
            for (std::uint8_t& c : coverage) c = rng() % 3 == 0 ? 0 : rng() % 3 == 0 ? 255 : byte();
            Px fill;
            for (std::size_t k = 0; k < sizeof(Px); ++k) reinterpret_cast<std::uint8_t*>(&fill)[k] = byte();
            expected = row;
            // One pixel either side stays untouched.
            blend_coverage(row.data() + 1, coverage.data() + 1, n, fill);
            reference::blend_coverage(expected.data() + 1, coverage.data() + 1, n, fill);
            ASSERT_TRUE(row == expected) << "length " << n << ", round " << round;
        }
}

TEST(BlendCoverage, RowsOfEveryLengthAsTheReference) {
    with_each_kernel([] {
        expect_rows_as_the_reference<Gray8>();
        expect_rows_as_the_reference<Rgb>();
        expect_rows_as_the_reference<Rgba>();
    });
}

}  // namespace
}  // namespace tarvik::raster
