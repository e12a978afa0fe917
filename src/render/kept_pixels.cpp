/*
 * Runs a drawing once per key and layer size, then serves repeats by copying the box of pixels it
 * wrote. Both entry points share one cache, so equal keys must mean equal drawings across all
 * callers.
 */
#include "render/kept_pixels.h"

#include <cstdio>
#include <cstring>

#include "render/recent_cache.h"
#include "render/utilities.h"

namespace tarvik::render {

namespace {

// A few drawings of each kind at once: titles and counter, watermark, lyrics, and the seconds that
// the threads of one export are at. Each holds only its drawn box.
constexpr std::size_t KEPT_DRAWINGS = 12;

_RecentCache<_KeptPixels>& _kept() {
    static _RecentCache<_KeptPixels> kept(KEPT_DRAWINGS);
    return kept;
}

std::string _sized_key(int w, int h, const std::string& key) {
    // The newline ends the size, so digits at the start of the key cannot run into the height.
    return std::to_string(w) + 'x' + std::to_string(h) + '\n' + key;
}

_KeptPixels _copy_out(const raster::RgbaImage& layer) {
    _KeptPixels kept{layer.dirty(), {}};
    // A drawing that writes nothing is kept too, as an empty box without pixels.
    if (kept.box.empty()) return kept;
    kept.pixels = raster::RgbaImage::uninitialized(kept.box.width(), kept.box.height());
    for (int y = 0; y < kept.box.height(); ++y)
        std::memcpy(static_cast<void*>(kept.pixels.row(y)), layer.row(kept.box.y0 + y) + kept.box.x0,
                    std::size_t(kept.box.width()) * sizeof(raster::Rgba));
    return kept;
}

void _copy_in(raster::RgbaImage& layer, const _KeptPixels& kept) {
    if (kept.box.empty()) return;
    for (int y = 0; y < kept.box.height(); ++y)
        std::memcpy(static_cast<void*>(layer.row(kept.box.y0 + y) + kept.box.x0), kept.pixels.row(y),
                    std::size_t(kept.box.width()) * sizeof(raster::Rgba));
    // Records the copied box as written, so that later steps do not take the layer for empty.
    layer.mark(kept.box);
}

}  // namespace

void _draw_kept(raster::RgbaImage& layer, const std::string& key, const _Drawing& draw) {
    // Earlier content would end up in the kept box, so the cache is neither read nor filled here.
    if (!layer.dirty().empty()) return draw(layer);
    bool drawn = false;
    const auto kept = _kept().get(_sized_key(layer.width(), layer.height(), key), [&] {
        draw(layer);
        drawn = true;
        return _copy_out(layer);
    });
    // On a miss the callback has already drawn on this layer; only a hit needs the copy.
    if (!drawn) _copy_in(layer, *kept);
}

std::shared_ptr<const _KeptPixels> _kept_pixels(int w, int h, const std::string& key, const _Drawing& draw) {
    return _kept().get(_sized_key(w, h, key), [&] {
        ScratchLayer layer(w, h);
        draw(*layer);
        return _copy_out(*layer);
    });
}

_KeyText& _KeyText::add(std::string_view text) {
    // The length goes first: "ab", "c" gives 2:ab1:c, but "a", "bc" gives 1:a2:bc.
    text_ += std::to_string(text.size());
    text_ += ':';
    text_ += text;
    return *this;
}

_KeyText& _KeyText::add(double value) {
    char buf[40];
    // Hexadecimal form is exact, so values differing only in the last bit get different keys.
    std::snprintf(buf, sizeof buf, "%a;", value);
    text_ += buf;
    return *this;
}

_KeyText& _KeyText::add(raster::Rgb colour) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x;", colour.r, colour.g, colour.b);
    text_ += buf;
    return *this;
}

_KeyText& _KeyText::add_options(const models::EffectMap& options) { return add(std::string_view(options.dump())); }

}  // namespace tarvik::render
