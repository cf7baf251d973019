#include <pcd_algorithm/frame_bins.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace tq {
namespace frame_bins {

namespace {

// The edge nearest to a, when a lies within band of it; NaN otherwise.
double edge_near(double a, double origin, double size, double band) {
    const double k = std::round((a - origin) / size);
    return std::abs(a - (origin + k * size)) <= band ? k : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

double float_step(double magnitude) {
    const double value = std::abs(magnitude);
    if (!(value <= static_cast<double>(FLT_MAX)))
        return std::numeric_limits<double>::infinity();
    const float stored = static_cast<float>(value);
    return static_cast<double>(std::nextafter(stored, std::numeric_limits<float>::infinity())) -
           static_cast<double>(stored);
}

Bands::Bands(double extent_x, double extent_y, double extent_z) : extent_{extent_x, extent_y, extent_z} {}

Bands::Bands(const std::vector<Vec<3, float>> &points) {
    for (int axis = 0; axis < 3; ++axis) {
        float low = std::numeric_limits<float>::max();
        float high = -std::numeric_limits<float>::max();
        for (const Vec<3, float> &p : points)
            if (std::isfinite(p[axis])) {
                low = std::min(low, p[axis]);
                high = std::max(high, p[axis]);
            }
        extent_[axis] = low <= high ? static_cast<double>(high) - low : 0.0;
    }
}

double Bands::operator()(int axis, float local) const {
    return 2.0 * float_step(std::max(std::abs(static_cast<double>(local)), extent_[axis]));
}

double cell_of(double a, double origin, double size, double band) {
    const double edge = edge_near(a, origin, size, band);
    return std::isnan(edge) ? std::floor((a - origin) / size) : edge;
}

double closing_edge(double a, double origin, double size, double band) {
    const double edge = edge_near(a, origin, size, band);
    return std::isnan(edge) ? std::ceil((a - origin) / size) : edge;
}

} // namespace frame_bins
} // namespace tq
