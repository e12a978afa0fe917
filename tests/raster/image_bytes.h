#pragma once
// Image files as bytes, for the decoder tests: reading and writing them whole, hand-made headers, and
// the message a failed load gives.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "raster/codec.h"

namespace tarvik::raster::image_bytes {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string& file, const Bytes& data) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// The error's message, or "" when loading succeeded.
inline std::string load_error(const std::string& file) {
    try {
        load_rgb(file);
    } catch (const ImageError& e) {
        return e.what();
    }
    return "";
}

inline std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void put_be32(Bytes& d, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) d.push_back(std::uint8_t(v >> s));
}

// A PNG chunk: length, type, body and checksum.
inline Bytes png_chunk(const char* type, const Bytes& body) {
    Bytes d;
    put_be32(d, std::uint32_t(body.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    d.insert(d.end(), typed.begin(), typed.end());
    put_be32(d, crc32(typed.data(), typed.size()));
    return d;
}

// A PNG whose header (with a valid checksum) declares w x h RGB pixels, then a few bytes of data.
inline Bytes png_declaring(std::uint32_t w, std::uint32_t h) {
    Bytes d = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto chunk = [&](const char* type, const Bytes& body) {
        const Bytes bytes = png_chunk(type, body);
        d.insert(d.end(), bytes.begin(), bytes.end());
    };
    Bytes ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9c, 0x63, 0x60, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01});
    chunk("IEND", {});
    return d;
}

}  // namespace tarvik::raster::image_bytes
