// A numeric option that is not a number, as a project file can hold one: the frame fails with
// EffectOptionError naming the key and the value, for options of the pipeline and of each family.

#include <gtest/gtest.h>

#include <string>

#include "frame_fixtures.h"
#include "models/catalog.h"
#include "models/presets.h"
#include "render/frame.h"

namespace tarvik::render {
namespace {

using Json = nlohmann::ordered_json;

// Runs one parameterized test over a table whose rows give a product, an option key, a bad value
// as JSON text and the exact message expected. For each row the test builds the product's project,
// keeps the option's good value, swaps in the bad one and expects render_frame to throw. It then
// puts the good value back in the same project and draws again, so a failed frame must leave
// nothing behind that spoils the next.
struct BadOption {
    const char* product;
    const char* key;
    const char* value;  // JSON
    const char* says;
};

std::ostream& operator<<(std::ostream& out, const BadOption& b) {
    return out << b.product << ": " << b.key << " = " << b.value;
}

const BadOption BAD_OPTIONS[] = {
    {"vertical_cathedral", "zoom", "\"mucho\"", "Effect option 'zoom' is not a number: \"mucho\""},
    {"pulse_ring", "spectrum_opacity", "\"0,9\"",
     "Effect option 'spectrum_opacity' is not a number: \"0,9\""},
    {"tribal_totem", "bass_color_intensity", "null",
     "Effect option 'bass_color_intensity' is not a number: null"},
    {"vertical_cathedral", "glow", "[2]", "Effect option 'glow' is not a number: [2]"},
    {"pulse_ring", "reactor_size", "\"grande\"", "Effect option 'reactor_size' is not a number: \"grande\""},
    {"pulse_ring", "vark_hud_intensity", "\"\"", "Effect option 'vark_hud_intensity' is not a number: \"\""},
    {"tribal_totem", "ilvo_size", "\"1.2.3\"", "Effect option 'ilvo_size' is not a number: \"1.2.3\""},
    {"crimson_frame", "watermark_opacity", "\"alta\"",
     "Effect option 'watermark_opacity' is not a number: \"alta\""},
};

class BadOptionFrame : public ::testing::TestWithParam<BadOption> {};

TEST_P(BadOptionFrame, FailsNamingTheKeyAndDrawsOnceTheOptionIsMended) {
    const BadOption& row = GetParam();
    models::Project project = models::apply_product(models::Project{}, row.product, "crimson");
    project.effect_options["watermark_text"] = "TARVIK";  // the plate reads the opacity without a logo file
    project.effect_options["watermark_text_only"] = true;
    const models::VisualizerPreset& preset = models::get_preset(project.preset_id);
    const models::AudioAnalysis song = frame_testing::moving_song(2.0);
    // Read before the bad value overwrites it. A key the product does not set falls back to 1.0,
    // so the second draw has a number either way.
    const Json good = project.effect_options.value(row.key, Json(1.0));

    project.effect_options[row.key] = Json::parse(row.value);
    try {
        render_frame(project, preset, song, 1.0, std::pair{160, 90});
        // FAIL returns from the test body, so the mended draw is not tried when the bad value was
        // accepted. An exception of another type is not caught here and fails the test too.
        FAIL() << "drew a frame";
    } catch (const models::EffectOptionError& e) {
        EXPECT_EQ(std::string(e.what()), row.says);
    }
    project.effect_options[row.key] = good;
    EXPECT_EQ(render_frame(project, preset, song, 1.0, std::pair{160, 90}).width(), 160);
}

// Names each case by product and key, as in pulse_ring_reactor_size. GoogleTest needs these names
// unique, so a second row with the same product and key would need a longer name.
INSTANTIATE_TEST_SUITE_P(Matrix, BadOptionFrame, ::testing::ValuesIn(BAD_OPTIONS), [](const auto& row) {
    return std::string(row.param.product) + "_" + row.param.key;
});

}  // namespace
}  // namespace tarvik::render
