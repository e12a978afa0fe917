// Every kind of image file a user may hand over, as the cover, as the watermark's logo and as the
// reactor's logo, through render_frame: odd but valid images draw a frame of the asked size; a file
// that cannot be decoded stops the frame with a message naming the file and what is wrong with it;
// a missing logo is no error (the frame goes on without it), a missing cover is.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <jpeglib.h>

#include "frame_fixtures.h"
#include "models/catalog.h"
#include "models/presets.h"
#include "raster/codec.h"
#include "render/frame.h"
#include "render/utilities.h"

namespace tarvik::render {
namespace {

namespace fs = std::filesystem;
using frame_testing::TempDir;

constexpr int W = 160, H = 90;

// ---- the files -------------------------------------------------------------------------------

bool _ffmpeg(const std::string& source, const std::string& options, const fs::path& out) {
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i " + source + " " + options + " '" + out.string() + "'";
    return std::system(cmd.c_str()) == 0;
}

std::vector<char> _bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void _write(const fs::path& file, const std::vector<char>& data) {
    std::ofstream(file, std::ios::binary).write(data.data(), std::streamsize(data.size()));
}

// A file made by the media tool and then cut to its first half.
bool _cut_in_half(const std::string& options, const fs::path& out) {
    const fs::path whole = out.string() + ".whole" + out.extension().string();
    if (!_ffmpeg("testsrc2=s=64x48", "-frames:v 1 " + options, whole)) return false;
    std::vector<char> data = _bytes_of(whole);
    data.resize(data.size() / 2);
    _write(out, data);
    return true;
}

// An Adobe CMYK JPEG (inverted inks, as Photoshop writes them), which the media tool cannot make.
bool _cmyk_jpeg(const fs::path& out) {
    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = 48;
    cinfo.image_height = 32;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    cinfo.write_Adobe_marker = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(48 * 4);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < 48; ++x) {
            const int c = x * 5, m = int(cinfo.next_scanline) * 7, y = 128, k = 40;
            row[std::size_t(x) * 4 + 0] = JSAMPLE(255 - c), row[std::size_t(x) * 4 + 1] = JSAMPLE(255 - m);
            row[std::size_t(x) * 4 + 2] = JSAMPLE(255 - y), row[std::size_t(x) * 4 + 3] = JSAMPLE(255 - k);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(f) == 0;
}

// A PNG whose header (with a valid checksum) declares 100 000 x 100 000 pixels, then a little data.
bool _png_declaring_100000_squared(const fs::path& out) {
    auto put32 = [](std::vector<char>& d, std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) d.push_back(char(v >> s));
    };
    std::vector<char> png = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    auto chunk = [&](std::vector<char> typed) {  // the type's four letters, then the body
        put32(png, std::uint32_t(typed.size() - 4));
        png.insert(png.end(), typed.begin(), typed.end());
        std::uint32_t crc = 0xFFFFFFFFu;
        for (const char byte : typed) {
            crc ^= std::uint8_t(byte);
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        put32(png, ~crc);
    };
    std::vector<char> ihdr = {'I', 'H', 'D', 'R'};
    put32(ihdr, 100000);
    put32(ihdr, 100000);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk(ihdr);
    chunk({'I', 'D', 'A', 'T', '\x78', '\x9c', '\x63', '\x60', 0, 0, 0, 4, 0, 1});
    chunk({'I', 'E', 'N', 'D'});
    _write(out, png);
    return true;
}

// A w x h PNG with alpha: a bright gradient, so that a logo or a cover made of it shows.
bool _png(const fs::path& out, int w, int h) {
    raster::RgbaImage img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.at(x, y) = {std::uint8_t(255 - x % 64), std::uint8_t(200 + y % 50),
                            std::uint8_t(90 + x % 100), 255};
    img.mark_all();
    raster::save_png(img, out.string());
    return true;
}

struct BadImage {
    const char* name;
    const char* file;                           // the name the file gets
    std::function<bool(const fs::path&)> make;  // null: no file at all
    const char* says;                           // the message's reason; null: the frame draws
};

std::ostream& operator<<(std::ostream& out, const BadImage& b) {
    return out << b.name;
}

const BadImage BAD_IMAGES[] = {
    // Files that cannot be decoded.
    {"empty_file", "cover.jpg", [](const fs::path& p) { return std::ofstream(p).good(); },
     "the file is empty"},
    {"text_named_jpg", "cover.jpg",
     [](const fs::path& p) { return bool(std::ofstream(p) << "just words\n"); },
     "the file is not a JPEG, PNG or WebP image"},
    {"truncated_jpeg", "cover.jpg", [](const fs::path& p) { return _cut_in_half("-q:v 2", p); },
     "the file is truncated"},
    {"truncated_png", "cover.png", [](const fs::path& p) { return _cut_in_half("", p); },
     "the file is truncated"},
    {"truncated_webp", "cover.webp", [](const fs::path& p) { return _cut_in_half("-c:v libwebp", p); },
     "the file is truncated"},
    {"png_of_100000_x_100000", "cover.png", _png_declaring_100000_squared, "the image is too large"},
    // Not files at all: a named pipe would block the frame for good, a device would never end.
    {"folder", "cover.png", [](const fs::path& p) { return fs::create_directory(p); },
     "it is a folder, not a file"},
    {"named_pipe", "cover.png", [](const fs::path& p) { return mkfifo(p.c_str(), 0600) == 0; },
     "it is not a regular file"},
    {"link_to_dev_zero", "cover.jpg",
     [](const fs::path& p) { return fs::create_symlink("/dev/zero", p), true; }, "it is not a regular file"},
    // Unusual but valid images.
    {"grey_jpeg", "cover.jpg",
     [](const fs::path& p) { return _ffmpeg("testsrc2=s=64x48", "-frames:v 1 -pix_fmt gray", p); }, nullptr},
    {"cmyk_jpeg", "cover.jpg", _cmyk_jpeg, nullptr},
    {"png_16_bit", "cover.png",
     [](const fs::path& p) { return _ffmpeg("testsrc2=s=64x48", "-frames:v 1 -pix_fmt rgba64be", p); },
     nullptr},
    {"palette_png", "cover.png",
     [](const fs::path& p) { return _ffmpeg("testsrc2=s=64x48", "-frames:v 1 -pix_fmt pal8", p); }, nullptr},
    {"animated_webp", "cover.webp",
     [](const fs::path& p) { return _ffmpeg("testsrc2=s=64x48:r=10:d=0.3", "-c:v libwebp_anim -loop 0", p); },
     nullptr},
    {"one_pixel", "cover.png", [](const fs::path& p) { return _png(p, 1, 1); }, nullptr},
    {"wide_20000_x_300", "cover.png", [](const fs::path& p) { return _png(p, 20000, 300); }, nullptr},
    {"tall_1_x_20000", "cover.png", [](const fs::path& p) { return _png(p, 1, 20000); }, nullptr},
};

// ---- the three ways an image reaches a frame ---------------------------------------------------

enum class Use { cover, watermark_logo, reactor_logo };

const char* _use_name(Use use) {
    return use == Use::cover ? "cover" : use == Use::watermark_logo ? "watermark_logo" : "reactor_logo";
}

// The project that shows `image` in the given role; without an image, the same project without it.
models::Project _project(Use use, const std::optional<fs::path>& image) {
    if (use == Use::cover) {
        models::Project project = models::apply_product(models::Project{}, "vertical_cathedral", "gold");
        project.image_path = image;
        return project;
    }
    if (use == Use::watermark_logo) {
        // A cinematic product: no reactor, so only the watermark shows the logo.
        models::Project project = models::apply_product(models::Project{}, "vertical_cathedral", "gold");
        project.logo_path = image;
        project.effect_options["watermark_logo_tone"] = "custom";
        return project;
    }
    models::Project project = models::apply_product(models::Project{}, "pulse_ring", "crimson");
    project.reactor_logo_path = image;
    project.effect_options["reactor_logo_custom_only"] = true;
    project.effect_options["watermark_enabled"] = false;
    return project;
}

raster::RgbImage _render(const models::Project& project) {
    static const models::AudioAnalysis song = frame_testing::moving_song(2.0);
    return render_frame(project, models::get_preset(project.preset_id), song, 0.5, std::pair{W, H});
}

bool _same(const raster::RgbImage& a, const raster::RgbImage& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a.at(x, y) == b.at(x, y))) return false;
    return true;
}

// The frame's error, or nothing when it drew.
std::optional<std::string> _frame_error(const models::Project& project, raster::RgbImage* frame = nullptr) {
    try {
        raster::RgbImage drawn = _render(project);
        if (frame) *frame = std::move(drawn);
    } catch (const raster::ImageError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

class BadImageMatrix : public ::testing::TestWithParam<std::tuple<BadImage, Use>> {};

TEST_P(BadImageMatrix, DrawsOrFailsWithTheFilesNameAndReason) {
    const auto& [bad, use] = GetParam();
    const TempDir dir;
    const fs::path file = dir / bad.file;
    ASSERT_TRUE(bad.make(file)) << "could not make " << file;

    raster::RgbImage frame;
    const std::optional<std::string> error = _frame_error(_project(use, file), &frame);
    if (bad.says) {
        ASSERT_TRUE(error) << "drew a frame with " << bad.name;
        EXPECT_NE(error->find("\"" + file.string() + "\""), std::string::npos) << *error;
        EXPECT_NE(error->find(bad.says), std::string::npos) << *error;
        return;
    }
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(frame.width(), W);
    EXPECT_EQ(frame.height(), H);
    EXPECT_FALSE(_same(frame, _render(_project(use, std::nullopt))))
        << "the image left no trace in the frame";
}

INSTANTIATE_TEST_SUITE_P(Matrix, BadImageMatrix,
                         ::testing::Combine(::testing::ValuesIn(BAD_IMAGES),
                                            ::testing::Values(Use::cover, Use::watermark_logo,
                                                              Use::reactor_logo)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name) + "_as_" +
                                    _use_name(std::get<1>(row.param));
                         });

// ---- a strip that scales past the int range -----------------------------------------------------

TEST(ExtremeStrip, CoversTheWholeFrame) {
    // A 1 x 1 000 000 strip (a legal PNG of a few kilobytes) covering 2400 x 1080 scales to
    // 2400 x 2 400 000 000: past the int range. The frame must still be the strip's colour throughout.
    const raster::Rgb colour{30, 140, 220};
    const raster::RgbImage strip(1, 1'000'000, colour);
    const raster::RgbImage covered = _cover(strip, 2400, 1080, 1.0);
    ASSERT_EQ(covered.width(), 2400);
    ASSERT_EQ(covered.height(), 1080);
    int off = 0;
    for (int y = 0; y < covered.height(); y += 7)
        for (int x = 0; x < covered.width(); x += 13)
            off += frame_testing::channel_distance(covered.at(x, y), colour) > 2 ? 1 : 0;
    EXPECT_EQ(off, 0);
}

// ---- a file that is not there, and one that is mended ------------------------------------------

TEST(MissingImage, FailsAsACoverAndIsLeftOutAsALogo) {
    const TempDir dir;
    const fs::path missing = dir / "gone.png";
    const std::optional<std::string> error = _frame_error(_project(Use::cover, missing));
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("\"" + missing.string() + "\": No such file or directory"), std::string::npos)
        << *error;

    // A logo that is not there: the frame looks as if none had been chosen (the reactor shows the
    // artist's name instead).
    for (const Use use : {Use::watermark_logo, Use::reactor_logo}) {
        SCOPED_TRACE(_use_name(use));
        raster::RgbImage frame;
        ASSERT_FALSE(_frame_error(_project(use, missing), &frame));
        EXPECT_TRUE(_same(frame, _render(_project(use, std::nullopt))));
    }
}

class MendedImage : public ::testing::TestWithParam<Use> {};

TEST_P(MendedImage, FailureIsNotRememberedOnceTheFileIsReplaced) {
    const TempDir dir;
    const fs::path file = dir / "image.png";
    std::ofstream(file) << "not yet an image";
    const models::Project project = _project(GetParam(), file);
    ASSERT_TRUE(_frame_error(project));
    ASSERT_TRUE(_png(file, 40, 30));
    raster::RgbImage frame;
    EXPECT_FALSE(_frame_error(project, &frame));
    EXPECT_FALSE(_same(frame, _render(_project(GetParam(), std::nullopt))));
}

INSTANTIATE_TEST_SUITE_P(Uses, MendedImage,
                         ::testing::Values(Use::cover, Use::watermark_logo, Use::reactor_logo),
                         [](const auto& row) { return std::string(_use_name(row.param)); });

}  // namespace
}  // namespace tarvik::render
