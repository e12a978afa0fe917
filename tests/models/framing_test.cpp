// The framing of a frame's size, and how a framing's option values meet the project's own.

#include "models/framing.h"

#include <gtest/gtest.h>

#include "models/catalog.h"

namespace tarvik::models {
namespace {

// The cases sit on both sides of the limits: 1280x1024 is exactly 1.25 and already landscape,
// 1080x1350 is exactly 0.8 and already portrait, while 1000x1249, about 0.8006, is still square.
TEST(Framing, FollowsTheAspect) {
    struct Case {
        int w, h;
        Framing framing;
    };
    for (const Case& c : {Case{1920, 1080, Framing::landscape}, Case{960, 540, Framing::landscape},
                          Case{1280, 1024, Framing::landscape}, Case{1080, 1920, Framing::portrait},
                          Case{1080, 1350, Framing::portrait}, Case{1080, 1080, Framing::square},
                          Case{1100, 1000, Framing::square}, Case{1000, 1249, Framing::square}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(framing_of(c.w, c.h), c.framing);
    }
}

TEST(Framing, ALandscapeCanvasKeepsTheLandscapeComposition) {
    EffectMap options = default_effect_options();
    EXPECT_EQ(framing_for(options, 1080, 1920), Framing::portrait);
    // The canvas format takes precedence over the size, so a portrait or square frame is then
    // composed as landscape.
    options["canvas_format"] = "landscape";
    EXPECT_EQ(framing_for(options, 1080, 1920), Framing::landscape);
    EXPECT_EQ(framing_for(options, 1080, 1080), Framing::landscape);
}

TEST(Framing, LandscapeSetsNothing) {
    for (const auto& product : PUBLIC_SHOWCASE_CATALOG) {
        const Project project = apply_product(Project{}, product.id);
        const auto& preset = get_preset(project.preset_id);
        // Landscape is the composition the presets are written for: it adds no values, and merging
        // it returns the project's map unchanged.
        EXPECT_TRUE(framing_options(preset, project.effect_options, Framing::landscape).empty());
        EXPECT_EQ(framed_options(preset, project.effect_options, Framing::landscape), project.effect_options);
    }
}

TEST(Framing, AUsersOwnValueWinsAndTheLayoutsStartingValuesGive) {
    Project project = apply_product(Project{}, "pulse_ring");
    const auto& preset = get_preset(project.preset_id);
    // It differs from the preset's starting value, and that difference is what marks it as the
    // user's own.
    project.effect_options["reactor_y"] = 0.3;  // the user's own
    const EffectMap framed = framed_options(preset, project.effect_options, Framing::portrait);
    EXPECT_EQ(framed["reactor_y"], 0.3);
    EXPECT_EQ(framed["reactor_x"], 0.5);   // the preset's 0.82 gives way
    EXPECT_TRUE(framed.contains("crimson_ring_size"));  // an absent key is set
    // There is no separate record of edits. A value equal to the preset's starting value counts as
    // untouched, even if the user typed it in.
    EXPECT_FALSE(user_set(preset, project.effect_options, "reactor_x"));
    EXPECT_TRUE(user_set(preset, project.effect_options, "reactor_y"));
    // An integer equal to the starting value is the starting value.
    project.effect_options["reactor_x"] = 0.82;
    project.effect_options["zoom"] = 1;
    EXPECT_FALSE(user_set(preset, project.effect_options, "reactor_x"));
    EXPECT_FALSE(user_set(preset, project.effect_options, "zoom"));
}

TEST(Framing, ACompositionsRowComesAfterItsLayouts) {
    const Project chevrons = apply_product(Project{}, "impact_chevrons");
    const auto& preset = get_preset(chevrons.preset_id);
    // The rows are merged from general to specific: the layout's row first, then the
    // composition's, which replaces the keys they share.
    const EffectMap values = framing_options(preset, chevrons.effect_options, Framing::portrait);
    EXPECT_EQ(values["reactor_x"], 0.82);  // the composition's own row
    EXPECT_EQ(values["crimson_ring_size"], 0.4);  // the layout's row for the rest
    const Project ring = apply_product(Project{}, "pulse_ring");
    // Both products use the same preset, so it can be reused here. This composition leaves the key
    // alone, and the layout's 0.5 shows through.
    EXPECT_EQ(framing_options(preset, ring.effect_options, Framing::portrait)["reactor_x"], 0.5);
}

}  // namespace
}  // namespace tarvik::models
