/*
 * Solves small dense systems by elimination and fits a plane from second moments. GaussJordanSolve
 * reduces the coefficients to the identity, so no back substitution is needed.
 */
#include <tavmar/algorithm/shape_detection/solvers.h>

#include <utility>

namespace shape_detection {

bool GaussJordanSolve(int n, int m, double *array) {
    const auto at = [&](int r, int c) -> double & { return array[r + n * c]; };
    for (int i = 0; i < n; ++i) {
        int pivot = i;
        for (int r = i + 1; r < n; ++r)
            if (std::abs(at(r, i)) > std::abs(at(pivot, i)))
                pivot = r;
        // Copied because the swap and the division below both overwrite the pivot's slot.
        const double value = at(pivot, i);
        // On failure the array is left partly reduced, so the caller cannot reuse it as input.
        if (value == 0.0)
            return false;
        if (pivot != i)
            for (int c = 0; c < n + m; ++c)
                std::swap(at(i, c), at(pivot, c));
        for (int c = 0; c < n + m; ++c)
            at(i, c) /= value;
        for (int r = 0; r < n; ++r) {
            if (r == i)
                continue;
            // Copied first, because the loop clears this very element when c reaches i.
            const double factor = at(r, i);
            if (factor != 0.0)
                for (int c = 0; c < n + m; ++c)
                    at(r, c) -= factor * at(i, c);
        }
    }
    return true;
}

bool FitPlaneThroughPoint(Vec3f *normal, float *offset, const Vec3f &c, const Vec3f *begin, const Vec3f *end) {
    if (begin == end)
        return false;
    float moments[3][3] = {};
    for (const Vec3f *p = begin; p != end; ++p) {
        const Vec3f d = *p - c;
        // The moment matrix is symmetric, so only the upper triangle is summed; the averaging loop
        // mirrors it.
        for (int i = 0; i < 3; ++i)
            for (int j = i; j < 3; ++j)
                moments[i][j] += d[i] * d[j];
    }
    const float count = static_cast<float>(end - begin);
    for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) {
            moments[i][j] /= count;
            moments[j][i] = moments[i][j];
        }
    float values[3], vectors[3][3];
    if (!EigenDecomposeSymmetric3(moments, values, vectors))
        return false;
    // Rounding can turn a tiny eigenvalue negative. Sorting by magnitude leaves the direction of
    // least spread in the last row, which becomes the normal.
    for (float &v : values)
        v = std::abs(v);
    SortEigenDescending3(values, vectors);
    *normal = Vec3f(vectors[2][0], vectors[2][1], vectors[2][2]);
    *offset = -Dot(*normal, c);
    return true;
}

} // namespace shape_detection
