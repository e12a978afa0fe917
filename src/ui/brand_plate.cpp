/*
 * Paints the brand plate entirely from seeded noise and one line of text, then hands it to Qt as a
 * pixmap. A letter mask is drawn first and its rim chipped away; that chipped mask becomes the
 * alpha of both the silver letters and their blurred shadow. The layers are then composited onto
 * the stone from the bottom up. The pixmap function only wraps the result, so drawing itself needs
 * no Qt objects.
 */
#include "ui/brand_plate.h"

#include <QImage>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "raster/composite.h"
#include "raster/draw.h"
#include "raster/filters.h"

namespace tarvik::ui {

namespace {

constexpr const char* BRAND_TEXT = "TARVIK STUDIO";
constexpr int BRAND_FONT_SIZE = 72;
constexpr std::array<const char*, 4> BRAND_FONT_FILES = {
    "/System/Library/Fonts/Supplemental/Herculanum.ttf",
    "/System/Library/Fonts/Supplemental/Copperplate.ttc",
    "C:/Windows/Fonts/georgiab.ttf",
    "C:/Windows/Fonts/arialbd.ttf",
};
// The grain is fixed so the plate looks the same on every start.
constexpr std::uint64_t STONE_SEED = 0x5707e, CHIP_SEED = 0xc41b, SILVER_SEED = 0x5117e4;

// Both images must have the same size, because alpha is read at every coordinate of rgb.
raster::RgbaImage _with_alpha(const raster::RgbImage& rgb, const raster::GrayImage& alpha) {
    raster::RgbaImage out(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const raster::Rgb c = rgb.at(x, y);
            out.at(x, y) = {c.r, c.g, c.b, alpha.at(x, y)};
        }
    // The pixels were written directly through at(), so the whole image is declared drawn for
    // steps that look only at the marked area.
    out.mark_all();
    return out;
}

}  // namespace

std::shared_ptr<const raster::Font> brand_font() {
    for (const char* file : BRAND_FONT_FILES)
        if (auto font = raster::Font::open(file, BRAND_FONT_SIZE)) return font;
    // A file may be found and still not open; that case also ends at the built-in font.
    if (const auto found = raster::find_font_file("Liberation Serif:bold"))
        if (auto font = raster::Font::open(*found, BRAND_FONT_SIZE)) return font;
    return raster::Font::builtin();
}

raster::RgbaImage brand_plate_image() {
    const int w = BRAND_WIDTH, h = BRAND_HEIGHT;

    // 1. Stone.
    const raster::RgbImage stone_rgb = raster::two_colour_map(raster::gaussian_noise(w, h, 18, STONE_SEED),
                                                              {0x08, 0x0b, 0x0f}, {0x20, 0x27, 0x30});
    raster::RgbaImage plate = raster::to_rgba(stone_rgb, 244);
    plate.mark_all();

    // 2-3. Letter mask.
    const auto font = brand_font();
    raster::GrayImage mask(w, h);
    // Measured with the same trailing 1 that draw_text receives, so that the box matches what is
    // drawn.
    const raster::BoxF box = font->ink_box(BRAND_TEXT, {0, 0}, {}, 1);
    const double text_height = box.y1 - box.y0;
    // Subtracting box.y0 cancels the font's own offset above the ink. For ink from 15 to 71 the
    // text is placed at 30 - 15 - 2 = 13, putting its top at 28, two pixels above true centre.
    raster::draw_text(mask, {20.0, (h - text_height) / 2.0 - box.y0 - 2.0}, BRAND_TEXT, *font,
                      raster::Gray8{255}, {}, 1, raster::Gray8{235});
    mask.mark_all();

    // 4. Chipped edge: a rim inside each outline, broken where the chip noise is bright.
    raster::GrayImage inner = raster::min_filter_5x5(mask);
    // The minimum over 5 x 5 pulls the letters in by two pixels, so the difference is non-zero
    // only near outlines and 0 deep inside a stroke.
    raster::GrayImage edge = raster::subtract(mask, inner);
    raster::GrayImage chips = raster::gaussian_noise(w, h, 38, CHIP_SEED);
    raster::Lut threshold{};
    // Noise of 184 gives 0 and 185 gives 255, making each chip all or nothing.
    for (int g = 0; g < 256; ++g) threshold[std::size_t(g)] = g > 184 ? 255 : 0;
    raster::apply_lut(chips, threshold);
    // Where chips is 0 the mask survives whole; where it is 255 the full rim is removed, leaving
    // the value of inner. Stroke interiors are untouched because edge is 0 there.
    raster::GrayImage chipped = raster::subtract(mask, raster::multiply(edge, chips));
    chipped.mark_all();

    // 5. Brushed silver, brightest across the middle rows.
    raster::RgbImage silver = raster::two_colour_map(raster::gaussian_noise(w, h, 23, SILVER_SEED),
                                                     {0x59, 0x63, 0x6d}, {0xf4, 0xf7, 0xfa});
    for (int y = 0; y < h; ++y) {
        // The lift is 0 at the top row and peaks at 34 on row 58 of 116. Bright silver needs the
        // cap below: 0xf4 is 244, and 244 + 34 would overflow a byte.
        const double highlight = 34.0 * std::sin(std::numbers::pi * y / h);
        for (int x = 0; x < w; ++x) {
            raster::Rgb& c = silver.at(x, y);
            const auto lift = [&](std::uint8_t v) {
                return std::uint8_t(std::min(255.0, std::floor(v + highlight)));
            };
            c = {lift(c.r), lift(c.g), lift(c.b)};
        }
    }
    const raster::RgbaImage letters = _with_alpha(silver, chipped);

    // 6. Shadow straight under the letters.
    raster::GrayImage shadow_alpha = chipped;
    shadow_alpha.mark_all();
    // The shadow has no offset, so this blur is what makes it spread past the letters. It is then
    // weakened, 255 becoming 183.
    raster::gaussian_blur(shadow_alpha, 5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) shadow_alpha.at(x, y) = raster::Gray8(int(shadow_alpha.at(x, y) * 0.72));
    const raster::RgbaImage shadow = _with_alpha(raster::RgbImage(w, h), shadow_alpha);

    // 7. Stone, shadow, letters, border.
    raster::RgbaImage border(w, h);
    // These corners are written for a 620 x 116 plate, one pixel in from each side, and must
    // change along with BRAND_WIDTH and BRAND_HEIGHT.
    raster::outline_rounded_rect(border, {1, 1, 618, 114}, 14, raster::Rgba{184, 196, 207, 115}, 2);
    raster::alpha_composite(plate, shadow);
    raster::alpha_composite(plate, letters);
    raster::alpha_composite(plate, border);
    return plate;
}

QPixmap _silver_brand_pixmap() {
    const raster::RgbaImage plate = brand_plate_image();
    // This QImage only borrows the plate's memory, so the copy below gives the pixmap's source its
    // own pixels before plate is destroyed. QPixmap also needs a running QGuiApplication.
    const QImage image(reinterpret_cast<const uchar*>(plate.data()), plate.width(), plate.height(),
                       qsizetype(plate.width()) * 4, QImage::Format_RGBA8888);
    QPixmap pixmap = QPixmap::fromImage(image.copy());
    pixmap.setDevicePixelRatio(BRAND_SCALE);
    return pixmap;
}

}  // namespace tarvik::ui
