// Titles and progress: layout choice, display texts, the counter text, where each header puts its
// title, separators, progress dot and side bar, the rune engraving, and the orbit title plate.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "models/presets.h"
#include "models/project.h"
#include "raster/image.h"
#include "render/titles.h"

namespace tarvik::render {
namespace {

using raster::Rgba;
using raster::RgbaImage;

// Draws titles, counters and progress lines into blank layers and checks where their ink lands,
// mostly as fractions of the frame's width and height. Projects are built with a title, an artist
// and a layout, then adjusted through their options before drawing. Positions of text are compared
// with a tolerance because glyph shapes decide the exact ink, while flat fills such as plates,
// bars and the progress dot are compared by exact colour.
constexpr Rgba DOT{255, 244, 196, 255};

struct Ink {
    // The box starts inside out, so the first pixel found sets all four edges. Until then the
    // edges are meaningless, which is why the tests assert that it is not empty before taking a
    // centre.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, pixels = 0;
    bool empty() const { return pixels == 0; }
};

// Bounding box of the pixels with alpha above `min_alpha` inside the rows [row0, row1].
Ink ink(const RgbaImage& img, int row0 = 0, int row1 = 1 << 30, int min_alpha = 0) {
    Ink r;
    // Both row limits are inclusive and are cut to the image, so the huge default for the last row
    // simply means down to the bottom.
    for (int y = std::max(0, row0); y <= std::min(img.height() - 1, row1); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.at(x, y).a > min_alpha) {
                r.x0 = std::min(r.x0, x), r.x1 = std::max(r.x1, x);
                r.y0 = std::min(r.y0, y), r.y1 = std::max(r.y1, y);
                ++r.pixels;
            }
    return r;
}

models::Project project_with(std::string title, std::string artist, const char* layout = "auto") {
    models::Project p;
    p.title = std::move(title);
    p.artist = std::move(artist);
    p.effect_options["title_layout"] = layout;
    return p;
}

const models::VisualizerPreset& cinematic() { return models::get_preset("viking_gold"); }
const models::VisualizerPreset& energy() { return models::get_preset("varkon_red"); }

// Minutes never roll over into hours: 3725 s is 62 * 60 + 5, shown as 62:05, and 7200 s takes
// three digits. Fractions are dropped, not rounded, so 9.999 stays at 00:09. Negative and NaN
// times show as zero.
TEST(TimeCounterText, WholeSecondsTruncatedAsMinutesAndSeconds) {
    EXPECT_EQ(_time_counter_text(0, 3725), "00:00 / 62:05");
    EXPECT_EQ(_time_counter_text(61.99, 3725.9), "01:01 / 62:05");
    EXPECT_EQ(_time_counter_text(3599.5, 7200), "59:59 / 120:00");
    EXPECT_EQ(_time_counter_text(9.999, 0), "00:09 / 00:00");
    EXPECT_EQ(_time_counter_text(-3, std::nan("")), "00:00 / 00:00");
}

// With a zero or negative duration, a time past the start counts as finished, and time 0 still
// counts as the start, so no NaN or infinity reaches the drawing.
TEST(ProgressRatio, ClampsAndSurvivesAZeroDuration) {
    EXPECT_DOUBLE_EQ(_progress_ratio(0, 100), 0.0);
    EXPECT_DOUBLE_EQ(_progress_ratio(25, 100), 0.25);
    EXPECT_DOUBLE_EQ(_progress_ratio(150, 100), 1.0);
    EXPECT_DOUBLE_EQ(_progress_ratio(5, 0), 1.0);
    EXPECT_DOUBLE_EQ(_progress_ratio(5, -2), 1.0);
    EXPECT_DOUBLE_EQ(_progress_ratio(0, 0), 0.0);
}

// A square frame counts as landscape. A missing option behaves like auto, while an unknown name
// such as sideways is handed back unchanged, so callers must cope with names they do not know.
TEST(ResolvedTitleLayout, AutoFollowsTheOrientation) {
    EXPECT_EQ(_resolved_title_layout(project_with("", "", "auto"), 1920, 1080), "bottom_split");
    EXPECT_EQ(_resolved_title_layout(project_with("", "", "auto"), 1080, 1080), "bottom_split");
    EXPECT_EQ(_resolved_title_layout(project_with("", "", "auto"), 1080, 1920), "top_header");
    EXPECT_EQ(_resolved_title_layout(project_with("", "", "top_header"), 1920, 1080), "top_header");
    EXPECT_EQ(_resolved_title_layout(project_with("", "", "orbit_plate"), 1080, 1920), "orbit_plate");
    EXPECT_EQ(_resolved_title_layout(project_with("", "", "sideways"), 1080, 1920), "sideways");
    models::Project missing;
    missing.effect_options.erase("title_layout");
    EXPECT_EQ(_resolved_title_layout(missing, 1080, 1920), "top_header");
}

// Upper-casing can change the length of a text, as ß becomes SS, so it cannot be done byte by byte
// or in place. Text made of white space alone, the ideographic space included, ends up empty.
TEST(DisplayText, TrimsUnicodeWhiteSpaceAndUpperCasesEveryScript) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"  Brann & Vela \n", "BRANN & VELA"},
        {"canción ñandú straße", "CANCIÓN ÑANDÚ STRASSE"},
        {"żółw łódź σοφία ёлка", "ŻÓŁW ŁÓDŹ ΣΟΦΊΑ ЁЛКА"},
        {"Nǐ Hǎo Người", "NǏ HǍO NGƯỜI"},
        {"Bạn ơi", "BẠN ƠI"},
        {"ǆungla ǳ", "ǄUNGLA Ǳ"},
        {"λόγος", "ΛΌΓΟΣ"},  // final sigma
        {"歌 ᚠ 42", "歌 ᚠ 42"},
        {"\u3000\u3000夜曲\u3000\u3000\u3000", "夜曲"},
        {"\u00a0Noche\u00a0", "NOCHE"},
        {"\u3000", ""},
        {" \t ", ""},
    };
    for (const auto& [typed, shown] : cases) EXPECT_EQ(_display_text(typed), shown) << typed;
}

TEST(CinematicTitles, LandscapeAutoIsTheBottomSplitAndPortraitTheHeader) {
    const auto project = project_with("Northern Lights", "Brann & Vela");
    RgbaImage landscape(960, 540);
    _draw_cinematic_titles(landscape, project, cinematic(), 30, 200);
    // The whole layer is measured here, progress line included, so nothing may be drawn above row
    // 459.
    EXPECT_GE(ink(landscape).y0, int(0.85 * 540));

    RgbaImage portrait(540, 960);
    _draw_cinematic_titles(portrait, project, cinematic(), 30, 200);
    // The rows end at 91, while the artist line sits near row 110, so only the title is measured.
    const Ink title = ink(portrait, 0, int(0.095 * 960));  // above the artist line at 0.115 H
    ASSERT_FALSE(title.empty());
    EXPECT_NEAR((title.y0 + title.y1) / 2.0, 0.075 * 960 + 2, 0.02 * 960);
    EXPECT_NEAR((title.x0 + title.x1) / 2.0, 270, 8);
}

TEST(CinematicTitles, EmptyTitleStillDrawsTheArtistBetweenSeparatorsInTheTitleColour) {
    auto project = project_with("", "Brann & Vela", "top_header");
    project.effect_options["title_color"] = "#102030";
    // With no separator colour set, the separators must take the title colour, #102030, which is
    // 16, 32, 48 in the pixel test below.
    project.effect_options.erase("title_separator_color");
    RgbaImage layer(960, 540);
    _draw_cinematic_titles(layer, project, cinematic(), 0, 100);
    // Left separator spans 0.21 W .. 0.33 W at 0.185 H.
    bool found = false;
    // Samples column 259, the middle of the left separator. Its height works out at 99.9, so a few
    // rows to either side are searched instead of relying on one rounding.
    for (int y = 95; y <= 105; ++y) found |= layer.at(int(0.27 * 960), y) == Rgba{16, 32, 48, 205};
    EXPECT_TRUE(found);
    EXPECT_TRUE(ink(layer, 0, int(0.15 * 540)).empty());  // no title
}

TEST(CinematicTitles, NothingButProgressForEmptyTexts) {
    RgbaImage layer(960, 540);
    // The title is a single space, so this also covers texts that become empty only after
    // trimming.
    _draw_cinematic_titles(layer, project_with(" ", "", "top_header"), cinematic(), 0, 100);
    const Ink all = ink(layer);
    ASSERT_FALSE(all.empty());
    EXPECT_GE(all.y0, int(0.93 * 540));
}

TEST(CinematicTitles, RuneEngravingStaysInsideTheTitle) {
    auto project = project_with("VALHALLA RISING", "", "top_header");
    project.effect_options["title_runes_link"] = true;
    project.effect_options["rune_color"] = "#00FF00";
    project.effect_options["title_rune_intensity"] = 1.0;
    RgbaImage engraved(1280, 720), plain(1280, 720);
    _draw_cinematic_titles(engraved, project, cinematic(), 0, 100);
    // The same project is drawn again with only the engraving switched off, so each differing
    // pixel comes from the runes.
    project.effect_options["title_runes"] = false;
    _draw_cinematic_titles(plain, project, cinematic(), 0, 100);

    // The title's box is taken from the plain drawing; measured on the engraved one, it would grow
    // with any rune that strayed outside.
    const Ink title = ink(plain, 0, int(0.16 * 720));
    int changed = 0, greener = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 0; x < 1280; ++x) {
            if (engraved.at(x, y) == plain.at(x, y)) continue;
            ++changed;
            ASSERT_TRUE(x >= title.x0 && x <= title.x1 && y >= title.y0 && y <= title.y1) << x << ", " << y;
            // Glyph edges darken (coverage moves colour and alpha together), so compare hues: green
            // gains on red wherever a rune shows.
            const Rgba e = engraved.at(x, y), p = plain.at(x, y);
            // Compares e.g / e.r with p.g / p.r by cross-multiplying, which avoids dividing by a
            // zero red. For example, (200, 200) turning into (100, 150) gives 150 * 200 > 200 *
            // 100, so it counts as greener although both channels fell.
            greener += e.g * p.r > p.g * e.r;
        }
    EXPECT_GT(changed, 50);
    // Only a majority is asked for, as pixels on glyph edges may change without turning greener.
    EXPECT_GT(greener, changed / 2);
}

TEST(CinematicTitles, NonNumericEngravingIntensityFailsTheFrame) {
    auto project = project_with("TITLE", "", "top_header");
    project.effect_options["title_rune_intensity"] = "strong";
    RgbaImage layer(480, 270);
    EXPECT_THROW(_draw_cinematic_titles(layer, project, cinematic(), 0, 10), models::EffectOptionError);
}

struct DotCase {
    const char* name;
    int w, h;
    const char* layout;
    double x_start, x_end, y;  // fractions of W and H
};

class ProgressDot : public ::testing::TestWithParam<DotCase> {};

// At time 0 the dot sits on the left end; past the end of the song it stays on the right end.
TEST_P(ProgressDot, RidesFromTheLeftEndToTheRightEnd) {
    const DotCase& d = GetParam();
    const auto project = project_with("A SONG", "AN ARTIST", d.layout);
    auto dot_at = [&](double seconds, double fx) {
        // Each call draws on a new layer, so a dot from an earlier time cannot be mistaken for the
        // current one.
        RgbaImage layer(d.w, d.h);
        _draw_cinematic_titles(layer, project, cinematic(), seconds, 180);
        return layer.at(int(std::lround(fx * d.w)), int(std::lround(d.y * d.h)));
    };
    EXPECT_EQ(dot_at(0, d.x_start), DOT);
    // The right end must not show the dot's colour at the start; otherwise the next check would
    // pass without the dot having moved.
    EXPECT_NE(dot_at(0, d.x_end), DOT);
    EXPECT_EQ(dot_at(500, d.x_end), DOT);
    // Half of the 180 s song puts the dot halfway between the ends: for 0.18 and 0.82 that is 0.5
    // W, column 480.
    EXPECT_EQ(dot_at(90, (d.x_start + d.x_end) / 2), DOT);
}

// The split layout has its own line for each orientation, running from 0.18 to 0.82 W in landscape
// and from 0.1 to 0.9 W in portrait, hence two rows for it.
INSTANTIATE_TEST_SUITE_P(Layouts, ProgressDot,
                         ::testing::Values(DotCase{"landscape_split", 960, 540, "auto", 0.18, 0.82, 0.948},
                                           DotCase{"portrait_split", 540, 960, "bottom_split", 0.1, 0.9, 0.935},
                                           DotCase{"landscape_header", 960, 540, "top_header", 0.26, 0.74, 0.94}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CinematicTimeCounter, CentredBelowTheRing) {
    RgbaImage layer(960, 540);
    _draw_cinematic_time_counter(layer, 61, 3725);
    const Ink counter = ink(layer);
    ASSERT_FALSE(counter.empty());
    EXPECT_NEAR((counter.x0 + counter.x1) / 2.0, 480, 6);
    EXPECT_NEAR((counter.y0 + counter.y1) / 2.0, 0.905 * 540, 4);
}

TEST(BottomSplit, PortraitPlateAndLineLayout) {
    RgbaImage layer(540, 960);
    // The project's own texts are empty: this function draws the two strings it is given, so the
    // caller has to prepare them.
    _draw_cinematic_bottom_split(layer, project_with("", ""), cinematic(), 0, 100, "TITLE", "ARTIST");
    // The backing plate's fill shows where no text covers it, near its left end.
    EXPECT_EQ(layer.at(int(0.045 * 540), int(0.875 * 960)), (Rgba{2, 4, 7, 112}));
    // Over the plate, the artist starts at 0.065 W and the title ends at 0.935 W.
    const Ink line = ink(layer, int(0.86 * 960), int(0.89 * 960), 200);
    EXPECT_NEAR(line.x0, 0.065 * 540, 4);
    EXPECT_NEAR(line.x1, 0.935 * 540, 5);
    EXPECT_TRUE(ink(layer, 0, int(0.8 * 960)).empty());
}

TEST(UrbanTitles, SideBarTitleAndCounter) {
    auto project = project_with("LOCK IN", "VARKON", "top_header");
    project.effect_options["title_separator_color"] = "#00FF00";
    RgbaImage layer(960, 540);
    _draw_urban_titles(layer, project, energy(), 30, 3725);
    EXPECT_EQ(layer.at(52, 59), (Rgba{0, 255, 0, 240}));  // the bar left of the title
    const Ink title = ink(layer, 30, 85);
    ASSERT_FALSE(title.empty());
    // Title ink begins right of the bar, near x = 0.075 W.
    int first = -1;
    // Starts at column 62 to step over the side bar sampled at column 52. Scanning column by
    // column makes the first hit the leftmost title pixel.
    for (int x = 62; x < 960 && first < 0; ++x)
        for (int y = 30; y <= 85 && first < 0; ++y)
            if (layer.at(x, y).a) first = x;
    EXPECT_NEAR(first, 72, 6);
    // The counter ends at 0.925 W above the progress line.
    const Ink counter = ink(layer, int(0.89 * 540), int(0.925 * 540));
    EXPECT_NEAR(counter.x1, 0.925 * 960, 4);
}

TEST(UrbanTitles, BottomSplitIsTheSharedOne) {
    auto project = project_with("  lock in ", "varkon", "bottom_split");
    RgbaImage urban(960, 540), shared(960, 540);
    _draw_urban_titles(urban, project, energy(), 12, 100);
    // The shared drawing receives the texts already trimmed and in capitals, so equal layers also
    // show that the urban drawing does this preparation itself.
    _draw_cinematic_bottom_split(shared, project, energy(), 12, 100, "LOCK IN", "VARKON");
    EXPECT_TRUE(urban == shared);
}

TEST(ClassicTitles, UpperCasedTitleOnAPanelAndTheArtistAsTyped) {
    const auto& preset = models::get_preset("viking_gold");
    RgbaImage lower(960, 540), upper(960, 540);
    _draw_classic_titles(lower, project_with("night", "brann"), preset);
    _draw_classic_titles(upper, project_with("NIGHT", "brann"), preset);
    EXPECT_TRUE(lower == upper);
    RgbaImage typed(960, 540);
    _draw_classic_titles(typed, project_with("night", "BRANN"), preset);
    EXPECT_FALSE(typed == lower);
    // The panel is centred on 0.875 H; its fill shows just inside its left edge.
    const Ink panel = ink(lower, int(0.8 * 540), int(0.91 * 540));
    // Three pixels in from the panel's left edge lies past its outline and before the text, so the
    // bare fill is seen.
    EXPECT_EQ(lower.at(panel.x0 + 3, int(0.875 * 540)), (Rgba{3, 5, 8, 185}));
    EXPECT_NEAR((panel.x0 + panel.x1) / 2.0, 480, 2);
}

TEST(ClassicTitles, EmptyTextsDrawNothing) {
    RgbaImage layer(480, 270);
    _draw_classic_titles(layer, project_with("  ", " "), cinematic());
    // Not even the panel may remain when both texts are blank after trimming.
    EXPECT_TRUE(ink(layer).empty());
}

TEST(OrbitPlate, FollowsItsPlacementOptionsAndStaysInTheFrame) {
    // The value 7.0 lies outside the frame and is expected to act like 1.0, which puts the plate's
    // centre near the bottom edge.
    for (double y : {0.82, 0.3, 7.0}) {
        auto project = project_with("ORBIT", "PLATE", "orbit_plate");
        project.effect_options["title_orbit_y"] = y;
        // Particles, and the progress line further down, are switched off because they would
        // change pixels away from the plate and shift the measured centre.
        project.effect_options["title_particles_enabled"] = false;
        RgbaImage frame(960, 540, Rgba{10, 20, 30, 255}), before = frame;
        // This is a copy, so hiding the progress does not touch the preset that other tests use.
        auto preset = cinematic();
        preset.show_progress = false;
        _draw_orbit_plate_title(frame, project, preset, 3, 100, 0.2, 0.1);
        Ink changed;
        // The frame is opaque from the start, so alpha cannot reveal the plate; it is found by
        // comparing with the frame as it was before. Only the vertical extent is recorded.
        for (int py = 0; py < 540; ++py)
            for (int px = 0; px < 960; ++px)
                if (!(frame.at(px, py) == before.at(px, py))) {
                    changed.y0 = std::min(changed.y0, py), changed.y1 = std::max(changed.y1, py);
                    ++changed.pixels;
                }
        ASSERT_FALSE(changed.empty()) << y;
        const double centre = (changed.y0 + changed.y1) / 2.0;
        EXPECT_NEAR(centre, std::min(y, 1.0) * 540, 0.12 * 540) << y;
        // Drawing straight onto a finished frame must leave it opaque, which is sampled along the
        // top row.
        for (int px = 0; px < 960; ++px) EXPECT_EQ(frame.at(px, 0).a, 255);
    }
}

// As with the engraving, a word in place of a number has to stop the frame with an error instead
// of giving a default size.
TEST(OrbitPlate, NonNumericPlacementFailsTheFrame) {
    auto project = project_with("ORBIT", "", "orbit_plate");
    project.effect_options["title_orbit_size"] = "big";
    RgbaImage frame(480, 270);
    EXPECT_THROW(_draw_orbit_plate_title(frame, project, cinematic(), 0, 10, 0, 0), models::EffectOptionError);
}

}  // namespace
}  // namespace tarvik::render
