/*
 * Checks the built-in presets and the public product catalogue, and what happens when a product is
 * applied to a project. The tables are first compared with a reference file and with each other
 * through the lookup functions. Later tests pass a base project to apply_product, with a product
 * and sometimes a palette, and read the effect map of the project it returns. What they pin down
 * is precedence: which values come from the product, the palette, the preset or the base, and that
 * the base stays as it was.
 */
#include "models/catalog.h"

#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "models/presets.h"

namespace tarvik::models {
namespace {

using Json = nlohmann::ordered_json;

// The ordered JSON type iterates in insertion order, so two results are equal only when the keys
// also come in the same order.
std::vector<std::string> keys_of(const Json& map) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items()) keys.push_back(key);
    return keys;
}

TEST(PresetsTest, DefaultEffectsMatchTheReferenceMapsInOrderAndKind) {
    // The reference holds each preset's map as the project file would write it: order and the
    // point of every number matter, so the maps are compared as written text.
    std::ifstream in(TARVIK_TEST_DATA_DIR "/preset_effects.json");
    const Json reference = Json::parse(in);
    // Fatal checks, because the loop below uses one index for both PRESETS and the reference's
    // keys.
    ASSERT_EQ(PRESETS.size(), 3u);
    ASSERT_EQ(keys_of(reference),
              (std::vector<std::string>{"viking_gold", "varkon_red", "ilvo_maresa_sunset"}));
    for (std::size_t i = 0; i < PRESETS.size(); ++i) {
        const VisualizerPreset& preset = PRESETS[i];
        EXPECT_EQ(preset.id, keys_of(reference)[i]);
        // Comparing the maps with == would treat 1 and 1.0 as equal; their dumps differ.
        EXPECT_EQ(preset.default_effects.dump(2), reference.at(preset.id).dump(2)) << preset.id;
        // Addresses are compared, so the lookup must return the table's own element and not a
        // copy.
        EXPECT_EQ(&get_preset(preset.id), &preset);
    }
    EXPECT_EQ(get_preset("varkon_red").default_effects.size(), 44u);
}

// Writing to a key that is already in an ordered map keeps its place, while a new key goes to the
// end. A preset key outside the project defaults would therefore change the order of the saved
// file.
TEST(PresetsTest, EveryPresetKeyIsAProjectDefaultSoApplyingKeepsTheMapsOrder) {
    const Project project;
    for (const VisualizerPreset& preset : PRESETS)
        for (const auto& [key, value] : preset.default_effects.items())
            EXPECT_TRUE(project.effect_options.contains(key)) << preset.id << " " << key;
}

TEST(PresetsTest, UnknownPresetFails) {
    EXPECT_THROW(get_preset("classic"), std::out_of_range);
    EXPECT_THROW(get_preset(""), std::out_of_range);
}

TEST(CatalogTest, ProductsAreUniqueAndNameAPresetAndItsCompositionKey) {
    ASSERT_EQ(PUBLIC_SHOWCASE_CATALOG.size(), 17u);
    std::set<std::string> ids;
    for (const VisualizerProduct& product : PUBLIC_SHOWCASE_CATALOG) {
        // insert reports false in second when the id is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(ids.insert(product.id).second) << product.id;
        EXPECT_EQ(&get_product(product.id), &product);
        // An unknown preset id makes get_preset throw, which fails the test before the key is
        // compared.
        const VisualizerPreset& preset = get_preset(product.preset_id);
        // The composition key follows from the preset's layout. The last branch takes each layout
        // not named here, so a new layout with its own key needs its own branch.
        const std::string expected_key = preset.layout == "urban_pulse"      ? "vark_composition"
                                         : preset.layout == "organic_sunset" ? "ilvo_composition"
                                                                             : "viking_composition";
        EXPECT_EQ(product.composition_key, expected_key) << product.id;
    }
}

TEST(CatalogTest, UnknownIdsFailWithTheirMessages) {
    try {
        get_product("laser_show");
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Unknown public visualizer: laser_show");
    }
    try {
        // The product exists, so the palette is what fails. It is reported as invalid_argument,
        // unlike an unknown product's out_of_range; neither type derives from the other, so
        // callers must handle both.
        apply_product(Project{}, "pulse_ring", "teal");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("teal"), std::string::npos) << e.what();
    }
    EXPECT_THROW(apply_product(Project{}, "laser_show"), std::out_of_range);
}

TEST(ApplyProductTest, PulseRingWithGoldOnADefaultProject) {
    const Project base;
    const Project configured = apply_product(base, "pulse_ring", "gold");
    const Json& effects = configured.effect_options;
    EXPECT_EQ(configured.preset_id, "varkon_red");
    EXPECT_EQ(effects.at("vark_composition"), "logo_reactor");
    EXPECT_EQ(effects.at("spectrum_color"), "#D3A55F");
    EXPECT_EQ(effects.at("title_color"), "#F0F0F2");
    EXPECT_EQ(effects.at("artist_color"), "#F0F0F2");
    EXPECT_EQ(effects.at("rune_glow"), 0.8);
    EXPECT_EQ(effects.at("watermark_logo_tone"), "white");
    EXPECT_EQ(effects.at("title_runes"), false);
    EXPECT_EQ(effects.at("flow_inner_color"), "#E0162B");
    // Compared with the preset's own map, since the palette and the product leave this key as the
    // preset has it.
    EXPECT_EQ(effects.at("vark_fragments_text"),
              get_preset("varkon_red").default_effects.at("vark_fragments_text"));
    EXPECT_EQ(configured.width, 1920);
    EXPECT_EQ(configured.height, 1080);
}

TEST(ApplyProductTest, ProductCompositionWinsOverThePresetsComposition) {
    const Project configured = apply_product(Project{}, "tribal_totem");
    EXPECT_EQ(configured.effect_options.at("ilvo_composition"), "tribal_totem");
    // Here the product id and the composition id differ, so the value has to come from
    // composition_id and not from the product's name.
    EXPECT_EQ(apply_product(Project{}, "northern_glass").effect_options.at("viking_composition"),
              "glass_shards");
}

TEST(ApplyProductTest, EveryProductAndPaletteLeavesTheBaseAndItsOwnKeysAlone) {
    Project base;
    base.title = "Canción";
    base.artist = "Your Artist";
    base.image_path = "/covers/a.jpg";
    base.width = 1080;
    base.height = 1920;
    // This title colour and the switched-off watermark are expected to be overwritten below, while
    // the opacity and the custom key are expected to survive.
    base.effect_options["title_color"] = "#123456";
    base.effect_options["watermark_enabled"] = false;
    base.effect_options["watermark_opacity"] = 0.3;
    base.effect_options["custom_key"] = "kept";
    const Json base_before = base.effect_options;
    const std::vector<std::string> base_keys = keys_of(base.effect_options);
    // Built before the loop and compared with a fresh result after it, so that anything one
    // application leaves behind for the next would show.
    const Project northern_alone = apply_product(base, "northern_glass");

    for (const VisualizerProduct& product : PUBLIC_SHOWCASE_CATALOG) {
        for (const Palette& palette : PALETTES) {
            if (palette.id == "from_cover") continue;  // its colours come from the cover (cover_palette_test)
            const Project configured = apply_product(base, product.id, palette.id);
            const Json& effects = configured.effect_options;
            SCOPED_TRACE(product.id + " / " + palette.id);
            EXPECT_EQ(configured.preset_id, product.preset_id);
            EXPECT_EQ(effects.at(product.composition_key), product.composition_id);
            EXPECT_EQ(effects.at("spectrum_color"), palette.spectrum);
            EXPECT_EQ(effects.at("title_color"), "#F0F0F2");
            // Applying a product must not draw a new seed, or the same project would look
            // different afterwards.
            EXPECT_EQ(effects.at("rune_spectrum_seed"), base.effect_options.at("rune_spectrum_seed"));
            EXPECT_EQ(effects.at("watermark_enabled"), true);
            EXPECT_EQ(effects.at("watermark_opacity"), 0.3);
            EXPECT_EQ(effects.at("custom_key"), "kept");
            // The key order must match too, with custom_key still last.
            EXPECT_EQ(keys_of(effects), base_keys);
            EXPECT_EQ(configured.title, "Canción");
            EXPECT_EQ(configured.artist, "Your Artist");
            EXPECT_EQ(configured.image_path, base.image_path);
            EXPECT_EQ(configured.width, 1080);
            EXPECT_EQ(configured.height, 1920);
        }
    }
    EXPECT_EQ(base.preset_id, "viking_gold");
    EXPECT_EQ(base.effect_options, base_before);
    EXPECT_EQ(apply_product(base, "northern_glass").effect_options, northern_alone.effect_options);
}

TEST(ApplyProductTest, KeysOfAnotherPresetKeepTheBaseProjectsValues) {
    Project base;
    base.effect_options["vark_hud_intensity"] = 0.2;
    // This product's preset has no say over the key, so the base's 0.2 stays. The preset behind
    // power_field does set it, and there 0.62 replaces the base's value.
    const Project cinematic = apply_product(base, "shield_resonance");
    EXPECT_EQ(cinematic.effect_options.at("vark_hud_intensity"), 0.2);
    EXPECT_EQ(apply_product(base, "power_field").effect_options.at("vark_hud_intensity"), 0.62);
}

}  // namespace
}  // namespace tarvik::models
