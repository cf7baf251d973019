#include <tavmar/algorithm/sparse_ldlt.h>

#include <new>

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

namespace tq {
namespace internal {

bool solve_sparse_ldlt(int n, const std::vector<SparseEntry> &entries, const std::vector<Vec<3, double>> &rhs,
                       std::vector<Vec<3, double>> &solution) {
    if (n <= 0 || rhs.size() != static_cast<std::size_t>(n))
        return false;
    try {
        std::vector<Eigen::Triplet<double>> triplets;
        triplets.reserve(entries.size());
        for (const SparseEntry &e : entries)
            triplets.emplace_back(e.row, e.col, e.value);
        Eigen::SparseMatrix<double> matrix(n, n);
        matrix.setFromTriplets(triplets.begin(), triplets.end());

        Eigen::MatrixXd b(n, 3);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < 3; ++j)
                b(i, j) = rhs[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];

        Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>> solver;
        solver.compute(matrix);
        if (solver.info() != Eigen::Success)
            return false;
        const Eigen::MatrixXd x = solver.solve(b);
        if (solver.info() != Eigen::Success || !x.allFinite())
            return false;

        solution.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            solution[static_cast<std::size_t>(i)] = Vec<3, double>(x(i, 0), x(i, 1), x(i, 2));
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace internal
} // namespace tq
