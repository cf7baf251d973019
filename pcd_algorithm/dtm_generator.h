#ifndef PCD_ALGORITHM_DTM_GENERATOR_H
#define PCD_ALGORITHM_DTM_GENERATOR_H

#include <pcd_algorithm/dtm_grid.h>
#include <pcd_algorithm/export.h>
#include <tavmar/core/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tq {

class PointCloud;
class SurfaceMesh;
namespace frame_bins {
class Bands;
}

// Digital terrain model from the ground points (classification 2) of a point cloud: a DtmGrid of local
// terrain heights (absolute height minus translation.z) on square cells aligned to multiples of the cell size
// in absolute coordinates. Methods: 0 least-squares plane (principal axes) of the k nearest points, clamped to
// their height range; 2 linear interpolation in the 2D Delaunay triangulation (TIN); anything else Shepard's
// inverse distance weighting of the k nearest points. All distances are measured in x, y only; a cell whose
// centre is farther than max_distance (d2 > max_distance^2) from every point used gets no height. Holes are
// filled by a breadth-first flood and successive over-relaxation (factor 1.8, at most 2000 passes, until no
// change reaches 1 mm); smoothing is explicit uniform Laplacian smoothing of the grid mesh (half steps, border
// vertices fixed), computed on the grid. The grid carries the cloud's CRS (its model property "crs").
// Single-threaded; call one operation at a time.
class TAV_PCD_ALGORITHM_EXPORT DtmGenerator {
public:
    struct Options {
        int method = 0;
        double resolution = 1.0;    // cell size, metres; finite and > 0
        int neighbors = 16;         // >= 1; reduced to the number of points used
        double power = 2.0;         // IDW weight = distance^(-power)
        bool keep_lowest = false;   // thin to the lowest points per filter cell first
        double filter_cell = 1.0;   // metres; finite and > 0 when keep_lowest is set
        double keep_percent = 30.0; // >= 0
        double max_distance = 10.0; // cells whose centre is further (x, y) from every point used stay empty
        bool fill_holes = true;
        int smoothing = 0; // iterations of uniform Laplacian smoothing; 0 = none
    };

    struct Report {
        std::uint64_t ground_points = 0;
        std::uint64_t used_points = 0;  // after thinning
        std::uint64_t cells = 0;        // cols * rows
        std::uint64_t interpolated = 0; // cells with a height before hole filling
        std::uint64_t filled = 0;       // cells hole filling gave a height
    };

    struct SlopeReport {
        float min = 3.402823466e+38f;  // degrees
        float max = -3.402823466e+38f; // degrees
        double mean = 0.0;             // degrees
    };

    // The grid has at most 100,000,000 cells. On failure dtm may have been reset and must not be used,
    // except for "no ground points", which leaves it untouched.
    static bool generate(const PointCloud *cloud, const Options &options, DtmGrid &dtm, Report &report,
                         std::string &error);

    // A new triangle mesh (owned by the caller): one vertex per cell with a height, at the local cell centre
    // with the height as z, numbered in cell order; two triangles per square of four such cells, split along
    // the south-west to north-east diagonal, counter-clockwise from above. The float vertex property
    // "v:height" holds the absolute height (z + translation.z); the model properties "translation" and "crs"
    // (when the grid has one) are the grid's. Null only when the memory for the mesh cannot be allocated.
    static SurfaceMesh *create_mesh(const DtmGrid &dtm);

    // Slope of every cell in degrees (0..90) from a Sobel-like weighted mean of central (or, at a missing
    // neighbour, one-sided) differences; NaN where the cell has no height or no x or no y difference exists.
    static std::vector<float> compute_slope(const DtmGrid &dtm);

    // Writes the slopes onto a mesh made by create_mesh from this grid as the float vertex property
    // "v:slope" (a vertex whose slope is NaN gets report.min) and reports their range and mean. False, with
    // the mesh untouched, when no cell has a slope or the mesh's vertex count does not match the grid.
    static bool add_slope(const DtmGrid &dtm, SurfaceMesh *mesh, SlopeReport &report);

private:
    static std::vector<Vec<3, float>> ground_points(const PointCloud *cloud);
    // Filter cells on multiples of filter_cell in absolute coordinates (local + translation), so that the
    // points kept do not depend on the frame the cloud is held in.
    static std::vector<Vec<3, float>> keep_lowest_points(const std::vector<Vec<3, float>> &points,
                                                         const Vec<3, double> &translation,
                                                         const frame_bins::Bands &bands, const Options &options);
    // near: one byte per cell, 1 near, 2 far, 0 not yet known (decided here by a nearest-point search
    // against squared_limit only where the triangle alone cannot tell).
    static void interpolate_tin(const std::vector<Vec<3, float>> &points, float squared_limit, std::vector<char> &near,
                                DtmGrid &dtm);
    static void fill_holes(DtmGrid &dtm);
    static void smooth(DtmGrid &dtm, int iterations);
};

} // namespace tq

#endif
