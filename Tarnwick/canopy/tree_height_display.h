#ifndef TARNWICK_CANOPY_TREE_HEIGHT_DISPLAY_H
#define TARNWICK_CANOPY_TREE_HEIGHT_DISPLAY_H

#include <vector>

#include <pcd_algorithm/tree_height.h>

#include "canopy/display_arrays.h"
#include "viewer/glviewer.h"

namespace tq {

class LinesDrawable;
class PointsDrawable;

// Tree heights over the DTM: per tree a pin from the terrain to the top and a dot on the top, both in the
// tree's colour, and a label with the height in metres. One lines and one points drawable for all trees,
// handed to the viewer, which owns them; the display reuses them for every show. GUI thread only.
class TreeHeightDisplay {
public:
    explicit TreeHeightDisplay(GLViewer *viewer);

    void show(const std::vector<TreeHeight::Tree> &trees);
    // Hides both drawables and removes the tree-height labels.
    void clear();

    // Pins as vertex pairs (ground, top), tops as single vertices, labels at the tops ("23.4").
    static void build(const std::vector<TreeHeight::Tree> &trees, DisplayArrays &pins, DisplayArrays &tops,
                      std::vector<GLViewer::Label> &labels);

private:
    GLViewer *viewer_;
    LinesDrawable *pins_ = nullptr;
    PointsDrawable *tops_ = nullptr;
};

} // namespace tq

#endif
