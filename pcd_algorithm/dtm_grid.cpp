#include <pcd_algorithm/dtm_grid.h>

#include <pcd_algorithm/frame_bins.h>

#include <algorithm>
#include <cmath>

namespace tq {

namespace {

// Position in cell units: 0 at the centre of column 0 (row 0).
double grid_coordinate(float v, double origin, double translation, double cell_size) {
    return (static_cast<double>(v) - (origin - translation + cell_size / 2.0)) / cell_size;
}

bool has_cells(const DtmGrid &grid) {
    return grid.cols > 0 && grid.rows > 0 &&
           grid.heights.size() >= static_cast<std::size_t>(grid.cols) * static_cast<std::size_t>(grid.rows);
}

// floor(g) as an int clamped to 0..hi, without overflowing on far or non-finite positions.
int clamped_floor(double g, int hi) {
    const double f = std::floor(g);
    if (!(f > 0.0))
        return 0;
    return f >= static_cast<double>(hi) ? hi : static_cast<int>(f);
}

} // namespace

float DtmGrid::height_at(float x, float y) const {
    if (!has_cells(*this))
        return 0.0f;
    const double gx = grid_coordinate(x, origin_x, translation.x, cell_size);
    const double gy = grid_coordinate(y, origin_y, translation.y, cell_size);
    const int c0 = clamped_floor(gx, std::max(cols - 2, 0));
    const int r0 = clamped_floor(gy, std::max(rows - 2, 0));
    const int c1 = std::min(c0 + 1, cols - 1);
    const int r1 = std::min(r0 + 1, rows - 1);
    const float fx = static_cast<float>(std::clamp(gx - c0, 0.0, 1.0));
    const float fy = static_cast<float>(std::clamp(gy - r0, 0.0, 1.0));

    const std::size_t stride = static_cast<std::size_t>(cols);
    const float values[4] = {heights[c0 + r0 * stride], heights[c1 + r0 * stride], heights[c0 + r1 * stride],
                             heights[c1 + r1 * stride]};
    const float weights[4] = {(1.0f - fx) * (1.0f - fy), fx * (1.0f - fy), (1.0f - fx) * fy, fx * fy};
    float sum = 0.0f;
    float weight_total = 0.0f;
    for (int i = 0; i < 4; ++i) {
        if (std::isnan(values[i]))
            continue;
        sum += weights[i] * values[i];
        weight_total += weights[i];
    }
    return weight_total > 0.0f ? sum / weight_total : 0.0f;
}

bool DtmGrid::has_height_at(float x, float y) const {
    if (!has_cells(*this))
        return false;
    // The nearest cell centre is the cell that holds x, y: binned on the absolute position, alike in every
    // frame, so a point on the edge between two cells takes the one above (halves away from zero).
    const frame_bins::Bands bands(cols * cell_size, rows * cell_size, 0.0);
    const int c = clamped_floor(frame_bins::cell_of(x + translation.x, origin_x, cell_size, bands(0, x)), cols - 1);
    const int r = clamped_floor(frame_bins::cell_of(y + translation.y, origin_y, cell_size, bands(1, y)), rows - 1);
    return !std::isnan(heights[c + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols)]);
}

} // namespace tq
