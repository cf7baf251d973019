// The morphological operations of tq::Filter.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include <tavmar/algorithm/point_cloud_terrain_filter.h>
#include <tavmar/algorithm/point_cloud_terrain_filter_grid.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

using Point = Vec<3, float>;
using terrain::Codes;
using terrain::Extent;
using terrain::Grid;

// The largest std::size_t, standing for "no cell"; both passes skip such a point just as they skip
// one that is not open.
constexpr std::size_t no_cell = static_cast<std::size_t>(-1);

// The cell of (x, y) by truncation toward zero, or no_cell outside the grid.
std::size_t cell_of(const Extent &extent, const Grid &grid, const Point &p) {
    // Offsets in cell units: with a width of 2, a point 5 beyond min_x has u = 2.5. The test below
    // lets values just under zero through, so u = -0.4 still lands in column 0, while u equal to
    // cols is turned away.
    const double u = (p.x - extent.min_x) / grid.width;
    const double v = (p.y - extent.min_y) / grid.height;
    // Also false for NaN coordinates.
    if (!(u > -1.0 && u < static_cast<double>(grid.cols) && v > -1.0 && v < static_cast<double>(grid.rows)))
        return no_cell;
    // Cells are stored row by row: with 10 columns, v = 3.7 and u = 2.5 give 3 * 10 + 2 = 32. The
    // range test must come before these casts, because converting NaN or a value of -1 or less to
    // an unsigned type is undefined.
    return static_cast<std::size_t>(v) * static_cast<std::size_t>(grid.cols) + static_cast<std::size_t>(u);
}

// Marks with `code` every open point more than limit above the lowest open point of its cell.
void morphology_pass(const std::vector<Point> &points, Codes &codes, const Extent &extent, const Grid &grid,
                     double limit, unsigned short code, std::vector<double> &lowest) {
    // Refilling every cell wipes the minima of an earlier pass, whose grid may have had other
    // dimensions.
    lowest.assign(grid.cell_count(), extent.max_z);
    for (std::size_t p = 0; p < points.size(); ++p) {
        const std::size_t cell = codes.open(p) ? cell_of(extent, grid, points[p]) : no_cell;
        if (cell != no_cell && points[p].z < lowest[cell])
            lowest[cell] = points[p].z;
    }
    // A second loop is needed because a cell's minimum is final only after all points have been
    // seen. The comparison is strict: with a lowest height of 10 and a limit of 1.5, a point at
    // 11.75 is marked and one at 11.5 is not.
    for (std::size_t p = 0; p < points.size(); ++p) {
        const std::size_t cell = codes.open(p) ? cell_of(extent, grid, points[p]) : no_cell;
        if (cell != no_cell && points[p].z - lowest[cell] > limit)
            codes.mark(p, code);
    }
}

// True when p is to be marked against the lowest point of its cell: straight above it, or steeper than
// max_slope and more than 0.3 m above it.
bool steep_above_lowest(const Point &p, const Point &lowest, double max_slope) {
    // The lowest point meets itself here, as do its exact duplicates. Without this early exit they
    // would reach the zero-distance test below and be marked.
    if (p.x == lowest.x && p.y == lowest.y && p.z == lowest.z)
        return false;
    const double dx = p.x - lowest.x;
    const double dy = p.y - lowest.y;
    const double dist2 = dy * dy + dx * dx;
    // Has to precede the division by the distance. A point straight above the lowest one is marked
    // however small the height difference, since the 0.3 m minimum is not applied to it.
    if (dist2 == 0.0)
        return true;
    const double dz = p.z - lowest.z;
    // With max_slope 0.4, a point 0.5 m up and 1 m away has slope 0.5 and is marked; one 0.2 m up
    // and 0.4 m away has the same slope but stays, being too low.
    return dz / std::sqrt(dist2) > max_slope && dz > 0.3;
}

// Keeps the whole lowest point of each cell, not just its height, because the slope needs its x
// and y too. Of several points sharing the least height, the first in cloud order is kept.
void morphology_gradient_pass(const std::vector<Point> &points, Codes &codes, const Extent &extent, const Grid &grid,
                              double max_slope, std::vector<Point> &lowest) {
    // The zero x and y are placeholders. They survive only in a cell where no open point lies
    // below max_z; points at that height then have dz = 0 and fail the 0.3 m test.
    lowest.assign(grid.cell_count(), Point(0.0f, 0.0f, extent.max_z));
    for (std::size_t p = 0; p < points.size(); ++p) {
        const std::size_t cell = codes.open(p) ? cell_of(extent, grid, points[p]) : no_cell;
        if (cell != no_cell && points[p].z < lowest[cell].z)
            lowest[cell] = points[p];
    }
    for (std::size_t p = 0; p < points.size(); ++p) {
        const std::size_t cell = codes.open(p) ? cell_of(extent, grid, points[p]) : no_cell;
        if (cell != no_cell && steep_above_lowest(points[p], lowest[cell], max_slope))
            codes.mark(p, 2);
    }
}

bool check_input(const PointCloud *cloud, const char *operation, Extent &extent) {
    if (!terrain::has_points(cloud)) {
        LOG(INFO) << "The point cloud is not instantiated or the points are empty";
        return false;
    }
    return terrain::take_extent(*cloud, operation, extent);
}

// The one large allocation of an operation.
template <class Cell> bool reserve(std::size_t cells, const char *operation, std::vector<Cell> &lowest) {
    try {
        // Reserved before the caller builds its Codes, so a failure returns with no point marked.
        // Later assign calls of up to this many cells need no further allocation.
        lowest.reserve(cells);
    } catch (const std::bad_alloc &) {
        LOG(INFO) << operation << ": no memory for a grid of " << cells << " cells; nothing is filtered.";
        return false;
    }
    return true;
}

} // namespace

void Filter::filterMorphology(int k) {
    Extent extent;
    Grid grid;
    std::vector<double> lowest;
    // The order of the chain matters: the extent is needed to lay out the grid, and the grid's
    // cell count to reserve the buffer. The first failure ends the operation.
    if (!check_input(cloud_, "filterMorphology", extent) ||
        !terrain::grid_for_count(extent, k, sizeof(double), "filterMorphology", grid) ||
        !reserve(grid.cell_count(), "filterMorphology", lowest))
        return;
    Codes codes(*cloud_);
    // The threshold acts as height per unit of length: a neighbourhood length of 2 and a threshold
    // of 0.5 allow 1 above the lowest point.
    const double limit = terrain::neighbourhood_length(extent, k) * height_threshold_;
    morphology_pass(cloud_->points(), codes, extent, grid, limit, 1, lowest);
}

void Filter::filterMorphology(double cell_size) {
    Extent extent;
    Grid grid;
    std::vector<double> lowest;
    if (!check_input(cloud_, "filterMorphology", extent) ||
        !terrain::grid_for_cell_size(extent, cell_size, sizeof(double), "filterMorphology", grid) ||
        !reserve(grid.cell_count(), "filterMorphology", lowest))
        return;
    Codes codes(*cloud_);
    morphology_pass(cloud_->points(), codes, extent, grid, cell_size * height_threshold_, 2, lowest);
}

void Filter::filterMorphology(double start, double end, double step) {
    Extent extent;
    std::vector<double> cell_sizes;
    std::vector<Grid> grids;
    std::vector<double> lowest;
    if (!check_input(cloud_, "filterMorphology", extent) ||
        !terrain::grids_for_range(extent, start, end, step, sizeof(double), "filterMorphology", cell_sizes, grids) ||
        !reserve(terrain::largest_cell_count(grids), "filterMorphology", lowest))
        return;
    Codes codes(*cloud_);
    // The limit grows with the cell size: sizes 1, 2 and 4 with a threshold of 0.5 give 0.5, 1 and
    // 2. Every pass refills the one buffer, reserved for the largest grid, and marks into the same
    // codes.
    for (std::size_t pass = 0; pass < grids.size(); ++pass)
        morphology_pass(cloud_->points(), codes, extent, grids[pass], cell_sizes[pass] * height_threshold_, 2, lowest);
}

void Filter::filterMorphologyGradient(double cell_size) {
    Extent extent;
    Grid grid;
    std::vector<Point> lowest;
    if (!check_input(cloud_, "filterMorphologyGradient", extent) ||
        !terrain::grid_for_cell_size(extent, cell_size, sizeof(Point), "filterMorphologyGradient", grid) ||
        !reserve(grid.cell_count(), "filterMorphologyGradient", lowest))
        return;
    Codes codes(*cloud_);
    // Here the threshold is the slope limit itself, so it is not multiplied by the cell size.
    morphology_gradient_pass(cloud_->points(), codes, extent, grid, height_threshold_, lowest);
}

} // namespace tq
