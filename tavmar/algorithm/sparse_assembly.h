#ifndef TAVMAR_ALGORITHM_SPARSE_ASSEMBLY_H
#define TAVMAR_ALGORITHM_SPARSE_ASSEMBLY_H

#include <vector>

#include <Eigen/SparseCore>

#include <tavmar/algorithm/sparse_ldlt.h>

namespace tq {
namespace internal {

// The n x n matrix of the entries, duplicates summed. Included only by the sparse solvers' sources, which
// keep Eigen's headers to themselves; may throw std::bad_alloc.
inline Eigen::SparseMatrix<double> assemble_sparse(int n, const std::vector<SparseEntry> &entries) {
    std::vector<Eigen::Triplet<double>> triplets;
    triplets.reserve(entries.size());
    for (const SparseEntry &e : entries)
        triplets.emplace_back(e.row, e.col, e.value);
    Eigen::SparseMatrix<double> matrix(n, n);
    matrix.setFromTriplets(triplets.begin(), triplets.end());
    return matrix;
}

} // namespace internal
} // namespace tq

#endif
