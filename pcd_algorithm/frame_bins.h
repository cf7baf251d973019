#ifndef PCD_ALGORITHM_FRAME_BINS_H
#define PCD_ALGORITHM_FRAME_BINS_H

// Cells over the points of a cloud that are the same in every frame the cloud is held in. A stored
// coordinate is a float relative to the cloud's "translation", and its absolute value, double(local) +
// translation, is off by up to half a float step for every rounding it went through: the reader's (at its
// distance from the file's first point, which lies within the cloud), the move into the frame of the models
// opened before it (at the stored magnitude), and any save from another frame. Survey coordinates lie on a
// grid (0.01 m), so many points lie exactly on cell edges and would fall on either side by that rounding;
// a point within its band of an edge is therefore taken to lie on the edge. Internal to the library, but for
// float_step, which the application's frames use too.

#include <pcd_algorithm/export.h>
#include <tavmar/core/types.h>

#include <vector>

namespace tq {
namespace frame_bins {

// The spacing of floats at a magnitude (metres); infinite beyond the float range.
TAV_PCD_ALGORITHM_EXPORT double float_step(double magnitude);

// The rounding band of stored coordinates along x, y and z: two float steps at the larger of the stored
// magnitude and the extent of the cloud along the axis. One step covers the reader's and the placing's
// rounding; the second covers a file saved from a frame up to twice as far (a tile cut from a larger plot).
// At the largest distance at which the application shares a frame (float step 1 mm) the band is 2 mm.
class Bands {
public:
    Bands() = default;
    Bands(double extent_x, double extent_y, double extent_z);
    // The extents of the finite coordinates of the points.
    explicit Bands(const std::vector<Vec<3, float>> &points);

    double operator()(int axis, float local) const;

private:
    double extent_[3] = {0.0, 0.0, 0.0};
};

// The cell k, covering [origin + k size, origin + (k + 1) size), that holds the absolute coordinate a; a
// within band of an edge lies on that edge and so in the cell above it. Unbounded, as a double; NaN for NaN.
double cell_of(double a, double origin, double size, double band);

// The smallest k with a <= origin + k size, a within band of an edge counting as on it: the closing edge of
// a range of cells that ends at a. Unbounded, as a double; NaN for NaN.
double closing_edge(double a, double origin, double size, double band);

} // namespace frame_bins
} // namespace tq

#endif
