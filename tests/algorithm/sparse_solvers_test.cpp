#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/sparse_ldlt.h>
#include <tavmar/algorithm/sparse_multigrid.h>

namespace {

using tq::internal::SparseEntry;
using Vec3d = tq::Vec<3, double>;

// The relaxation system of a triangulated w x w grid (each cell cut along one diagonal): every inner vertex
// at the weighted mean of its six neighbours, the border vertices fixed at `border` and moved to the right-hand
// side. Edge weights are 1, or random in [0.5, 2] when a seed is given.
struct GridSystem {
    int n = 0;
    std::vector<SparseEntry> entries;
    std::vector<Vec3d> rhs;
};

template <typename Border> GridSystem grid_system(int w, Border border, unsigned int seed = 0) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> weight(0.5, 2.0);
    const auto inner = [w](int i, int j) { return i > 0 && j > 0 && i < w - 1 && j < w - 1; };
    const auto index = [w](int i, int j) { return (j - 1) * (w - 2) + (i - 1); };
    GridSystem s;
    s.n = (w - 2) * (w - 2);
    s.rhs.assign(static_cast<std::size_t>(s.n), Vec3d(0, 0, 0));
    std::vector<double> diagonal(static_cast<std::size_t>(s.n), 0.0);
    const auto link = [&](int i0, int j0, int i1, int j1) {
        const double c = seed ? weight(random) : 1.0;
        const bool in0 = inner(i0, j0), in1 = inner(i1, j1);
        if (in0)
            diagonal[static_cast<std::size_t>(index(i0, j0))] += c;
        if (in1)
            diagonal[static_cast<std::size_t>(index(i1, j1))] += c;
        if (in0 && in1) {
            s.entries.push_back({index(i0, j0), index(i1, j1), -c});
            s.entries.push_back({index(i1, j1), index(i0, j0), -c});
        } else if (in0) {
            s.rhs[static_cast<std::size_t>(index(i0, j0))] += border(i1, j1) * c;
        } else if (in1) {
            s.rhs[static_cast<std::size_t>(index(i1, j1))] += border(i0, j0) * c;
        }
    };
    for (int j = 0; j < w; ++j)
        for (int i = 0; i < w; ++i) {
            if (i + 1 < w)
                link(i, j, i + 1, j);
            if (j + 1 < w)
                link(i, j, i, j + 1);
            if (i + 1 < w && j + 1 < w)
                link(i, j, i + 1, j + 1);
        }
    for (int k = 0; k < s.n; ++k)
        s.entries.push_back({k, k, diagonal[static_cast<std::size_t>(k)]});
    return s;
}

Vec3d linear(int i, int j) {
    return Vec3d(i + 2.0 * j, 3.0 * i - j, 0.5 * i + 7.0);
}

double max_difference(const std::vector<Vec3d> &a, const std::vector<Vec3d> &b) {
    double d = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k)
        d = std::max(d, (a[k] - b[k]).length());
    return d;
}

// Large enough for the supernodal factorisation and the multigrid hierarchy (several levels).
constexpr int width = 182;

// With unit weights the mean of the six neighbours reproduces a linear function: both solvers must return it.
TEST(SparseSolvers, ReproduceALinearFieldOnALargeGrid) {
    const GridSystem s = grid_system(width, linear);
    ASSERT_GE(s.n, 20000);
    std::vector<Vec3d> expected;
    for (int j = 1; j < width - 1; ++j)
        for (int i = 1; i < width - 1; ++i)
            expected.push_back(linear(i, j));

    std::vector<Vec3d> direct;
    ASSERT_TRUE(tq::internal::solve_sparse_ldlt(s.n, s.entries, s.rhs, direct));
    EXPECT_LT(max_difference(direct, expected), 1e-8);

    std::vector<Vec3d> iterative;
    const std::vector<Vec3d> zero(static_cast<std::size_t>(s.n), Vec3d(0, 0, 0));
    ASSERT_TRUE(tq::internal::solve_sparse_multigrid(s.n, s.entries, s.rhs, zero, iterative));
    EXPECT_LT(max_difference(iterative, expected), 1e-6);
}

// Random weights and a curved border: the iterative solution agrees with the direct one, from a cold start
// and from a nearly converged one.
TEST(SparseSolvers, MultigridAgreesWithTheDirectSolve) {
    const auto border = [](int i, int j) {
        return Vec3d(std::sin(0.05 * i) * 100.0, j * j * 0.01, 1000.0 + std::cos(0.03 * (i + j)));
    };
    const GridSystem s = grid_system(width, border, 7);
    std::vector<Vec3d> direct, iterative;
    ASSERT_TRUE(tq::internal::solve_sparse_ldlt(s.n, s.entries, s.rhs, direct));
    const std::vector<Vec3d> zero(static_cast<std::size_t>(s.n), Vec3d(0, 0, 0));
    ASSERT_TRUE(tq::internal::solve_sparse_multigrid(s.n, s.entries, s.rhs, zero, iterative));
    EXPECT_LT(max_difference(iterative, direct), 1e-6);

    std::vector<Vec3d> near(direct);
    for (std::size_t k = 0; k < near.size(); k += 97)
        near[k] += Vec3d(0.5, -0.25, 0.125);
    ASSERT_TRUE(tq::internal::solve_sparse_multigrid(s.n, s.entries, s.rhs, near, iterative));
    EXPECT_LT(max_difference(iterative, direct), 1e-6);
}

// What each solver refuses: the multigrid a diagonal that is not positive (the caller then solves directly);
// the direct solver takes a large matrix that is not positive definite through its LDL^T.
TEST(SparseSolvers, NonPositiveMatrices) {
    const int n = 25000;
    std::vector<SparseEntry> entries;
    std::vector<Vec3d> rhs;
    for (int k = 0; k < n; ++k) {
        const double d = k % 2 ? 2.0 : -4.0;
        entries.push_back({k, k, d});
        rhs.push_back(Vec3d(d, 2.0 * d, -d));
    }
    std::vector<Vec3d> solution;
    const std::vector<Vec3d> zero(static_cast<std::size_t>(n), Vec3d(0, 0, 0));
    EXPECT_FALSE(tq::internal::solve_sparse_multigrid(n, entries, rhs, zero, solution));
    EXPECT_TRUE(solution.empty());
    ASSERT_TRUE(tq::internal::solve_sparse_ldlt(n, entries, rhs, solution));
    ASSERT_EQ(solution.size(), static_cast<std::size_t>(n));
    for (const Vec3d &x : solution)
        ASSERT_LT((x - Vec3d(1.0, 2.0, -1.0)).length(), 1e-12);
}

} // namespace
