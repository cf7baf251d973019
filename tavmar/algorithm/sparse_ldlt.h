#ifndef TAVMAR_ALGORITHM_SPARSE_LDLT_H
#define TAVMAR_ALGORITHM_SPARSE_LDLT_H

#include <vector>

#include <tavmar/algorithm/export.h>
#include <tavmar/basic/vec.h>

namespace tq {
namespace internal {

// One (row, column, value) entry of a sparse matrix; entries with the same row and column are summed.
struct SparseEntry {
    int row;
    int col;
    double value;
};

// Solves A X = B for the symmetric n x n matrix A given by its entries (both triangles; only the lower
// one is read) and the n x 3 right-hand side B, with a simplicial LDL^T factorisation under approximate
// minimum degree ordering; from 20,000 unknowns on, a supernodal LL^T factorisation is tried first (the same
// solution up to rounding, in a fraction of the time and memory on large meshes; a matrix that is not
// positive definite falls back to the LDL^T). False, with solution untouched, when the factorisation or the
// solve fails, the solution is not finite, or memory runs out. Library-internal (exported for its tests);
// keeps the sparse solvers' headers out of every other file.
TAV_ALGORITHM_EXPORT bool solve_sparse_ldlt(int n, const std::vector<SparseEntry> &entries,
                                            const std::vector<Vec<3, double>> &rhs,
                                            std::vector<Vec<3, double>> &solution);

} // namespace internal
} // namespace tq

#endif
