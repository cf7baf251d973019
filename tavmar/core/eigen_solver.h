#ifndef TAVMAR_CORE_EIGEN_SOLVER_H
#define TAVMAR_CORE_EIGEN_SOLVER_H

#include <cmath>
#include <utility>

namespace tq {

// Eigen-decomposition of a symmetric 3 x 3 matrix: one Householder step to tridiagonal form, then the
// implicit QL algorithm with shifts. The work is done by the static functions.
template <class FT> class EigenSolver {
public:
    explicit EigenSolver(int n) : n_(n), diagonal_(new FT[n]), subdiagonal_(new FT[n]) {}
    ~EigenSolver() {
        delete[] diagonal_;
        delete[] subdiagonal_;
    }
    EigenSolver(const EigenSolver &) = delete;
    EigenSolver &operator=(const EigenSolver &) = delete;

    int dimension() const { return n_; }

    // Tridiagonalises the symmetric matrix a (rows a[0..2]); a is overwritten with the orthogonal transform.
    static void tridiagonal_3(FT **a, FT *diagonal, FT *subdiagonal) {
        const FT a00 = a[0][0], a01 = a[0][1], a02 = a[0][2];
        const FT a11 = a[1][1], a12 = a[1][2], a22 = a[2][2];
        diagonal[0] = a00;
        subdiagonal[2] = FT(0);
        if (a02 != FT(0)) {
            const FT l = std::sqrt(a01 * a01 + a02 * a02);
            const FT u = a01 / l;
            const FT v = a02 / l;
            const FT q = FT(2) * u * a12 + v * (a22 - a11);
            diagonal[1] = a11 + v * q;
            diagonal[2] = a22 - v * q;
            subdiagonal[0] = l;
            subdiagonal[1] = a12 - u * q;
            a[0][0] = FT(1), a[0][1] = FT(0), a[0][2] = FT(0);
            a[1][0] = FT(0), a[1][1] = u, a[1][2] = v;
            a[2][0] = FT(0), a[2][1] = v, a[2][2] = -u;
        } else {
            diagonal[1] = a11;
            diagonal[2] = a22;
            subdiagonal[0] = a01;
            subdiagonal[1] = a12;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    a[i][j] = i == j ? FT(1) : FT(0);
        }
    }

    // Implicit QL with shifts on the tridiagonal matrix (diagonal, subdiagonal[0..n-2]), accumulating the
    // rotations into the columns of vectors. False when one index needed 32 sweeps.
    static bool ql_algorithm(int n, FT *diagonal, FT *subdiagonal, FT **vectors) {
        const int max_sweeps = 32;
        FT *d = diagonal;
        FT *e = subdiagonal;
        for (int l = 0; l < n; ++l) {
            int sweeps = 0;
            int m;
            do {
                for (m = l; m < n - 1; ++m) {
                    const FT dd = std::abs(d[m]) + std::abs(d[m + 1]);
                    if (std::abs(e[m]) + dd == dd)
                        break;
                }
                if (m == l)
                    break;
                if (sweeps++ == max_sweeps)
                    return false;
                FT g = (d[l + 1] - d[l]) / (FT(2) * e[l]);
                FT r = std::sqrt(g * g + FT(1));
                g = d[m] - d[l] + e[l] / (g + (g >= FT(0) ? std::abs(r) : -std::abs(r)));
                FT s = FT(1), c = FT(1), p = FT(0);
                int i;
                for (i = m - 1; i >= l; --i) {
                    FT f = s * e[i];
                    const FT b = c * e[i];
                    r = std::sqrt(f * f + g * g);
                    e[i + 1] = r;
                    if (r == FT(0)) {
                        d[i + 1] -= p;
                        e[m] = FT(0);
                        break;
                    }
                    s = f / r;
                    c = g / r;
                    g = d[i + 1] - p;
                    r = (d[i] - g) * s + FT(2) * c * b;
                    p = s * r;
                    d[i + 1] = g + p;
                    g = c * r - b;
                    for (int k = 0; k < n; ++k) {
                        f = vectors[k][i + 1];
                        vectors[k][i + 1] = s * vectors[k][i] + c * f;
                        vectors[k][i] = c * vectors[k][i] - s * f;
                    }
                }
                if (r == FT(0) && i >= l)
                    continue;
                d[l] -= p;
                e[l] = g;
                e[m] = FT(0);
            } while (m != l);
        }
        return true;
    }

    // Selection sort into decreasing order (the first of equal maxima first), swapping the columns of vectors
    // along.
    static void decreasing_sort(int n, FT *values, FT **vectors) {
        for (int i = 0; i < n - 1; ++i) {
            int k = i;
            for (int j = i + 1; j < n; ++j)
                if (values[j] > values[k])
                    k = j;
            if (k == i)
                continue;
            std::swap(values[i], values[k]);
            for (int r = 0; r < n; ++r)
                std::swap(vectors[r][i], vectors[r][k]);
        }
    }

private:
    int n_;
    FT *diagonal_;
    FT *subdiagonal_;
};

} // namespace tq

#endif
