/*
 * Builds grey squares for the shaded cells of a light grid and shows them through the drawable
 * handling inherited from ChmDisplay. show passes the result of buildShadows to present, without a
 * colour map; the grey is worked out per cell from its light and the tone.
 */
#include "canopy/shadow_display.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace tq {

namespace {

// The squares stand this far above the terrain, in metres: just over the CHM raster.
const float kLift = 0.12f;
// The grey that a cell approaches as its light nears 1.
const float kLitGrey = 0.85f;

} // namespace

ShadowDisplay::ShadowDisplay(GLViewer *viewer) : ChmDisplay(viewer, "canopy shadows") {}

void ShadowDisplay::show(const DtmGrid &light, const DtmGrid &dtm, float tone) {
    present(buildShadows(light, dtm, tone));
}

DisplayArrays ShadowDisplay::buildShadows(const DtmGrid &light, const DtmGrid &dtm, float tone) {
    DisplayArrays arrays;
    const float h = static_cast<float>(light.cell_size) * 0.5f;
    for (int r = 0; r < light.rows; ++r) {
        for (int c = 0; c < light.cols; ++c) {
            const float v = light.heights[static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * light.cols];
            // NaN compares false with 1, so it needs its own test.
            if (std::isnan(v) || v >= 1.0f)
                continue;
            // Linear from tone at v = 0 towards 0.85 near v = 1: tone 0.3 and v = 0.5 give 0.55 *
            // 0.5 + 0.3 = 0.575.
            const float g = (kLitGrey - tone) * v + tone;
            const float cx = static_cast<float>((c + 0.5) * light.cell_size + light.origin_x - light.translation.x);
            const float cy = static_cast<float>((r + 0.5) * light.cell_size + light.origin_y - light.translation.y);
            // Skipped cells add no vertices, so the base comes from the array size and not from
            // row and column.
            const auto base = static_cast<unsigned int>(arrays.vertices.size());
            for (const auto &corner : {std::make_pair(cx - h, cy - h), std::make_pair(cx + h, cy - h),
                                       std::make_pair(cx + h, cy + h), std::make_pair(cx - h, cy + h)}) {
                arrays.vertices.emplace_back(corner.first, corner.second,
                                             dtm.height_at(corner.first, corner.second) + kLift);
                arrays.colors.emplace_back(g, g, g);
            }
            arrays.indices.insert(arrays.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
    }
    return arrays;
}

} // namespace tq
