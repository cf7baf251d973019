/*
 * Turns a cloud's horizontal extent into the rasters and lengths the terrain filters work with,
 * and refuses unusable input before any code is written. take_extent supplies the Extent that the
 * length and grid functions divide by, so it has to succeed first, on a cloud for which has_points
 * is true. The grid builders compute their dimensions in double, pass them through fits_in_memory
 * and only then convert them to integers. Each refusal logs one line and returns false, and the
 * output arguments are then not to be used.
 */
#include <tavmar/algorithm/point_cloud_terrain_filter_grid.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <tavmar/basic/box.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace terrain {

namespace {

// Per-pass cell arrays above this size are taken as not fitting in memory.
constexpr double max_grid_bytes = 4294967296.0;

// Guards the range forms against a step so small that they would practically never end.
constexpr double max_passes = 10000.0;

Box3f live_box(const PointCloud &cloud) {
    Box3f box;
    const std::vector<Vec<3, float>> &points = cloud.points();
    for (const PointCloud::Vertex v : cloud.vertices())
        box.grow(points[static_cast<std::size_t>(v.idx())]);
    return box;
}

// cols x rows counted in double, so that no size overflows before it is checked.
bool fits_in_memory(double cols, double rows, std::size_t bytes_per_cell, const char *operation) {
    const double bytes = cols * rows * static_cast<double>(bytes_per_cell);
    // The limit is inclusive: 32768 x 32768 cells of 4 bytes come to exactly 4294967296 and pass.
    if (std::isfinite(bytes) && bytes <= max_grid_bytes)
        return true;
    LOG(INFO) << operation << ": a grid of " << cols << " x " << rows
              << " cells would not fit in memory; nothing is filtered.";
    return false;
}

} // namespace

// Construction is what adds "v:terrain" to the cloud, so it belongs after the checks that can
// refuse a call. Both members point into the cloud's own property storage, so the cloud must
// outlive this object.
Codes::Codes(PointCloud &cloud)
    : codes_(property(cloud, prop::terrain, 0).vector()),
      deleted_(cloud.has_garbage() ? &get_property(cloud, prop::deleted).vector() : nullptr) {}

bool has_points(const PointCloud *cloud) {
    return cloud != nullptr && cloud->n_vertices() > 0;
}

bool take_extent(const PointCloud &cloud, const char *operation, Extent &extent) {
    // With deleted points present the box is rebuilt from the live ones, so that it matches
    // point_count.
    const Box3f box = cloud.has_garbage() ? live_box(cloud) : cloud.bounding_box(false);
    extent.min_x = box.min_point().x;
    extent.min_y = box.min_point().y;
    extent.max_z = box.max_point().z;
    extent.dx = box.max_point().x - box.min_point().x;
    extent.dy = box.max_point().y - box.min_point().y;
    extent.point_count = cloud.n_vertices();
    // Every grid and length formula divides by dx or dy.
    if (extent.dx > 0.0f && extent.dy > 0.0f && std::isfinite(extent.dx) && std::isfinite(extent.dy))
        return true;
    LOG(INFO) << operation << ": the point cloud has no extent in x or y (" << extent.dx << " x " << extent.dy
              << " m); nothing is filtered.";
    return false;
}

// 1000 points over 100 m x 50 m with k = 10 give sqrt(0.01 * 5000), about 7.07 m. The casts keep k
// / N from being an integer division.
double neighbourhood_length(const Extent &extent, int k) {
    return std::sqrt(static_cast<double>(k) / static_cast<double>(extent.point_count) * extent.dy * extent.dx);
}

bool grid_for_count(const Extent &extent, int k, std::size_t bytes_per_cell, const char *operation, Grid &grid) {
    if (k < 1) {
        LOG(INFO) << operation << ": k = " << k << " refused, it must be at least 1; nothing is filtered.";
        return false;
    }
    const double aspect = static_cast<double>(extent.dx) / static_cast<double>(extent.dy);
    // Chosen so that side * (side * aspect) = N / k with nearly square cells. For N = 1000, k = 10
    // and 200 m x 50 m, aspect is 4 and side 5, giving 6 rows and 21 columns.
    const double side = std::sqrt(static_cast<double>(extent.point_count) / aspect / static_cast<double>(k));
    const double rows = std::floor(side + 1.0);
    const double cols = std::floor(side * aspect + 1.0);
    if (!fits_in_memory(cols, rows, bytes_per_cell, operation))
        return false;
    grid.cols = static_cast<std::int64_t>(cols);
    grid.rows = static_cast<std::int64_t>(rows);
    // The cells divide the extent exactly, so a point at the maximum x lies on the far edge of the
    // last column, where its offset divided by width is about cols.
    grid.width = extent.dx / static_cast<float>(grid.cols);
    grid.height = extent.dy / static_cast<float>(grid.rows);
    return true;
}

bool grid_for_cell_size(const Extent &extent, double cell_size, std::size_t bytes_per_cell, const char *operation,
                        Grid &grid) {
    // Cells are measured in float: a size that is 0 or infinite there is refused too.
    if (!(cell_size > 0.0) || !(cell_size <= FLT_MAX) || !(static_cast<float>(cell_size) > 0.0f)) {
        LOG(INFO) << operation << ": cell size " << cell_size
                  << " refused, it must be positive and finite; nothing is filtered.";
        return false;
    }
    // The added 1 makes the columns reach past dx: 10 m in cells of 5 m gives 3 columns, and the
    // point at the maximum x falls in the last.
    const double cols = std::floor(extent.dx / cell_size + 1.0);
    const double rows = std::floor(extent.dy / cell_size + 1.0);
    if (!fits_in_memory(cols, rows, bytes_per_cell, operation))
        return false;
    grid.cols = static_cast<std::int64_t>(cols);
    grid.rows = static_cast<std::int64_t>(rows);
    grid.width = static_cast<float>(cell_size);
    grid.height = grid.width;
    return true;
}

bool grids_for_range(const Extent &extent, double start, double end, double step, std::size_t bytes_per_cell,
                     const char *operation, std::vector<double> &cell_sizes, std::vector<Grid> &grids) {
    // An infinite step yields a span of 0 and passes the next check, but 0 * step is then NaN,
    // which grid_for_cell_size refuses.
    const double span = (end - start) / step;
    if (step == 0.0 || !std::isfinite(start) || !std::isfinite(end) || !std::isfinite(span) || span > max_passes) {
        LOG(INFO) << operation << ": the range from " << start << " to " << end << " by " << step
                  << " refused, the step must be non-zero and give at most " << max_passes
                  << " passes; nothing is filtered.";
        return false;
    }
    // Ordering the bounds lets a range run downwards: 5 to 1 by -2 visits 5, 3 and 1.
    const double low = std::min(start, end);
    const double high = std::max(start, end);
    cell_sizes.clear();
    grids.clear();
    // A step pointing away from end gives the one pass at start.
    for (double i = 0.0; i <= max_passes + 1.0; i += 1.0) {
        const double cell_size = start + i * step;
        if (cell_size < low || cell_size > high)
            break;
        Grid grid;
        // One refused size rejects the whole range, leaving the lists partly filled.
        if (!grid_for_cell_size(extent, cell_size, bytes_per_cell, operation, grid))
            return false;
        cell_sizes.push_back(cell_size);
        grids.push_back(grid);
    }
    return true;
}

std::size_t largest_cell_count(const std::vector<Grid> &grids) {
    std::size_t cells = 0;
    for (const Grid &grid : grids)
        cells = std::max(cells, grid.cell_count());
    return cells;
}

} // namespace terrain
} // namespace tq
