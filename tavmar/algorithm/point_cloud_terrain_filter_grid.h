#ifndef TAVMAR_ALGORITHM_POINT_CLOUD_TERRAIN_FILTER_GRID_H
#define TAVMAR_ALGORITHM_POINT_CLOUD_TERRAIN_FILTER_GRID_H

// Quantities shared by the terrain filter operations. Internal to the library.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <tavmar/basic/vec.h>

namespace tq {

class PointCloud;

namespace terrain {

// The horizontal extent of the filtered points and their number.
struct Extent {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_z = 0.0f;
    float dx = 0.0f;             // metres
    float dy = 0.0f;             // metres
    std::size_t point_count = 0; // live points
};

// A raster over the extent; the cell of column i and row j has index j * cols + i.
struct Grid {
    std::int64_t cols = 0;
    std::int64_t rows = 0;
    float width = 0.0f;  // metres
    float height = 0.0f; // metres

    std::size_t cell_count() const { return static_cast<std::size_t>(cols * rows); }
};

// "v:terrain" codes with the deleted flags: a point takes part while its code is 0 and it is not deleted.
class Codes {
public:
    // Gets or adds "v:terrain".
    explicit Codes(PointCloud &cloud);

    bool open(std::size_t i) const { return codes_[i] == 0 && (deleted_ == nullptr || !(*deleted_)[i]); }
    void mark(std::size_t i, unsigned short code) { codes_[i] = code; }

private:
    std::vector<unsigned short> &codes_;
    const std::vector<bool> *deleted_; // null while the cloud holds no deleted points
};

// True when the cloud exists and holds live points.
bool has_points(const PointCloud *cloud);

// The extent of the cached bounding box, or of the live points when the cloud holds deleted ones. False,
// with an info line naming `operation`, when it has no extent in x or in y.
bool take_extent(const PointCloud &cloud, const char *operation, Extent &extent);

// sqrt(k / N * dx * dy): the side of the square that holds k points on average.
double neighbourhood_length(const Extent &extent, int k);

// The grid of about N / k cells. False (info line) for k < 1 or a grid whose arrays of bytes_per_cell
// would not fit in memory.
bool grid_for_count(const Extent &extent, int k, std::size_t bytes_per_cell, const char *operation, Grid &grid);

// Square cells of side cell_size. False (info line) for a size that is not positive and finite or a grid
// that would not fit in memory.
bool grid_for_cell_size(const Extent &extent, double cell_size, std::size_t bytes_per_cell, const char *operation,
                        Grid &grid);

// The cell sizes start + i * step that lie in the closed interval between start and end, in order, with
// their grids. False (info line) for a zero or non-finite step, more than 10000 passes, or any size
// refused by grid_for_cell_size.
bool grids_for_range(const Extent &extent, double start, double end, double step, std::size_t bytes_per_cell,
                     const char *operation, std::vector<double> &cell_sizes, std::vector<Grid> &grids);

// The largest cell count of the grids.
std::size_t largest_cell_count(const std::vector<Grid> &grids);

} // namespace terrain
} // namespace tq

#endif
