#ifndef TAVMAR_ALGORITHM_SPARSE_LDLT_H
#define TAVMAR_ALGORITHM_SPARSE_LDLT_H

#include <vector>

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
// minimum degree ordering. False, with solution untouched, when the factorisation or the solve fails, the
// solution is not finite, or memory runs out. Library-internal; keeps the sparse solver's headers out of
// every other file.
bool solve_sparse_ldlt(int n, const std::vector<SparseEntry> &entries, const std::vector<Vec<3, double>> &rhs,
                       std::vector<Vec<3, double>> &solution);

} // namespace internal
} // namespace tq

#endif
