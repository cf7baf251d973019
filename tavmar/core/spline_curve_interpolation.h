#ifndef TAVMAR_CORE_SPLINE_CURVE_INTERPOLATION_H
#define TAVMAR_CORE_SPLINE_CURVE_INTERPOLATION_H

#include <cstddef>
#include <vector>

#include <tavmar/core/spline_interpolation.h>
#include <tavmar/util/logging.h>

namespace tq {

// A curve through points of any dimension: one cubic spline per coordinate over a common, strictly increasing
// parameter. eval_f(u) runs over u in [0, 1], mapped onto [0, the largest accepted parameter].
template <class Point> class SplineCurveInterpolation {
public:
    using FT = typename Point::value_type;
    using BoundaryType = typename SplineInterpolation<FT>::BoundaryType;

    // Stored; the end conditions take effect at the next set_points().
    void set_boundary(BoundaryType left, FT left_value, BoundaryType right, FT right_value,
                      bool linear_extrapolation = false) {
        left_ = left;
        right_ = right;
        left_value_ = left_value;
        right_value_ = right_value;
        linear_extrapolation_ = linear_extrapolation;
    }

    // Empty or mismatched input changes nothing. Pairs whose parameter does not exceed the last retained one are
    // dropped with a warning; each coordinate's spline may then refuse fewer than three pairs (logged by it), and
    // the curve is not valid.
    void set_points(const std::vector<FT> &parameters, const std::vector<Point> &points,
                    bool linear_extrapolation = false) {
        if (parameters.empty() || parameters.size() != points.size())
            return;
        std::vector<FT> params;
        std::vector<Point> kept;
        params.reserve(parameters.size());
        kept.reserve(points.size());
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            if (params.empty() || parameters[i] > params.back()) {
                params.push_back(parameters[i]);
                kept.push_back(points[i]);
            }
        }
        const std::size_t dropped = parameters.size() - params.size();
        if (dropped > 0)
            LOG(WARNING) << dropped << " data points discarded because the input has to be monotonously increasing";

        dim_ = Point::dimension();
        max_parameter_ = params.back();
        const BoundaryType left =
            left_ == SplineInterpolation<FT>::FIRST_DERIV ? left_ : SplineInterpolation<FT>::SECOND_DERIV;
        const BoundaryType right =
            right_ == SplineInterpolation<FT>::FIRST_DERIV ? right_ : SplineInterpolation<FT>::SECOND_DERIV;
        // Fresh splines: one that refuses its samples is not valid, never the previous curve.
        splines_.assign(dim_, SplineInterpolation<FT>());
        std::vector<FT> coords(params.size());
        for (std::size_t j = 0; j < dim_; ++j) {
            for (std::size_t i = 0; i < kept.size(); ++i)
                coords[i] = kept[i][j];
            splines_[j].set_boundary(left, left_value_, right, right_value_, linear_extrapolation);
            splines_[j].set_data(params, coords, true);
        }
    }

    // True when every coordinate's spline accepted its samples.
    bool is_valid() const {
        if (dim_ == 0)
            return false;
        for (const auto &s : splines_)
            if (!s.is_valid())
                return false;
        return true;
    }

    // The zero point before set_points(); a coordinate whose spline refused its samples is 0.
    Point eval_f(FT u) const {
        Point p;
        for (std::size_t j = 0; j < dim_; ++j)
            p[j] = splines_[j](u * max_parameter_);
        return p;
    }

private:
    BoundaryType left_ = SplineInterpolation<FT>::SECOND_DERIV;
    BoundaryType right_ = SplineInterpolation<FT>::SECOND_DERIV;
    FT left_value_ = FT(0), right_value_ = FT(0);
    bool linear_extrapolation_ = false;
    std::size_t dim_ = 0;
    std::vector<SplineInterpolation<FT>> splines_;
    FT max_parameter_ = FT(0);
};

} // namespace tq

#endif
