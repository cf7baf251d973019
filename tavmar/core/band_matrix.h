#ifndef TAVMAR_CORE_BAND_MATRIX_H
#define TAVMAR_CORE_BAND_MATRIX_H

#include <algorithm>
#include <cassert>
#include <vector>

namespace tq {

// A square band matrix with an in-place LU decomposition (no pivoting, no test for a zero diagonal).
// upper_[k][i] holds A(i, i + k) (row 0 the diagonal); lower_[k][i] holds A(i, i - k) for k >= 1, and
// lower_[0] keeps the reciprocals of the diagonal saved by lu_decompose().
template <class FT> class BandMatrix {
public:
    BandMatrix() = default;
    BandMatrix(int dim, int n_upper, int n_lower) { resize(dim, n_upper, n_lower); }

    // New rows and elements are 0; existing ones stay.
    void resize(int dim, int n_upper, int n_lower) {
        assert(dim > 0 && n_upper >= 0 && n_lower >= 0);
        upper_.resize(static_cast<std::size_t>(n_upper + 1));
        lower_.resize(static_cast<std::size_t>(n_lower + 1));
        for (auto &row : upper_)
            row.resize(static_cast<std::size_t>(dim), FT(0));
        for (auto &row : lower_)
            row.resize(static_cast<std::size_t>(dim), FT(0));
    }

    // 0 without rows.
    int dim() const { return upper_.empty() ? 0 : static_cast<int>(upper_[0].size()); }
    int num_upper() const { return static_cast<int>(upper_.size()) - 1; }
    int num_lower() const { return static_cast<int>(lower_.size()) - 1; }

    // Element A(i, j); (i, j) must lie inside the band.
    FT &operator()(int i, int j) {
        const int k = j - i;
        assert(i >= 0 && i < dim() && j >= 0 && j < dim() && -num_lower() <= k && k <= num_upper());
        return k >= 0 ? upper_[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)]
                      : lower_[static_cast<std::size_t>(-k)][static_cast<std::size_t>(i)];
    }
    FT operator()(int i, int j) const {
        const int k = j - i;
        assert(i >= 0 && i < dim() && j >= 0 && j < dim() && -num_lower() <= k && k <= num_upper());
        return k >= 0 ? upper_[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)]
                      : lower_[static_cast<std::size_t>(-k)][static_cast<std::size_t>(i)];
    }

    FT &saved_diag(int i) { return lower_[0][static_cast<std::size_t>(i)]; }
    FT saved_diag(int i) const { return lower_[0][static_cast<std::size_t>(i)]; }

    // In place: every row scaled to a unit diagonal (its reciprocal saved), then Gaussian elimination of the
    // lower bands; the multipliers stay in the lower part.
    void lu_decompose() {
        const int n = dim();
        const int mu = num_upper(), ml = num_lower();
        for (int i = 0; i < n; ++i) {
            saved_diag(i) = FT(1) / (*this)(i, i);
            const int j_min = std::max(0, i - ml);
            const int j_max = std::min(n - 1, i + mu);
            for (int j = j_min; j <= j_max; ++j)
                (*this)(i, j) *= saved_diag(i);
            (*this)(i, i) = FT(1);
        }
        for (int k = 0; k < n; ++k) {
            const int i_max = std::min(n - 1, k + ml);
            for (int i = k + 1; i <= i_max; ++i) {
                const FT x = -(*this)(i, k) / (*this)(k, k);
                (*this)(i, k) = -x;
                const int j_max = std::min(n - 1, k + mu);
                for (int j = k + 1; j <= j_max; ++j)
                    (*this)(i, j) = (*this)(i, j) + x * (*this)(k, j);
            }
        }
    }

    // Solves L x = b (forward).
    std::vector<FT> l_solve(const std::vector<FT> &b) const {
        const int n = dim();
        assert(static_cast<int>(b.size()) == n);
        std::vector<FT> x(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            FT sum = FT(0);
            for (int j = std::max(0, i - num_lower()); j < i; ++j)
                sum += (*this)(i, j) * x[static_cast<std::size_t>(j)];
            x[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)] * saved_diag(i) - sum;
        }
        return x;
    }

    // Solves R x = b (backward).
    std::vector<FT> r_solve(const std::vector<FT> &b) const {
        const int n = dim();
        assert(static_cast<int>(b.size()) == n);
        std::vector<FT> x(static_cast<std::size_t>(n));
        for (int i = n - 1; i >= 0; --i) {
            FT sum = FT(0);
            for (int j = i + 1; j <= std::min(n - 1, i + num_upper()); ++j)
                sum += (*this)(i, j) * x[static_cast<std::size_t>(j)];
            x[static_cast<std::size_t>(i)] = (b[static_cast<std::size_t>(i)] - sum) / (*this)(i, i);
        }
        return x;
    }

    // Solves A x = b, decomposing first unless is_lu_decomposed.
    std::vector<FT> lu_solve(const std::vector<FT> &b, bool is_lu_decomposed = false) {
        if (!is_lu_decomposed)
            lu_decompose();
        return r_solve(l_solve(b));
    }

private:
    std::vector<std::vector<FT>> upper_;
    std::vector<std::vector<FT>> lower_;
};

} // namespace tq

#endif
