// Blur and composite of the drawn regions of a layer only: the glow of an energy frame is a handful of
// islands (the reactor, the fragments, the HUD pictograms), not a box over the whole frame.

#include <algorithm>

#include "raster/composite.h"
#include "raster/filters.h"
#include "render/regions.h"

namespace tarvik::render {

std::vector<raster::BoxI> _disjoint_regions(std::vector<raster::BoxI> boxes, int reach) {
    std::erase_if(boxes, [](const raster::BoxI& b) { return b.empty(); });
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < boxes.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < boxes.size() && !merged; ++j)
                if (!boxes[i].grown(reach).intersected(boxes[j].grown(reach)).empty()) {
                    boxes[i] = boxes[i].united(boxes[j]);
                    boxes.erase(boxes.begin() + std::ptrdiff_t(j));
                    merged = true;
                }
    }
    return boxes;
}

void _blur_regions_over(raster::RgbImage& dst, raster::RgbaImage& layer, const std::vector<raster::BoxI>& boxes,
                        double radius) {
    // Regions whose reaches do not meet read and write disjoint pixels, so blurring and compositing
    // them one after the other gives what one blur of the whole layer gives.
    for (const raster::BoxI& region : _disjoint_regions(boxes, raster::gaussian_blur_reach(radius))) {
        layer.set_window(region);
        raster::gaussian_blur_over(dst, layer, radius);
    }
    layer.forget_marks();
}

namespace {

template <class Dst>
void _composite_and_clear_each(Dst& dst, raster::RgbaImage& src, const std::vector<raster::BoxI>& regions) {
    for (const raster::BoxI& region : regions) {
        src.set_window(region);
        raster::alpha_composite_and_clear(dst, src);
    }
    src.forget_marks();
}

}  // namespace

void _composite_and_clear_regions(raster::RgbImage& dst, raster::RgbaImage& src,
                                  const std::vector<raster::BoxI>& regions) {
    _composite_and_clear_each(dst, src, regions);
}
void _composite_and_clear_regions(raster::RgbaImage& dst, raster::RgbaImage& src,
                                  const std::vector<raster::BoxI>& regions) {
    _composite_and_clear_each(dst, src, regions);
}

void _composite_and_clear_drawn(raster::RgbaImage& onto_crisp, raster::RgbaImage& onto_glow,
                                raster::RgbaImage& crisp, raster::RgbaImage& glow,
                                const DrawnRegions& drawn) {
    _composite_and_clear_each(onto_crisp, crisp, drawn.crisp);
    _composite_and_clear_each(onto_glow, glow, drawn.glow);
}

}  // namespace tarvik::render
