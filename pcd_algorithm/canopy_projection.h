#ifndef PCD_ALGORITHM_CANOPY_PROJECTION_H
#define PCD_ALGORITHM_CANOPY_PROJECTION_H

#include <pcd_algorithm/export.h>
#include <tavmar/core/types.h>

#include <string>
#include <vector>

namespace tq {

class PointCloud;

// Crown projections of the trees (PointCloudVoxelizer::tree_points) seen from above: the convex hull of each
// tree's points in local x, y and its area, the area covered by at least one crown and the area of the
// rectangle around all tree points. Square metres, local coordinates. Single-threaded.
class TAV_PCD_ALGORITHM_EXPORT CanopyProjection {
public:
    struct Crown {
        Vec<3, float> color;
        // Counter-clockwise, without collinear or repeated vertices; fewer than three vertices when the
        // tree's points span no area.
        std::vector<Vec<2, float>> outline;
        double area = 0.0; // 0 for fewer than three vertices
    };

    struct Report {
        double crowns_area = 0.0; // sum of the crown areas (overlaps counted twice)
        double cover_area = 0.0;  // covered by at least one crown, counted on 0.1 m cells
        double extent_area = 0.0; // axis-aligned rectangle around all tree points; 0 when they are collinear
    };

    // The cover is counted on a raster of 0.1 m cells from the smallest x, y of the tree points: a cell
    // counts when its centre lies inside or on the border of some crown. The raster holds at most
    // 400,000,000 cells (one byte each, 4 km2 of tree extent); a larger extent fails before any crown is
    // made. crowns is cleared first and then holds one crown per tree in ascending colour-key order.
    static bool compute(const PointCloud *cloud, std::vector<Crown> &crowns, Report &report, std::string &error);

    // Monotone chain: counter-clockwise from the point of smallest x (then smallest y), collinear and
    // repeated points left out, as are points with a coordinate that is not finite. Fewer than three distinct
    // points come back sorted by x, then y.
    static std::vector<Vec<2, float>> convex_hull(std::vector<Vec<2, float>> points);

    // Absolute shoelace area of a simple polygon; 0 for fewer than three vertices.
    static double polygon_area(const std::vector<Vec<2, float>> &polygon);

    // The cover as a percentage of the extent, cover_area * 100 / extent_area; 0 when the extent has no
    // area, so that a report never shows an infinite or undefined share.
    static double cover_percentage(const Report &report);
};

} // namespace tq

#endif
