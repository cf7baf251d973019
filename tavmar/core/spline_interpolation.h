#ifndef TAVMAR_CORE_SPLINE_INTERPOLATION_H
#define TAVMAR_CORE_SPLINE_INTERPOLATION_H

#include <algorithm>
#include <cstddef>
#include <vector>

#include <tavmar/core/band_matrix.h>
#include <tavmar/util/logging.h>

namespace tq {

// A one-dimensional interpolating cubic spline (or a piecewise-linear interpolant) through samples (x, y) with
// strictly increasing x. On [x_i, x_i+1] the value is ((a_i d + b_i) d + c_i) d + y_i with d = x - x_i; left of
// x_0 and right of x_n-1 it is extrapolated quadratically (linearly with force_linear_extrapolation).
// The default end conditions give the natural spline (second derivative 0 at both ends).
template <class FT> class SplineInterpolation {
public:
    enum BoundaryType { FIRST_DERIV = 1, SECOND_DERIV = 2 };

    // Takes effect at the next set_data().
    void set_boundary(BoundaryType left, FT left_value, BoundaryType right, FT right_value,
                      bool force_linear_extrapolation = false) {
        left_ = left;
        right_ = right;
        left_value_ = left_value;
        right_value_ = right_value;
        force_linear_extrapolation_ = force_linear_extrapolation;
    }

    // Computes the coefficients. Refused, with an error logged: sizes that differ or fewer than 3 samples (the
    // previous spline stays), x not strictly increasing (the samples are kept, the spline is not valid).
    void set_data(const std::vector<FT> &x, const std::vector<FT> &y, bool cubic_spline = true) {
        const std::size_t n = x.size();
        if (n != y.size()) {
            LOG(ERROR) << "Sizes of x (" << n << ") and y (" << y.size() << ") do not match";
            return;
        }
        if (n < 3) {
            LOG(ERROR) << "Too few data (size of x: " << n << ")";
            return;
        }
        x_ = x;
        y_ = y;
        a_.clear();
        b_.clear();
        c_.clear();
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (x_[i] >= x_[i + 1]) {
                LOG_FIRST_N(3, ERROR,
                            "x has to be monotonously increasing (x[" << i << "]=" << x_[i] << ", x[" << i + 1
                                                                      << "]=" << x_[i + 1] << "). ");
                return;
            }
        }
        if (cubic_spline)
            solve_cubic();
        else
            set_linear();
        finish_ends();
    }

    // False until set_data() accepted samples; a spline that is not valid evaluates to 0.
    bool is_valid() const { return !x_.empty() && a_.size() == x_.size(); }

    FT operator()(FT x) const {
        if (!is_valid())
            return FT(0);
        const std::size_t n = x_.size();
        const std::size_t k = static_cast<std::size_t>(std::lower_bound(x_.begin(), x_.end(), x) - x_.begin());
        const std::size_t i = k > 0 ? k - 1 : 0;
        if (x < x_[0]) {
            const FT d = x - x_[0];
            return (b0_ * d + c0_) * d + y_[0];
        }
        if (x > x_[n - 1]) {
            const FT d = x - x_[n - 1];
            return (b_[n - 1] * d + c_[n - 1]) * d + y_[n - 1];
        }
        const FT d = x - x_[i];
        return ((a_[i] * d + b_[i]) * d + c_[i]) * d + y_[i];
    }

private:
    void solve_cubic() {
        const int n = static_cast<int>(x_.size());
        const auto h = [this](int i) { return x_[static_cast<std::size_t>(i + 1)] - x_[static_cast<std::size_t>(i)]; };
        const auto y = [this](int i) { return y_[static_cast<std::size_t>(i)]; };
        BandMatrix<FT> A(n, 1, 1);
        std::vector<FT> rhs(static_cast<std::size_t>(n), FT(0));
        for (int i = 1; i < n - 1; ++i) {
            A(i, i - 1) = h(i - 1) / FT(3);
            A(i, i) = FT(2) * (h(i - 1) + h(i)) / FT(3);
            A(i, i + 1) = h(i) / FT(3);
            rhs[static_cast<std::size_t>(i)] = (y(i + 1) - y(i)) / h(i) - (y(i) - y(i - 1)) / h(i - 1);
        }
        if (left_ == SECOND_DERIV) {
            A(0, 0) = FT(2);
            A(0, 1) = FT(0);
            rhs[0] = left_value_;
        } else {
            A(0, 0) = FT(2) * h(0);
            A(0, 1) = h(0);
            rhs[0] = FT(3) * ((y(1) - y(0)) / h(0) - left_value_);
        }
        if (right_ == SECOND_DERIV) {
            A(n - 1, n - 1) = FT(2);
            A(n - 1, n - 2) = FT(0);
            rhs[static_cast<std::size_t>(n - 1)] = right_value_;
        } else {
            A(n - 1, n - 1) = FT(2) * h(n - 2);
            A(n - 1, n - 2) = h(n - 2);
            rhs[static_cast<std::size_t>(n - 1)] = FT(3) * (right_value_ - (y(n - 1) - y(n - 2)) / h(n - 2));
        }
        b_ = A.lu_solve(rhs);
        a_.assign(static_cast<std::size_t>(n), FT(0));
        c_.assign(static_cast<std::size_t>(n), FT(0));
        for (int i = 0; i < n - 1; ++i) {
            const std::size_t s = static_cast<std::size_t>(i);
            a_[s] = (b_[s + 1] - b_[s]) / (FT(3) * h(i));
            c_[s] = (y(i + 1) - y(i)) / h(i) - (FT(2) * b_[s] + b_[s + 1]) * h(i) / FT(3);
        }
    }

    void set_linear() {
        const std::size_t n = x_.size();
        a_.assign(n, FT(0));
        b_.assign(n, FT(0));
        c_.assign(n, FT(0));
        for (std::size_t i = 0; i + 1 < n; ++i)
            c_[i] = (y_[i + 1] - y_[i]) / (x_[i + 1] - x_[i]);
    }

    void finish_ends() {
        const std::size_t n = x_.size();
        b0_ = force_linear_extrapolation_ ? FT(0) : b_[0];
        c0_ = c_[0];
        const FT h = x_[n - 1] - x_[n - 2];
        a_[n - 1] = FT(0);
        c_[n - 1] = FT(3) * a_[n - 2] * h * h + FT(2) * b_[n - 2] * h + c_[n - 2];
        if (force_linear_extrapolation_)
            b_[n - 1] = FT(0);
    }

    std::vector<FT> x_, y_;
    std::vector<FT> a_, b_, c_;
    FT b0_ = FT(0), c0_ = FT(0);
    BoundaryType left_ = SECOND_DERIV, right_ = SECOND_DERIV;
    FT left_value_ = FT(0), right_value_ = FT(0);
    bool force_linear_extrapolation_ = false;
};

} // namespace tq

#endif
