/*
 * Computes the weighted mean and covariance of 3D points and takes the principal directions from
 * the covariance's eigenvectors. add() only accumulates sums of offsets from the first point;
 * end() turns them into the centre, passes the covariance to EigenSolver and stores unit axes with
 * their eigenvalues. The axes and eigenvalues are written by end() alone, so read them only after
 * it. end() leaves the sums untouched, so more points may be added and end() called again; begin()
 * starts a new set.
 */
#ifndef TAVMAR_CORE_PRINCIPAL_AXES_H
#define TAVMAR_CORE_PRINCIPAL_AXES_H

#include <cfloat>
#include <cmath>

#include <tavmar/basic/vec.h>
#include <tavmar/core/eigen_solver.h>

namespace tq {

// The centre and principal directions of weighted points: begin(), add() per point, end(), then read
// center(), axis(i) and eigen_value(i) (largest first; variances). With fewer than 4 points the values are 1
// and the axes the coordinate axes. Sums are taken in double relative to the first point, so the result
// does not depend on how far the points lie from the origin.
template <int DIM, class FT> class PrincipalAxes;

template <class FT> class PrincipalAxes<3, FT> {
public:
    PrincipalAxes() {
        moments_ = new FT *[3];
        for (int i = 0; i < 3; ++i)
            moments_[i] = new FT[3];
        // Must follow the allocation, since begin() writes into the rows of moments_.
        begin();
    }
    ~PrincipalAxes() {
        for (int i = 0; i < 3; ++i)
            delete[] moments_[i];
        delete[] moments_;
    }
    // The object owns the rows of moments_; a memberwise copy would delete them twice.
    PrincipalAxes(const PrincipalAxes &) = delete;
    PrincipalAxes &operator=(const PrincipalAxes &) = delete;

    void begin() {
        nb_points_ = 0;
        sum_weights_ = 0.0;
        for (int i = 0; i < 3; ++i) {
            origin_[i] = 0.0;
            sum_[i] = 0.0;
            center_[i] = FT(0);
            for (int j = 0; j < 3; ++j) {
                sum_products_[i][j] = 0.0;
                moments_[i][j] = FT(0);
            }
        }
    }

    template <class T> void add(const Vec<3, T> &p, T weight = T(1)) {
        // The first point becomes the reference, whatever its weight. Small offsets keep their
        // digits in the products, where squares of large coordinates would swamp them.
        if (nb_points_ == 0)
            for (int i = 0; i < 3; ++i)
                origin_[i] = static_cast<double>(p[i]);
        const double w = static_cast<double>(weight);
        double d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = static_cast<double>(p[i]) - origin_[i];
        for (int i = 0; i < 3; ++i) {
            sum_[i] += w * d[i];
            // The products are symmetric, so only j >= i is summed; end() mirrors them.
            for (int j = i; j < 3; ++j)
                sum_products_[i][j] += w * d[i] * d[j];
        }
        ++nb_points_;
        sum_weights_ += w;
    }

    template <class InputIterator> void add(InputIterator first, InputIterator last) {
        for (; first != last; ++first)
            add(*first);
    }

    // Without weight (no points) the centre stays at the origin.
    void end() {
        double mean[3] = {0.0, 0.0, 0.0};
        if (sum_weights_ != 0.0)
            for (int i = 0; i < 3; ++i)
                mean[i] = sum_[i] / sum_weights_;
        for (int i = 0; i < 3; ++i)
            center_[i] = sum_weights_ != 0.0 ? static_cast<FT>(origin_[i] + mean[i]) : FT(0);

        // Counts calls to add(), not weight: a point of weight 0 counts too.
        if (nb_points_ < 4) {
            for (int i = 0; i < 3; ++i) {
                eigen_value_[i] = FT(1);
                for (int j = 0; j < 3; ++j)
                    axis_[i][j] = i == j ? FT(1) : FT(0);
            }
            return;
        }

        for (int i = 0; i < 3; ++i)
            for (int j = i; j < 3; ++j) {
                // Mean of products minus product of means. Offsets 0 and 2 with weight 1 give 4 /
                // 2 - 1 * 1 = 1.
                moments_[i][j] = static_cast<FT>(sum_products_[i][j] / sum_weights_ - mean[i] * mean[j]);
                moments_[j][i] = moments_[i][j];
            }
        // Coplanar points can give a variance of 0, and rounding one just below it.
        for (int i = 0; i < 3; ++i)
            if (moments_[i][i] <= FT(0))
                moments_[i][i] = static_cast<FT>(DBL_MIN);

        FT diagonal[3], subdiagonal[3];
        EigenSolver<FT>::tridiagonal_3(moments_, diagonal, subdiagonal);
        EigenSolver<FT>::ql_algorithm(3, diagonal, subdiagonal, moments_);
        EigenSolver<FT>::decreasing_sort(3, diagonal, moments_);

        for (int i = 0; i < 3; ++i) {
            eigen_value_[i] = diagonal[i];
            // The solver leaves eigenvector i in column i of moments_, hence the swapped indices
            // below. A column of negligible length yields a zero axis instead of a division by
            // zero.
            const FT len = std::sqrt(moments_[0][i] * moments_[0][i] + moments_[1][i] * moments_[1][i] +
                                     moments_[2][i] * moments_[2][i]);
            for (int j = 0; j < 3; ++j)
                axis_[i][j] = len > static_cast<FT>(DBL_MIN) ? moments_[j][i] / len : FT(0);
        }
    }

    Vec<3, FT> center() const { return Vec<3, FT>(center_[0], center_[1], center_[2]); }
    Vec<3, FT> axis(int i) const { return Vec<3, FT>(axis_[i][0], axis_[i][1], axis_[i][2]); }
    FT eigen_value(int i) const { return eigen_value_[i]; }

private:
    FT center_[3];
    FT axis_[3][3];
    FT eigen_value_[3];
    // Covariance on entry to the solver, eigenvectors afterwards; an array of row pointers because
    // EigenSolver is handed it in that form.
    FT **moments_;
    double origin_[3];
    double sum_[3];
    double sum_products_[3][3];
    int nb_points_;
    double sum_weights_;
};

} // namespace tq

#endif
