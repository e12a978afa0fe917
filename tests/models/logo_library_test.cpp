/*
 * Checks which logo file a project resolves to, for the watermark and for the reactor. The
 * resolver tests write logo files into a TempFolder, point TARVIK_ASSETS_DIR at it through
 * AssetsOverride, and then call the resolver, in the table-driven tests with a project shaped by
 * one table row. The folder is declared before the override, so the variable is restored before
 * the folder object is destroyed. The environment belongs to the whole process, so these tests
 * cannot share a process with others running at the same time.
 */
#include "models/logo_library.h"

#include <stdlib.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "models/catalog.h"
#include "temp_folder.h"

namespace tarvik::models {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Points TARVIK_ASSETS_DIR somewhere for one test and restores it afterwards.
class AssetsOverride {
  public:
    explicit AssetsOverride(const char* value) {
        // The old value is copied into a string before the environment changes, because setenv and
        // unsetenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TARVIK_ASSETS_DIR")) old_ = old;
        // Null removes the variable, while an empty string leaves it set but empty; the tests need
        // both states.
        if (value)
            setenv("TARVIK_ASSETS_DIR", value, 1);
        else
            unsetenv("TARVIK_ASSETS_DIR");
    }
    ~AssetsOverride() {
        if (old_)
            setenv("TARVIK_ASSETS_DIR", old_->c_str(), 1);
        else
            unsetenv("TARVIK_ASSETS_DIR");
    }
    // A copy would restore the variable a second time when it is destroyed, undoing whatever had
    // been set in between.
    AssetsOverride(const AssetsOverride&) = delete;
    AssetsOverride& operator=(const AssetsOverride&) = delete;

  private:
    // No value means that the variable was not set before, which the destructor must tell apart
    // from an empty one.
    std::optional<std::string> old_;
};

TEST(AssetsRootTest, EnvironmentOverridesTheFolderBesideTheExecutable) {
    {
        // The enclosing block ends this override before the loop below creates its own.
        const AssetsOverride override_dir("/opt/tarvik/assets");
        EXPECT_EQ(assets_root(), fs::path("/opt/tarvik/assets"));
    }
    // Test programs are built into the same bin folder as the tools, beside the assets link.
    const fs::path beside = fs::path(TARVIK_BIN_DIR) / "assets";
    // An empty variable counts as an unset one. The cast is needed because a list of a plain
    // nullptr and a string literal has no common type to deduce.
    for (const char* unset_or_empty : {static_cast<const char*>(nullptr), ""}) {
        const AssetsOverride override_dir(unset_or_empty);
        // Both sides are resolved first, since assets may be a link and the same folder can be
        // spelled in several ways.
        EXPECT_EQ(fs::weakly_canonical(assets_root()), fs::weakly_canonical(beside));
    }
}

struct LogoCase {
    // Becomes the test's name, so it must be unique in its table and hold only letters, digits and
    // underscores.
    const char* name;
    const char* product;    // applied with apply_product when not null
    const char* preset_id;  // else the project's preset id
    std::vector<std::pair<const char*, const char*>> effects;
    const char* logo_path;
    const char* expected;  // relative to the assets folder, an absolute path, or null
    // Found by gtest through argument-dependent lookup; it prints the row's name in place of the
    // raw bytes of the struct.
    friend void PrintTo(const LogoCase& c, std::ostream* out) { *out << c.name; }
};

class ProjectLogoTest : public ::testing::TestWithParam<LogoCase> {};

TEST_P(ProjectLogoTest, ResolvesTheWatermarkFile) {
    const TempFolder assets;
    // Only these four files exist, so a row that asks for another tone of one of these presets
    // resolves to nothing.
    for (const char* file : {"logos/varkon_red/white.png", "logos/viking_gold/aged_gold.png",
                             "logos/ilvo_maresa_sunset/purple.png", "logos/other/white.png"})
        assets.write(file);
    const AssetsOverride override_dir(assets.path().c_str());

    const LogoCase& c = GetParam();
    Project project;
    if (c.logo_path) project.logo_path = c.logo_path;
    if (c.product) project = apply_product(project, c.product);
    if (c.preset_id) project.preset_id = c.preset_id;
    // Effects go in last so that a row's watermark keys replace whatever the product wrote under
    // them.
    for (const auto& [key, value] : c.effects) project.effect_options[key] = value;

    const std::optional<fs::path> logo = resolve_project_logo(project);
    if (!c.expected) {
        // The streamed text is evaluated only when the check fails, which means that logo holds a
        // value, so an empty optional is not dereferenced.
        EXPECT_FALSE(logo) << *logo;
    } else {
        ASSERT_TRUE(logo);
        EXPECT_EQ(*logo, c.expected[0] == '/' ? fs::path(c.expected) : assets.path() / c.expected);
    }
}

// The rows show how source and tone combine. With source viking_gold, the tone "default" gives
// aged_gold.png although solar_orbit belongs to another preset, so the default tone follows the
// source. For the unknown preset "other" it gives white. The tone "custom" turns to logo_path
// alone: /nowhere/mine.png is returned without a look at the disk, and with no logo_path the
// result is empty even when the source is varkon_red, whose white.png exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProjectLogoTest,
    ::testing::Values(
        LogoCase{"energy_product", "pulse_ring", nullptr, {}, nullptr, "logos/varkon_red/white.png"},
        LogoCase{"organic_default_tone_file_missing", "silk_waves", nullptr, {}, nullptr, nullptr},
        LogoCase{
            "default_project_default_tone", nullptr, nullptr, {}, nullptr, "logos/viking_gold/aged_gold.png"},
        LogoCase{"source_names_another_preset",
                 "solar_orbit",
                 nullptr,
                 {{"watermark_logo_source", "viking_gold"}, {"watermark_logo_tone", "default"}},
                 nullptr,
                 "logos/viking_gold/aged_gold.png"},
        LogoCase{"tone_outside_the_list",
                 "solar_orbit",
                 nullptr,
                 {{"watermark_logo_tone", "purple"}},
                 nullptr,
                 "logos/ilvo_maresa_sunset/purple.png"},
        LogoCase{"unknown_preset_defaults_to_white", nullptr, "other", {}, nullptr, "logos/other/white.png"},
        LogoCase{
            "custom_without_logo", nullptr, nullptr, {{"watermark_logo_tone", "custom"}}, nullptr, nullptr},
        LogoCase{"custom_logo_not_tested_for_existence",
                 nullptr,
                 nullptr,
                 {{"watermark_logo_tone", "custom"}},
                 "/nowhere/mine.png",
                 "/nowhere/mine.png"},
        LogoCase{"custom_source_tone_custom",
                 nullptr,
                 nullptr,
                 {{"watermark_logo_source", "varkon_red"}, {"watermark_logo_tone", "custom"}},
                 nullptr,
                 nullptr}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(BuiltinLogoTest, CustomToneIsNeverABuiltinFile) {
    const TempFolder assets;
    // The file really exists, so the empty result for "custom" comes from the tone itself.
    // "default" finds nothing because this is the only file in the folder.
    assets.write("logos/varkon_red/custom.png");
    const AssetsOverride override_dir(assets.path().c_str());
    EXPECT_FALSE(resolve_builtin_logo("varkon_red", "custom"));
    EXPECT_EQ(resolve_builtin_logo("varkon_red", "default"), std::nullopt);
}

struct ReactorCase {
    const char* name;
    bool custom_only;
    const char* reactor_logo_path;
    const char* tone;
    const char* logo_path;
    const char* expected;  // "builtin" for the built-in white logo, a path, or null
    friend void PrintTo(const ReactorCase& c, std::ostream* out) { *out << c.name; }
};

class ReactorLogoTest : public ::testing::TestWithParam<ReactorCase> {};

TEST_P(ReactorLogoTest, ChoosesOneFileWithoutTryingTheNext) {
    const TempFolder assets;
    const fs::path builtin = assets.write("logos/varkon_red/white.png");
    const AssetsOverride override_dir(assets.path().c_str());

    const ReactorCase& c = GetParam();
    // pulse_ring selects varkon_red, the preset of the one built-in file written above. The tone
    // is set after it because applying the product writes a tone of its own.
    Project project = apply_product(Project{}, "pulse_ring");
    project.effect_options["watermark_logo_tone"] = c.tone;
    if (c.custom_only) project.effect_options["reactor_logo_custom_only"] = true;
    if (c.reactor_logo_path) project.reactor_logo_path = c.reactor_logo_path;
    if (c.logo_path) project.logo_path = c.logo_path;

    const std::optional<fs::path> chosen = resolve_reactor_logo(project);
    if (!c.expected) {
        EXPECT_FALSE(chosen) << *chosen;
    } else {
        ASSERT_TRUE(chosen);
        // The built-in path lies in the temporary folder and is known only at run time, so the
        // table uses a word for it.
        EXPECT_EQ(*chosen, std::string(c.expected) == "builtin" ? builtin : fs::path(c.expected));
    }
}

// The order is reactor_logo_path, then the built-in file, then logo_path. A stored path wins
// without being checked: /gone/reactor.png is returned although white.png exists. The tones purple
// and custom have no built-in file here, so those rows fall through to /x/logo.png. With
// custom_only set, the last two choices drop out and only reactor_logo_path can give a result.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReactorLogoTest,
    ::testing::Values(
        ReactorCase{"missing_reactor_logo_still_chosen", false, "/gone/reactor.png", "white", "/x/logo.png",
                    "/gone/reactor.png"},
        ReactorCase{"builtin_before_logo_path", false, nullptr, "white", "/x/logo.png", "builtin"},
        ReactorCase{"logo_path_when_no_builtin_file", false, nullptr, "purple", "/x/logo.png", "/x/logo.png"},
        ReactorCase{"custom_tone_gives_logo_path", false, nullptr, "custom", "/x/logo.png", "/x/logo.png"},
        ReactorCase{"nothing_present", false, nullptr, "purple", nullptr, nullptr},
        ReactorCase{"custom_only_ignores_builtin", true, nullptr, "white", "/x/logo.png", nullptr},
        ReactorCase{"custom_only_with_reactor_logo", true, "/r.png", "white", nullptr, "/r.png"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace tarvik::models
