#ifndef PCD_ALGORITHM_DTM_GRID_H
#define PCD_ALGORITHM_DTM_GRID_H

#include <pcd_algorithm/export.h>
#include <tavmar/core/coordinate_system.h>
#include <tavmar/core/types.h>

#include <vector>

namespace tq {

// A square raster: the DTM (local terrain heights), the CHM (heights above the DTM) and the light grid
// (fractions 0..1) are held in it. Row 0 is the southernmost row, column 0 the westernmost; cell (c, r) is
// heights[c + r * cols] and covers absolute x from origin_x + c * cell_size to origin_x + (c + 1) * cell_size
// (y likewise from origin_y). A quiet NaN means no data; no other value is reserved. Absolute = local +
// translation. A producer fills cols * rows values with cols >= 1 and rows >= 1.
//
// Analysis operations on point clouds share one calling form: a static function of the product's class
// taking its inputs, a const Options record where it has settings, the output, a Report and a
// std::string error, returning bool. The report is cleared first; on failure one English sentence ending
// in a full stop replaces the error text and the result is false. Nothing is thrown or logged.
struct TAV_PCD_ALGORITHM_EXPORT DtmGrid {
    int cols = 0;           // along x, west to east
    int rows = 0;           // along y, south to north
    double cell_size = 1.0; // metres
    double origin_x = 0.0;  // absolute x of the west edge of column 0
    double origin_y = 0.0;  // absolute y of the south edge of row 0
    Vec<3, double> translation;
    std::vector<float> heights;
    // CRS of the absolute coordinates, that of the model the grid was derived from; empty when unknown.
    CoordinateSystem crs;

    // Bilinear height at local x, y between the four nearest cell centres; NaN corners are skipped and the
    // remaining weights renormalised. Outside the grid the border cells are used. 0 when no corner with a
    // positive weight holds a value, and 0 on a grid without cells. Allocates nothing; any thread.
    float height_at(float x, float y) const;

    // Whether the cell nearest to local x, y (halves rounded away from zero, clamped to the grid) holds a
    // value; an infinite value counts. A position within two float steps (at its magnitude or the grid's
    // extent, whichever is larger) of the edge between two cells lies on it, so the cell does not depend on
    // the frame the position is held in. False on a grid without cells.
    bool has_height_at(float x, float y) const;
};

} // namespace tq

#endif
