// Drawing tracked box by box, and the blur and composite of the drawn boxes only, against the plain
// whole-layer operations.
#include <gtest/gtest.h>

#include <vector>

#include "raster/composite.h"
#include "raster/draw.h"
#include "raster/filters.h"
#include "render/regions.h"

namespace tarvik::render {
namespace {

using raster::PointF;
using raster::Rgba;
using raster::RgbaImage;

TEST(DrawnRegions, BoxesMergeOnlyWhenTheirReachesMeet) {
    using raster::BoxI;
    const std::vector<BoxI> boxes{{0, 0, 10, 10}, {30, 0, 40, 10}, {100, 100, 110, 110}, {}};
    EXPECT_EQ(_disjoint_regions(boxes, 0).size(), 3u);
    EXPECT_EQ(_disjoint_regions(boxes, 10), (std::vector<BoxI>{{0, 0, 40, 10}, {100, 100, 110, 110}}));
    // Merging can bring a box within reach of a third one.
    EXPECT_EQ(_disjoint_regions({{0, 0, 10, 10}, {60, 0, 70, 10}, {30, 0, 40, 10}}, 10),
              (std::vector<BoxI>{{0, 0, 70, 10}}));
}

TEST(DrawnRegions, RegionBlurAndCompositeEqualTheWholeLayerOnesAndLeaveTheLayersClear) {
    RgbaImage glow(400, 240), crisp(400, 240);
    DrawnRegions regions;
    const auto shape = [&](PointF c, double r, Rgba colour) {
        _tracked(crisp, glow, regions, [&] {
            raster::fill_circle(glow, c, r, colour);
            raster::fill_circle(crisp, c, r / 2, colour);
        });
    };
    shape({60, 60}, 12, Rgba{250, 40, 60, 200});  // two islands close enough to share a blur
    shape({95, 70}, 8, Rgba{20, 240, 90, 150});
    shape({330, 170}, 15, Rgba{30, 60, 250, 255});  // one far off
    shape({2, 236}, 10, Rgba{255, 255, 0, 90});     // one on the frame's corner
    ASSERT_EQ(regions.glow.size(), 4u);
    const raster::RgbImage background(400, 240, raster::Rgb{40, 50, 60});

    RgbaImage whole_glow = glow;
    raster::RgbImage whole = background;
    raster::gaussian_blur(whole_glow, 9);
    raster::alpha_composite(whole, whole_glow);
    raster::alpha_composite(whole, crisp);

    raster::RgbImage by_regions = background;
    const auto blurred = _disjoint_regions(regions.glow, raster::gaussian_blur_reach(9));
    EXPECT_LT(blurred.size(), 4u);
    EXPECT_GT(blurred.size(), 1u);
    _blur_regions_over(by_regions, glow, regions.glow, 9);
    _composite_and_clear_regions(by_regions, crisp, _disjoint_regions(regions.crisp, 0));
    EXPECT_EQ(by_regions, whole);
    // Both layers are left transparent with nothing marked, ready for the next frame.
    for (const RgbaImage* layer : {&glow, &crisp}) {
        EXPECT_EQ(*layer, RgbaImage(400, 240));
        EXPECT_TRUE(layer->dirty().empty());
    }
}

}  // namespace
}  // namespace tarvik::render
