#pragma once
// Drawings that do not change from frame to frame (titles, the counter within a second, the watermark
// plate, a lyrics line) kept as the pixels they leave on an empty layer, so that an export draws each
// of them once instead of once a frame. A drawing onto an empty layer depends only on what it is asked
// to draw, so the kept pixels copied onto an empty layer give that layer byte for byte.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "models/project.h"
#include "raster/image.h"

namespace tarvik::render {

// The box a drawing wrote on an empty layer and that box's pixels.
struct _KeptPixels {
    raster::BoxI box;
    raster::RgbaImage pixels;  // box.width() x box.height()
};

using _Drawing = std::function<void(raster::RgbaImage&)>;

// Draws `draw` onto `layer`. While the layer is still empty (nothing written yet), the pixels the same
// drawing left the last time on a layer of this size are copied in instead, when they are still kept
// under `key`. `key` must name everything the drawing's pixels depend on but the layer's size.
void _draw_kept(raster::RgbaImage& layer, const std::string& key, const _Drawing& draw);

// The pixels `draw` leaves on an empty w x h layer, kept the same way: compositing them at their box
// is compositing that layer.
std::shared_ptr<const _KeptPixels> _kept_pixels(int w, int h, const std::string& key, const _Drawing& draw);

// Key text built part by part; every part is delimited, so different parts never read alike.
class _KeyText {
public:
    explicit _KeyText(std::string_view drawing) { add(drawing); }
    _KeyText& add(std::string_view text);
    _KeyText& add(double value);
    _KeyText& add(raster::Rgb colour);
    // Every effect option: more than a drawing reads, which only costs a drawing anew when an
    // unrelated option changes (they do not, during an export).
    _KeyText& add_options(const models::EffectMap& options);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

}  // namespace tarvik::render
