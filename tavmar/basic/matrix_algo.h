#ifndef TAVMAR_BASIC_MATRIX_ALGO_H
#define TAVMAR_BASIC_MATRIX_ALGO_H

#include <vector>

#include <tavmar/basic/export.h>
#include <tavmar/basic/matrix.h>

namespace tq {

// Dense matrix algorithms. Each call copies its input, works on the copy and writes its results
// back; refused input is logged at error level. No state is kept between calls.

// The determinant by LU with partial pivoting; 1 for a 0 x 0 matrix. A non-square matrix has none:
// it is refused and the result is NaN.
TAV_BASIC_EXPORT double determinant(const Matrix<double> &A);

// The inverse of a square A by LU with partial pivoting, written into inv (resized to n x n when its
// shape differs). False, with inv untouched, when A is not square or is singular in double precision
// (reciprocal condition estimate below machine epsilon, or non-finite entries).
TAV_BASIC_EXPORT bool inverse(const Matrix<double> &A, Matrix<double> &inv);

// The inverse of A; a zero matrix of A's shape when A is not square or is singular.
TAV_BASIC_EXPORT Matrix<double> inverse(const Matrix<double> &A);

// The x that minimises |A x - b| (Householder QR with column pivoting). A must have at least as many
// rows as columns and b one entry per row; otherwise false and x untouched. On success x has A.cols()
// entries. A rank-deficient A is not reported: x is one of the minimisers.
TAV_BASIC_EXPORT bool solve_least_squares(const Matrix<double> &A, const std::vector<double> &b,
                                          std::vector<double> &x);

// Singular value decomposition A = U S V^T of an m x n matrix (Jacobi SVD). U becomes m x m and V n x n,
// both orthogonal; S becomes m x n, zero except S(i, i) for i < min(m, n): the singular values,
// non-negative and decreasing.
TAV_BASIC_EXPORT void svd_decompose(const Matrix<double> &A, Matrix<double> &U, Matrix<double> &S, Matrix<double> &V);

} // namespace tq

#endif
