/*
 * Measures how far a cloud reaches along each axis, which sets the least width of its rounding
 * bands.
 */
#include <pcd_algorithm/frame_bins.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tq {
namespace frame_bins {

Bands::Bands(const std::vector<Vec<3, float>> &points) {
    float low[3], high[3];
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = std::numeric_limits<float>::max();
        high[axis] = -std::numeric_limits<float>::max();
    }
    // One pass over the points for all three axes.
    for (const Vec<3, float> &p : points)
        for (int axis = 0; axis < 3; ++axis)
            if (std::isfinite(p[axis])) {
                low[axis] = std::min(low[axis], p[axis]);
                high[axis] = std::max(high[axis], p[axis]);
            }
    // An axis without finite coordinates still has low above high and gets extent 0. Subtracting
    // in double keeps the difference from overflowing float.
    for (int axis = 0; axis < 3; ++axis)
        extent_[axis] = low[axis] <= high[axis] ? static_cast<double>(high[axis]) - low[axis] : 0.0;
}

} // namespace frame_bins
} // namespace tq
