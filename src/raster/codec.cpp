/*
 * Turns JPEG, PNG or WebP bytes into RGB or RGBA images, and writes RGB, RGBA or grey images as
 * PNG. Loading picks a decoder from the leading bytes, checks the declared size before allocating
 * pixels, decodes straight into the new image where the layout allows, and then applies the EXIF
 * orientation. Errors in libjpeg and libpng jump back into small functions that return false,
 * which their callers turn into an ImageError. The decoder and writer structs own the library
 * handles and release them as that exception unwinds. A written file is committed only after it
 * has closed without error.
 */
#include "raster/codec.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include "files/output_file.h"
#include "raster/exif.h"

namespace tarvik::raster {
namespace {

// ---------------------------------------------------------------------------------------------
// Common

[[noreturn]] void _fail(const std::string& path, std::string_view what) {
    throw ImageError("Cannot read image \"" + path + "\": " + std::string(what));
}

std::vector<std::uint8_t> _read_file(const std::string& path) {
    // Only regular files are read: opening a named pipe blocks until someone writes to it, and a
    // device such as /dev/zero never ends. A path that cannot be examined is left to fopen to report.
    std::error_code error;
    // status follows symbolic links, so a link to a regular file is accepted.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!error && std::filesystem::is_directory(status)) _fail(path, "it is a folder, not a file");
    if (!error && !std::filesystem::is_regular_file(status)) _fail(path, "it is not a regular file");
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) _fail(path, std::strerror(errno));
    std::vector<std::uint8_t> data;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    // fread returns 0 both at the end of the file and on an error, and ferror tells them apart.
    // errno is copied first because fclose may change it, and the file is closed before _fail
    // throws since no object owns it.
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed) _fail(path, std::strerror(err));
    return data;
}

// The pixel limit, checked on the dimensions a header declares, before anything is allocated.
void _check_size(const std::string& path, std::int64_t w, std::int64_t h) {
    if (w <= 0 || h <= 0) _fail(path, "the image has no pixels");
    // Both factors are 64-bit, so two dimensions below 2^31 give a product below 2^62 and the
    // comparison is exact.
    if (w * h > MAX_IMAGE_PIXELS)
        _fail(path, "the image is too large (" + std::to_string(w) + " x " + std::to_string(h) +
                        " pixels, at most " + std::to_string(MAX_IMAGE_PIXELS) + " are accepted)");
}

enum class _Format { jpeg, png, webp, unknown };

// Goes by content, not by the file name. The length is tested before the bytes in each case, so
// short or empty input ends as unknown instead of being read past its end.
_Format _sniff(std::span<const std::uint8_t> d) {
    static constexpr std::uint8_t PNG_MAGIC[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (d.size() >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff) return _Format::jpeg;
    if (d.size() >= 8 && std::memcmp(d.data(), PNG_MAGIC, 8) == 0) return _Format::png;
    // The 12-byte minimum also covers _load_webp, which reads the length in bytes 4 to 7 without a
    // check of its own.
    if (d.size() >= 12 && std::memcmp(d.data(), "RIFF", 4) == 0 && std::memcmp(d.data() + 8, "WEBP", 4) == 0)
        return _Format::webp;
    return _Format::unknown;
}

template <class Px>
constexpr int _channels() {
    // Takes one byte per channel with no padding; the loaders depend on that when they address an
    // image as a plain byte array. A result of 4 selects RGBA output.
    return int(sizeof(Px));
}

// ---------------------------------------------------------------------------------------------
// JPEG. libjpeg reports fatal errors through error_exit, which must not return: it longjmps back
// into the small C-style steps below. Those steps hold no C++ objects with destructors between
// setjmp and the call that may jump; everything they touch is owned by the caller.

struct _JpegError {
    // Must stay the first member: libjpeg holds a pointer to mgr, and the callbacks cast it back
    // to the whole _JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    // Set by _jpeg_emit_message while libjpeg carries on, so it can be true even when a step
    // reports success.
    bool truncated;
};

extern "C" void _jpeg_error_exit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<_JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    // Lands in the setjmp armed last. The message is formatted before the jump because _load_jpeg
    // puts it into the exception.
    std::longjmp(err->jump, 1);
}

extern "C" void _jpeg_emit_message(j_common_ptr cinfo, int level) {
    // Warnings are ignored except running out of data, which libjpeg would paper over with grey.
    auto* err = reinterpret_cast<_JpegError*>(cinfo->err);
    // Negative levels are libjpeg's warnings. This only raises the flag and returns; _jpeg_decode
    // looks at it after each row, and _load_jpeg after each step.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) err->truncated = true;
}

// cinfo.err points into err of the same object, so a decoder must not be copied or moved once
// _jpeg_start has run.
struct _JpegDecoder {
    jpeg_decompress_struct cinfo{};
    _JpegError err{};
    // Set once jpeg_create_decompress has returned, so the destructor leaves a cinfo that was
    // never set up alone.
    bool created = false;
    ~_JpegDecoder() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

// Reads the header and chooses the output colour space. False (with err.message) on failure.
bool _jpeg_start(_JpegDecoder& d, const std::uint8_t* data, std::size_t size, bool rgba) {
    // jpeg_std_error fills in every callback, so the two replacements have to come after it. All
    // of this and the setjmp precede jpeg_create_decompress, which can itself report an error.
    d.cinfo.err = jpeg_std_error(&d.err.mgr);
    d.err.mgr.error_exit = _jpeg_error_exit;
    d.err.mgr.emit_message = _jpeg_emit_message;
    if (setjmp(d.err.jump)) return false;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    // libjpeg reads from this memory without copying it, so the data must outlive the decoding.
    jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.cinfo, TRUE);
    // libjpeg does not convert CMYK or YCCK to RGB. Such files are requested as CMYK and
    // _jpeg_decode does the conversion; for the others JCS_EXT_RGBA has the library write the
    // opaque fourth byte itself.
    if (d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK)
        d.cinfo.out_color_space = JCS_CMYK;
    else
        d.cinfo.out_color_space = rgba ? JCS_EXT_RGBA : JCS_RGB;
    return true;
}

// Decodes every row into `pixels` (`channels` bytes per pixel); CMYK rows pass through `cmyk_row`.
bool _jpeg_decode(_JpegDecoder& d, std::uint8_t* pixels, int channels, std::uint8_t* cmyk_row) {
    // Armed again because the jump buffer still refers to _jpeg_start, which has returned; jumping
    // there would be undefined.
    if (setjmp(d.err.jump)) return false;
    jpeg_start_decompress(&d.cinfo);
    const JDIMENSION w = d.cinfo.output_width;
    const bool cmyk = d.cinfo.out_color_space == JCS_CMYK;
    // Adobe's CMYK files store the inks inverted (0 = full ink); plain CMYK files do not.
    const bool inverted = d.cinfo.saw_Adobe_marker;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        // Reading a row advances output_scanline, so the address is worked out before the read.
        // The first factor is widened so that large images do not overflow 32 bits.
        std::uint8_t* out = pixels + std::size_t(d.cinfo.output_scanline) * w * std::size_t(channels);
        // A CMYK row takes 4 bytes per pixel, more than a row of a 3-channel image holds, so it
        // goes through the side buffer. Other rows are decoded in place.
        JSAMPROW row = cmyk ? cmyk_row : out;
        jpeg_read_scanlines(&d.cinfo, &row, 1);
        if (d.err.truncated) return true;  // the rest would be grey filler; the caller refuses the file
        if (!cmyk) continue;
        for (JDIMENSION x = 0; x < w; ++x) {
            const std::uint8_t* s = cmyk_row + x * 4;
            // k and ink_free are the light that the black and the coloured ink let through, from 0
            // to 255. Their product is scaled back with rounding: 200 and 128 give (25600 + 127) /
            // 255 = 100. A plain file storing 55 and 127 gives the same result.
            const int k = inverted ? s[3] : 255 - s[3];
            for (int c = 0; c < 3; ++c) {
                const int ink_free = inverted ? s[c] : 255 - s[c];
                out[x * std::size_t(channels) + std::size_t(c)] = std::uint8_t((ink_free * k + 127) / 255);
            }
            // CMYK carries no alpha, so the pixel is made opaque.
            if (channels == 4) out[x * 4 + 3] = 255;
        }
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

template <class Px>
Image<Px> _load_jpeg(const std::string& path, std::span<const std::uint8_t> data) {
    constexpr int C = _channels<Px>();
    static_assert(C == 3 || C == 4);
    _JpegDecoder d;
    // Running out of data can end in an ordinary libjpeg error or in none at all. The flag is
    // therefore checked on success too, and decides the message whenever it is set.
    if (!_jpeg_start(d, data.data(), data.size(), C == 4) || d.err.truncated)
        _fail(path, d.err.truncated ? "the file is truncated"
                                    : "the JPEG data is corrupt (" + std::string(d.err.message) + ")");
    _check_size(path, d.cinfo.image_width, d.cinfo.image_height);
    // Huffman coding spends at least one bit on the DC difference of each 8 x 8 block of the first
    // component, so a file smaller than that cannot hold the image it declares: it is refused before
    // its pixels are allocated. (Arithmetic coding has no such floor.)
    const jpeg_component_info& first = d.cinfo.comp_info[0];
    // An 800 x 800 grey image has 100 x 100 blocks, so at least 10000 bits: below 1250 bytes it is
    // refused.
    if (!d.cinfo.arith_code &&
        std::uint64_t(data.size()) * 8 < std::uint64_t(first.width_in_blocks) * first.height_in_blocks)
        _fail(path, "the file is truncated");
    Image<Px> img(int(d.cinfo.image_width), int(d.cinfo.image_height));
    // Allocated here, even for files that do not need it, because a vector inside _jpeg_decode
    // would have its destructor skipped by a jump.
    std::vector<std::uint8_t> cmyk_row(std::size_t(d.cinfo.image_width) * 4);
    if (!_jpeg_decode(d, reinterpret_cast<std::uint8_t*>(img.data()), C, cmyk_row.data()) || d.err.truncated)
        _fail(path, d.err.truncated ? "the file is truncated"
                                    : "the JPEG data is corrupt (" + std::string(d.err.message) + ")");
    if (int(d.cinfo.output_width) != img.width() || int(d.cinfo.output_height) != img.height())
        _fail(path, "the JPEG data is corrupt");
    img.mark_all();
    return img;
}

// ---------------------------------------------------------------------------------------------
// PNG. libpng reports errors by longjmp to png_jmpbuf; the same discipline as for JPEG.

struct _PngInput {
    // Serves as both the read pointer and the error pointer of libpng, so the callbacks can record
    // what went wrong where _load_png will find it.
    const std::uint8_t* data;
    std::size_t size, at;
    bool truncated;
    char message[256];
};

extern "C" void _png_read(png_structp png, png_bytep out, png_size_t n) {
    auto* in = static_cast<_PngInput*>(png_get_io_ptr(png));
    // at never exceeds size, so the subtraction cannot wrap, whereas at + n might. libpng expects
    // exactly n bytes, so a partial read counts as an error.
    if (in->size - in->at < n) {
        // Set before png_error, which does not return.
        in->truncated = true;
        png_error(png, "truncated");
    }
    std::memcpy(out, in->data + in->at, n);
    in->at += n;
}

extern "C" void _png_error(png_structp png, png_const_charp message) {
    auto* in = static_cast<_PngInput*>(png_get_error_ptr(png));
    // Copied before the jump, since the text may lie in a stack frame that the jump discards.
    // Longer messages are cut to 255 characters.
    std::snprintf(in->message, sizeof in->message, "%s", message);
    png_longjmp(png, 1);
}

// Does nothing on purpose: with a null handler libpng would print its warnings to stderr. Reading
// and writing both use it.
extern "C" void _png_warning(png_structp, png_const_charp) {}

// libpng keeps the address of input, so the decoder must stay where it is after _png_start.
struct _PngDecoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    _PngInput input{};
    png_uint_32 width = 0, height = 0;
    std::uint64_t stored_bytes = 0;  // the rows as the file stores them, before decompression
    ~_PngDecoder() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

// Reads everything up to the pixel data and sets up the conversions, leaving the size in d so that
// _load_png can check it before allocating. input must already be filled in.
bool _png_start(_PngDecoder& d, bool rgba) {
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.input, _png_error, _png_warning);
    if (!d.png) return false;
    d.info = png_create_info_struct(d.png);
    if (!d.info) return false;
    // The jump buffer lives inside the png struct, so it can be armed only now; the two create
    // calls above report failure by returning null.
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_set_read_fn(d.png, &d.input, _png_read);
    png_read_info(d.png, d.info);
    int depth = 0, colour = 0;
    png_get_IHDR(d.png, d.info, &d.width, &d.height, &depth, &colour, nullptr, nullptr, nullptr);
    // Uses the channels and depth as stored in the file, so it has to precede
    // png_read_update_info, which replaces them with the converted layout.
    const std::uint64_t row_bits = std::uint64_t(d.width) * png_get_channels(d.png, d.info) * std::uint64_t(depth);
    // Each row has one filter byte and is rounded up to whole bytes. A 100 x 100 RGBA file at 8
    // bits stores 100 * (1 + 400) = 40100 bytes, so _load_png refuses it below 39 bytes of data.
    d.stored_bytes = std::uint64_t(d.height) * (1 + (row_bits + 7) / 8);
    // Everything becomes 8-bit RGB(A): palettes and low bit depths expand, tRNS becomes alpha.
    png_set_expand(d.png);
    png_set_strip_16(d.png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(d.png);
    // A tRNS chunk counts as alpha because png_set_expand turns it into a channel. The two lines
    // after this then bring every file to exactly 3 or 4 channels.
    const bool has_alpha =
        (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(d.png, d.info, PNG_INFO_tRNS);
    if (rgba && !has_alpha) png_set_add_alpha(d.png, 0xff, PNG_FILLER_AFTER);
    if (!rgba && has_alpha) png_set_strip_alpha(d.png);
    // Announces the passes of an interlaced file before the layout is fixed; png_read_image then
    // runs them all.
    png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);
    return true;
}

bool _png_decode(_PngDecoder& d, png_bytepp rows, std::size_t row_bytes) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    // png_read_image writes through the row pointers without knowing how long the rows are, so the
    // converted layout has to match first. png_error jumps to the setjmp above and makes this
    // return false.
    if (png_get_rowbytes(d.png, d.info) != row_bytes) png_error(d.png, "unexpected row layout");
    png_read_image(d.png, rows);
    // Reads the chunks after the pixels, so a file cut off behind its last row is refused as well.
    png_read_end(d.png, nullptr);
    return true;
}

template <class Px>
Image<Px> _load_png(const std::string& path, std::span<const std::uint8_t> data) {
    constexpr int C = _channels<Px>();
    _PngDecoder d;
    d.input = {data.data(), data.size(), 0, false, {}};
    auto fail = [&] {
        _fail(path, d.input.truncated ? std::string("the file is truncated")
                                      : "the PNG data is corrupt (" + std::string(d.input.message) + ")");
    };
    if (!_png_start(d, C == 4)) fail();
    _check_size(path, d.width, d.height);
    // Deflate shrinks data at most 1032 to 1: a file too small to hold its declared rows is cut short,
    // which is said now rather than after allocating and filling the whole image.
    if (std::uint64_t(data.size()) * 1032 < d.stored_bytes) {
        // Makes fail report a truncated file, since libpng has found no error yet.
        d.input.truncated = true;
        fail();
    }
    Image<Px> img(int(d.width), int(d.height));
    // Kept outside _png_decode for the same reason as cmyk_row: a jump would skip its destructor.
    // libpng writes through these pointers directly into the image.
    std::vector<png_bytep> rows(d.height);
    for (png_uint_32 y = 0; y < d.height; ++y) rows[y] = reinterpret_cast<png_bytep>(img.row(int(y)));
    if (!_png_decode(d, rows.data(), std::size_t(d.width) * C)) fail();
    img.mark_all();
    return img;
}

// ---------------------------------------------------------------------------------------------
// WebP

std::string _webp_status(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return "the file is truncated";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "the WebP file uses a feature that is not supported";
        default:
            return "the WebP data is corrupt";
    }
}

template <class Px>
Image<Px> _load_webp(const std::string& path, std::span<const std::uint8_t> data) {
    constexpr int C = _channels<Px>();
    // The RIFF header declares the length of what follows it.
    const std::uint32_t riff = std::uint32_t(data[4]) | std::uint32_t(data[5]) << 8 |
                               std::uint32_t(data[6]) << 16 | std::uint32_t(data[7]) << 24;
    // The 8 bytes are the RIFF tag and the length field itself. The sum is 64-bit so a length near
    // 2^32 cannot wrap, and extra bytes after the declared end are accepted.
    if (std::uint64_t(riff) + 8 > data.size()) _fail(path, "the file is truncated");
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
    if (status != VP8_STATUS_OK) _fail(path, _webp_status(status));
    _check_size(path, features.width, features.height);
    Image<Px> img(features.width, features.height);
    auto* out = reinterpret_cast<std::uint8_t*>(img.data());
    const std::size_t out_size = std::size_t(img.width()) * std::size_t(img.height()) * C;

    if (features.has_animation) {
        // The first frame as the canvas shows it.
        WebPAnimDecoderOptions options;
        WebPAnimDecoderOptionsInit(&options);
        // The animation decoder produces only 4-byte pixels, so an RGB image takes the first three
        // bytes of each in the copy below.
        options.color_mode = MODE_RGBA;
        options.use_threads = 0;
        const WebPData webp = {data.data(), data.size()};
        // Held by a unique_ptr so that the throw in _fail also frees it. frame points into the
        // decoder's own memory, so it is copied out before dec goes away.
        std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> dec(WebPAnimDecoderNew(&webp, &options),
                                                                         WebPAnimDecoderDelete);
        std::uint8_t* frame = nullptr;
        int timestamp = 0;
        WebPAnimInfo info;
        // The conditions run in order, each needing the one before. The canvas must match the size
        // already checked, because the copy below takes the image's pixel count from frame.
        if (!dec || !WebPAnimDecoderGetInfo(dec.get(), &info) || int(info.canvas_width) != img.width() ||
            int(info.canvas_height) != img.height() || !WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp))
            _fail(path, "the animated WebP data is corrupt");
        const std::size_t n = std::size_t(img.width()) * std::size_t(img.height());
        for (std::size_t i = 0; i < n; ++i)
            for (int c = 0; c < C; ++c) out[i * C + std::size_t(c)] = frame[i * 4 + std::size_t(c)];
    } else {
        WebPDecoderConfig config;
        WebPInitDecoderConfig(&config);
        config.output.colorspace = C == 4 ? MODE_RGBA : MODE_RGB;
        // Has libwebp write straight into img, with the size and stride as its bounds.
        // WebPFreeDecBuffer does not release memory marked this way.
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = out;
        config.output.u.RGBA.stride = img.width() * C;
        config.output.u.RGBA.size = out_size;
        const VP8StatusCode decoded = WebPDecode(data.data(), data.size(), &config);
        // Freed before the status is examined, because _fail throws.
        WebPFreeDecBuffer(&config.output);
        if (decoded != VP8_STATUS_OK) _fail(path, _webp_status(decoded));
    }
    img.mark_all();
    return img;
}

// Photos are shown upright: the EXIF orientation that cameras and phones record is applied.
template <class Px>
Image<Px> _decode(const std::string& path, std::span<const std::uint8_t> data) {
    switch (_sniff(data)) {
        case _Format::jpeg:
            return oriented(_load_jpeg<Px>(path, data), exif_orientation(jpeg_exif(data)));
        case _Format::png:
            return oriented(_load_png<Px>(path, data), exif_orientation(png_exif(data)));
        case _Format::webp:
            return oriented(_load_webp<Px>(path, data), exif_orientation(webp_exif(data)));
        case _Format::unknown:
            break;
    }
    // Reached only for the unknown format, as the other cases return.
    _fail(path, data.empty() ? "the file is empty" : "the file is not a JPEG, PNG or WebP image");
}

// ---------------------------------------------------------------------------------------------
// PNG out

struct _PngWriter {
    // Owns the encoder and the open file until _save_png takes the file back to close it. On a
    // failure the destructor closes it, with no look at the result.
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    char message[256] = {};
    int write_errno = 0;  // why the file took fewer bytes than given (a full disk, say)
    ~_PngWriter() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
};

extern "C" void _png_write_error(png_structp png, png_const_charp message) {
    auto* w = static_cast<_PngWriter*>(png_get_error_ptr(png));
    std::snprintf(w->message, sizeof w->message, "%s", message);
    png_longjmp(png, 1);
}

extern "C" void _png_write_data(png_structp png, png_bytep data, png_size_t size) {
    auto* w = static_cast<_PngWriter*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, size, w->file) != size) {
        // errno is saved at once, since png_error jumps away and later calls may change it.
        w->write_errno = errno;
        png_error(png, "the file could not be written");
    }
}

extern "C" void _png_flush(png_structp png) {
    auto* w = static_cast<_PngWriter*>(png_get_io_ptr(png));
    if (std::fflush(w->file) != 0) {
        w->write_errno = errno;
        png_error(png, "the file could not be written");
    }
}

// Returns false on any failure. The reason is then in write_errno if the file refused data,
// otherwise in message, which stays empty when a struct could not be created.
bool _png_write(_PngWriter& w, png_uint_32 width, png_uint_32 height, int colour, png_bytepp rows) {
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, _png_write_error, _png_warning);
    if (!w.png) return false;
    w.info = png_create_info_struct(w.png);
    if (!w.info) return false;
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &w, _png_write_data, _png_flush);
    // Fixes 8 bits per channel, so each row must hold width times the channel count of colour,
    // without gaps.
    png_set_IHDR(w.png, w.info, width, height, 8, colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(w.png, 6);
    png_write_info(w.png, w.info);
    png_write_image(w.png, rows);
    png_write_end(w.png, nullptr);
    return true;
}

template <class Px>
void _save_png(const Image<Px>& img, const std::string& path, int colour,
               const std::vector<std::filesystem::path>& inputs) {
    auto fail = [&](const std::string& why) {
        throw ImageError("Cannot write image \"" + path + "\": " + why);
    };
    auto fail_errno = [&](int error_number) {
        fail(files::english_reason(files::problem_of_errno(error_number), std::strerror(error_number)));
    };
    if (img.empty()) fail("the image has no pixels");
    std::vector<png_bytep> rows(std::size_t(img.height()));
    // libpng's signature asks for writable rows, but png_write_image only reads them, so the cast
    // does not let img be changed.
    for (int y = 0; y < img.height(); ++y)
        rows[std::size_t(y)] = const_cast<png_bytep>(reinterpret_cast<const std::uint8_t*>(img.row(y)));
    try {
        // Declared before w, so when an exception unwinds, w closes its file first and output is
        // destroyed after it.
        files::OutputFile output(path, "png", inputs);
        _PngWriter w;
        w.file = std::fopen(output.path().c_str(), "wb");
        if (!w.file) fail_errno(errno);
        if (!_png_write(w, png_uint_32(img.width()), png_uint_32(img.height()), colour, rows.data())) {
            // The system's reason, such as a full disk, says more than the general text passed to
            // png_error, so it goes first.
            if (w.write_errno != 0) fail_errno(w.write_errno);
            fail(w.message[0] ? w.message : "the PNG encoder failed");
        }
        // fclose writes out what is still buffered, so a full disk may show up only here. The
        // pointer is taken from w beforehand because the file is gone even if fclose fails, and
        // the destructor would close it twice.
        std::FILE* f = w.file;
        w.file = nullptr;
        if (std::fclose(f) != 0) fail_errno(errno);
        // Every failure above throws past this line, so an incomplete file is not committed.
        output.commit();
    } catch (const files::OutputError& error) {
        fail(files::english_reason(error.problem(), error.detail()));
    }
}

}  // namespace

RgbImage load_rgb(const std::string& path) {
    // The temporary vector lives until _decode has returned, which keeps the span valid
    // throughout.
    return _decode<Rgb>(path, _read_file(path));
}
RgbaImage load_rgba(const std::string& path) {
    return _decode<Rgba>(path, _read_file(path));
}
// name is used only in error messages; no file is opened.
RgbImage decode_rgb(std::span<const std::uint8_t> data, const std::string& name) {
    return _decode<Rgb>(name, data);
}
RgbaImage decode_rgba(std::span<const std::uint8_t> data, const std::string& name) {
    return _decode<Rgba>(name, data);
}

// In this and the next two overloads the colour type must agree with the bytes per pixel of the
// image, because libpng derives from it how much of each row to read.
void save_png(const RgbImage& img, const std::string& path, const std::vector<std::filesystem::path>& inputs) {
    _save_png(img, path, PNG_COLOR_TYPE_RGB, inputs);
}
void save_png(const RgbaImage& img, const std::string& path, const std::vector<std::filesystem::path>& inputs) {
    _save_png(img, path, PNG_COLOR_TYPE_RGB_ALPHA, inputs);
}
void save_png(const GrayImage& img, const std::string& path, const std::vector<std::filesystem::path>& inputs) {
    _save_png(img, path, PNG_COLOR_TYPE_GRAY, inputs);
}

}  // namespace tarvik::raster
