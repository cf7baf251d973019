#ifndef TARNWICK_CANOPY_CANOPY_PROJECTION_DISPLAY_H
#define TARNWICK_CANOPY_CANOPY_PROJECTION_DISPLAY_H

#include <vector>

#include <pcd_algorithm/canopy_projection.h>
#include <pcd_algorithm/dtm_grid.h>

#include "canopy/display_arrays.h"
#include "viewer/glviewer.h"

namespace tq {

class LinesDrawable;
class TrianglesDrawable;

// Crown projections over the DTM: per crown a flat patch in the tree's colour that follows the terrain, a
// black outline and a label with the area. One triangles and one lines drawable for all crowns, handed to
// the viewer, which owns them; the display reuses them for every show. GUI thread only.
class CanopyProjectionDisplay {
public:
    explicit CanopyProjectionDisplay(GLViewer *viewer);

    void show(const std::vector<CanopyProjection::Crown> &crowns, const DtmGrid &dtm);
    // Hides both drawables and removes the canopy labels.
    void clear();

    // Crowns largest first, each 2 mm above the previous one starting 0.152 m over the terrain; outlines
    // densified to steps of at most 1 m. Per crown of n outline points: a centre and six rings of n vertices
    // (11 n triangles), n outline segments 0.01 m above the patch, and the label "16.0 m²" at the centre, in
    // the square of the unit of the DTM's CRS ("16.0 ft²"). Crowns with fewer than three outline points are
    // left out.
    static void build(const std::vector<CanopyProjection::Crown> &crowns, const DtmGrid &dtm, DisplayArrays &areas,
                      DisplayArrays &outlines, std::vector<GLViewer::Label> &labels);

private:
    GLViewer *viewer_;
    TrianglesDrawable *areas_ = nullptr;
    LinesDrawable *outlines_ = nullptr;
};

} // namespace tq

#endif
