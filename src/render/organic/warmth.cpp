// The organic look's warm tint over the background. The tint is one colour and alpha, so compositing
// it maps each channel's byte on its own: the compositor's own results for all 256 bytes, kept in a
// table per channel, give every pixel of a whole tint layer composited.

#include <array>
#include <cstdint>

#include "raster/byte_permutes.h"
#include "raster/composite.h"
#include "render/organic/organic_internal.h"

namespace tarvik::render {

namespace {

using _ChannelTables = std::array<std::array<std::uint8_t, 256>, 3>;

const _ChannelTables& _warmth_tables() {
    static const _ChannelTables tables = [] {
        raster::RgbImage ramp(256, 1);
        for (int v = 0; v < 256; ++v) ramp.at(v, 0) = {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v)};
        ramp.mark_all();
        raster::alpha_composite(ramp, raster::RgbaImage(256, 1, WARMTH), 0, 0);
        _ChannelTables t{};
        for (int v = 0; v < 256; ++v) {
            const raster::Rgb c = ramp.at(v, 0);
            t[0][std::size_t(v)] = c.r, t[1][std::size_t(v)] = c.g, t[2][std::size_t(v)] = c.b;
        }
        return t;
    }();
    return tables;
}

void _warm_plain(raster::RgbImage& output, const _ChannelTables& t) noexcept {
    for (int y = 0; y < output.height(); ++y)
        for (raster::Rgb *p = output.row(y), *end = p + output.width(); p != end; ++p)
            *p = {t[0][p->r], t[1][p->g], t[2][p->b]};
}

#if defined(__x86_64__) && defined(__GNUC__)
// 64 pixels at a time: split into planes, each looked up in its channel's table, joined again.
[[TARVIK_BYTE_PERMUTES]] void _warm_permutes(raster::RgbImage& output, const _ChannelTables& t) noexcept {
    namespace p = raster::permutes;
    const p::ByteTable tables[3] = {p::byte_table(t[0].data()), p::byte_table(t[1].data()),
                                    p::byte_table(t[2].data())};
    const int n = output.width();
    for (int y = 0; y < output.height(); ++y) {
        std::uint8_t* row = reinterpret_cast<std::uint8_t*>(output.row(y));
        for (int x = 0; x < n; x += 64) {
            const std::ptrdiff_t bytes = std::ptrdiff_t(n - x) * 3;
            __m512i planes[3];
            p::load_planes(row + std::ptrdiff_t(x) * 3, bytes, planes);
            for (int k = 0; k < 3; ++k) planes[k] = p::lookup(tables[k], planes[k]);
            p::store_planes(planes, row + std::ptrdiff_t(x) * 3, bytes);
        }
    }
}
#endif

}  // namespace

void _apply_warmth(raster::RgbImage& output) {
    const _ChannelTables& tables = _warmth_tables();
    output.mark_all();  // as a whole tint layer composited over it marks it
#if defined(__x86_64__) && defined(__GNUC__)
    if (raster::permutes::has_byte_permutes()) return _warm_permutes(output, tables);
#endif
    _warm_plain(output, tables);
}

}  // namespace tarvik::render
