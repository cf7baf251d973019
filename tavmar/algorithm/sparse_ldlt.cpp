#include <tavmar/algorithm/sparse_ldlt.h>

#include <new>

#include <omp.h>

#include <Eigen/CholmodSupport>
#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

#include <tavmar/algorithm/sparse_assembly.h>

namespace tq {
namespace internal {

namespace {

// From this many unknowns on, a supernodal Cholesky factorisation (dense blocks through the optimised BLAS,
// nested-dissection ordering when it fills less) is tried first: on the meshes of large patches it takes a
// fraction of the time and memory of the simplicial one. Smaller systems keep the simplicial LDL^T.
constexpr int supernodal_from = 20000;

bool store(const Eigen::MatrixXd &x, std::vector<Vec<3, double>> &solution) {
    if (!x.allFinite())
        return false;
    solution.resize(static_cast<std::size_t>(x.rows()));
    for (Eigen::Index i = 0; i < x.rows(); ++i)
        solution[static_cast<std::size_t>(i)] = Vec<3, double>(x(i, 0), x(i, 1), x(i, 2));
    return true;
}

// Supernodal LL^T; false when the matrix is not positive definite or the factorisation fails otherwise.
bool solve_supernodal(const Eigen::SparseMatrix<double> &matrix, const Eigen::MatrixXd &b,
                      std::vector<Vec<3, double>> &solution) {
    Eigen::CholmodSupernodalLLT<Eigen::SparseMatrix<double>, Eigen::Lower> solver;
    solver.cholmod().print = 0;
    solver.compute(matrix);
    if (solver.info() != Eigen::Success)
        return false;
    const Eigen::MatrixXd x = solver.solve(b);
    return solver.info() == Eigen::Success && store(x, solution);
}

// Runs the supernodal solve on one thread of a two-thread team, so that the solver's own parallel loops and
// the BLAS under it see a nested region and stay serial: each of them would otherwise wake a team for a few
// microseconds of work per dense block, and the threads waiting between blocks cost many times the work on
// a busy machine.
bool solve_supernodal_serial(const Eigen::SparseMatrix<double> &matrix, const Eigen::MatrixXd &b,
                             std::vector<Vec<3, double>> &solution) {
    const int levels = omp_get_max_active_levels();
    omp_set_max_active_levels(1);
    bool ok = false;
    bool out_of_memory = false;
#pragma omp parallel num_threads(2)
    {
        if (omp_get_thread_num() == 0) {
            try {
                ok = solve_supernodal(matrix, b, solution);
            } catch (const std::bad_alloc &) {
                out_of_memory = true;
            }
        }
    }
    omp_set_max_active_levels(levels);
    if (out_of_memory)
        throw std::bad_alloc();
    return ok;
}

} // namespace

bool solve_sparse_ldlt(int n, const std::vector<SparseEntry> &entries, const std::vector<Vec<3, double>> &rhs,
                       std::vector<Vec<3, double>> &solution) {
    if (n <= 0 || rhs.size() != static_cast<std::size_t>(n))
        return false;
    try {
        const Eigen::SparseMatrix<double> matrix = assemble_sparse(n, entries);

        Eigen::MatrixXd b(n, 3);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < 3; ++j)
                b(i, j) = rhs[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];

        if (n >= supernodal_from && solve_supernodal_serial(matrix, b, solution))
            return true;

        Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>, Eigen::Lower, Eigen::AMDOrdering<int>> solver;
        solver.compute(matrix);
        if (solver.info() != Eigen::Success)
            return false;
        const Eigen::MatrixXd x = solver.solve(b);
        return solver.info() == Eigen::Success && store(x, solution);
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace internal
} // namespace tq
