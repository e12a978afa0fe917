// Source-over compositing: the rule on a table of cases, the fast version against the plain one,
// RGB destinations, sprites at offsets, the dirty box and the marked tiles of sparse layers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "each_kernel.h"
#include "param_name.h"
#include "raster/byte_permutes.h"
#include "raster/composite.h"

namespace tarvik::raster {
namespace {

// The rule of composite.h in exact rational arithmetic, independent of the integer code.
Rgba rule(Rgba d, Rgba s) {
    if (s.a == 0) return d;
    const double A = 255.0 * s.a + double(d.a) * (255 - s.a);
    const auto channel = [&](int sc, int dc) {
        const double exact = (255.0 * s.a * sc + (255.0 - s.a) * d.a * dc) / A;
        return std::uint8_t(std::floor(exact + 0.5));  // halves up
    };
    return {channel(s.r, d.r), channel(s.g, d.g), channel(s.b, d.b), std::uint8_t(std::lround(A / 255))};
}

Rgba over(Rgba d, Rgba s) {
    RgbaImage dst(1, 1, d), src(1, 1, s);
    src.mark_all();
    alpha_composite(dst, src);
    return dst.at(0, 0);
}

struct Case {
    Rgba dst, src, out;
};

class CompositeRule : public ::testing::TestWithParam<Case> {};

TEST_P(CompositeRule, GivesTheExactResult) {
    const Case& c = GetParam();
    EXPECT_EQ(over(c.dst, c.src), c.out);
    EXPECT_EQ(rule(c.dst, c.src), c.out);
    RgbaImage dst(1, 1, c.dst), src(1, 1, c.src);
    src.mark_all();
    reference::alpha_composite(dst, src, 0, 0);
    EXPECT_EQ(dst.at(0, 0), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CompositeRule,
    ::testing::Values(
        // A transparent source changes nothing, not even a transparent destination's colour.
        Case{{10, 20, 30, 0}, {200, 100, 50, 0}, {10, 20, 30, 0}},
        Case{{10, 20, 30, 255}, {200, 100, 50, 0}, {10, 20, 30, 255}},
        // An opaque source, or any source over a transparent destination, is copied.
        Case{{10, 20, 30, 255}, {200, 100, 50, 255}, {200, 100, 50, 255}},
        Case{{10, 20, 30, 77}, {200, 100, 50, 255}, {200, 100, 50, 255}},
        Case{{10, 20, 30, 0}, {200, 100, 50, 1}, {200, 100, 50, 1}},
        Case{{10, 20, 30, 0}, {200, 100, 50, 128}, {200, 100, 50, 128}},
        // Over an opaque destination: c = (sa sc + (255 - sa) dc) / 255 rounded, alpha stays 255.
        Case{{0, 0, 0, 255}, {255, 255, 255, 128}, {128, 128, 128, 255}},
        Case{{255, 0, 100, 255}, {0, 255, 100, 1}, {254, 1, 100, 255}},
        Case{{255, 0, 100, 255}, {0, 255, 100, 254}, {1, 254, 100, 255}},
        // Both translucent: A = 255 * 128 + 128 * 127 = 48896; r = 8323200 / 48896 = 170.2,
        // b = 4145280 / 48896 = 84.8, a = 48896 / 255 = 191.7.
        Case{{0, 0, 255, 128}, {255, 0, 0, 128}, {170, 0, 85, 192}},
        // Exact halves round up: 129540 / 1016 = 127.5 and 7277500 / 41000 = 177.5.
        Case{{255, 255, 255, 2}, {1, 1, 1, 2}, {128, 128, 128, 4}},
        Case{{50, 50, 50, 100}, {255, 255, 255, 100}, {178, 178, 178, 161}},
        // A faint source over a faint destination.
        Case{{90, 10, 250, 1}, {10, 250, 90, 1}, {50, 130, 170, 2}}),
    [](const auto& row) {
        return test_names::join(row.index, "dst_alpha", int(row.param.dst.a), "src_alpha",
                                int(row.param.src.a));
    });

// Images whose alphas are mostly 0 or 255 (the shortcuts) with everything in between as well.
RgbaImage random_layer(int w, int h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t k = rng() % 4;
            const auto a = std::uint8_t(k == 0 ? 0 : k == 1 ? 255 : rng() % 256);
            img.at(x, y) = {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()), a};
        }
    img.mark_all();
    return img;
}

TEST(Composite, FastVersionEqualsTheReferenceOnEveryKindOfPixel) {
    with_each_kernel([] {
        for (std::uint32_t seed = 1; seed <= 3; ++seed) {
            RgbaImage dst = random_layer(67, 41, seed), src = random_layer(67, 41, seed + 100);
            // An opaque band, so that whole runs take the opaque-destination kernel, and a transparent
            // one (coloured in places, which a transparent source leaves as it is).
            for (int y = 10; y < 30; ++y)
                for (int x = 0; x < 67; ++x) dst.at(x, y).a = 255;
            for (int y = 32; y < 38; ++y)
                for (int x = 0; x < 67; ++x) dst.at(x, y) = x % 5 ? Rgba{} : Rgba{90, 20, 200, 0};
            RgbaImage expected = dst;
            reference::alpha_composite(expected, src, 0, 0);
            alpha_composite(dst, src);
            EXPECT_EQ(dst, expected) << "seed " << seed;
        }
    });
}

TEST(Composite, OpaqueDestinationKernelIsExactForEveryAlphaAndLevel) {
    with_each_kernel([] {
        // Every (source alpha, source level) pair against every destination level.
        RgbaImage src(256, 256);
        for (int a = 0; a < 256; ++a)
            for (int c = 0; c < 256; ++c)
                src.at(c, a) = {std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(c / 2), std::uint8_t(a)};
        src.mark_all();
        for (int d = 0; d < 256; d += 3) {
            const auto level = std::uint8_t(d);
            RgbaImage dst(256, 256, Rgba{level, level, std::uint8_t(255 - d), 255});
            RgbaImage expected = dst;
            reference::alpha_composite(expected, src, 0, 0);
            alpha_composite(dst, src);
            ASSERT_EQ(dst, expected) << "destination level " << d;
        }
    });
}

TEST(Composite, EveryPairOfAlphasGivesTheReferenceResult) {
    with_each_kernel([] {
        std::mt19937 rng(11);
        const auto level = [&rng] { return std::uint8_t(rng()); };
        for (int round = 0; round < 4; ++round) {
            RgbaImage dst(256, 256), src(256, 256);
            for (int sa = 0; sa < 256; ++sa)
                for (int da = 0; da < 256; ++da) {
                    src.at(sa, da) = {level(), level(), level(), std::uint8_t(sa)};
                    dst.at(sa, da) = {level(), level(), level(), std::uint8_t(da)};
                }
            src.mark_all(), dst.mark_all();
            RgbaImage expected = dst;
            reference::alpha_composite(expected, src, 0, 0);
            alpha_composite(dst, src);
            ASSERT_EQ(dst, expected) << "round " << round;
        }
    });
}

TEST(Composite, OntoRgbTheDestinationCountsAsOpaque) {
    with_each_kernel([] {
        const RgbaImage src = random_layer(53, 29, 7);
        RgbaImage opaque = random_layer(53, 29, 8);
        RgbImage frame(53, 29);
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 53; ++x) {
                Rgba& p = opaque.at(x, y);
                p.a = 255;
                frame.at(x, y) = {p.r, p.g, p.b};
            }
        frame.mark_all();
        reference::alpha_composite(opaque, src, 3, -4);
        alpha_composite(frame, src, 3, -4);
        for (int y = 0; y < 29; ++y)
            for (int x = 0; x < 53; ++x) {
                const Rgba& e = opaque.at(x, y);
                ASSERT_EQ(frame.at(x, y), (Rgb{e.r, e.g, e.b})) << x << "," << y;
            }
    });
}

TEST(Composite, CompositeAndClearGivesTheSameResultAndLeavesTheSourceTransparent) {
    with_each_kernel([] {
        for (const int w : {67, 64}) {  // a width that ends in a partial run of 16, and one that does not
            RgbaImage src = random_layer(w, 41, 31);
            for (int y = 5; y < 12; ++y)  // runs that hold nothing, which stay unwritten
                for (int x = 0; x < w; ++x) src.at(x, y) = Rgba{};
            const RgbaImage original = src;
            RgbaImage onto_rgba = random_layer(w, 41, 32), expected_rgba = onto_rgba;
            alpha_composite(expected_rgba, original);
            alpha_composite_and_clear(onto_rgba, src);
            EXPECT_EQ(onto_rgba, expected_rgba);
            EXPECT_EQ(src, RgbaImage(w, 41));
            EXPECT_TRUE(src.dirty().empty());

            src = original;
            RgbImage onto_rgb(w, 41, Rgb{20, 90, 200}), expected_rgb = onto_rgb;
            alpha_composite(expected_rgb, original);
            alpha_composite_and_clear(onto_rgb, src);
            EXPECT_EQ(onto_rgb, expected_rgb);
            EXPECT_EQ(src, RgbaImage(w, 41));
        }
    });
    // Part by part, the parts narrow, overlapping and with ink beside them: every pixel goes over once.
    with_each_kernel([] {
        RgbaImage src = random_layer(67, 30, 34);
        const RgbaImage original = src;
        RgbImage onto(67, 30, Rgb{20, 90, 200}), expected = onto;
        alpha_composite(expected, original);
        for (const BoxI& part :
             {BoxI{3, 0, 7, 29}, BoxI{5, 2, 40, 9}, BoxI{60, 0, 66, 29}, BoxI{0, 0, 66, 29}}) {
            src.set_dirty(part);
            alpha_composite_and_clear(onto, src);
        }
        EXPECT_EQ(onto, expected);
        EXPECT_EQ(src, RgbaImage(67, 30));
    });
    // A source larger than the destination is cleared past the destination's edge too.
    RgbaImage big = random_layer(50, 50, 33), dst(30, 20);
    alpha_composite_and_clear(dst, big);
    EXPECT_EQ(big, RgbaImage(50, 50));
    EXPECT_TRUE(big.dirty().empty());
}

TEST(Composite, ClearingTransparentPixelsGivesWhatCompositingOverAnEmptyLayerGives) {
    with_each_kernel([] {
        for (const int w : {67, 64}) {
            RgbaImage drawn = random_layer(w, 23, 41);  // a quarter of its pixels coloured with alpha 0
            RgbaImage composited(w, 23);
            alpha_composite(composited, drawn);
            clear_transparent(drawn);
            EXPECT_EQ(drawn, composited);
        }
    });
}

TEST(Composite, SpritesAtOffsetsAreClippedOnEverySide) {
    const RgbaImage sprite = random_layer(13, 9, 21);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {0, 0}, {5, 3}, {-6, -4}, {25, 15}, {-13, 0}, {30, 20}, {-20, -20}}) {
        RgbaImage dst = random_layer(31, 21, 22), expected = dst;
        reference::alpha_composite(expected, sprite, x, y);
        alpha_composite(dst, sprite, x, y);
        EXPECT_EQ(dst, expected) << "at " << x << "," << y;
        // Composited and cleared: the same pixels, and the sprite is left transparent.
        RgbaImage used = sprite, cleared = random_layer(31, 21, 22);
        alpha_composite_and_clear(cleared, used, x, y);
        EXPECT_EQ(cleared, expected) << "at " << x << "," << y;
        EXPECT_EQ(used, RgbaImage(13, 9)) << "at " << x << "," << y;
        EXPECT_TRUE(used.dirty().empty());
    }
}

TEST(Composite, OnlyTheRowsOfTheSourcesDirtyBoxAreVisitedAndTheDestinationsBoxGrows) {
    RgbaImage src(40, 30);
    src.at(12, 7) = {255, 0, 0, 255};
    src.set_dirty({10, 5, 20, 12});
    src.at(35, 25) = {0, 255, 0, 255};  // below the dirty box: never composited
    RgbaImage dst(40, 30);
    alpha_composite(dst, src, 4, 2);
    EXPECT_EQ(dst.at(16, 9), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(dst.at(39, 27), Rgba{});
    EXPECT_EQ(dst.dirty(), (BoxI{14, 7, 24, 14}));

    RgbaImage clean(40, 30), untouched(40, 30);
    alpha_composite(untouched, clean);
    EXPECT_TRUE(untouched.dirty().empty());
}

TEST(Composite, CompositingOverItselfOnlyStrengthensAlpha) {
    // The glow stage composites a layer over itself; colour must not drift.
    RgbaImage layer(1, 1, Rgba{200, 40, 90, 100}), copy = layer;
    alpha_composite(layer, copy);
    EXPECT_EQ(layer.at(0, 0), (Rgba{200, 40, 90, 161}));
}

TEST(Composite, StackingALayerOverItselfMatchesRepeatedCompositing) {
    // Over any destination, n copies stacked in one step give what n composites give, up to the
    // half level each of those composites rounds away; the layer's own colours stay exact.
    const RgbaImage layer = random_layer(53, 37, 7);
    for (const int copies : {1, 2, 3, 6}) {
        RgbaImage by_kernel[2] = {layer, layer};
        int kernel = 0;
        with_each_kernel([&] { stack_over_itself(by_kernel[kernel++], copies); });
        EXPECT_EQ(by_kernel[0], by_kernel[1])
            << copies << " copies: the byte-permute kernel against the plain one";
        const RgbaImage& stacked = by_kernel[0];
        for (std::uint32_t seed = 20; seed <= 21; ++seed) {
            RgbaImage once = random_layer(53, 37, seed), repeated = once;
            for (int k = 0; k < copies; ++k) alpha_composite(repeated, layer);
            alpha_composite(once, stacked);
            for (int y = 0; y < 37; ++y)
                for (int x = 0; x < 53; ++x) {
                    const Rgba a = once.at(x, y), b = repeated.at(x, y);
                    const int worst = std::max(
                        {std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
                    ASSERT_LE(worst, copies / 2 + 1) << copies << " copies at " << x << "," << y;
                }
        }
        for (int y = 0; y < 37; ++y)
            for (int x = 0; x < 53; ++x) {
                const Rgba s = stacked.at(x, y), p = layer.at(x, y);
                ASSERT_TRUE(s.r == p.r && s.g == p.g && s.b == p.b && s.a >= p.a);
            }
    }
}

// Small patches of random pixels (alphas as in random_layer, so some are coloured with alpha 0), each
// marked on its own as a shape marks what it draws; the first ones sit on the last column and row.
void add_patches(RgbaImage& img, std::uint32_t seed, int count) {
    std::mt19937 rng(seed);
    for (int k = 0; k < count; ++k) {
        const int w = 1 + int(rng() % 9), h = 1 + int(rng() % 5);
        const int x0 = k == 0 ? img.width() - 1 : int(rng() % std::uint32_t(img.width()));
        const int y0 = k == 1 ? img.height() - 1 : int(rng() % std::uint32_t(img.height()));
        const BoxI box = BoxI{x0, y0, x0 + w - 1, y0 + h - 1}.intersected(img.bounds());
        for (int y = box.y0; y <= box.y1; ++y)
            for (int x = box.x0; x <= box.x1; ++x) {
                const std::uint32_t a = rng() % 4;
                img.at(x, y) = {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()),
                                std::uint8_t(a == 0 ? 0 : a == 1 ? 255 : rng() % 256)};
            }
        img.mark(box);
    }
}

// How many pixels lie in marked tiles.
long marked_pixels(const RgbaImage& img) {
    long n = 0;
    img.for_each_marked(img.bounds(), [&](const BoxI& part) { n += long(part.width()) * part.height(); });
    return n;
}

TEST(SparseLayers, OnlyTheTilesOfWhatWasDrawnAreMarked) {
    RgbaImage layer(1920, 1080);
    layer.mark({3, 2, 5, 4});
    layer.mark({1900, 1073, 1919, 1079});  // the last tiles, the bottom one cut by the image's edge
    EXPECT_EQ(layer.dirty(), (BoxI{3, 2, 1919, 1079}));
    std::vector<BoxI> parts;
    layer.for_each_marked(layer.dirty(), [&](const BoxI& part) { parts.push_back(part); });
    EXPECT_EQ(parts, (std::vector<BoxI>{{3, 2, 63, 15}, {1856, 1072, 1919, 1079}}));
    layer.clear();
    EXPECT_GT(marked_pixels(layer), 0);  // the first tile, which the dirty box covers in part
    layer.forget_zero_tiles();
    EXPECT_EQ(marked_pixels(layer), 0);
}

// A sparse layer against its dense twin (the same pixels and dirty box with every tile marked, which
// visits the whole dirty box as before tiles were marked), reused over frames as scratch layers are:
// each frame draws patches and is composited and cleared in one of the ways the stages do it.
TEST(SparseLayers, CompositeAndClearGiveWhatTheWholeDirtyBoxGives) {
    with_each_kernel([] {
        for (const auto& [w, h] : std::vector<std::pair<int, int>>{{130, 37}, {64, 16}, {1, 1}, {200, 70}, {65, 33}}) {
            RgbaImage sparse(w, h), dense(w, h);
            for (int frame = 0; frame < 8; ++frame) {
                SCOPED_TRACE(::testing::Message() << w << "x" << h << " frame " << frame);
                const auto seed = std::uint32_t(1000 * w + 10 * h + frame);
                add_patches(sparse, seed, 6);
                add_patches(dense, seed, 6);
                dense.mark_tiles(dense.bounds());
                ASSERT_EQ(sparse, dense);
                ASSERT_EQ(sparse.dirty(), dense.dirty());
                EXPECT_TRUE(sparse.unmarked_are_zero(sparse.bounds()));
                RgbaImage onto_sparse = random_layer(w, h, seed), onto_dense = onto_sparse;
                RgbImage frame_sparse(w, h, Rgb{20, 90, 200}), frame_dense = frame_sparse;
                const BoxI drawn = sparse.dirty();
                switch (frame % 4) {
                case 0: {  // over the frame in one go
                    RgbaImage expected = onto_sparse;
                    reference::alpha_composite(expected, sparse, 0, 0);
                    alpha_composite_and_clear(onto_sparse, sparse);
                    alpha_composite_and_clear(onto_dense, dense);
                    EXPECT_EQ(onto_sparse, expected);
                    break;
                }
                case 1: {  // transparent colour cleared, then part by part in narrowed windows
                    clear_transparent(sparse);
                    clear_transparent(dense);
                    ASSERT_EQ(sparse, dense);
                    const int third = drawn.x0 + drawn.width() / 3 + 1;
                    for (const BoxI& part : {BoxI{drawn.x0, drawn.y0, third, drawn.y1},
                                             BoxI{third - 2, drawn.y0 + 1, drawn.x1, drawn.y0 + drawn.height() / 2},
                                             drawn}) {
                        sparse.set_window(part);
                        dense.set_window(part);
                        alpha_composite_and_clear(frame_sparse, sparse);
                        alpha_composite_and_clear(frame_dense, dense);
                    }
                    sparse.forget_marks();  // the parts held all of its ink
                    break;
                }
                case 2: {  // onto an empty layer without clearing, cleared apart (a scratch layer's return)
                    onto_sparse = RgbaImage(w, h), onto_dense = RgbaImage(w, h);
                    alpha_composite(onto_sparse, sparse);
                    alpha_composite(onto_dense, dense);
                    ASSERT_EQ(sparse, dense);
                    sparse.clear();
                    dense.clear();
                    break;
                }
                default:  // a sprite drawn past its destination's edge
                    alpha_composite_and_clear(onto_sparse, sparse, -5, 3);
                    alpha_composite_and_clear(onto_dense, dense, -5, 3);
                }
                EXPECT_EQ(onto_sparse, onto_dense);
                EXPECT_EQ(onto_sparse.dirty(), onto_dense.dirty());
                EXPECT_TRUE(onto_sparse.unmarked_are_zero(onto_sparse.bounds()));
                EXPECT_EQ(frame_sparse, frame_dense);
                // Left transparent, and with no mark behind once back in a pool, so that marks do not
                // pile up frame after frame.
                EXPECT_EQ(sparse, RgbaImage(w, h));
                EXPECT_TRUE(sparse.dirty().empty());
                sparse.forget_zero_tiles();
                EXPECT_EQ(marked_pixels(sparse), 0);
            }
        }
    });
}

}  // namespace
}  // namespace tarvik::raster
