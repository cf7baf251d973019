#ifndef PCD_ALGORITHM_FRAME_BINS_H
#define PCD_ALGORITHM_FRAME_BINS_H

// Cells over the points of a cloud that are the same in every frame the cloud is held in. A stored
// coordinate is a float relative to the cloud's "translation", and its absolute value, double(local) +
// translation, is off by up to half a float step for every rounding it went through: the reader's (at its
// distance from the file's first point, which lies within the cloud), the move into the frame of the models
// opened before it (at the stored magnitude), and any save from another frame. Survey coordinates lie on a
// grid (0.01 m), so many points lie exactly on cell edges and would fall on either side by that rounding;
// a point within its band of an edge is therefore taken to lie on the edge. Internal to the library, but for
// the inline helpers, which the application's frames and its roaming ground use too.

#include <tavmar/core/types.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tq {
namespace frame_bins {

// The spacing of floats at a magnitude (metres); infinite beyond the float range.
inline double float_step(double magnitude);

// The rounding band of stored coordinates along x, y and z: two float steps at the larger of the stored
// magnitude and the extent of the cloud along the axis. One step covers the reader's and the placing's
// rounding; the second covers a file saved from a frame up to twice as far (a tile cut from a larger plot).
// At the largest distance at which the application shares a frame (float step 1 mm) the band is 2 mm.
class Bands {
public:
    Bands() = default;
    Bands(double extent_x, double extent_y, double extent_z) : extent_{extent_x, extent_y, extent_z} {}
    // The extents of the finite coordinates of the points.
    explicit Bands(const std::vector<Vec<3, float>> &points);

    double operator()(int axis, float local) const {
        return 2.0 * float_step(std::max(std::abs(static_cast<double>(local)), extent_[axis]));
    }

private:
    double extent_[3] = {0.0, 0.0, 0.0};
};

// The cell k, covering [origin + k size, origin + (k + 1) size), that holds the absolute coordinate a; a
// within band of an edge lies on that edge and so in the cell above it. Unbounded, as a double; NaN for NaN.
inline double cell_of(double a, double origin, double size, double band);

// The smallest k with a <= origin + k size, a within band of an edge counting as on it: the closing edge of
// a range of cells that ends at a. Unbounded, as a double; NaN for NaN.
inline double closing_edge(double a, double origin, double size, double band);

// Inline: each is called for every point of a CHM, a DTM or the voxels.

inline double float_step(double magnitude) {
    const double value = std::abs(magnitude);
    if (!(value <= static_cast<double>(FLT_MAX)))
        return std::numeric_limits<double>::infinity();
    const float stored = static_cast<float>(value);
    if (stored == FLT_MAX)
        return std::numeric_limits<double>::infinity();
    // The step above a float is one unit in the last place of its binade: 2^(exponent - 150) for a normal
    // float, 2^-149 for zero and subnormals; built as the bits of that power of two in double.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &stored, sizeof(bits));
    const std::uint32_t exponent = bits >> 23;
    const std::int64_t power = exponent == 0 ? -149 : static_cast<std::int64_t>(exponent) - 150;
    const std::uint64_t step_bits = static_cast<std::uint64_t>(power + 1023) << 52;
    double step = 0.0;
    std::memcpy(&step, &step_bits, sizeof(step));
    return step;
}

namespace internal {

// std::round without the library call: halves away from zero, the sign of zero kept.
inline double round_half_away(double q) {
    // From 2^52 on every double is whole; NaN and infinities come back as they are.
    if (!(std::abs(q) < 4503599627370496.0))
        return q;
    const double whole = static_cast<double>(static_cast<std::int64_t>(q));
    const double fraction = q - whole; // exact: the bits of q below the unit
    const double rounded = fraction >= 0.5 ? whole + 1.0 : (fraction <= -0.5 ? whole - 1.0 : whole);
    return std::copysign(rounded, q);
}

// The edge nearest to a, when a lies within band of it; NaN otherwise.
inline double edge_near(double a, double origin, double size, double band) {
    const double k = round_half_away((a - origin) / size);
    return std::abs(a - (origin + k * size)) <= band ? k : std::numeric_limits<double>::quiet_NaN();
}

} // namespace internal

inline double cell_of(double a, double origin, double size, double band) {
    // Only an edge above a can move it out of floor(q), and not one that lies farther above than the band with
    // room for every rounding of q and of the distance (2^-40 of the magnitudes): most points stop here.
    const double q = (a - origin) / size;
    const double lower = std::floor(q);
    const double slack = 2.0 * band + 0x1p-40 * (std::abs(a) + std::abs(origin) + size);
    if ((1.0 - (q - lower)) * size > slack)
        return lower;
    const double edge = internal::edge_near(a, origin, size, band);
    return std::isnan(edge) ? lower : edge;
}

inline double closing_edge(double a, double origin, double size, double band) {
    const double edge = internal::edge_near(a, origin, size, band);
    return std::isnan(edge) ? std::ceil((a - origin) / size) : edge;
}

} // namespace frame_bins
} // namespace tq

#endif
