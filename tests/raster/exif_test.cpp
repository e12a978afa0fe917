// Photos are shown upright: the EXIF orientation a camera or phone records in a JPEG (APP1), a PNG
// (eXIf) or a WebP (EXIF chunk) is applied when the file is decoded. Files are made with the media tool
// and get a hand-built EXIF block spliced in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "image_bytes.h"
#include "raster/codec.h"
#include "raster/exif.h"

namespace tarvik::raster {
namespace {

namespace fs = std::filesystem;
using namespace image_bytes;

// The stored picture: four quadrants of distinct colours.
constexpr Rgb TOP_LEFT{230, 30, 30}, TOP_RIGHT{30, 200, 40}, BOTTOM_LEFT{30, 40, 220}, BOTTOM_RIGHT{230, 220, 30};

RgbImage quadrants(int w, int h) {
    RgbImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(x, y) = y < h / 2 ? (x < w / 2 ? TOP_LEFT : TOP_RIGHT) : (x < w / 2 ? BOTTOM_LEFT : BOTTOM_RIGHT);
    img.mark_all();
    return img;
}

// A TIFF-structured EXIF block whose first directory holds a copyright tag and the orientation.
Bytes exif_block(int orientation, bool big_endian = false) {
    Bytes d;
    const auto put16 = [&](unsigned v) {
        if (big_endian) d.insert(d.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        else d.insert(d.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
    };
    const auto put32 = [&](std::uint32_t v) {
        if (big_endian) put16(v >> 16), put16(v & 0xFFFF);
        else put16(v & 0xFFFF), put16(v >> 16);
    };
    d.insert(d.end(), big_endian ? std::initializer_list<std::uint8_t>{'M', 'M'} : std::initializer_list<std::uint8_t>{'I', 'I'});
    put16(42);
    put32(8);
    put16(2);
    put16(0x8298), put16(2), put32(4), d.insert(d.end(), {'m', 'e', '!', 0});  // copyright, ASCII
    put16(0x0112), put16(3), put32(1), put16(unsigned(orientation)), put16(0);
    put32(0);
    return d;
}

Bytes with_exif(const Bytes& file, const std::string& format, const Bytes& exif) {
    Bytes out;
    if (format == "jpg") {
        Bytes segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
        segment.insert(segment.end(), exif.begin(), exif.end());
        segment[2] = std::uint8_t((segment.size() - 2) >> 8);
        segment[3] = std::uint8_t(segment.size() - 2);
        out.assign(file.begin(), file.begin() + 2);  // after SOI
        out.insert(out.end(), segment.begin(), segment.end());
        out.insert(out.end(), file.begin() + 2, file.end());
    } else if (format == "png") {
        const std::size_t after_header = 8 + 25;  // the signature and IHDR
        out.assign(file.begin(), file.begin() + after_header);
        const Bytes chunk = png_chunk("eXIf", exif);
        out.insert(out.end(), chunk.begin(), chunk.end());
        out.insert(out.end(), file.begin() + after_header, file.end());
    } else {
        // A simple WebP becomes an extended one: VP8X (with the EXIF flag and the canvas size), the
        // image chunk as it was, then EXIF.
        const auto put_le = [&](std::uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
        };
        const RgbImage img = decode_rgb(file, "webp");
        out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
        put_le(10, 4);
        out.insert(out.end(), {0x08, 0, 0, 0});
        put_le(std::uint32_t(img.width() - 1), 3);
        put_le(std::uint32_t(img.height() - 1), 3);
        out.insert(out.end(), file.begin() + 12, file.end());
        out.insert(out.end(), {'E', 'X', 'I', 'F'});
        put_le(std::uint32_t(exif.size()), 4);
        out.insert(out.end(), exif.begin(), exif.end());
        if (exif.size() % 2) out.push_back(0);
        const std::uint32_t riff = std::uint32_t(out.size() - 8);
        for (int i = 0; i < 4; ++i) out[std::size_t(4 + i)] = std::uint8_t(riff >> (8 * i));
    }
    return out;
}

class Orientation : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tarvik-exif-" + std::to_string(::getpid()) + "-" + GetParam());
        fs::create_directories(dir_);
        // 40 x 20 stored, as a phone stores a photo taken on its side.
        save_png(quadrants(40, 20), (dir_ / "stored.png").string());
        const std::string options = GetParam() == "jpg"    ? "-q:v 2"
                                    : GetParam() == "webp" ? "-c:v libwebp -lossless 1"
                                                           : "";
        const std::string out = (dir_ / ("plain." + GetParam())).string();
        const std::string cmd = "ffmpeg -nostdin -v error -y -i '" + (dir_ / "stored.png").string() + "' " +
                                options + " '" + out + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        plain_ = bytes_of(out);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    Bytes plain_;
};

// The colour at a quadrant's centre, within what JPEG's coding changes.
void expect_colour_near(const RgbImage& img, int x, int y, Rgb expected) {
    const Rgb got = img.at(x, y);
    EXPECT_NEAR(got.r, expected.r, 12) << x << "," << y;
    EXPECT_NEAR(got.g, expected.g, 12) << x << "," << y;
    EXPECT_NEAR(got.b, expected.b, 12) << x << "," << y;
}

TEST_P(Orientation, EachOfTheEightIsShownUpright) {
    // Per orientation: the stored picture's four quadrants as shown, top left, top right, bottom left,
    // bottom right.
    const struct {
        int orientation;
        Rgb shown[4];
    } cases[] = {
        {1, {TOP_LEFT, TOP_RIGHT, BOTTOM_LEFT, BOTTOM_RIGHT}},
        {2, {TOP_RIGHT, TOP_LEFT, BOTTOM_RIGHT, BOTTOM_LEFT}},   // mirrored
        {3, {BOTTOM_RIGHT, BOTTOM_LEFT, TOP_RIGHT, TOP_LEFT}},   // half a turn
        {4, {BOTTOM_LEFT, BOTTOM_RIGHT, TOP_LEFT, TOP_RIGHT}},   // upside down, mirrored
        {5, {TOP_LEFT, BOTTOM_LEFT, TOP_RIGHT, BOTTOM_RIGHT}},   // along the main diagonal
        {6, {BOTTOM_LEFT, TOP_LEFT, BOTTOM_RIGHT, TOP_RIGHT}},   // a quarter turn clockwise
        {7, {BOTTOM_RIGHT, TOP_RIGHT, BOTTOM_LEFT, TOP_LEFT}},   // along the other diagonal
        {8, {TOP_RIGHT, BOTTOM_RIGHT, TOP_LEFT, BOTTOM_LEFT}},   // a quarter turn anticlockwise
    };
    for (const auto& c : cases) {
        for (const bool big_endian : {false, true}) {
            SCOPED_TRACE("orientation " + std::to_string(c.orientation) + (big_endian ? ", big-endian" : ""));
            const std::string file = (dir_ / ("photo." + GetParam())).string();
            write_bytes(file, with_exif(plain_, GetParam(), exif_block(c.orientation, big_endian)));
            const RgbImage img = load_rgb(file);
            const bool turned = c.orientation >= 5;
            ASSERT_EQ(img.width(), turned ? 20 : 40);
            ASSERT_EQ(img.height(), turned ? 40 : 20);
            const int w = img.width(), h = img.height();
            expect_colour_near(img, w / 4, h / 4, c.shown[0]);
            expect_colour_near(img, 3 * w / 4, h / 4, c.shown[1]);
            expect_colour_near(img, w / 4, 3 * h / 4, c.shown[2]);
            expect_colour_near(img, 3 * w / 4, 3 * h / 4, c.shown[3]);
            const RgbaImage rgba = load_rgba(file);
            EXPECT_EQ(rgba.width(), c.orientation >= 5 ? 20 : 40);
        }
    }
}

// A file without an orientation, with orientation 1, with a value outside 1 to 8 or with a block that
// points past its end decodes to exactly the stored pixels.
TEST_P(Orientation, NoUsableOrientationLeavesThePixelsAsStored) {
    const RgbImage stored = decode_rgb(plain_, "plain");
    Bytes past_end = exif_block(6);
    past_end[4] = 0xF0;  // the first directory's offset points past the block
    Bytes wrong_type = exif_block(6);
    wrong_type[8 + 2 + 12 + 2] = 4;  // the orientation entry claims a LONG
    for (const Bytes& exif : {exif_block(1), exif_block(0), exif_block(9), past_end, wrong_type, Bytes{'I', 'I'}}) {
        const RgbImage img = decode_rgb(with_exif(plain_, GetParam(), exif), "photo");
        EXPECT_EQ(img, stored);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Orientation, testing::Values("jpg", "png", "webp"),
                         [](const auto& row) { return row.param; });

}  // namespace
}  // namespace tarvik::raster
