// "sunset_filaments": a sparse row of vertical filaments about the centre, each broken into shards
// separated by small gaps.

#include <algorithm>
#include <cmath>

#include "raster/draw.h"
#include "render/organic/organic_internal.h"
#include "render/utilities.h"

namespace tarvik::render {

std::vector<FilamentShard> _filament_shards(const IlvoFrame& f) {
    const std::vector<double> values = _ilvo_values(f.spectrum, f.portrait ? 11 : 17);
    const int n = int(values.size());
    const double spacing = 0.19 * f.radius;
    std::vector<FilamentShard> shards;
    for (int i = 0; i < n; ++i) {
        const double x = f.center.x + (i - (n - 1) / 2.0) * spacing;
        const double e = std::min(1.25, 0.76 * values[std::size_t(i)] + 0.24 * f.highs + 0.22 * f.onset);
        // The power dims quiet filaments more than loud ones: an energy of 0.5 gives about 0.31,
        // while 1 stays 1.
        const double visibility = std::pow(std::clamp(e, 0.0, 1.0), 1.7);
        const double h = f.radius * (0.12 + 0.92 * e);
        const double bottom = f.center.y + h;
        double cursor = f.center.y - h;
        for (int s = 0; s < 3 + i % 3; ++s) {
            // k is a fixed scramble of filament and shard number, so the irregular gaps, lengths
            // and shades stay the same from frame to frame. For i = 2, s = 1 it is 125 % 97 = 28.
            const int k = (47 * i + 31 * s) % 97;
            cursor += h * (0.055 + 0.012 * (k % 5));
            // A filament spans 2 h, while a gap takes at most 0.103 h and a shard 0.28 h. Even
            // five of each end at 1.915 h, within the bottom limit.
            const double end = std::min(bottom, cursor + h * (0.19 + 0.015 * (k % 7)));
            const double offset = (k % 5 - 2) * 0.0007 * f.w;
            FilamentShard shard;
            shard.from = {x + offset, cursor};
            shard.to = {x + offset, end};
            shard.colour = raster::with_alpha(_lighten(f.accent, 0.35 + 0.09 * (k % 3)),
                                      int((22 + 215 * visibility) * (0.58 + 0.09 * (k % 4)) * f.opacity));
            shard.visibility = visibility;
            // Zero means no glow, and _draw_sunset_filaments then skips the wide line on the glow
            // layer.
            shard.glow_alpha = f.neon && visibility > 0.06 ? int(95 * visibility) : 0;
            shards.push_back(shard);
            // The next gap is measured from this shard's end.
            cursor = end;
        }
    }
    return shards;
}

void _draw_sunset_filaments(raster::RgbaImage& crisp, raster::RgbaImage& glow, const IlvoFrame& f) {
    const int width = std::max(2, int(0.002 * f.w));
    const int glow_width = std::max(6, int(0.009 * f.w));
    for (const FilamentShard& shard : _filament_shards(f)) {
        raster::draw_line(crisp, shard.from, shard.to, shard.colour, width);
        if (shard.glow_alpha > 0)
            raster::draw_line(glow, shard.from, shard.to, raster::with_alpha(f.accent, shard.glow_alpha), glow_width);
    }
}

}  // namespace tarvik::render
