// The watermark: logo size and corner, the text plate's clamped size, and when nothing is drawn.

#include <gtest/gtest.h>

#include <fstream>

#include "frame_fixtures.h"
#include "param_name.h"
#include "raster/codec.h"
#include "render/watermark.h"

namespace tarvik::render {
namespace {

using frame_testing::TempDir;

// The box of pixels that differ from black.
raster::BoxI marked(const raster::RgbImage& frame) {
    // Both corners are inclusive, so a single pixel is {x, y, x, y}. A frame that is black all
    // over returns the box as it was constructed.
    raster::BoxI box;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (!(frame.at(x, y) == raster::Rgb{})) box = box.united({x, y, x, y});
    return box;
}

class Watermark : public ::testing::Test {
protected:
    // The logo is opaque white and twice as wide as high: on a black frame its brightness gives
    // the opacity directly, and its box shows which side was scaled to the target. The "custom"
    // tone makes logo_path the source.
    void SetUp() override {
        raster::save_png(raster::RgbaImage(200, 100, raster::Rgba{255, 255, 255, 255}), logo_file().string());
        project.logo_path = logo_file();
        project.effect_options["watermark_logo_tone"] = "custom";
    }
    std::filesystem::path logo_file() const { return dir / "logo.png"; }
    raster::RgbImage draw(int w, int h) const { return _draw_watermark(raster::RgbImage(w, h), project); }

    TempDir dir;
    models::Project project;
};

TEST_F(Watermark, LogoOfTheDefaultsAt1080p) {
    // Size 0.11 and opacity 0.8: the longer side is int(1080 * 0.11) = 118, 37 px from top and right.
    const raster::RgbImage frame = draw(1920, 1080);
    // The height is half of 118, so the box spans 1765 ... 1882 by 37 ... 95. The margins in these
    // tests, 37, 7 and 6 for heights 1080, 200 and 180, all fit int(height * 0.035).
    EXPECT_EQ(marked(frame), (raster::BoxI{1920 - 37 - 118, 37, 1920 - 37 - 1, 37 + 59 - 1}));
    // White at opacity 0.8 over black gives 255 * 0.8 = 204.
    EXPECT_EQ(frame.at(1800, 60), (raster::Rgb{204, 204, 204}));
}

// The default size would give int(200 * 0.11) = 22, which the minimum of 24 raises.
struct CornerCase {
    const char* position;
    raster::BoxI box;  // at 400 x 200: logo 24 x 12 (the minimum target), margin 7
};

// The parameter interface is added by itself because the fixture already derives from
// ::testing::Test; TestWithParam would bring in a second copy of that base.
class WatermarkCorner : public Watermark, public ::testing::WithParamInterface<CornerCase> {};

TEST_P(WatermarkCorner, FollowsThePosition) {
    project.effect_options["watermark_position"] = GetParam().position;
    EXPECT_EQ(marked(draw(400, 200)), GetParam().box);
}

// On the right, x starts at 400 - 7 - 24 = 369; at the bottom, y starts at 200 - 7 - 12 = 181. The
// unknown position "middle" lands in the top-right corner.
INSTANTIATE_TEST_SUITE_P(Positions, WatermarkCorner,
                         ::testing::Values(CornerCase{"top_left", {7, 7, 30, 18}},
                                           CornerCase{"top_right", {369, 7, 392, 18}},
                                           CornerCase{"bottom_left", {7, 181, 30, 192}},
                                           CornerCase{"bottom_right", {369, 181, 392, 192}},
                                           CornerCase{"middle", {369, 7, 392, 18}}),
                         [](const auto& row) { return test_names::join(row.param.position); });

TEST_F(Watermark, OversizedLogoIsClippedAtTheFrame) {
    project.effect_options["watermark_size"] = 2;
    const raster::RgbImage frame = draw(320, 180);
    // Target 360: a 360 x 180 logo whose left part lies outside the frame.
    EXPECT_EQ(marked(frame), (raster::BoxI{0, 6, 320 - 6 - 1, 179}));
}

TEST_F(Watermark, NothingWhenOffOrWithoutALogoFile) {
    const raster::RgbImage black(320, 180);
    project.effect_options["watermark_enabled"] = false;
    EXPECT_EQ(draw(320, 180), black);
    project.effect_options["watermark_enabled"] = true;
    // The path in the project stays set, so this is a configured logo whose file is gone: nothing
    // is drawn and nothing is thrown.
    std::filesystem::remove(logo_file());
    EXPECT_EQ(draw(320, 180), black);
    project.effect_options["watermark_logo_tone"] = "purple";  // a built-in tone that has no file
    EXPECT_EQ(draw(320, 180), black);
}

TEST_F(Watermark, UndecodableLogoIsAnError) {
    std::ofstream(logo_file(), std::ios::binary) << "not an image";
    EXPECT_THROW(draw(320, 180), raster::ImageError);
    // The logo is still undecodable, so getting the option error shows that the opacity is read
    // before the logo is decoded.
    project.effect_options["watermark_opacity"] = "strong";
    EXPECT_THROW(draw(320, 180), models::EffectOptionError);
}

TEST_F(Watermark, TextPlateClampsItsSize) {
    project.effect_options["watermark_text"] = "  TARVIK  ";
    project.effect_options["watermark_text_only"] = true;
    project.effect_options["watermark_size"] = 0.5;
    const raster::RgbImage large = draw(1920, 1080);
    // Equal frames for 0.5 and 0.13 mean that both reach the upper limit, just as 0.001 and 0.045
    // below both end at the lower one. The final width check shows that the two limits differ.
    project.effect_options["watermark_size"] = 0.13;
    EXPECT_EQ(draw(1920, 1080), large);
    // The plate sits in the top-right corner, 37 px from both edges.
    const raster::BoxI box = marked(large);
    EXPECT_EQ(box.y0, 37);
    EXPECT_EQ(box.x1, 1920 - 37 - 1);

    project.effect_options["watermark_size"] = 0.001;
    const raster::RgbImage small = draw(1920, 1080);
    project.effect_options["watermark_size"] = 0.045;
    EXPECT_EQ(draw(1920, 1080), small);
    EXPECT_LT(marked(small).width(), box.width());
}

TEST_F(Watermark, ChangedLogoFileIsReadAgain) {
    // The first draw has to come before the file is replaced, so that an image kept from it would
    // be noticed.
    EXPECT_EQ(marked(draw(400, 200)).height(), 12);
    raster::save_png(raster::RgbaImage(50, 100, raster::Rgba{255, 0, 0, 255}), logo_file().string());
    const raster::RgbImage frame = draw(400, 200);
    // The new logo is upright, so now its height gets the 24 and its width is 12.
    EXPECT_EQ(marked(frame), (raster::BoxI{400 - 7 - 12, 7, 400 - 7 - 1, 7 + 24 - 1}));
    EXPECT_EQ(frame.at(385, 15), (raster::Rgb{204, 0, 0}));
}

TEST_F(Watermark, TextOnlyWithoutTextShowsTheLogo) {
    project.effect_options["watermark_text"] = "   ";
    project.effect_options["watermark_text_only"] = true;
    // Text of spaces alone counts as none; 118 is the logo's width at this frame size.
    EXPECT_EQ(marked(draw(1920, 1080)).width(), 118);
}

}  // namespace
}  // namespace tarvik::render
