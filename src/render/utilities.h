#pragma once
// Drawing helpers shared by every look: colours, the unit hash, fonts and font fitting, tracked text,
// the cover crop and cache, the move-and-scale of a whole effect layer, and the rune alphabet.

#include <array>
#include <span>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/audio_analysis.h"
#include "models/project.h"
#include "raster/image.h"
#include "raster/resample.h"
#include "raster/text.h"

namespace tarvik::render {

using FontPtr = std::shared_ptr<const raster::Font>;

// The song at one instant, as every layout reads it at the start of a frame.
struct FrameAudio {
    double seconds = 0, duration = 0;  // the frame's time and the song's length
    double bass = 0, mids = 0, highs = 0, onset = 0;
    std::array<double, 3> bands{};    // (bass, mids, highs)
    std::span<const float> spectrum;  // the frame's raw spectrum, pointing into the analysis
};

FrameAudio _frame_audio(const models::AudioAnalysis& analysis, double seconds);
// The spectrum points into the analysis, so a temporary analysis would leave it dangling.
FrameAudio _frame_audio(const models::AudioAnalysis&&, double) = delete;

// sin(12.9898 v + 78.233) * 0.5 + 0.5: the stand-in for every random choice of a drawing.
double _unit_hash(double v) noexcept;

// Parses "#RRGGBB" (surrounding space trimmed, every leading '#' removed, either case); anything
// else, including a missing or non-text value, gives `fallback`.
raster::Rgb _hex_color(const models::EffectMap& options, std::string_view key, raster::Rgb fallback);
raster::Rgb _hex_color_text(std::string_view text, raster::Rgb fallback);

// effect_number that also refuses infinities and NaN ("nan" reads as a number but draws nothing
// sensible), with the same EffectOptionError naming the key.
double _option_number(const models::EffectMap& options, std::string_view key, double fallback);

// An on/off option whose key may be missing, with an older key as its fallback (both default on).
bool _effect_switch(const models::EffectMap& options, std::string_view key, std::string_view fallback_key);

// Every channel c becomes int(c + (255 - c) * amount).
raster::Rgb _lighten(raster::Rgb color, double amount = 0.42) noexcept;

// The size _cover resizes to: (ceil(width * s), ceil(height * s)) for s = max(w / width, h / height)
// * zoom, kept within 1 ... INT_MAX / 2.
std::pair<int, int> _cover_size(const raster::RgbImage& image, int w, int h, double zoom = 1.0);

// Scales by max(w / width, h / height) * zoom with Lanczos, resizing to _cover_size, and crops the
// centred w x h window, computing only that window. `finished` (when set) is handed its rows in
// bands as they are written (see raster::resize_lanczos_window).
raster::RgbImage _cover(const raster::RgbImage& image, int w, int h, double zoom = 1.0,
                        const raster::FinishedRows<raster::Rgb>& finished = {});

// The decoded cover for a path, from a process-wide cache of 8 entries (LRU, thread-safe).
// Decoding errors propagate and are not cached.
std::shared_ptr<const raster::RgbImage> load_cover(const std::string& path);

// Font families: the macOS and Windows files first, then fontconfig's nearest installed family,
// then the built-in font. Fonts are per thread (see raster::Font::open).
FontPtr _font(int size, bool bold = false, bool cinematic = false);
FontPtr _display_font(std::string_view mode, int size, bool bold = true);
FontPtr _rune_font(int size);
// A face that carries the Runic block (the rune files, then fontconfig), or nullptr when none is found.
FontPtr _find_rune_font(int size);

// Shrinks from the preferred size by max(1, size / 18) steps until the text's advance width fits
// `max_width` or the size reaches the minimum. Returns the font and its size.
std::pair<FontPtr, int> _fit_display_font(std::string_view text, std::string_view mode, int preferred_size,
                                          double max_width, int min_size = 12, bool bold = true);
std::pair<FontPtr, int> _fit_standard_font(std::string_view text, int preferred_size, double max_width,
                                           int min_size = 10, bool bold = false);

// Letter-spaced text centred on at.x, each character (tracking unit) left-middle anchored on at.y.
void _tracked_text(raster::RgbaImage& layer, raster::PointF at, std::string_view text, const raster::Font& font,
                   raster::Rgba fill, double tracking);

// The content at `origin` placed at `target`, enlarged by `scale` (clamped to 0.3..2.8) about that
// point; bicubic, transparent outside, same size as the input.
raster::RgbaImage _transform_visualizer_layer(const raster::RgbaImage& layer, raster::PointF origin,
                                              raster::PointF target, double scale);

// A transparent w x h layer lent by this thread's pool of scratch layers. When the handle dies the
// layer is cleared inside its dirty box, drops the marks of its tiles left zero and goes back to the
// pool, so a frame does not zero-fill and fault in fresh frame-sized layers. The pool holds no pixels between uses, only memory.
class ScratchLayer {
public:
    ScratchLayer(int w, int h);
    ~ScratchLayer();
    ScratchLayer(const ScratchLayer&) = delete;
    ScratchLayer& operator=(const ScratchLayer&) = delete;

    raster::RgbaImage& operator*() { return *layer_; }
    raster::RgbaImage* operator->() { return layer_.get(); }

private:
    std::unique_ptr<raster::RgbaImage> layer_;
};

// raster::gaussian_blur of `layer` done region by region: columns (or rows) of nothing split the
// drawn area into parts whose blurs cannot meet, and each part is blurred alone. A frame-wide ring
// that shows only as two arcs thus costs two narrow blurs instead of one frame-wide one. Returns the
// blurred parts: disjoint boxes that hold all of the layer's ink (the dirty box is their union), so
// that what follows can visit them alone too.
std::vector<raster::BoxI> _blur_sparse(raster::RgbaImage& layer, double radius) noexcept;
// The same when all of the layer's ink lies in the boxes `drawn`: the parts come from the boxes,
// without reading the layer to find them.
std::vector<raster::BoxI> _blur_sparse(raster::RgbaImage& layer, double radius,
                                       std::span<const raster::BoxI> drawn) noexcept;
// That blur composited over `dst` (as _composite_and_clear_regions of the parts would), without the
// blurred layer ever being written; `layer` is left transparent with an empty dirty box.
void _blur_sparse_over(raster::RgbImage& dst, raster::RgbaImage& layer, double radius,
                       std::span<const raster::BoxI> drawn) noexcept;

// The 24 runes of the ring, in order (U+16A0 ... U+16DF).
extern const std::array<char32_t, 24> RUNE_ALPHABET;

// UTF-8 of one code point (runes are drawn one by one).
std::string utf8_of(char32_t ch);
// The code points of a UTF-8 text; a broken sequence gives U+FFFD for its first byte.
std::vector<char32_t> utf8_decode(std::string_view text);

}  // namespace tarvik::render
