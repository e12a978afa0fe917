/*
 * Checks how a palette is derived from a cover image, using covers drawn in code so that the
 * expected dominant colour is known. The pixel-level tests go straight to colours_from_pixels and
 * measure the returned hex colours with delta_e. The file-level tests save the same kind of cover
 * as a PNG, read it through cover_colours with its cache, and finally follow the colours through
 * apply_product into the effect map.
 */
#include "models/cover_palette.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "models/catalog.h"
#include "models/presets.h"
#include "raster/codec.h"
#include "temp_folder.h"

namespace tarvik::models {
namespace {

// The first character is skipped as the '#', and each cast keeps the low eight bits: "#1E50DC"
// gives 30, 80, 220.
raster::Rgb parse_hex(const std::string& text) {
    const unsigned long v = std::strtoul(text.c_str() + 1, nullptr, 16);
    return {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// A field of `field` with a disc of `disc` filling about `disc_share` of it, and some noise of its own.
raster::RgbImage disc_cover(raster::Rgb field, raster::Rgb disc, double disc_share, int side = 300) {
    raster::RgbImage cover(side, side);
    // The squared radius follows from the disc's area, share * side². A share of 0.45 on a side of
    // 300 gives about 12892, a radius near 113.5, which still fits inside the half side of 150.
    const double radius2 = disc_share * side * side / 3.14159265;
    // A fixed seed and unsigned wrap-around give the same noise on each run, which the
    // repeatability test below depends on.
    unsigned seed = 7;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const double dx = x - side / 2.0, dy = y - side / 2.0;
            raster::Rgb c = dx * dx + dy * dy < radius2 ? disc : field;
            seed = seed * 1103515245u + 12345u;
            // The higher bits are used because the low bits of such a generator repeat quickly.
            // The result lies between -4 and 4.
            const int noise = int((seed >> 16) % 9) - 4;
            // Clamped before the cast, since a sum such as 2 - 4 would otherwise wrap to 254 and
            // put a bright speck in a dark area. The three channels share one noise value, so the
            // hue hardly moves.
            const auto jitter = [noise](std::uint8_t v) { return std::uint8_t(std::clamp(v + noise, 0, 255)); };
            cover.at(x, y) = {jitter(c.r), jitter(c.g), jitter(c.b)};
        }
    return cover;
}

TEST(CoverPaletteTest, OneObviousDominantColourBecomesTheSpectrum) {
    struct Case {
        const char* name;
        raster::Rgb field, disc;
        double share;
    };
    const Case cases[] = {
        {"blue disc on near black", {12, 12, 16}, {30, 80, 220}, 0.45},
        {"red disc on charcoal", {40, 40, 44}, {210, 30, 40}, 0.35},
        {"green field with a dark disc", {40, 170, 70}, {10, 10, 10}, 0.5},
        {"orange disc on deep blue-black", {8, 12, 30}, {240, 140, 30}, 0.4},
        {"magenta disc on white", {245, 245, 245}, {200, 30, 160}, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto colours = colours_from_pixels(disc_cover(c.field, c.disc, c.share));
        ASSERT_TRUE(colours);
        // A disc whose channels add up to less than 60 is too dark to be the expected colour. The
        // {10, 10, 10} disc adds up to 30, so there the green field is the dominant one.
        const raster::Rgb dominant = c.disc.r + c.disc.g + c.disc.b < 60 ? c.field : c.disc;
        // A distance and not equality, because the noise and the extraction may shift the colour a
        // little.
        EXPECT_LT(delta_e(parse_hex(colours->spectrum), dominant), 10.0) << colours->spectrum;
        EXPECT_NE(colours->accent, colours->spectrum);
        EXPECT_NE(colours->glow, colours->spectrum);
    }
}

TEST(CoverPaletteTest, GreyOrSingleColourCoversStillStandOutFromTheirBackground) {
    const raster::Rgb covers[] = {{128, 128, 128}, {30, 30, 30}, {225, 225, 225}, {200, 30, 40}};
    for (const raster::Rgb flat : covers) {
        SCOPED_TRACE(std::to_string(flat.r));
        // Field and disc are the same colour, so the disc vanishes and only the noise varies.
        const auto colours = colours_from_pixels(disc_cover(flat, flat, 0.1, 64));
        ASSERT_TRUE(colours);
        // The background of the frame is the cover, shaded.
        const auto shade = [](std::uint8_t v) {
            const double linear = std::pow(v / 255.0, 2.2) * COVER_SHADE;
            return std::uint8_t(std::lround(255 * std::pow(linear, 1 / 2.2)));
        };
        // The shading multiplies linear light, so each channel is decoded with gamma 2.2, scaled
        // by COVER_SHADE and encoded again.
        const raster::Rgb background{shade(flat.r), shade(flat.g), shade(flat.b)};
        // The colours must stand apart from this shaded background and not from the cover's
        // original pixels.
        EXPECT_GE(delta_e(parse_hex(colours->spectrum), background), 28.0) << colours->spectrum;
        EXPECT_GE(delta_e(parse_hex(colours->accent), background), 28.0) << colours->accent;
    }
}

TEST(CoverPaletteTest, TheSameCoverAlwaysGivesTheSamePaletteAndTheFileIsReadOnce) {
    const raster::RgbImage cover = disc_cover({20, 16, 40}, {250, 200, 40}, 0.3);
    const auto first = colours_from_pixels(cover);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(colours_from_pixels(cover), first);

    testing::TempFolder folder;
    const std::filesystem::path path = folder.path() / "cover.png";
    // PNG is lossless, so the colours read from the file must equal those taken from the pixels in
    // memory.
    raster::save_png(cover, path.string());
    EXPECT_EQ(cover_colours(path), first);
    // Once known, the colours come from the cache: a file made unreadable in place keeps them...
    std::filesystem::permissions(path, std::filesystem::perms::none);
    EXPECT_EQ(cover_colours(path), first);
    // ...while another file under the same name is a new cover.
    std::filesystem::remove(path);
    // Only the disc's colour changes, so a different spectrum has to come from the new file's
    // content. A cache that looked at the path alone would fail here.
    raster::save_png(disc_cover({20, 16, 40}, {40, 200, 250}, 0.3), path.string());
    const auto second = cover_colours(path);
    ASSERT_TRUE(second);
    EXPECT_NE(second->spectrum, first->spectrum);
    // A missing cover yields an empty result and not an exception.
    EXPECT_FALSE(cover_colours(folder.path() / "missing.png"));
}

TEST(CoverPaletteTest, FromCoverIsTheFourthPaletteAndAppliesTheCoversColours) {
    ASSERT_EQ(PALETTES.size(), 4u);
    EXPECT_EQ(PALETTES[3].id, "from_cover");
    EXPECT_EQ(PALETTES[3].name, "From cover");

    testing::TempFolder folder;
    const std::filesystem::path path = folder.path() / "cover.png";
    raster::save_png(disc_cover({12, 12, 16}, {30, 80, 220}, 0.45), path.string());
    Project base;
    base.image_path = path;
    // The expected values are taken from the extractor itself, so this test covers only which
    // colour goes to which effect key.
    const auto colours = cover_colours(path);
    ASSERT_TRUE(colours);
    const Project configured = apply_product(base, "pulse_ring", "from_cover");
    EXPECT_EQ(configured.effect_options.at("spectrum_color"), colours->spectrum);
    EXPECT_EQ(configured.effect_options.at("particle_color"), colours->accent);
    EXPECT_EQ(configured.effect_options.at("rune_color"), colours->glow);
    EXPECT_EQ(configured.effect_options.at("title_color"), "#F0F0F2");

    // Without a cover the preset's own colours stay.
    base.image_path.reset();
    // With no image path the palette has nothing to apply. That is not an error, unlike an unknown
    // palette id.
    const Project plain = apply_product(base, "pulse_ring", "from_cover");
    EXPECT_EQ(plain.effect_options.at("spectrum_color"), get_preset("varkon_red").default_effects.at("spectrum_color"));
}

}  // namespace
}  // namespace tarvik::models
