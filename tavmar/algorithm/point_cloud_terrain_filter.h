#ifndef TAVMAR_ALGORITHM_POINT_CLOUD_TERRAIN_FILTER_H
#define TAVMAR_ALGORITHM_POINT_CLOUD_TERRAIN_FILTER_H

#include <tavmar/algorithm/export.h>

namespace tq {

class PointCloud;

// Separates bare-earth points from the points above it (vegetation, buildings) and far below it. Points
// are neither moved nor deleted: every operation writes a code per point into the vertex property
// "v:terrain" (unsigned short, default 0):
//   0  terrain candidate, not marked so far;
//   1  above the terrain (gradient filters, grid-interpolation filters, morphological filter by count);
//   2  above the terrain (morphological filters by cell size and over a range, morphological gradient);
//   9  far below the interpolated terrain (grid-interpolation filters).
// Operations can be chained: each examines only points whose code is 0 and never clears a code.
//
// Shared conventions. Points marked deleted ("v:deleted") take no part anywhere and keep their code.
// The extent dx, dy (metres) is that of the cloud's cached bounding box (of the live points when the
// cloud holds deleted ones); its minimum corner is the origin of every grid; N is the number of live
// points. For a count k the neighbourhood length is L(k) = sqrt(k / N * dx * dy) and the grid has about
// N / k cells; for a cell size c the grid has int(dx / c + 1) x int(dy / c + 1) square cells of side c.
//
// Failure path of every operation: one info line naming the cause, "v:terrain" is neither created nor
// changed. It is taken for a missing or empty cloud, a cloud without extent in x or y, k < 1, a radius
// or cell size that is not positive and finite, a grid whose cell arrays would need more than 4 GiB, and a
// range whose step is zero, not finite or would need more than 10000 passes.
//
// Runs on the calling thread; the cloud must not change during a call. The filter does not own its
// cloud: the caller keeps it alive while the filter uses it and deletes it afterwards.
class TAV_ALGORITHM_EXPORT Filter {
public:
    // No cloud, height threshold 0.3.
    Filter();
    // Filters the caller's cloud (not owned); height threshold 0.3.
    explicit Filter(PointCloud *cloud);
    ~Filter();

    Filter(const Filter &) = delete;
    Filter &operator=(const Filter &) = delete;

    // Filters another cloud (not owned); the cloud used before is left to its owner.
    void setPointCloud(PointCloud *cloud) { cloud_ = cloud; }
    // The cloud in use (null when none).
    PointCloud *pointCloud() const { return cloud_; }

    // Dimensionless tuning value; each operation turns it into its own limit.
    void setHeightThreshold(double threshold) { height_threshold_ = threshold; }

    // Gradient filters. The slope from a point p to a neighbour q is (p.z - q.z) / horizontal distance;
    // a neighbour with |dz| < 0.1 m or at the same x and y does not count. A point whose steepest slope
    // (starting at the smallest positive normal double) is greater than the limit gets code 1.
    // By its k nearest live neighbours (itself included); limit L(k) * height threshold. Reports
    // progress and stops early when cancelled, keeping the codes written so far.
    void filterGradient(int k);
    // By the live neighbours closer than radius (metres); limit radius * height threshold. Does nothing
    // more, silently, when int(N * radius^2 / (dx * dy)) > 100 (after "v:terrain" has been got or added).
    void filterGradient(double radius);

    // Grid-interpolation filters: a raster of weighted mean heights (weight: half the cell diagonal less
    // the point's distance from the cell centre), smoothed by the mean of the 5 x 5 block around each cell
    // (the two outer rings of cells stay as they are), bilinearly interpolated between cell centres under
    // each point. A point between the first and last cell centres with interpolated height H (not NaN
    // and not 0) and dz = z - H is marked 1 when dz > T, 9 when dz < -3 T (count form) or dz < -8 m
    // (cell forms).
    // Grid for the count k, T = L(k) * height threshold.
    void filterGridInsert(int k);
    // Grid for the cell size (metres), T = cell_size * height threshold / 3.
    void filterGridInsert(double cell_size);
    // One pass per cell size c = start + i * step inside the closed interval between start and end, in
    // that order; T = c * height threshold / 3. Points marked by a pass take no part in later ones.
    void filterGridInsert(double start, double end, double step);

    // Morphological filters: the lowest live unmarked point of each grid cell is the terrain of the cell;
    // a point more than T above it is marked.
    // Grid for the count k, T = L(k) * height threshold, code 1.
    void filterMorphology(int k);
    // Grid for the cell size (metres), T = cell_size * height threshold, code 2.
    void filterMorphology(double cell_size);
    // One pass per cell size as for filterGridInsert(start, end, step); T = c * height threshold, code 2.
    void filterMorphology(double start, double end, double step);
    // Grid for the cell size; with L the cell's lowest point (of equally low ones the first by index), a
    // point other than L gets code 2 when it stands straight above L, or when its slope towards L is
    // greater than the height threshold and it lies more than 0.3 m above L.
    void filterMorphologyGradient(double cell_size);

private:
    PointCloud *cloud_;
    double height_threshold_;
};

} // namespace tq

#endif
