// The kept cover bases: frames that start from one equal frames drawn from scratch, and the cache
// keeps the bases used most within its byte limit.

#include "render/cover_bases.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "frame_fixtures.h"
#include "models/catalog.h"
#include "models/presets.h"
#include "raster/codec.h"
#include "render/frame.h"

namespace tarvik::render {
namespace {

using frame_testing::TempDir;

// Restores the process-wide cache's limit (and empties it) whatever the test did.
struct DefaultLimitAfterwards {
    ~DefaultLimitAfterwards() {
        cover_bases().set_limit(0);
        cover_bases().set_limit(COVER_BASES_LIMIT);
    }
};

TEST(CoverBasesTest, FramesFromKeptBasesEqualFramesDrawnFromScratch) {
    const DefaultLimitAfterwards restore;
    const TempDir dir;
    // Two covers of one size: their bases share every key but the cover.
    const auto first = frame_testing::write_cover(dir / "first.png");
    raster::RgbImage other(300, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            other.at(x, y) = {std::uint8_t(200 - y / 2), std::uint8_t(x % 7 * 30), std::uint8_t(90 + x / 3)};
    other.mark_all();
    raster::save_png(other, (dir / "second.png").string());

    std::vector<models::Project> projects;
    for (const auto& cover : {first, dir / "second.png"})
        for (const char* product : {"crimson_frame", "pulse_ring"}) {
            models::Project project = models::apply_product(models::Project{}, product);
            project.image_path = cover;
            projects.push_back(project);
        }
    models::Project untreated = projects.front();
    untreated.effect_options["bass_color_recovery"] = false;
    projects.push_back(untreated);

    // The moving song gives frames with and without a colour pulse, and its zoom few resized sizes.
    const auto song = frame_testing::moving_song();
    const auto draw_all = [&] {
        std::vector<raster::RgbImage> frames;
        for (const auto& p : projects)
            for (const auto& size : {std::pair{160, 90}, std::pair{90, 160}})
                for (int f = 30; f < 46; ++f)
                    frames.push_back(render_frame(p, models::get_preset(p.preset_id), song, f / 30.0, size));
        return frames;
    };
    cover_bases().set_limit(0);
    const std::vector<raster::RgbImage> fresh = draw_all();
    ASSERT_EQ(cover_bases().size(), 0u);

    cover_bases().set_limit(COVER_BASES_LIMIT);
    draw_all();
    EXPECT_GT(cover_bases().size(), 0u);
    const std::vector<raster::RgbImage> kept = draw_all();
    for (std::size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(kept[i], fresh[i]) << "frame " << i;
}

TEST(CoverBasesTest, KeepsTheBasesUsedMostWithinItsLimit) {
    const raster::RgbImage base(40, 30, {9, 8, 7});
    const std::size_t one = 40 * 30 * 3;
    CoverBases cache(3 * one);
    auto cover = std::make_shared<const raster::RgbImage>(10, 10);
    const auto key = [](int full_w) { return CoverBaseKey{40, 30, full_w, 45, BaseStage::treated}; };

    for (const int full_w : {60, 61, 62}) cache.keep(cover, key(full_w), base);
    for (int i = 0; i < 4; ++i) ASSERT_NE(cache.find(cover, key(60)), nullptr);
    ASSERT_NE(cache.find(cover, key(62)), nullptr);
    EXPECT_EQ(cache.find(cover, CoverBaseKey{40, 30, 60, 45, BaseStage::shaded}), nullptr);
    EXPECT_EQ(cache.find(std::make_shared<const raster::RgbImage>(10, 10), key(60)), nullptr);

    // A fourth size evicts the one used least; the kept copy is the base given.
    cache.keep(cover, key(63), base);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(cache.bytes(), 3 * one);
    EXPECT_EQ(cache.find(cover, key(61)), nullptr);
    ASSERT_NE(cache.find(cover, key(60)), nullptr);
    EXPECT_EQ(*cache.find(cover, key(63)), base);

    // Newer sizes used often outlast an old favourite in the end.
    for (int round = 0; round < 8; ++round)
        for (const int full_w : {70, 71, 72}) {
            cache.keep(cover, key(full_w), base);
            cache.find(cover, key(full_w));
        }
    EXPECT_EQ(cache.find(cover, key(60)), nullptr);

    // A base larger than the limit is not kept, nor one of which too few would fit; entries of a cover
    // gone are dropped.
    cache.keep(cover, key(80), raster::RgbImage(80, 60));
    EXPECT_EQ(cache.find(cover, key(80)), nullptr);
    CoverBases roomy(4 * one, 2);
    roomy.keep(cover, key(80), raster::RgbImage(40, 61));
    roomy.keep(cover, key(81), base);
    EXPECT_EQ(roomy.find(cover, key(80)), nullptr);
    EXPECT_NE(roomy.find(cover, key(81)), nullptr);
    cover.reset();
    auto next = std::make_shared<const raster::RgbImage>(10, 10);
    cache.keep(next, key(60), base);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.bytes(), one);
}

TEST(CoverBasesTest, KeepsASharedBaseItselfAndKnowsWhatFits) {
    const std::size_t one = 40 * 30 * 3;
    CoverBases cache(2 * one);
    const auto cover = std::make_shared<const raster::RgbImage>(10, 10);
    const CoverBaseKey key{40, 30, 60, 45, BaseStage::window};
    const auto base = std::make_shared<const raster::RgbImage>(40, 30, raster::Rgb{9, 8, 7});
    cache.keep(cover, key, base);
    EXPECT_EQ(cache.find(cover, key), base);  // the same image, not a copy
    cache.keep(cover, key, std::make_shared<const raster::RgbImage>(40, 30));
    EXPECT_EQ(cache.find(cover, key), base);  // the first one stays
    EXPECT_TRUE(cache.fits(2 * one));
    EXPECT_FALSE(cache.fits(2 * one + 1));
    cache.keep(cover, CoverBaseKey{80, 60, 90, 60, BaseStage::window}, std::make_shared<const raster::RgbImage>(80, 60));
    EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace tarvik::render
