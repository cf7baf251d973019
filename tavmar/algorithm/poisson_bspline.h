#ifndef TAVMAR_ALGORITHM_POISSON_BSPLINE_H
#define TAVMAR_ALGORITHM_POISSON_BSPLINE_H

#include <vector>

namespace tq {
namespace internal {

// The quadratic B-spline of unit spacing, centred at 0, support (-1.5, 1.5).
float bspline2(float t);

// The 1D basis of one octree depth on [0, 1]: function k (0 <= k < 2^depth) is the quadratic B-spline
// centred on cell k, scaled to the cell width, folded back into [0, 1] by reflection at both ends
// (Neumann boundary: the derivative vanishes at 0 and 1). The functions of one depth sum to 1.
//
// Index offsets run from -2 to 2 (functions further apart do not overlap); tables are read with
// `offset + 2`.
class BSplineTables {
public:
    explicit BSplineTables(int depth);

    int depth() const { return depth_; }
    int resolution() const { return resolution_; }

    // Integrals over [0, 1] of function k with function k + offset: values times values, derivatives
    // times derivatives, and values of k times the derivative of k + offset. Zero out of range.
    const float *mass(int k) const { return &mass_[row(k) * 5]; }
    const float *stiffness(int k) const { return &stiffness_[row(k) * 5]; }
    const float *value_derivative(int k) const { return &value_derivative_[row(k) * 5]; }
    // True when no function within two indices of k touches a boundary, so every table row is the same.
    bool interior(int k) const { return k >= 3 && k < resolution_ - 3; }

private:
    int row(int k) const;

    int depth_;
    int resolution_;
    std::vector<float> mass_;
    std::vector<float> stiffness_;
    std::vector<float> value_derivative_;
};

// The weights of the three functions of one depth around coordinate x (in [0, 1]) along one axis:
// functions cell - 1, cell, cell + 1 of the returned cell. Functions outside the range are folded into
// their mirror (the end function), so the three weights always sum to 1.
int bspline_weights(float x, int resolution, float weights[3]);

// Two-scale relation: function m of a depth with `coarse_resolution` functions is the sum of the finer
// depth's functions 2m - 1 ... 2m + 2 with these weights (1/4, 3/4, 3/4, 1/4 inside, folded at the
// ends). Returns the number of children written (at most 4).
int bspline_children(int m, int coarse_resolution, int children[4], float weights[4]);
// The same relation seen from the fine side: the (at most two) coarse functions that contain fine
// function k, with their weights.
int bspline_parents(int k, int coarse_resolution, int parents[2], float weights[2]);

} // namespace internal
} // namespace tq

#endif
