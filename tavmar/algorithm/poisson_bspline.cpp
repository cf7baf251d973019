/*
 * Evaluates a quadratic B-spline basis on [0, 1], integrates products of its functions and relates
 * the functions of neighbouring depths. All spline values come from bspline2: the table
 * constructor reaches it through folded_value, which adds the boundary reflections, and
 * bspline_weights calls it directly. The integrals are computed once, on construction, and row()
 * must repeat the constructor's choice of stored rows or look-ups would read the wrong function.
 * bspline_children and bspline_parents use fixed weights and no table, and must agree with each
 * other at the ends.
 */
#include <tavmar/algorithm/poisson_bspline.h>

#include <algorithm>
#include <cmath>

namespace tq {
namespace internal {

namespace {

// The two branches meet at |t| = 0.5, where both give a magnitude of 1, so the derivative has no
// jump. The sign is opposite to that of t.
float bspline2_derivative(float t) {
    const float a = std::fabs(t);
    if (a < 0.5f)
        return -2.0f * t;
    if (a < 1.5f)
        return t > 0.0f ? -(1.5f - a) : (1.5f - a);
    return 0.0f;
}

// Function k of a depth and its derivative at x: the spline and its mirror images about 0 and 1.
void folded_value(int k, int resolution, double x, double &value, double &derivative) {
    const double width = 1.0 / resolution;
    const double centre = (k + 0.5) * width;
    // For resolution 4 and k = 0 the centres are 0.125, -0.125 and 1.875. At x = 0 the first two
    // give t = -0.5 and 0.5: their values add up to 1 and their slopes cancel, which is the zero
    // derivative at the boundary.
    const double centres[3] = {centre, -centre, 2.0 - centre};
    value = 0.0;
    derivative = 0.0;
    for (const double c : centres) {
        const float t = static_cast<float>((x - c) / width);
        value += bspline2(t);
        // Dividing by the width is the chain rule, since t runs 1 / width times as fast as x.
        derivative += bspline2_derivative(t) / width;
    }
}

// Three-point Gauss-Legendre rule on [-1, 1]: exact for the degree-4 products of one cell.
constexpr double gauss_nodes[3] = {-0.7745966692414834, 0.0, 0.7745966692414834};
constexpr double gauss_weights[3] = {0.5555555555555556, 0.8888888888888888, 0.5555555555555556};

} // namespace

float bspline2(float t) {
    const float a = std::fabs(t);
    if (a < 0.5f)
        return 0.75f - a * a;
    if (a < 1.5f)
        return 0.5f * (1.5f - a) * (1.5f - a);
    return 0.0f;
}

BSplineTables::BSplineTables(int depth) : depth_(depth), resolution_(1 << depth) {
    // Rows 0-2, one interior row and rows n-3 .. n-1 when the depth is deep enough; every row otherwise.
    const bool compact = resolution_ > 8;
    const int row_count = compact ? 7 : resolution_;
    mass_.assign(static_cast<std::size_t>(row_count) * 5, 0.0f);
    stiffness_.assign(mass_.size(), 0.0f);
    value_derivative_.assign(mass_.size(), 0.0f);
    const double width = 1.0 / resolution_;
    for (int r = 0; r < row_count; ++r) {
        // At resolution 16 the seven rows hold functions 0, 1, 2, 8, 13, 14 and 15. Function 8
        // stands for all interior ones, whose integrals are the same.
        const int k = !compact ? r : (r < 3 ? r : (r == 3 ? resolution_ / 2 : resolution_ - 7 + r));
        for (int offset = -2; offset <= 2; ++offset) {
            const int l = k + offset;
            // Skipped neighbours keep the zeros set by assign.
            if (l < 0 || l >= resolution_)
                continue;
            double m = 0.0, s = 0.0, g = 0.0;
            // Each function reaches one cell either side of its own, so this range covers both.
            // Cells outside [0, 1] are left out because folded_value already brings in the
            // mirrored parts.
            const int first_cell = std::max(0, std::min(k, l) - 2);
            const int last_cell = std::min(resolution_ - 1, std::max(k, l) + 2);
            for (int cell = first_cell; cell <= last_cell; ++cell)
                for (int q = 0; q < 3; ++q) {
                    // Integrating cell by cell keeps the rule exact: the spline's pieces join at
                    // cell edges, so each cell sees a single polynomial.
                    const double x = (cell + 0.5 + 0.5 * gauss_nodes[q]) * width;
                    double vk, dk, vl, dl;
                    folded_value(k, resolution_, x, vk, dk);
                    folded_value(l, resolution_, x, vl, dl);
                    const double w = 0.5 * width * gauss_weights[q];
                    m += w * vk * vl;
                    s += w * dk * dl;
                    // The derivative belongs to l, so unlike the other two sums this one changes
                    // when k and l are swapped.
                    g += w * vk * dl;
                }
            const std::size_t index = static_cast<std::size_t>(r) * 5 + static_cast<std::size_t>(offset + 2);
            mass_[index] = static_cast<float>(m);
            stiffness_[index] = static_cast<float>(s);
            value_derivative_[index] = static_cast<float>(g);
        }
    }
}

// At resolution 16, k = 13 gives row 4 and k = 3 to 12 share row 3.
int BSplineTables::row(int k) const {
    if (resolution_ <= 8 || k < 3)
        return k;
    if (k >= resolution_ - 3)
        return k - resolution_ + 7;
    return 3;
}

int bspline_weights(float x, int resolution, float weights[3]) {
    const float s = x * static_cast<float>(resolution);
    // The clamp puts x = 1 into the last cell. At resolution 8 that is cell 7 with f = 0.5 and
    // weights 0, 0.5, 0.5; folding then turns them into 0, 1, 0.
    const int cell = std::min(resolution - 1, std::max(0, static_cast<int>(std::floor(s))));
    const float f = s - (static_cast<float>(cell) + 0.5f);
    weights[0] = bspline2(f + 1.0f);
    weights[1] = bspline2(f);
    weights[2] = bspline2(f - 1.0f);
    if (cell == 0) {
        weights[1] += weights[0];
        weights[0] = 0.0f;
    }
    if (cell == resolution - 1) {
        weights[1] += weights[2];
        weights[2] = 0.0f;
    }
    return cell;
}

int bspline_children(int m, int coarse_resolution, int children[4], float weights[4]) {
    const int fine_resolution = 2 * coarse_resolution;
    int count = 0;
    const int first = 2 * m - 1;
    static const float base[4] = {0.25f, 0.75f, 0.75f, 0.25f};
    for (int j = 0; j < 4; ++j) {
        const int k = first + j;
        if (k < 0 || k >= fine_resolution)
            continue;
        // With 4 coarse functions, m = 0 skips child -1 and gives children 0, 1 and 2 the weights
        // 1, 0.75 and 0.25.
        float w = base[j];
        // The quarter that would go to the mirrored child outside the range lands on the end child.
        if ((j == 1 && m == 0) || (j == 2 && m == coarse_resolution - 1))
            w += 0.25f;
        children[count] = k;
        weights[count] = w;
        ++count;
    }
    return count;
}

int bspline_parents(int k, int coarse_resolution, int parents[2], float weights[2]) {
    const int near = k >> 1;
    // The second parent lies on the side the fine cell leans to: k = 5 has parents 2 and 3, k = 4
    // has 2 and 1. At either end it is missing and the near parent takes the full weight, matching
    // the folded weight in bspline_children.
    const int far = (k & 1) ? near + 1 : near - 1;
    if (far < 0 || far >= coarse_resolution) {
        parents[0] = near;
        weights[0] = 1.0f;
        return 1;
    }
    parents[0] = near;
    weights[0] = 0.75f;
    parents[1] = far;
    weights[1] = 0.25f;
    return 2;
}

} // namespace internal
} // namespace tq
