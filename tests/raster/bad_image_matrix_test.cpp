// Bad image files at the decoder: files cut at every stage of their structure, and headers that
// declare more pixels than are accepted, which must be refused before anything is allocated.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "image_bytes.h"
#include "raster/codec.h"

namespace tarvik::raster {
namespace {

namespace fs = std::filesystem;
using namespace image_bytes;

class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tarvik-bad-image-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

// One 64 x 48 test pattern made by the media tool, in the format the extension names.
Bytes _made_by_ffmpeg(const TempDir& dir, const std::string& name, const std::string& options) {
    const std::string file = dir / name;
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=64x48 -frames:v 1 " + options + " '" + file + "'";
    if (std::system(cmd.c_str()) != 0) return {};
    return bytes_of(file);
}

// ---- files cut short -------------------------------------------------------------------------

struct Cut {
    const char* name;
    const char* format;                            // "jpeg", "png" or "webp"
    std::function<std::size_t(std::size_t)> keep;  // bytes kept of a file of n bytes
    const char* says;
};

std::ostream& operator<<(std::ostream& out, const Cut& c) {
    return out << c.format << "_" << c.name;
}

const Cut CUTS[] = {
    // Too short to be told apart from any other file.
    {"inside_signature", "jpeg", [](std::size_t) { return 2; }, "not a JPEG, PNG or WebP image"},
    {"inside_signature", "png", [](std::size_t) { return 7; }, "not a JPEG, PNG or WebP image"},
    {"inside_signature", "webp", [](std::size_t) { return 11; }, "not a JPEG, PNG or WebP image"},
    // The signature and nothing else.
    {"after_signature", "jpeg", [](std::size_t) { return 3; }, "the file is truncated"},
    {"after_signature", "png", [](std::size_t) { return 8; }, "the file is truncated"},
    {"after_signature", "webp", [](std::size_t) { return 12; }, "the file is truncated"},
    // In the header, before the size is known.
    {"inside_header", "jpeg", [](std::size_t) { return 30; }, "the file is truncated"},
    {"inside_header", "png", [](std::size_t) { return 20; }, "the file is truncated"},
    {"inside_header", "webp", [](std::size_t) { return 24; }, "the file is truncated"},
    // In the image data.
    {"quarter", "jpeg", [](std::size_t n) { return n / 4; }, "the file is truncated"},
    {"quarter", "png", [](std::size_t n) { return n / 4; }, "the file is truncated"},
    {"quarter", "webp", [](std::size_t n) { return n / 4; }, "the file is truncated"},
    {"nine_tenths", "jpeg", [](std::size_t n) { return n * 9 / 10; }, "the file is truncated"},
    {"nine_tenths", "png", [](std::size_t n) { return n * 9 / 10; }, "the file is truncated"},
    {"nine_tenths", "webp", [](std::size_t n) { return n * 9 / 10; }, "the file is truncated"},
    // Everything but the end marker (JPEG's EOI, PNG's IEND chunk) or the last byte.
    {"end_marker", "jpeg", [](std::size_t n) { return n - 2; }, "the file is truncated"},
    {"end_marker", "png", [](std::size_t n) { return n - 12; }, "the file is truncated"},
    {"last_byte", "webp", [](std::size_t n) { return n - 1; }, "the file is truncated"},
};

class CutImage : public ::testing::TestWithParam<Cut> {};

TEST_P(CutImage, FailsNamingTheFileAndWhatIsWrong) {
    const Cut& c = GetParam();
    const TempDir dir;
    const std::string format = c.format;
    const Bytes whole = format == "jpeg"  ? _made_by_ffmpeg(dir, "whole.jpg", "-q:v 2")
                        : format == "png" ? _made_by_ffmpeg(dir, "whole.png", "")
                                          : _made_by_ffmpeg(dir, "whole.webp", "-c:v libwebp -quality 80");
    ASSERT_GT(whole.size(), 100u);
    const std::string file = dir / ("cut." + format);
    write_bytes(file, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(c.keep(whole.size()))));

    const std::string message = load_error(file);
    EXPECT_NE(message.find("\"" + file + "\""), std::string::npos) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_THROW(load_rgba(file), ImageError);
}

INSTANTIATE_TEST_SUITE_P(Matrix, CutImage, ::testing::ValuesIn(CUTS), [](const auto& row) {
    return std::string(row.param.format) + "_" + row.param.name;
});

// ---- headers that declare too many pixels ----------------------------------------------------

void _put_le32(Bytes& d, std::uint32_t v) {
    for (int s = 0; s <= 24; s += 8) d.push_back(std::uint8_t(v >> s));
}

// A lossless WebP whose bitstream header declares w x h pixels (each at most 16384).
Bytes _webp_declaring(std::uint32_t w, std::uint32_t h) {
    Bytes body = {0x2f};  // the lossless signature, then 14 bits each of width - 1 and height - 1
    _put_le32(body, (w - 1) | (h - 1) << 14);
    body.resize(64, 0);
    Bytes d = {'R', 'I', 'F', 'F'};
    _put_le32(d, std::uint32_t(4 + 8 + body.size()));
    d.insert(d.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
    _put_le32(d, std::uint32_t(body.size()));
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

// A JPEG of the media tool whose frame header is changed to declare w x h pixels.
Bytes _jpeg_declaring(const TempDir& dir, std::uint16_t w, std::uint16_t h) {
    Bytes d = _made_by_ffmpeg(dir, "small.jpg", "-q:v 2");
    for (std::size_t i = 2; i + 9 < d.size(); ++i)
        if (d[i] == 0xff && d[i + 1] == 0xc0) {  // SOF0: length (2), precision (1), height (2), width (2)
            d[i + 5] = std::uint8_t(h >> 8), d[i + 6] = std::uint8_t(h);
            d[i + 7] = std::uint8_t(w >> 8), d[i + 8] = std::uint8_t(w);
            return d;
        }
    return {};
}

// The process's resident set, its peak, in kB from /proc; the peak can be reset to the present size.
std::optional<long> _status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    const std::regex line(std::string(field) + R"(:\s+(\d+) kB)");
    for (std::string text; std::getline(in, text);)
        if (std::smatch m; std::regex_search(text, m, line)) return std::stol(m[1]);
    return std::nullopt;
}

bool _reset_peak_resident_size() {
    std::ofstream clear("/proc/self/clear_refs");
    return static_cast<bool>(clear << "5" << std::flush);
}

struct Declared {
    const char* name;
    std::function<Bytes(const TempDir&)> make;
    const char* says;
};

std::ostream& operator<<(std::ostream& out, const Declared& d) {
    return out << d.name;
}

const Declared DECLARED[] = {
    {"png_100000_x_100000", [](const TempDir&) { return png_declaring(100000, 100000); },
     "too large (100000 x 100000 pixels, at most 178956970 are accepted)"},
    {"png_just_over_the_limit", [](const TempDir&) { return png_declaring(13378, 13377); },
     "too large (13378 x 13377 pixels"},
    {"jpeg_65000_x_65000", [](const TempDir& dir) { return _jpeg_declaring(dir, 65000, 65000); },
     "too large (65000 x 65000 pixels"},
    {"webp_16384_x_16384", [](const TempDir&) { return _webp_declaring(16384, 16384); },
     "too large (16384 x 16384 pixels"},
    // Under the limit, but far more rows than a file of a few hundred bytes can hold.
    {"png_13000_x_13000_in_a_few_bytes", [](const TempDir&) { return png_declaring(13000, 13000); },
     "the file is truncated"},
    {"jpeg_13000_x_13000_in_a_few_bytes", [](const TempDir& dir) { return _jpeg_declaring(dir, 13000, 13000); },
     "the file is truncated"},
    // Above libpng's own limit of a million rows: refused by the decoder before our check.
    {"png_1_x_2000000", [](const TempDir&) { return png_declaring(1, 2000000); }, "the PNG data is corrupt"},
};

class DeclaredSize : public ::testing::TestWithParam<Declared> {};

TEST_P(DeclaredSize, IsRefusedQuicklyWithoutAllocatingThePixels) {
    const TempDir dir;
    const std::string file = dir / "declared";
    const Bytes data = GetParam().make(dir);
    ASSERT_FALSE(data.empty());
    write_bytes(file, data);

    const bool peak_reset = _reset_peak_resident_size();
    const std::optional<long> before = _status_kb("VmRSS");
    const std::string message = load_error(file);
    const std::optional<long> peak = _status_kb("VmHWM");

    EXPECT_NE(message.find("\"" + file + "\""), std::string::npos) << message;
    EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
    if (!peak_reset || !before || !peak) GTEST_SKIP() << "this system does not report the peak resident size";
    // The refused images would take 0.5 to 30 GB; decoding the header takes almost nothing.
    EXPECT_LT(*peak - *before, 32 * 1024) << "peak grew by " << (*peak - *before) << " kB";
}

INSTANTIATE_TEST_SUITE_P(Matrix, DeclaredSize, ::testing::ValuesIn(DECLARED),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tarvik::raster
