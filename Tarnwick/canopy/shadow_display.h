#ifndef TARNWICK_CANOPY_SHADOW_DISPLAY_H
#define TARNWICK_CANOPY_SHADOW_DISPLAY_H

#include <pcd_algorithm/dtm_grid.h>

#include "canopy/chm_display.h"
#include "canopy/display_arrays.h"

namespace tq {

class GLViewer;

// The shadows of the trees: every shaded cell of a light grid as a flat grey square draped 0.12 m over the
// DTM. It shares the CHM display's drawable handling (one drawable "canopy shadows", handed to the viewer at
// the first show and reused; uploads wait for the viewer's context). GUI thread only.
class ShadowDisplay : private ChmDisplay {
public:
    explicit ShadowDisplay(GLViewer *viewer);

    // Draws the cells of `light` below 1; `tone` is the grey of full shadow (0 black .. 0.7).
    void show(const DtmGrid &light, const DtmGrid &dtm, float tone);
    using ChmDisplay::clear;

    // The squares of the cells whose light v is below 1, south row first: four corners at the DTM height
    // + 0.12 in the grey (0.85 - tone) v + tone, and two triangles. Cells without a value or fully lit are
    // left out.
    static DisplayArrays buildShadows(const DtmGrid &light, const DtmGrid &dtm, float tone);
};

} // namespace tq

#endif
