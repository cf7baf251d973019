#ifndef TAVMAR_ALGORITHM_SPARSE_MULTIGRID_H
#define TAVMAR_ALGORITHM_SPARSE_MULTIGRID_H

#include <vector>

#include <tavmar/algorithm/export.h>
#include <tavmar/algorithm/sparse_ldlt.h>

namespace tq {
namespace internal {

// Solves A X = B for a symmetric positive definite n x n matrix A with nonpositive entries off the diagonal
// (a graph Laplacian with fixed vertices moved to the right-hand side), given by its entries (both triangles,
// duplicates summed), for the n x 3 right-hand side B: conjugate gradients from the guess, preconditioned by
// a smoothed-aggregation multigrid V-cycle, until the residual of every column is 1e-10 of its first one (or
// at the level of rounding). Agrees with a direct solve far below float precision, in a fraction of its time
// and memory on large meshes. False, with solution untouched, when a diagonal entry is not positive, it does
// not converge in a bounded number of iterations, or memory runs out; the caller then solves directly.
// Library-internal (exported for its tests).
TAV_ALGORITHM_EXPORT bool solve_sparse_multigrid(int n, const std::vector<SparseEntry> &entries,
                                                 const std::vector<Vec<3, double>> &rhs,
                                                 const std::vector<Vec<3, double>> &guess,
                                                 std::vector<Vec<3, double>> &solution);

} // namespace internal
} // namespace tq

#endif
