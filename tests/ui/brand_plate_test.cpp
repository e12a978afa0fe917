#include <gtest/gtest.h>

#include "ui/brand_plate.h"

namespace tarvik::ui {
namespace {

TEST(BrandPlate, DrawsAtDoubleScaleForAFixedLogicalSize) {
    const QPixmap pixmap = _silver_brand_pixmap();
    EXPECT_EQ(pixmap.size(), QSize(620, 116));
    EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), 2.0);
    EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(310, 58));
}

TEST(BrandPlate, StoneLettersAndBorder) {
    const raster::RgbaImage plate = brand_plate_image();
    ASSERT_EQ(plate.width(), 620);
    ASSERT_EQ(plate.height(), 116);
    // Corners outside the rounded border are bare stone: dark and nearly opaque.
    const raster::Rgba corner = plate.at(0, 0);
    EXPECT_EQ(corner.a, 244);
    EXPECT_LE(corner.r, 0x20);
    // The border's left edge, over stone: lighter than the stone alone can be.
    EXPECT_GT(plate.at(1, 58).r, 0x20);
    // Silver letters are drawn left of centre: the brightest pixel of the middle row is far above stone.
    int brightest = 0;
    for (int x = 20; x < 600; ++x) brightest = std::max(brightest, int(plate.at(x, 58).g));
    EXPECT_GT(brightest, 0x90);
}

TEST(BrandPlate, FallsBackToAnInstalledFont) {
    // None of the macOS and Windows files exist here; fontconfig supplies a real font.
    const auto font = brand_font();
    ASSERT_NE(font, nullptr);
    EXPECT_FALSE(font->is_builtin());
    EXPECT_EQ(font->size(), 72);
    // The whole name fits between the left margin of 20 px and the plate's right edge.
    EXPECT_LT(20 + font->ink_box("TARVIK STUDIO", {0, 0}, {}, 1).x1, double(BRAND_WIDTH));
}

}  // namespace
}  // namespace tarvik::ui
