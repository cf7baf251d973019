// The grid-interpolation operations of tq::Filter.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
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

const double no_data = std::numeric_limits<double>::quiet_NaN();

// The weight sums, the cell heights (weighted sums until divided) and their smoothed copy.
struct Surface {
    std::vector<double> weight;
    std::vector<double> height;
    std::vector<double> smoothed;
};
constexpr std::size_t bytes_per_cell = 3 * sizeof(double);

// How a pass decides: the count form against T and -3 T, the cell forms against T / 3 and -8 m.
struct Limits {
    double above;
    double below;
};

// Weighted sums of the open points' heights per cell; the weight is half the cell diagonal less the
// point's distance from the cell centre, in cell units.
void gather(const std::vector<Point> &points, const Codes &codes, const Extent &extent, const Grid &grid,
            Surface &surface) {
    const double half_diagonal = std::sqrt(2.0) / 2.0;
    for (std::size_t p = 0; p < points.size(); ++p) {
        if (!codes.open(p))
            continue;
        const double u = (points[p].x - extent.min_x) / grid.width;
        const double v = (points[p].y - extent.min_y) / grid.height;
        // Also false for NaN coordinates.
        if (!(u >= 0.0 && u < static_cast<double>(grid.cols) && v >= 0.0 && v < static_cast<double>(grid.rows)))
            continue;
        const double i = std::floor(u);
        const double j = std::floor(v);
        const double weight =
            half_diagonal - std::sqrt((0.5 - (u - i)) * (0.5 - (u - i)) + (0.5 - (v - j)) * (0.5 - (v - j)));
        const std::size_t cell =
            static_cast<std::size_t>(j) * static_cast<std::size_t>(grid.cols) + static_cast<std::size_t>(i);
        surface.weight[cell] += weight;
        surface.height[cell] += points[p].z * weight;
    }
    for (std::size_t cell = 0; cell < surface.height.size(); ++cell)
        surface.height[cell] = surface.weight[cell] == 0.0 ? no_data : surface.height[cell] / surface.weight[cell];
}

// The mean of the cells holding data in the 5 x 5 block around each cell; the two outer rings of cells
// keep their height.
void smooth(const Grid &grid, Surface &surface) {
    surface.smoothed = surface.height;
    const std::size_t cols = static_cast<std::size_t>(grid.cols);
    for (std::int64_t j = 2; j <= grid.rows - 3; ++j) {
        for (std::int64_t i = 2; i <= grid.cols - 3; ++i) {
            double sum = 0.0;
            int count = 0;
            for (std::int64_t b = j - 2; b <= j + 2; ++b) {
                const double *row = &surface.height[static_cast<std::size_t>(b) * cols];
                for (std::int64_t a = i - 2; a <= i + 2; ++a) {
                    if (!std::isnan(row[a])) {
                        sum += row[a];
                        ++count;
                    }
                }
            }
            surface.smoothed[static_cast<std::size_t>(j) * cols + static_cast<std::size_t>(i)] =
                count > 0 ? sum / count : no_data;
        }
    }
    surface.height.swap(surface.smoothed);
}

// Linear blend that falls back on whichever side holds data.
double blend(double first, double second, double fraction) {
    if (std::isnan(second))
        return first;
    if (std::isnan(first))
        return second;
    return (1.0 - fraction) * first + fraction * second;
}

// The smoothed surface interpolated between the four cell centres around (x, y); NaN outside the cell
// centres or where they hold no data.
double surface_height(const Extent &extent, const Grid &grid, const std::vector<double> &height, const Point &p) {
    const double u = (p.x - extent.min_x) / grid.width - 0.5;
    const double v = (p.y - extent.min_y) / grid.height - 0.5;
    // Truncation toward zero: within the first half cell u is slightly negative and extrapolates. A grid
    // of one column or row has no pair of cell centres to blend.
    if (grid.cols < 2 || grid.rows < 2 ||
        !(u > -1.0 && u < static_cast<double>(grid.cols - 1) && v > -1.0 && v < static_cast<double>(grid.rows - 1)))
        return no_data;
    const std::size_t i = static_cast<std::size_t>(u);
    const std::size_t j = static_cast<std::size_t>(v);
    const std::size_t cols = static_cast<std::size_t>(grid.cols);
    const double fu = u - static_cast<double>(i);
    const double fv = v - static_cast<double>(j);
    const double lower = blend(height[j * cols + i], height[j * cols + i + 1], fu);
    const double upper = blend(height[(j + 1) * cols + i], height[(j + 1) * cols + i + 1], fu);
    return blend(lower, upper, fv);
}

void decide(const std::vector<Point> &points, Codes &codes, const Extent &extent, const Grid &grid,
            const std::vector<double> &height, const Limits &limits) {
    for (std::size_t p = 0; p < points.size(); ++p) {
        if (!codes.open(p))
            continue;
        const double surface = surface_height(extent, grid, height, points[p]);
        if (std::isnan(surface) || surface == 0.0)
            continue;
        const double dz = points[p].z - surface;
        if (dz > limits.above)
            codes.mark(p, 1);
        else if (dz < limits.below)
            codes.mark(p, 9);
    }
}

void run_pass(const std::vector<Point> &points, Codes &codes, const Extent &extent, const Grid &grid,
              const Limits &limits, Surface &surface) {
    surface.weight.assign(grid.cell_count(), 0.0);
    surface.height.assign(grid.cell_count(), 0.0);
    gather(points, codes, extent, grid, surface);
    if (grid.cols >= 5 && grid.rows >= 5)
        smooth(grid, surface);
    decide(points, codes, extent, grid, surface.height, limits);
}

bool check_input(const PointCloud *cloud, Extent &extent) {
    if (!terrain::has_points(cloud)) {
        LOG(INFO) << "The point cloud is not instantiated or the points are empty";
        return false;
    }
    return terrain::take_extent(*cloud, "filterGridInsert", extent);
}

// The one large allocation of an operation.
bool reserve(std::size_t cells, Surface &surface) {
    try {
        surface.weight.reserve(cells);
        surface.height.reserve(cells);
        surface.smoothed.reserve(cells);
    } catch (const std::bad_alloc &) {
        LOG(INFO) << "filterGridInsert: no memory for a grid of " << cells << " cells; nothing is filtered.";
        return false;
    }
    return true;
}

} // namespace

void Filter::filterGridInsert(int k) {
    Extent extent;
    Grid grid;
    Surface surface;
    if (!check_input(cloud_, extent) ||
        !terrain::grid_for_count(extent, k, bytes_per_cell, "filterGridInsert", grid) ||
        !reserve(grid.cell_count(), surface))
        return;
    Codes codes(*cloud_);
    const double limit = terrain::neighbourhood_length(extent, k) * height_threshold_;
    run_pass(cloud_->points(), codes, extent, grid, Limits{limit, -3.0 * limit}, surface);
}

void Filter::filterGridInsert(double cell_size) {
    Extent extent;
    Grid grid;
    Surface surface;
    if (!check_input(cloud_, extent) ||
        !terrain::grid_for_cell_size(extent, cell_size, bytes_per_cell, "filterGridInsert", grid) ||
        !reserve(grid.cell_count(), surface))
        return;
    Codes codes(*cloud_);
    const double limit = cell_size * height_threshold_;
    run_pass(cloud_->points(), codes, extent, grid, Limits{limit / 3.0, -8.0}, surface);
}

void Filter::filterGridInsert(double start, double end, double step) {
    Extent extent;
    std::vector<double> cell_sizes;
    std::vector<Grid> grids;
    Surface surface;
    if (!check_input(cloud_, extent) ||
        !terrain::grids_for_range(extent, start, end, step, bytes_per_cell, "filterGridInsert", cell_sizes, grids) ||
        !reserve(terrain::largest_cell_count(grids), surface))
        return;
    Codes codes(*cloud_);
    for (std::size_t pass = 0; pass < grids.size(); ++pass) {
        const double limit = cell_sizes[pass] * height_threshold_;
        run_pass(cloud_->points(), codes, extent, grids[pass], Limits{limit / 3.0, -8.0}, surface);
    }
}

} // namespace tq
