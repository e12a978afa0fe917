// One reference image per energy product at 480 x 270 (and one portrait frame), drawn by render_frame
// from a cover, a logo and a song made here, compared with a small tolerance.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "energy_fixtures.h"
#include "raster/codec.h"
#include "raster/draw.h"
#include "reference_image.h"
#include "render/frame.h"

namespace tarvik::render {
namespace {

using namespace energy_testing;
namespace fs = std::filesystem;

// A cover with gradients and blocks, and a round emblem with transparency for reactor and watermark.
struct Media {
    TempDir dir;
    fs::path cover, logo;
    Media() {
        cover = frame_testing::write_cover(dir / "cover.png", 640, 480);
        raster::RgbaImage emblem(96, 96);
        raster::fill_circle(emblem, {47.5, 47.5}, 44, raster::Rgba{250, 250, 250, 255});
        raster::fill_circle(emblem, {47.5, 47.5}, 30, raster::Rgba{200, 30, 40, 200});
        raster::fill_rect(emblem, {40, 10, 55, 85}, raster::Rgba{20, 20, 20, 255});
        logo = dir / "logo.png";
        raster::save_png(emblem, logo.string());
    }
};

struct ReferenceCase {
    const char* name;
    const char* product;
    int w, h;
    bool reactor_logo;  // the emblem in the reactor, else the artist's name
};

class EnergyReference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(EnergyReference, MatchesTheStoredFrame) {
    const ReferenceCase& c = GetParam();
    models::Project project = std::string(c.product) == "motivation_halo" ? energy_project("pulse_ring")
                                                                          : energy_project(c.product);
    if (std::string(c.product) == "motivation_halo") project.effect_options["vark_composition"] = "motivation_halo";
    const Media media;
    project.image_path = media.cover;
    project.logo_path = media.logo;
    project.effect_options["watermark_logo_tone"] = "custom";
    if (c.reactor_logo) project.reactor_logo_path = media.logo;
    else project.effect_options["reactor_logo_custom_only"] = true;
    // The portrait reference holds the landscape composition drawn into a portrait frame.
    if (c.h > c.w) project.effect_options["canvas_format"] = "landscape";
    project.title = "Night Drive";
    project.artist = "Brann & Vela";
    const raster::RgbImage frame =
        render_frame(project, energy_preset(), moving_song(), 4.2, std::pair{c.w, c.h});
    frame_testing::expect_matches_reference(frame, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Products, EnergyReference,
    testing::Values(ReferenceCase{"energy_pulse_ring", "pulse_ring", 480, 270, true},
                    ReferenceCase{"energy_pulse_ring_portrait", "pulse_ring", 270, 480, false},
                    ReferenceCase{"energy_tunnel_vision", "tunnel_vision", 480, 270, false},
                    ReferenceCase{"energy_power_field", "power_field", 480, 270, true},
                    ReferenceCase{"energy_motivation_flow_reactor", "motivation_flow_reactor", 480, 270, false},
                    ReferenceCase{"energy_motivation_halo", "motivation_halo", 480, 270, true}),
    [](const testing::TestParamInfo<ReferenceCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tarvik::render
