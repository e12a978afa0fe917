// Titles in every script through the drawings that show them: the cinematic header, the bottom split,
// the urban and organic headers, the reactor disc and the fragment phrases. The CJK and colour-emoji
// faces come from scripts/deps; without them these tests fail, as a user would see boxes.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "energy_fixtures.h"
#include "models/presets.h"
#include "models/project.h"
#include "raster/image.h"
#include "render/energy/energy.h"
#include "render/energy/energy_internal.h"
#include "render/organic/organic_internal.h"
#include "render/titles.h"
#include "render/utilities.h"

namespace tarvik::render {
namespace {

using raster::Rgba;
using raster::RgbaImage;

struct ScriptCase {
    const char* name;
    const char* typed;
    const char* shown;  // trimmed and upper-cased
};

const ScriptCase SCRIPT_CASES[] = {
    {"Chinese", "夜曲 周杰伦", "夜曲 周杰伦"},
    {"Japanese", "さくら 桜 カタカナ", "さくら 桜 カタカナ"},
    {"Korean", "안녕하세요", "안녕하세요"},
    {"Vietnamese", "Bạn ơi Người", "BẠN ƠI NGƯỜI"},
    {"Pinyin", "Nǐ Hǎo Lǜ", "NǏ HǍO LǛ"},
    {"GermanSharpS", "Straße", "STRASSE"},
    {"GreekFinalSigma", "λόγος", "ΛΌΓΟΣ"},
    {"Emoji", "Party 🎉", "PARTY 🎉"},
    {"Arabic", "مرحبا بالعالم", "مرحبا بالعالم"},
    {"Hebrew", "שלום עולם", "שלום עולם"},
    {"Hindi", "नमस्ते दुनिया", "नमस्ते दुनिया"},
    {"IdeographicSpaces", "\u3000\u3000\u3000夜曲\u3000", "夜曲"},
    {"NoBreakSpaces", "\u00a0Noche\u00a0\u00a0", "NOCHE"},
};

class TitleScripts : public testing::TestWithParam<ScriptCase> {};

bool _same(const RgbaImage& a, const RgbaImage& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a.at(x, y) == b.at(x, y))) return false;
    return true;
}

models::Project _project(const std::string& title, const std::string& artist, const char* layout) {
    models::Project p = energy_testing::energy_project();
    p.title = title;
    p.artist = artist;
    p.effect_options["title_layout"] = layout;
    p.effect_options["reactor_logo_custom_only"] = true;
    p.effect_options["vark_fragments_text"] = title;
    return p;
}

// Every drawing of the table, for a title and an artist.
std::vector<RgbaImage> _drawings(const std::string& text) {
    std::vector<RgbaImage> out;
    const auto& cinematic = models::get_preset("viking_gold");
    const auto& energy = models::get_preset("varkon_red");
    const auto& organic = models::get_preset("ilvo_maresa_sunset");
    auto layer = [&](int w, int h) -> RgbaImage& { return out.emplace_back(w, h); };
    _draw_cinematic_titles(layer(540, 960), _project(text, text, "top_header"), cinematic, 10, 100);
    _draw_cinematic_titles(layer(960, 540), _project(text, text, "auto"), cinematic, 10, 100);  // bottom split
    _draw_urban_titles(layer(960, 540), _project(text, text, "top_header"), energy, 10, 100);
    _draw_ilvo_titles(layer(960, 540), _project(text, text, "top_header"), organic, 10, 100);
    _draw_reactor_logo(layer(400, 400), _project(text, text, "auto"), {200, 200}, 150, 0.1, {200, 0, 0});
    RgbaImage& crisp = layer(640, 360);
    RgbaImage glow(640, 360);
    const std::vector<float> spectrum(96, 1.0f);
    _draw_vark_mindset_fragments(crisp, glow, _project(text, text, "auto"), spectrum, {1, 1, 1}, 1.0, 3.4);
    return out;
}

TEST_P(TitleScripts, ShownTrimmedAndUpperCased) {
    EXPECT_EQ(_display_text(GetParam().typed), GetParam().shown);
}

TEST_P(TitleScripts, EveryFaceTheDrawingsUseHasAGlyphForEveryCharacter) {
    const std::string shown = GetParam().shown;
    for (const int size : {12, 40}) {
        for (const char* mode : {"epic", "urban", "elegant", "organic", "nordic", "runic"})
            EXPECT_TRUE(_display_font(mode, size)->has_glyphs(shown)) << mode << " " << size;
        for (const bool bold : {false, true})
            for (const bool cinematic : {false, true})
                EXPECT_TRUE(_font(size, bold, cinematic)->has_glyphs(shown)) << bold << cinematic << " " << size;
    }
}

TEST_P(TitleScripts, EveryDrawingShowsTheTextAsIfTypedTrimmedAndInCapitals) {
    const std::vector<RgbaImage> typed = _drawings(GetParam().typed), shown = _drawings(GetParam().shown);
    for (std::size_t i = 0; i < typed.size(); ++i) {
        EXPECT_TRUE(energy_testing::has_ink(typed[i])) << "drawing " << i;
        EXPECT_TRUE(_same(typed[i], shown[i])) << "drawing " << i;
    }
}

TEST_P(TitleScripts, TheDiscNameIsCentredOnTheDisc) {
    // The name's ink (every pixel that is neither transparent, nor the disc, nor its outline) lies
    // where the whole run's ink box centred on the disc says, to the pixel; a name wider than the disc
    // overflows it, as fitting allows.
    const models::Project project = _project(GetParam().typed, GetParam().typed, "auto");
    RgbaImage layer(600, 400);
    const double radius = 150, pulse = 0.1, d = radius * (0.64 + pulse);
    _draw_reactor_logo(layer, project, {300, 200}, radius, pulse, {200, 0, 0});
    raster::BoxI drawn;
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x) {
            const Rgba p = layer.at(x, y);
            if (!(p == Rgba{} || p == Rgba{5, 6, 9, 230} || p == Rgba{200, 0, 0, 235})) drawn = drawn.united({x, y, x, y});
        }
    const std::string name = GetParam().shown;
    const auto [font, size] = _fit_standard_font(name, std::max(12, int(0.42 * radius)), 1.55 * d,
                                                 std::max(8, int(0.17 * radius)), true);
    const raster::BoxF expected = font->ink_box(name, {300, 200}, "mm");
    EXPECT_NEAR(drawn.x0, expected.x0, 1);
    EXPECT_NEAR(drawn.x1, expected.x1, 1);
    EXPECT_NEAR(drawn.y0, expected.y0, 1);
    EXPECT_NEAR(drawn.y1, expected.y1, 1);
    // And that box is centred: the advance box's middle is the disc's centre.
    EXPECT_NEAR(expected.x0 + (expected.x1 - expected.x0) / 2, 300, 0.08 * font->advance(name) + 2);
}

INSTANTIATE_TEST_SUITE_P(Titles, TitleScripts, testing::ValuesIn(SCRIPT_CASES),
                         [](const testing::TestParamInfo<ScriptCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tarvik::render
