/*
 * Runs dense matrix algorithms through Eigen: the input is copied into an Eigen matrix, decomposed
 * there, and the result copied back. Outputs are written after the decomposition is complete, so
 * an output may be the input itself. Zero-sized inputs are answered without building a
 * decomposition.
 */
#include <tavmar/basic/matrix_algo.h>

#include <cstddef>
#include <limits>

#include <Eigen/Dense>

#include <tavmar/util/logging.h>

namespace tq {

namespace {

using EigenMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic>;

// Copies by index because the two layouts differ: Matrix stores row after row, Eigen by default
// column after column.
EigenMatrix to_eigen(const Matrix<double> &A) {
    EigenMatrix M(A.rows(), A.cols());
    for (int i = 0; i < A.rows(); ++i) {
        for (int j = 0; j < A.cols(); ++j)
            M(i, j) = A[i][j];
    }
    return M;
}

// Copies the leading rows x cols block of M into out.
void copy_block(const EigenMatrix &M, int rows, int cols, Matrix<double> &out) {
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j)
            out[i][j] = M(i, j);
    }
}

} // namespace

double determinant(const Matrix<double> &A) {
    if (A.rows() != A.cols()) {
        LOG(ERROR) << "Could not compute determinant (not a square matrix)";
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (A.rows() == 0)
        return 1.0;
    return to_eigen(A).partialPivLu().determinant();
}

bool inverse(const Matrix<double> &A, Matrix<double> &inv) {
    if (A.rows() != A.cols()) {
        LOG(ERROR) << "Could not compute inverse (not a square matrix)";
        return false;
    }
    const int n = A.rows();
    if (n == 0) {
        inv.resize(0, 0);
        return true;
    }
    const Eigen::PartialPivLU<EigenMatrix> lu(to_eigen(A));
    // Partial pivoting does not stop at a zero pivot; the condition estimate tells singular apart.
    const double rcond = lu.rcond();
    // Written as a negated comparison so that a NaN estimate is refused too. The measure ignores
    // overall scale: diag(1, 1e-20) has 1e-20 and is refused, diag(1e-20, 1e-20) has 1 and passes.
    if (!(rcond >= std::numeric_limits<double>::epsilon())) {
        LOG(ERROR) << "Could not compute inverse (singular matrix)";
        return false;
    }
    const EigenMatrix M = lu.inverse();
    // A good condition number does not rule out overflow: the inverse of the 1 x 1 matrix (1e-310)
    // exceeds the double range.
    if (!M.allFinite()) {
        LOG(ERROR) << "Could not compute inverse (singular matrix)";
        return false;
    }
    inv.resize(n, n);
    copy_block(M, n, n, inv);
    return true;
}

Matrix<double> inverse(const Matrix<double> &A) {
    if (A.rows() != A.cols())
        LOG(ERROR) << "Could not compute inverse (not a square matrix)";
    // The zeros are the failure result: the call below leaves them in place when it refuses A, so
    // its return value is not needed.
    Matrix<double> result(A.rows(), A.cols(), 0.0);
    inverse(A, result);
    return result;
}

bool solve_least_squares(const Matrix<double> &A, const std::vector<double> &b, std::vector<double> &x) {
    if (A.rows() < A.cols()) {
        LOG(ERROR) << "Could not solve: A.cols() > A.rows()";
        return false;
    }
    if (static_cast<std::size_t>(A.rows()) != b.size()) {
        LOG(ERROR) << "Could not solve: sizes of A and b don't match";
        return false;
    }
    if (A.cols() == 0) { // no unknowns; the QR below would index an empty matrix
        x.clear();
        return true;
    }
    Eigen::VectorXd rhs(A.rows());
    for (int i = 0; i < A.rows(); ++i)
        rhs(i) = b[static_cast<std::size_t>(i)];
    const Eigen::VectorXd solution = to_eigen(A).colPivHouseholderQr().solve(rhs);
    x.assign(solution.data(), solution.data() + solution.size());
    return true;
}

void svd_decompose(const Matrix<double> &A, Matrix<double> &U, Matrix<double> &S, Matrix<double> &V) {
    const int m = A.rows();
    const int n = A.cols();
    // Decompose before resizing: A may be one of the outputs. An empty matrix has no singular values
    // and identity factors; Eigen's preconditioner does not handle it.
    EigenMatrix left = EigenMatrix::Identity(m, m);
    EigenMatrix right = EigenMatrix::Identity(n, n);
    Eigen::VectorXd values;
    if (m > 0 && n > 0) {
        // Full factors are needed: thin ones have min(m, n) columns, so for a non-square A one of
        // the copies below would read past the end.
        const Eigen::JacobiSVD<EigenMatrix> svd(to_eigen(A), Eigen::ComputeFullU | Eigen::ComputeFullV);
        left = svd.matrixU();
        right = svd.matrixV();
        values = svd.singularValues();
    }
    U.resize(m, m);
    S.resize(m, n);
    V.resize(n, n);
    copy_block(left, m, m, U);
    copy_block(right, n, n, V);
    // resize leaves new doubles undefined and keeps the old values when the shape is unchanged, so
    // S has to be cleared before the diagonal is written.
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j)
            S[i][j] = 0.0;
    }
    for (int i = 0; i < static_cast<int>(values.size()); ++i)
        S[i][i] = values(i);
}

} // namespace tq
