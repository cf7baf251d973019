#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_SOLVERS_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_SOLVERS_H

// Numeric routines shared by the shape kinds: Gauss-Jordan elimination, Cholesky factorisation and
// solve, the staged Levenberg-Marquardt scheme on which every least-squares fit of the engine runs, and
// the plane through a given point.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include <tavmar/algorithm/export.h>
#include <tavmar/algorithm/shape_detection/basics.h>

namespace shape_detection {

// Column-major n x (n + m) array, element (r, c) at r + n c: the coefficients, then m right-hand sides.
// Partial pivoting (first largest on ties); false on a zero pivot. The solutions replace the last m columns.
TAV_ALGORITHM_EXPORT bool GaussJordanSolve(int n, int m, double *array);

// Least-squares plane through c: the normal is the eigenvector of the smallest second moment about c;
// offset = -normal . c. False (outputs untouched) when there are no positions or the decomposition fails.
TAV_ALGORITHM_EXPORT bool FitPlaneThroughPoint(Vec3f *normal, float *offset, const Vec3f &c, const Vec3f *begin,
                                               const Vec3f *end);

// A = L L^T for the symmetric K x K matrix a (row-major); the strictly lower part of L overwrites a, its
// diagonal goes to diag. False when a pivot is not positive.
template <int K> bool CholeskyFactor(float *a, float *diag) {
    for (int i = 0; i < K; ++i) {
        for (int j = i; j < K; ++j) {
            float sum = a[i * K + j];
            for (int k = i - 1; k >= 0; --k)
                sum -= a[i * K + k] * a[j * K + k];
            if (i == j) {
                if (!(sum > 0.0f))
                    return false;
                diag[i] = std::sqrt(sum);
            } else {
                a[j * K + i] = sum / diag[i];
            }
        }
    }
    return true;
}

template <int K> void CholeskySolve(const float *a, const float *diag, const float *b, float *x) {
    for (int i = 0; i < K; ++i) {
        float sum = b[i];
        for (int k = i - 1; k >= 0; --k)
            sum -= a[i * K + k] * x[k];
        x[i] = sum / diag[i];
    }
    for (int i = K - 1; i >= 0; --i) {
        float sum = x[i];
        for (int k = i + 1; k < K; ++k)
            sum -= a[k * K + i] * x[k];
        x[i] = sum / diag[i];
    }
}

inline bool CholeskyFactor7(float *a, float *diag) {
    return CholeskyFactor<7>(a, diag);
}
inline void CholeskySolve7(const float *a, const float *diag, const float *b, float *x) {
    CholeskySolve<7>(a, diag, b, x);
}

// The staged Levenberg-Marquardt scheme over n items and K parameters. Fit supplies
//   float Residuals(const float *x, std::size_t count, float *residuals)  -> sum of squares of the first count
//   void Jacobian(const float *x, std::size_t count, float *rows)          -> count rows of K floats, at
//                                                                           the x of the last Residuals
//   void Normalize(float *x)
// Stages run on growing prefixes of the items (the last on all of them), floor(200 / stages) iterations
// each. True when some step was accepted; x then holds the last adopted values. The damping is capped:
// a stage whose damping would pass 1e30 ends instead of overflowing.
template <int K, class Fit> bool StagedLevenbergMarquardt(std::size_t n, float *x, Fit &fit) {
    if (n == 0)
        return false;
    fit.Normalize(x);
    const int stages = std::max(1, static_cast<int>(std::log(static_cast<float>(n)) / std::log(2.0f)) - 8);
    std::vector<std::size_t> prefix(static_cast<std::size_t>(stages));
    {
        std::vector<std::size_t> sizes(static_cast<std::size_t>(stages));
        std::size_t m = n;
        for (int k = stages - 1; k >= 1; --k) {
            sizes[static_cast<std::size_t>(k)] = m / 2;
            m -= m / 2;
        }
        sizes[0] = m;
        std::size_t sum = 0;
        for (int k = 0; k < stages; ++k) {
            sum += sizes[static_cast<std::size_t>(k)];
            prefix[static_cast<std::size_t>(k)] = sum;
        }
    }
    const int budget = 200 / stages;
    std::vector<float> residuals(n), jacobian(n * K);
    float trial[K] = {}, matrix[K * K] = {}, diag[K] = {}, gradient[K] = {}, delta[K] = {}, hessian[K * K] = {};
    float mu = 0.0f, gainRatio = 1.0f, cost = 0.0f, adoptedCost = 0.0f;
    int nu = 2;
    std::size_t accepted = 0;
    for (int stage = 0; stage < stages; ++stage) {
        const std::size_t count = prefix[static_cast<std::size_t>(stage)];
        cost = fit.Residuals(x, count, residuals.data());
        if (gainRatio < 0.0f)
            gainRatio = 1.0f;
        std::copy(x, x + K, trial);
        for (int t = 1; t <= budget; ++t) {
            if (gainRatio > 0.0f) {
                std::copy(trial, trial + K, x);
                nu = 2;
                adoptedCost = cost;
                if (std::sqrt(cost / static_cast<float>(count)) < 1e-5f)
                    break;
                fit.Jacobian(x, count, jacobian.data());
                std::fill(hessian, hessian + K * K, 0.0f);
                std::fill(gradient, gradient + K, 0.0f);
                float largest = 0.0f;
                for (std::size_t i = 0; i < count; ++i) {
                    const float *row = &jacobian[i * K];
                    for (int j = 0; j < K; ++j) {
                        largest = std::max(largest, std::abs(row[j]));
                        gradient[j] -= row[j] * residuals[i];
                        for (int k = j; k < K; ++k)
                            hessian[j * K + k] += row[j] * row[k];
                    }
                }
                for (int j = 0; j < K; ++j)
                    for (int k = 0; k < j; ++k)
                        hessian[j * K + k] = hessian[k * K + j];
                bool small = true;
                for (int j = 0; j < K; ++j)
                    small = small && std::abs(gradient[j]) < 1e-6f;
                if (small)
                    break;
                if (t == 1) {
                    mu = 0.001f * largest;
                } else {
                    const double r = 2.0 * gainRatio - 1.0;
                    mu *= static_cast<float>(std::max(0.3, 1.0 - r * r * r));
                }
            }
            float xNorm = 0.0f;
            for (int j = 0; j < K; ++j)
                xNorm += x[j] * x[j];
            xNorm = std::sqrt(xNorm);
            std::copy(hessian, hessian + K * K, matrix);
            for (int j = 0; j < K; ++j)
                matrix[j * K + j] += mu;
            bool rejected = !CholeskyFactor<K>(matrix, diag);
            if (!rejected) {
                CholeskySolve<K>(matrix, diag, gradient, delta);
                float deltaNorm = 0.0f;
                for (int j = 0; j < K; ++j)
                    deltaNorm += delta[j] * delta[j];
                if (std::sqrt(deltaNorm) <= 1e-6f * (xNorm + 1e-6f))
                    break;
                for (int j = 0; j < K; ++j)
                    trial[j] = x[j] + delta[j];
                fit.Normalize(trial);
                const float trialCost = fit.Residuals(trial, count, residuals.data());
                float predicted = 0.0f;
                for (int j = 0; j < K; ++j)
                    predicted += (delta[j] / 2.0f) * (mu * delta[j] + gradient[j]);
                gainRatio = (adoptedCost - trialCost) / predicted;
                if (gainRatio > 0.0f) {
                    ++accepted;
                    cost = trialCost;
                    if (static_cast<double>(adoptedCost) - trialCost < 1e-4 * adoptedCost) {
                        std::copy(trial, trial + K, x);
                        break;
                    }
                    continue;
                }
                rejected = true;
            }
            if (rejected) {
                mu *= static_cast<float>(nu);
                nu = nu > (1 << 29) ? 2 : 2 * nu;
                gainRatio = -1.0f;
                std::copy(x, x + K, trial);
                if (!(mu < 1e30f))
                    break;
            }
        }
    }
    return accepted > 0;
}

} // namespace shape_detection

#endif
