/*
 * Finds the EXIF block inside a JPEG, PNG or WebP held in memory, reads the orientation from it,
 * and rearranges pixels to match. Each finder walks its container's segments or chunks and returns
 * a view into the caller's bytes, so those bytes must outlive the result. That view goes to
 * exif_orientation, whose answer goes to oriented. Damage is never reported as an error: a finder
 * returns an empty span, which the next step reads as orientation 1.
 */
#include "raster/exif.h"

#include <cstring>
#include <utility>

namespace tarvik::raster {

namespace {

constexpr std::uint16_t ORIENTATION_TAG = 0x0112;
constexpr std::uint16_t SHORT_TYPE = 3;
constexpr std::uint8_t EXIF_HEADER[6] = {'E', 'x', 'i', 'f', 0, 0};

// Widening before the shift matters: a byte of 0x80 or more promoted to int would not fit when
// shifted by 24.
std::uint32_t _big32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint32_t _little32(const std::uint8_t* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// A block given with the "Exif\0\0" header some writers keep in front of it, without that header.
std::span<const std::uint8_t> _without_exif_header(std::span<const std::uint8_t> block) {
    if (block.size() >= sizeof EXIF_HEADER && std::memcmp(block.data(), EXIF_HEADER, sizeof EXIF_HEADER) == 0)
        return block.subspan(sizeof EXIF_HEADER);
    return block;
}

}  // namespace

std::span<const std::uint8_t> jpeg_exif(std::span<const std::uint8_t> file) {
    // Segments after SOI, up to the start of the scan: a marker (0xFF, fill bytes, code) and, for all but
    // the stand-alone markers, a big-endian length that counts itself.
    std::size_t at = 2;
    while (at + 1 < file.size()) {
        if (file[at] != 0xFF) return {};
        while (at + 1 < file.size() && file[at + 1] == 0xFF) ++at;
        if (at + 1 >= file.size()) return {};
        const std::uint8_t code = file[at + 1];
        at += 2;
        if (code == 0xDA || code == 0xD9) return {};                     // start of scan, end of image
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;  // no length
        if (at + 2 > file.size()) return {};
        // The length includes its own two bytes: 00 10 means 16, so the payload has 14 bytes and
        // the next marker is 16 bytes on.
        const std::size_t length = std::size_t(file[at]) << 8 | file[at + 1];
        if (length < 2 || at + length > file.size()) return {};
        const std::span<const std::uint8_t> payload = file.subspan(at + 2, length - 2);
        // APP1 also carries other data such as XMP, so a segment without the header is passed over
        // and the walk goes on.
        if (code == 0xE1 && payload.size() > sizeof EXIF_HEADER &&
            std::memcmp(payload.data(), EXIF_HEADER, sizeof EXIF_HEADER) == 0)
            return payload.subspan(sizeof EXIF_HEADER);
        at += length;
    }
    return {};
}

std::span<const std::uint8_t> png_exif(std::span<const std::uint8_t> file) {
    // Chunks after the 8-byte signature: length, type, data, CRC.
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = _big32(&file[at]);
        // The loop condition keeps this subtraction from wrapping, and no sum with an untrusted
        // length is formed before the check.
        if (length > file.size() - at - 12) return {};
        const std::uint8_t* type = &file[at + 4];
        if (std::memcmp(type, "eXIf", 4) == 0) return _without_exif_header(file.subspan(at + 8, length));
        if (std::memcmp(type, "IEND", 4) == 0) return {};
        at += 12 + std::size_t(length);
    }
    return {};
}

std::span<const std::uint8_t> webp_exif(std::span<const std::uint8_t> file) {
    // Chunks after "RIFF", the size and "WEBP": a four-letter code, a little-endian size, data padded
    // to an even length.
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        const std::uint32_t size = _little32(&file[at + 4]);
        if (size > file.size() - at - 8) return {};
        if (std::memcmp(&file[at], "EXIF", 4) == 0) return _without_exif_header(file.subspan(at + 8, size));
        // An odd chunk has one padding byte that its size leaves out: size 5 advances by 8 + 5 + 1
        // = 14.
        at += 8 + std::size_t(size) + (size & 1);
    }
    return {};
}

int exif_orientation(std::span<const std::uint8_t> exif) {
    if (exif.size() < 8) return 1;
    const bool little = exif[0] == 'I' && exif[1] == 'I';
    if (!little && !(exif[0] == 'M' && exif[1] == 'M')) return 1;
    const auto read16 = [&](std::size_t at) {
        return little ? std::uint16_t(exif[at] | exif[at + 1] << 8) : std::uint16_t(exif[at] << 8 | exif[at + 1]);
    };
    const auto read32 = [&](std::size_t at) { return little ? _little32(&exif[at]) : _big32(&exif[at]); };
    if (read16(2) != 42) return 1;
    const std::uint32_t directory = read32(4);
    // Offsets count from the start of the block, and the size is at least 8 here, so this
    // guarantees a readable two-byte entry count.
    if (directory > exif.size() - 2) return 1;
    const std::size_t entries = read16(directory);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + i * 12;
        // Checked per entry, so a truncated directory still yields an orientation stored before
        // the cut.
        if (entry + 12 > exif.size()) return 1;
        if (read16(entry) != ORIENTATION_TAG) continue;
        if (read16(entry + 2) != SHORT_TYPE || read32(entry + 4) != 1) return 1;
        // A SHORT fills the first two bytes of the four-byte value field in either byte order, so
        // a 32-bit read would be wrong for big-endian blocks.
        const int value = read16(entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

template <class Px>
Image<Px> oriented(Image<Px> img, int orientation) {
    if (orientation < 2 || orientation > 8) return img;
    const int w = img.width(), h = img.height();
    const bool swapped = orientation >= 5;
    Image<Px> out(swapped ? h : w, swapped ? w : h);
    for (int y = 0; y < out.height(); ++y) {
        Px* row = out.row(y);
        for (int x = 0; x < out.width(); ++x) {
            // The stored pixel shown at (x, y).
            int sx = x, sy = y;
            // For 6 with w = 3 and h = 2, the output is 2 by 3 and its (0, 0) reads stored (0, 1):
            // the bottom left corner moves to the top left.
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y; sy = x; break;
                case 6: sx = y; sy = h - 1 - x; break;
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;
                default: sx = w - 1 - y; sy = x; break;  // 8
            }
            row[x] = img.row(sy)[sx];
        }
    }
    // The source's dirty box is not mapped through the turn; the whole result is marked instead.
    out.mark_all();
    return out;
}

// The template is defined only here, so another pixel type needs its own instantiation to link.
template RgbImage oriented(RgbImage, int);
template RgbaImage oriented(RgbaImage, int);

}  // namespace tarvik::raster
