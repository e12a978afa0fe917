/*
 * Checks the image loaders and the PNG writer against real files on disk. A test makes its inputs
 * in a folder of its own, by running the ffmpeg program or by driving libjpeg and libpng directly,
 * and loads them with load_rgba and load_rgb. The pixels are then compared with ffmpeg's own
 * decoding, with the formula that produced them or with known colours. The last two tests turn to
 * refusals: what the ImageError says when saving or loading cannot succeed, and that a failed save
 * leaves the folder as it was. Without an ffmpeg on the path that can write WebP, many of these
 * tests fail.
 */
#include "raster/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <png.h>

#include "image_bytes.h"

namespace tarvik::raster {
namespace {

namespace fs = std::filesystem;
using namespace image_bytes;

// A fresh folder per test for the files the test makes.
class Files : public testing::Test {
  protected:
    // The folder's name joins the process id and the test's name, so test programs running side by
    // side do not share files.
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        // The name of a parameterised test contains a slash, as in
        // AgreesWithAnIndependentDecoder/jpeg_420, which would otherwise make a folder inside a
        // folder.
        std::replace(name.begin(), name.end(), '/', '_');  // parameterised tests
        dir_ = fs::temp_directory_path() / ("tarvik-codec-" + std::to_string(::getpid()) + "-" + name);
        // Process ids come round again, so a folder left by a killed run may already stand here;
        // its files would upset the test that lists the folder.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Runs after a failed ASSERT as well, since that leaves just the test's body.
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// Makes the shell take s literally. A single quote inside s would end the quoting early, so s must
// not contain one.
std::string _quote(const std::string& s) {
    return "'" + s + "'";
}

// Runs ffmpeg with a lavfi source (one frame) and output options.
void _ffmpeg(const std::string& source, const std::string& options, const std::string& out) {
    // The filter graph goes in double quotes: it carries single-quoted expressions of its own.
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i \"" + source + "\" " + options + " " + _quote(out);
    // A failure here returns from this helper and not from the calling test, which goes on and
    // then fails again on the file that was not made.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The image as ffmpeg decodes it, as RGBA bytes: an independent decoder to compare with.
std::vector<std::uint8_t> _ffmpeg_rgba(const std::string& file) {
    // Raw video has no header, so the bytes say nothing of the image's size; _differences checks
    // their count against the image under test.
    const std::string cmd =
        "ffmpeg -nostdin -v error -i " + _quote(file) + " -frames:v 1 -f rawvideo -pix_fmt rgba -";
    std::FILE* pipe = popen(cmd.c_str(), "r");
    std::vector<std::uint8_t> out;
    // An empty result cannot match an image that has pixels, so a pipe that did not open shows up
    // as a failed comparison.
    if (!pipe) return out;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.insert(out.end(), buf, buf + n);
    pclose(pipe);
    return out;
}

// Largest and mean difference per channel.
std::pair<int, double> _differences(const RgbaImage& img, const std::vector<std::uint8_t>& rgba) {
    // 256 is one more than two bytes can differ by, so a wrong size exceeds all the tolerances in
    // the table.
    if (rgba.size() != std::size_t(img.width()) * std::size_t(img.height()) * 4) return {256, 256.0};
    // Reading the pixels as bytes relies on Rgba being four bytes in the order r, g, b, a, with no
    // gap between pixels or rows.
    const auto* p = reinterpret_cast<const std::uint8_t*>(img.data());
    int worst = 0;
    double sum = 0;
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        const int d = std::abs(int(p[i]) - int(rgba[i]));
        worst = std::max(worst, d);
        sum += d;
    }
    // The mean runs over all four channels. An opaque image off by 4 in each colour and exact in
    // alpha gives 3, not 4.
    return {worst, sum / double(rgba.size())};
}

// ---------------------------------------------------------------------------------------------
// Files written with libjpeg and libpng directly, for the variants ffmpeg does not make.

// A w x h JPEG of `components` samples per pixel given by `sample(x, y, c)`.
void _write_jpeg(const std::string& file, int w, int h, J_COLOR_SPACE space, int components, bool progressive,
                 bool adobe, const std::function<int(int, int, int)>& sample) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // With the standard error manager a libjpeg error prints its message and exits the program, so
    // no call below returns a failure to check. It has to be in place before the compressor is
    // created, which can already report errors.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // The defaults are derived from in_color_space, so the input's description has to be filled in
    // before this call and the adjustments made after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    // Set after the defaults because they choose this marker themselves: for CMYK they turn it on,
    // and the plain CMYK file needs it off.
    cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t(w) * std::size_t(components));
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and serves as the y
    // given to sample. The row is consumed during the call, so one buffer does for the whole
    // image.
    while (cinfo.next_scanline < cinfo.image_height) {
        // Samples are interleaved: with 3 components, component 1 of pixel 2 goes to index 2 * 3 +
        // 1 = 7.
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < components; ++c)
                row[std::size_t(x * components + c)] = JSAMPLE(sample(x, int(cinfo.next_scanline), c));
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

// A PNG with the given colour type, bit depth and interlace, rows of raw bytes; optional palette and tRNS.
void _write_png(const std::string& file, int w, int h, int colour, int depth, bool interlaced,
                const std::vector<std::vector<std::uint8_t>>& rows,
                const std::vector<png_color>& palette = {}, const std::vector<std::uint8_t>& trns = {}) {
    // No error handlers are given and no jump point is set, so an error inside libpng aborts the
    // program.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_init_io(png, f);
    // Depth and colour type fix how many bytes libpng reads from each row: w times the channels at
    // depth 8, or w indices for a palette. The rows passed in must be at least that long.
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, colour,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency must be set before png_write_info, which writes the chunks that
    // precede the image data. The last argument of png_set_tRNS is a single transparent colour,
    // which palette images do not use.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!trns.empty()) png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
    png_write_info(png, info);
    // The pointers refer into rows, and libpng does not write through them. The whole image is
    // handed over at once because interlacing goes over the rows several times.
    std::vector<png_bytep> pointers;
    for (const auto& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// ---------------------------------------------------------------------------------------------
// Decoding against ffmpeg's own decoder

struct MadeByFfmpeg {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* source;
    // The lavfi source has no end of its own, so the options must stop it after one frame.
    const char* options;
    // Its extension tells ffmpeg which kind of file to write.
    const char* file;
    double tolerance;  // lossless: the largest difference; lossy: the mean (decoders differ in IDCT and
                       // upsampling)
    bool lossy;
};

// 67 x 43 (odd sizes catch row-stride faults), and the same with alpha rising from left to right.
#define PATTERN "testsrc2=s=68x44,format=rgb24,crop=67:43:1:1"
// Chroma subsampling: decoders upsample colour differently, which only smooth images hide.
#define SMOOTH_PATTERN PATTERN ",gblur=sigma=3"
// Alpha is three times the column: 0 in column 0, 198 in column 66. The geq filter is given r, g
// and b too, so that the colours pass through unchanged.
#define SMOOTH_ALPHA_PATTERN SMOOTH_PATTERN ",format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*3'"
#define ALPHA_PATTERN PATTERN ",format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='X*3'"

// The 16-bit rows allow a difference of 1, since decoders may reduce to 8 bits differently: 4296
// becomes 16 when its low byte is dropped and 17 when 4296 / 257 = 16.7 is rounded.
const MadeByFfmpeg MADE_BY_FFMPEG[] = {
    {"jpeg_420", SMOOTH_PATTERN, "-frames:v 1 -pix_fmt yuvj420p -q:v 2", "a.jpg", 4, true},
    {"jpeg_444", PATTERN, "-frames:v 1 -pix_fmt yuvj444p -q:v 2", "a.jpg", 4, true},
    {"jpeg_grey", PATTERN, "-frames:v 1 -pix_fmt gray -q:v 2", "a.jpg", 4, true},
    {"png_rgb", PATTERN, "-frames:v 1 -pix_fmt rgb24", "a.png", 0, false},
    {"png_rgba", ALPHA_PATTERN, "-frames:v 1", "a.png", 0, false},
    {"png_grey", PATTERN, "-frames:v 1 -pix_fmt gray", "a.png", 0, false},
    {"png_grey_alpha", ALPHA_PATTERN, "-frames:v 1 -pix_fmt ya8", "a.png", 0, false},
    {"png_16bit", PATTERN, "-frames:v 1 -pix_fmt rgb48be", "a.png", 1, false},
    {"png_16bit_alpha", ALPHA_PATTERN, "-frames:v 1 -pix_fmt rgba64be", "a.png", 1, false},
    {"png_palette", PATTERN, "-frames:v 1 -pix_fmt pal8", "a.png", 0, false},
    {"png_1bit", PATTERN, "-frames:v 1 -pix_fmt monob", "a.png", 0, false},
    {"webp_lossless", PATTERN, "-frames:v 1 -c:v libwebp -lossless 1", "a.webp", 0, false},
    {"webp_lossless_alpha", ALPHA_PATTERN, "-frames:v 1 -c:v libwebp -lossless 1", "a.webp", 0, false},
    {"webp_lossy", SMOOTH_PATTERN, "-frames:v 1 -c:v libwebp -quality 90", "a.webp", 4, true},
    {"webp_lossy_alpha", SMOOTH_ALPHA_PATTERN, "-frames:v 1 -c:v libwebp -quality 90 -pix_fmt yuva420p",
     "a.webp", 4, true},
};

// Joins the folder of Files with a row of the table, so each row runs as a test with its own
// folder.
class Decode : public Files, public testing::WithParamInterface<MadeByFfmpeg> {};

TEST_P(Decode, AgreesWithAnIndependentDecoder) {
    const MadeByFfmpeg& c = GetParam();
    const std::string file = path(c.file);
    _ffmpeg(c.source, c.options, file);
    const RgbaImage rgba = load_rgba(file);
    ASSERT_EQ(rgba.width(), 67);
    ASSERT_EQ(rgba.height(), 43);
    // A decoded image must come marked whole: compositing visits just the dirty box and would skip
    // unmarked pixels.
    EXPECT_EQ(rgba.dirty(), rgba.bounds());
    const auto [largest, mean] = _differences(rgba, _ffmpeg_rgba(file));
    // A lossless file is held to its worst channel, so one wrong pixel fails it; a lossy one is
    // held to the mean, where a few larger differences at sharp edges may pass.
    EXPECT_LE(c.lossy ? mean : largest, c.tolerance) << "largest " << largest << ", mean " << mean;
    // The RGB decode is the same pixels without alpha (no matting).
    const RgbImage rgb = load_rgb(file);
    ASSERT_EQ(rgb.width(), 67);
    for (int y = 0; y < 43; ++y)
        for (int x = 0; x < 67; ++x) {
            // This holds for transparent pixels as well: column 0 of the alpha patterns has alpha
            // 0, yet its colour must come through load_rgb unchanged.
            const Rgba p = rgba.at(x, y);
            ASSERT_EQ(rgb.at(x, y), (Rgb{p.r, p.g, p.b})) << x << "," << y;
        }
}

// The names show up as Codec/Decode.AgreesWithAnIndependentDecoder/png_rgb, which lets one format
// be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Codec, Decode, testing::ValuesIn(MADE_BY_FFMPEG),
                         [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------------
// Variants made with the libraries directly

TEST_F(Files, ProgressiveJpegDecodes) {
    const std::string file = path("p.jpg");
    // The ramps stay within a byte, 49 * 5 = 245 in red and 29 * 8 = 232 in green, so nothing
    // wraps. Being smooth, they lose little to compression.
    _write_jpeg(file, 50, 30, JCS_RGB, 3, true, false, [](int x, int y, int c) {
        return c == 0 ? x * 5 : c == 1 ? y * 8 : 128;
    });
    const RgbImage img = load_rgb(file);
    ASSERT_EQ(img.width(), 50);
    ASSERT_EQ(img.height(), 30);
    for (int y = 2; y < 28; ++y)
        for (int x = 2; x < 48; ++x) {
            ASSERT_NEAR(img.at(x, y).r, x * 5, 8) << x << "," << y;
            ASSERT_NEAR(img.at(x, y).g, y * 8, 8) << x << "," << y;
        }
}

TEST_F(Files, CmykJpegDecodesWithAndWithoutAdobeInversion) {
    // Ink values C, M, Y, K; Adobe files store 255 - ink. RGB = (255 - ink) * (255 - K) / 255.
    const int ink[4] = {0, 127, 191, 64};
    // Red is 255 * 191 / 255 = 191, green 128 * 191 / 255 = 95.9 and blue 64 * 191 / 255 = 47.9.
    // Taking the plain file for an inverted one would give a red of 0, far outside the tolerance
    // of 3.
    const Rgb expected{191, 96, 48};
    for (bool adobe : {true, false}) {
        SCOPED_TRACE(adobe);
        const std::string file = path(adobe ? "adobe.jpg" : "plain.jpg");
        _write_jpeg(file, 16, 16, JCS_CMYK, 4, false, adobe,
                    [&](int, int, int c) { return adobe ? 255 - ink[c] : ink[c]; });
        const RgbaImage img = load_rgba(file);
        ASSERT_EQ(img.width(), 16);
        // The image is one flat colour of 2 x 2 blocks of 8 pixels; these points lie in the first
        // block and in the last.
        for (const Rgba& p : {img.at(0, 0), img.at(8, 8), img.at(15, 15)}) {
            EXPECT_NEAR(p.r, expected.r, 3);
            EXPECT_NEAR(p.g, expected.g, 3);
            EXPECT_NEAR(p.b, expected.b, 3);
            EXPECT_EQ(p.a, 255);
        }
    }
}

// Builds interleaved rows of one byte per sample for _write_png; values outside 0 to 255 wrap.
std::vector<std::vector<std::uint8_t>> _rows(int w, int h, int channels,
                                             const std::function<int(int, int, int)>& v) {
    std::vector<std::vector<std::uint8_t>> rows(std::size_t(h),
                                                std::vector<std::uint8_t>(std::size_t(w * channels)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                rows[std::size_t(y)][std::size_t(x * channels + c)] = std::uint8_t(v(x, y, c));
    return rows;
}

TEST_F(Files, InterlacedPngDecodesEveryPass) {
    const std::string file = path("i.png");
    // Neighbours differ by 7 across and 13 down, so a pixel placed by the wrong pass shows: pixel
    // (1, 0) is 7, 57, 107, 157. Neither 37 nor 29 is a multiple of the 8 x 8 interlacing pattern,
    // so passes also end on partial patterns.
    auto value = [](int x, int y, int c) { return (x * 7 + y * 13 + c * 50) & 255; };
    _write_png(file, 37, 29, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, _rows(37, 29, 4, value));
    const RgbaImage img = load_rgba(file);
    ASSERT_EQ(img.width(), 37);
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(img.at(x, y), (Rgba{std::uint8_t(value(x, y, 0)), std::uint8_t(value(x, y, 1)),
                                          std::uint8_t(value(x, y, 2)), std::uint8_t(value(x, y, 3))}))
                << x << "," << y;
}

TEST_F(Files, PalettePngWithTransparencyGetsItsAlpha) {
    const std::string file = path("t.png");
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
    const std::vector<std::uint8_t> alpha = {255, 128, 0};  // the fourth entry stays opaque
    // The single row holds palette indices, one pixel for each entry.
    _write_png(file, 4, 1, PNG_COLOR_TYPE_PALETTE, 8, false, {{0, 1, 2, 3}}, palette, alpha);
    const RgbaImage img = load_rgba(file);
    EXPECT_EQ(img.at(0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(img.at(1, 0), (Rgba{0, 255, 0, 128}));
    EXPECT_EQ(img.at(2, 0), (Rgba{0, 0, 255, 0}));
    EXPECT_EQ(img.at(3, 0), (Rgba{9, 9, 9, 255}));
    // Half-transparent green stays full green in RGB; it is not mixed with a background.
    EXPECT_EQ(load_rgb(file).at(1, 0), (Rgb{0, 255, 0}));
}

TEST_F(Files, AnimatedWebpGivesItsFirstFrame) {
    // Red for the first tenth of a second, then a blue square appears.
    const std::string file = path("anim.webp");
    // At 10 frames a second the first frame is at time 0, before the square is enabled at 0.1. No
    // frame limit is given, so that later frames exist for a decoder to pick wrongly.
    _ffmpeg("color=c=red:s=40x30:r=10:d=0.5,drawbox=x=10:y=10:w=10:h=10:c=blue:t=fill:enable='gte(t,0.1)'",
            "-c:v libwebp_anim -lossless 1 -loop 0", file);
    const RgbaImage img = load_rgba(file);
    ASSERT_EQ(img.width(), 40);
    ASSERT_EQ(img.height(), 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const Rgba p = img.at(x, y);
            ASSERT_TRUE(p.r > 250 && p.g < 5 && p.b < 5 && p.a == 255) << x << "," << y;
        }
    // This point lies inside the later blue square, so its red would be near 0 if another frame
    // were returned.
    EXPECT_GT(load_rgb(file).at(15, 15).r, 250);
}

TEST_F(Files, FormatIsTakenFromTheContentNotTheName) {
    RgbImage img(3, 2, Rgb{1, 2, 3});
    save_png(img, path("really_a_png.jpg"));
    EXPECT_EQ(load_rgb(path("really_a_png.jpg")), img);
    // The muxer is forced because ffmpeg would otherwise go by the .png in the name.
    _ffmpeg("color=c=white:s=8x8", "-frames:v 1 -c:v libwebp -lossless 1 -f webp", path("webp.png"));
    EXPECT_EQ(load_rgb(path("webp.png")), RgbImage(8, 8, Rgb{255, 255, 255}));
}

TEST_F(Files, SavedPngsReadBackExactly) {
    RgbImage rgb(5, 4);
    RgbaImage rgba(5, 4);
    GrayImage grey(5, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            // The largest value is 4 * 50 + 3 * 3 = 209, so nothing wraps. Column 0 of the RGBA
            // image has alpha 0 with colour beneath it, which must survive saving.
            const auto v = std::uint8_t(x * 50 + y * 3);
            rgb.at(x, y) = {v, std::uint8_t(255 - v), std::uint8_t(x)};
            rgba.at(x, y) = {v, std::uint8_t(y), std::uint8_t(255 - v), std::uint8_t(x * 60)};
            grey.at(x, y) = v;
        }
    save_png(rgb, path("rgb.png"));
    save_png(rgba, path("rgba.png"));
    save_png(grey, path("grey.png"));
    EXPECT_EQ(load_rgb(path("rgb.png")), rgb);
    EXPECT_EQ(load_rgba(path("rgba.png")), rgba);
    const RgbImage grey_back = load_rgb(path("grey.png"));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(grey_back.at(x, y), (Rgb{grey.at(x, y), grey.at(x, y), grey.at(x, y)}));
}

// A PNG is written under a hidden name and renamed into place: a destination that cannot take it fails
// with a message naming it and saying why, and whatever stood there is as it was, with nothing beside it.
TEST_F(Files, SavingWhereThePngCannotGoFailsAndLeavesWhatWasThere) {
    const std::string earlier = "an earlier picture";
    struct Case {
        const char* name;
        std::string target;
        // Files the job reads from, which saving must refuse to overwrite.
        std::vector<fs::path> inputs;
        // The exact end of the expected message, after the target's name.
        const char* says;
    };
    fs::create_directories(dir_ / "folder.png");
    // Opening a pipe for writing waits for a reader, so a writer that did not refuse it first
    // would hang the test.
    ASSERT_EQ(::mkfifo(path("pipe.png").c_str(), 0600), 0);
    std::ofstream(path("cover.png")) << earlier;
    // Mounts a tiny file system and fills it. Mounting takes privileges that many test
    // environments lack; the result is then false and the case is left out.
    const bool full_disk = [&] {
        fs::create_directories(dir_ / "full");
        if (::mount("tarvik-codec-full", path("full").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
            return false;
        // Written before the filler, while there is still room; the temporary stream closes at the
        // end of the statement.
        std::ofstream(path("full/earlier.png")) << earlier;
        std::ofstream filler(path("full/filler"), std::ios::binary);
        const std::string block(4096, 'x');
        // Flushing after each block brings the lack of space to light at once, instead of leaving
        // data in the stream's buffer.
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
        return true;
    }();
    // The input case spells the same file in two ways, with and without "./", so comparing the
    // paths as text would miss it.
    std::vector<Case> cases = {
        {"missing folder", path("no/such/folder/x.png"), {}, "the folder does not exist"},
        {"folder", path("folder.png"), {}, "a folder has that name"},
        {"pipe", path("pipe.png"), {}, "it is not a regular file (a device, a pipe or the like)"},
        {"an input", path("./cover.png"), {path("cover.png")}, "it is one of the job's own input files"},
    };
    if (full_disk) cases.push_back({"full disk", path("full/earlier.png"), {}, "there is no space left on the disk"});
    const RgbImage noise = [] {
        RgbImage img(160, 160);
        // A fixed start gives the same noise on every run. The braces below are evaluated left to
        // right, so red advances the state before green and blue read it. The image is 160 * 160 *
        // 3 = 76800 bytes raw and compresses poorly.
        std::uint32_t state = 7;
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 160; ++x) img.at(x, y) = {std::uint8_t(state = state * 1103515245u + 12345u),
                                                            std::uint8_t(state >> 8), std::uint8_t(state >> 16)};
        return img;
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty when save_png does not throw, and the comparison below then fails.
        std::string message;
        try {
            save_png(noise, c.target, c.inputs);
        } catch (const ImageError& error) {
            message = error.what();
        }
        EXPECT_EQ(message, "Cannot write image \"" + c.target + "\": " + c.says) << message;
    }
    if (full_disk) {
        // The two entries are the earlier picture and the filler; a temporary file left behind
        // would be a third. The unmounting comes last because TearDown cannot delete a folder that
        // is still a mount point.
        EXPECT_EQ(fs::file_size(path("full/earlier.png")), earlier.size());
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "full"), fs::directory_iterator()), 2);
        ::umount2(path("full").c_str(), MNT_DETACH);
    } else {
        GTEST_LOG_(INFO) << "no small file system can be mounted here: the full disk is not tried";
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.png"));
    EXPECT_TRUE(fs::is_fifo(path("pipe.png")));
    EXPECT_EQ(fs::file_size(path("cover.png")), earlier.size());
    std::vector<std::string> names;
    // Hidden names are listed too, so an abandoned temporary file would show. The order of a
    // directory listing is unspecified, hence the sort.
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // "full" is there even when mounting failed, since the folder is created before the attempt.
    EXPECT_EQ(names, (std::vector<std::string>{"cover.png", "folder.png", "full", "pipe.png"}));
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST_F(Files, FailuresNameTheFileAndSayWhatIsWrong) {
    _ffmpeg("testsrc2=s=64x48", "-frames:v 1 -q:v 2", path("ok.jpg"));
    _ffmpeg("testsrc2=s=64x48", "-frames:v 1", path("ok.png"));
    _ffmpeg("testsrc2=s=64x48", "-frames:v 1 -c:v libwebp -quality 80", path("ok.webp"));
    const auto jpg = bytes_of(path("ok.jpg")), png = bytes_of(path("ok.png")),
               webp = bytes_of(path("ok.webp"));
    // The first half keeps the format's signature, so the loader must recognise the file and then
    // find that it ends early.
    auto cut = [](std::vector<std::uint8_t> d) { return d.resize(d.size() / 2), d; };
    auto jpg_bad = jpg;
    // The search starts after the two-byte start marker. From the position of the 0xff, the frame
    // header has its marker at 0 and 1, its length at 2 and 3, the precision at 4, the height at 5
    // and 6 and the width at 7 and 8.
    for (std::size_t i = 2; i + 4 < jpg_bad.size(); ++i)
        if (jpg_bad[i] == 0xff && jpg_bad[i + 1] == 0xc0) {  // SOF0: a sample precision of 7 bits
            jpg_bad[i + 4] = 7;
            break;
        }
    auto png_bad = png;
    png_bad[png.size() / 2] ^= 0x5a;  // breaks the image data's checksum
    auto jpg_huge = jpg;
    for (std::size_t i = 2; i + 9 < jpg_huge.size(); ++i)
        if (jpg_huge[i] == 0xff && jpg_huge[i + 1] == 0xc0) {  // SOF0: height and width to 65000
            // Sizes are stored high byte first: 0xfde8 = 253 * 256 + 232 = 65000. That is under
            // the 65500 libjpeg itself accepts, so the refusal cannot be left to the library's own
            // limit.
            jpg_huge[i + 5] = jpg_huge[i + 7] = 0xfd;
            jpg_huge[i + 6] = jpg_huge[i + 8] = 0xe8;
            break;
        }
    write_bytes(path("text.png"), {'h', 'e', 'l', 'l', 'o'});
    write_bytes(path("empty.jpg"), {});
    write_bytes(path("cut.jpg"), cut(jpg));
    write_bytes(path("cut.png"), cut(png));
    write_bytes(path("cut.webp"), cut(webp));
    write_bytes(path("bad.jpg"), jpg_bad);
    write_bytes(path("bad.png"), png_bad);
    write_bytes(path("huge.png"), png_declaring(100000, 100000));
    write_bytes(path("huge.jpg"), jpg_huge);

    const struct {
        const char* file;
        // A part of the message, searched for anywhere in it, so the rest of the wording may
        // change.
        const char* says;
    } cases[] = {
        {"missing.png", "No such file"}, {"text.png", "not a JPEG, PNG or WebP"},
        {"empty.jpg", "empty"},          {"cut.jpg", "truncated"},
        {"cut.png", "truncated"},        {"cut.webp", "truncated"},
        {"bad.jpg", "corrupt"},          {"bad.png", "corrupt"},
        {"huge.png", "too large"},       {"huge.jpg", "too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string message = load_error(path(c.file));
        EXPECT_NE(message.find(path(c.file)), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_THROW(load_rgba(path(c.file)), ImageError);
    }
    // A folder in place of a file must fail with some message; its wording is left open.
    EXPECT_NE(load_error(dir_.string()), "");
}

}  // namespace
}  // namespace tarvik::raster
