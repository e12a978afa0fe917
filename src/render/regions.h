#pragma once
// Drawing tracked box by box, and the blur and composite of only the boxes a layer was drawn in.

#include <vector>

#include "raster/image.h"

namespace tarvik::render {

// What each drawing group put into a crisp and a glow layer, so that blur and composite visit the
// drawn places only: the glow of the energy fragments at the edges of the frame and the reactor's glow
// are blurred apart instead of as one box over nearly the whole frame, and a few particles spread over
// the frame are composited as the few boxes they cover. The cinematic body has a neon layer too.
struct DrawnRegions {
    std::vector<raster::BoxI> crisp, glow, neon;
};

inline void _add_boxes(std::vector<raster::BoxI>& to, const std::vector<raster::BoxI>& boxes) {
    to.insert(to.end(), boxes.begin(), boxes.end());
}

// Runs `draw` and adds the box it drew into `layer` to `boxes` (the layer's dirty box keeps growing).
template <class Draw>
void _tracked_layer(raster::RgbaImage& layer, std::vector<raster::BoxI>& boxes, Draw&& draw) {
    const raster::BoxI before = layer.dirty();
    layer.set_window({});
    draw();
    if (!layer.dirty().empty()) boxes.push_back(layer.dirty());
    layer.set_window(before.united(layer.dirty()));
}

// Runs `draw` and records the boxes it drew into crisp and glow.
template <class Draw>
void _tracked(raster::RgbaImage& crisp, raster::RgbaImage& glow, DrawnRegions& regions, Draw&& draw) {
    _tracked_layer(crisp, regions.crisp, [&] { _tracked_layer(glow, regions.glow, draw); });
}

// The boxes merged until no two of them, each grown by `reach`, meet: the result covers every input box
// and its boxes grown by `reach` are disjoint.
std::vector<raster::BoxI> _disjoint_regions(std::vector<raster::BoxI> boxes, int reach);

// Gaussian blur of the drawn regions of `layer`, each on its own, composited over `dst` on the way (the
// blurred layer is never written); `layer` is left transparent with an empty dirty box. Equal to
// blurring the whole layer and compositing it when the layer holds nothing outside `boxes`.
void _blur_regions_over(raster::RgbImage& dst, raster::RgbaImage& layer, const std::vector<raster::BoxI>& boxes,
                        double radius);

// `src` composited over `dst` region by region and left transparent; `regions` must hold all of src's
// ink and may overlap (a pixel in two goes over once: the first composite clears it).
void _composite_and_clear_regions(raster::RgbImage& dst, raster::RgbaImage& src,
                                  const std::vector<raster::BoxI>& regions);
void _composite_and_clear_regions(raster::RgbaImage& dst, raster::RgbaImage& src,
                                  const std::vector<raster::BoxI>& regions);

// Scratch layers drawn with `drawn` tracked, composited over `onto_crisp` and `onto_glow` box by box and
// left transparent.
void _composite_and_clear_drawn(raster::RgbaImage& onto_crisp, raster::RgbaImage& onto_glow,
                                raster::RgbaImage& crisp, raster::RgbaImage& glow, const DrawnRegions& drawn);

}  // namespace tarvik::render
