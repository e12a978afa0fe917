// One reference image per cinematic product (and the record's default project) at 480 x 270.

#include <gtest/gtest.h>

#include "frame_fixtures.h"
#include "models/catalog.h"
#include "models/presets.h"
#include "param_name.h"
#include "reference_image.h"
#include "render/frame.h"

namespace tarvik::render {
namespace {

// Renders one frame for each named project at a fixed moment and size, then compares it with a
// stored picture. The name default keeps a plain project, while the others are applied as products
// to a fresh one, so no case inherits settings from another.
class Reference : public ::testing::TestWithParam<std::string> {};

TEST_P(Reference, MatchesTheStoredImage) {
    const std::string& name = GetParam();
    frame_testing::TempDir dir;
    models::Project project = name == "default" ? models::Project{} : models::apply_product(models::Project{}, name);
    project.image_path = frame_testing::write_cover(dir / "cover.png", 640, 480);
    project.title = "Northern Lights";
    project.artist = "Brann & Vela";
    const raster::RgbImage actual = render_frame(project, models::get_preset(project.preset_id),
                                                 frame_testing::moving_song(), 2.5, std::pair{480, 270});
    // Keep this as the last step: a skip or fatal assertion inside the helper leaves only the
    // helper, and this test body would carry on.
    frame_testing::expect_matches_reference(actual, "cinematic_" + name);
}

INSTANTIATE_TEST_SUITE_P(Cinematic, Reference,
                         ::testing::Values("default", "vertical_cathedral", "northern_glass",
                                           "shield_resonance", "crimson_frame"),
                         [](const auto& row) { return test_names::join(row.param); });

}  // namespace
}  // namespace tarvik::render
