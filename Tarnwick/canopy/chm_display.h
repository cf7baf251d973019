#ifndef TARNWICK_CANOPY_CHM_DISPLAY_H
#define TARNWICK_CANOPY_CHM_DISPLAY_H

#include <string>
#include <vector>

#include <pcd_algorithm/dtm_grid.h>
#include <tavmar/core/types.h>

#include "canopy/display_arrays.h"

namespace tq {

class GLViewer;
class TrianglesDrawable;

// A raster draped 0.1 m over the DTM as one flat square per cell with a value, coloured through a colour
// map: the CHM, and (with its own name and squares) the sunlight raster. One triangles drawable, handed to
// the viewer, which owns it; the display reuses it for every show. GUI thread only.
class ChmDisplay {
public:
    explicit ChmDisplay(GLViewer *viewer);

    // `colormap` is the path of a colour-map image whose middle row runs from 0 m (left) to maxHeight
    // (right). False, with the error logged and the drawable left as it was, when the image cannot be loaded.
    bool show(const DtmGrid &chm, const DtmGrid &dtm, const std::string &colormap, float maxHeight);
    // Hides the drawable, when there is one, and repaints.
    void clear();

    // The squares of the cells that hold a value, south row first: four corners each at the DTM height + 0.1,
    // the colour of palette[int(size * v / scale)] (clamped) with scale = max(maxHeight, 1e-6), and two
    // triangles. The palette is the middle row of the colour map and must not be empty.
    static DisplayArrays buildRaster(const DtmGrid &chm, const DtmGrid &dtm, const std::vector<Vec3f> &palette,
                                     float maxHeight);

protected:
    ChmDisplay(GLViewer *viewer, std::string drawable_name);
    // Puts the arrays into the drawable (made and handed to the viewer at the first call) and repaints.
    void present(DisplayArrays arrays);

private:
    GLViewer *viewer_;
    TrianglesDrawable *drawable_ = nullptr;
    std::string drawable_name_;
};

} // namespace tq

#endif
