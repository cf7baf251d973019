/*
 * Supplies the engine's small linear-algebra steps: turning a vector with a quaternion, building a
 * frame around a direction, and finding and ordering the eigenvectors of a symmetric 3x3 matrix.
 * The functions keep no state between calls. EigenDecomposeSymmetric3 leaves its pairs unsorted,
 * so a caller that needs them ranked passes the same two arrays to SortEigenDescending3
 * afterwards.
 */
#include <tavmar/algorithm/shape_detection/basics.h>

#include <algorithm>
#include <utility>

namespace shape_detection {

namespace {

inline void Rotate(float &x, float &y, float s, float tau) {
    // Both old values are saved because each result needs both. As 1 - s * tau equals c, the
    // results are c * g - s * h and s * g + c * h, written as corrections to lose less precision.
    const float g = x;
    const float h = y;
    x = g - s * (h + g * tau);
    y = h + s * (g - h * tau);
}

} // namespace

Vec3f RotateAboutAxis(const Vec3f &v, const Vec3f &axis, float angle) {
    const float half = angle / 2.0f;
    const float s = std::sin(half);
    Quat4f q{std::cos(half), s * axis[0], s * axis[1], s * axis[2]};
    const float norm = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    q = Quat4f{q.w / norm, q.x / norm, q.y / norm, q.z / norm};
    const Quat4f conj{q.w, -q.x, -q.y, -q.z};
    const Quat4f r = QuaternionProduct(QuaternionProduct(q, Quat4f{0.0f, v[0], v[1], v[2]}), conj);
    return Vec3f(r.x, r.y, r.z);
}

void MakeFrame(const Vec3f &n, Vec3f *frameX, Vec3f *frameY) {
    // The helper axis must not be nearly parallel to n, or the cross product would shrink towards
    // zero. For n = (0, 0, 1) it is (0, 1, 0), giving frameX (1, 0, 0) and frameY (0, 1, 0).
    const Vec3f aux = (std::abs(n[0]) < 1.0f / 64.0f && std::abs(n[1]) < 1.0f / 64.0f) ? Vec3f(0.0f, 1.0f, 0.0f)
                                                                                       : Vec3f(0.0f, 0.0f, 1.0f);
    *frameX = Cross(aux, n);
    NormalizeNonZero(*frameX);
    *frameY = Cross(n, *frameX);
    NormalizeNonZero(*frameY);
}

bool EigenDecomposeSymmetric3(const float matrix[3][3], float values[3], float vectors[3][3], int *rotations) {
    float a[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            a[i][j] = matrix[i][j];
            vectors[i][j] = i == j ? 1.0f : 0.0f;
        }
    float b[3], z[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
        b[i] = values[i] = a[i][i];
    int count = 0;
    static const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int sweep = 1; sweep <= 200; ++sweep) {
        const float sm = std::abs(a[0][1]) + std::abs(a[0][2]) + std::abs(a[1][2]);
        if (sm == 0.0f) {
            if (rotations)
                *rotations = count;
            return true;
        }
        const float threshold = sweep < 4 ? 0.2f * sm / 9.0f : 0.0f;
        for (const auto &pq : pairs) {
            const int p = pq[0], q = pq[1];
            const float g = 100.0f * std::abs(a[p][q]);
            // From the fifth sweep on, an element too small to change either diagonal value in
            // float arithmetic is zeroed without a rotation, which helps the exact zero test above
            // succeed.
            if (sweep > 4 && std::abs(values[p]) + g == std::abs(values[p]) &&
                std::abs(values[q]) + g == std::abs(values[q])) {
                a[p][q] = 0.0f;
            } else if (std::abs(a[p][q]) > threshold) {
                float h = values[q] - values[p];
                float t;
                if (std::abs(h) + g == std::abs(h)) {
                    t = a[p][q] / h;
                } else {
                    const float theta = 0.5f * h / a[p][q];
                    // Taking the smaller root of t * t + 2 * theta * t - 1 = 0 keeps the turn
                    // within 45 degrees. Diagonal values 2 and 2 with off-diagonal 1 give theta 0,
                    // t 1 and the values 1 and 3.
                    t = 1.0f / (std::abs(theta) + std::sqrt(1.0f + theta * theta));
                    if (theta < 0.0f)
                        t = -t;
                }
                const float c = 1.0f / std::sqrt(1.0f + t * t);
                const float s = t * c;
                const float tau = s / (1.0f + c);
                h = t * a[p][q];
                z[p] -= h;
                z[q] += h;
                values[p] -= h;
                values[q] += h;
                a[p][q] = 0.0f;
                // Only elements above the diagonal are maintained, so the one remaining index is
                // reached by a different loop for each pair.
                for (int j = 0; j < p; ++j)
                    Rotate(a[j][p], a[j][q], s, tau);
                for (int j = p + 1; j < q; ++j)
                    Rotate(a[p][j], a[j][q], s, tau);
                for (int j = q + 1; j < 3; ++j)
                    Rotate(a[p][j], a[q][j], s, tau);
                for (int j = 0; j < 3; ++j)
                    Rotate(vectors[p][j], vectors[q][j], s, tau);
                ++count;
            }
        }
        // Rebuilding the values from b plus the sweep's summed changes limits the rounding error
        // that the single updates pick up.
        for (int i = 0; i < 3; ++i) {
            b[i] += z[i];
            values[i] = b[i];
            z[i] = 0.0f;
        }
    }
    if (rotations)
        *rotations = count;
    return false;
}

void SortEigenDescending3(float values[3], float vectors[3][3]) {
    for (int i = 0; i < 2; ++i) {
        int best = i;
        for (int j = i + 1; j < 3; ++j)
            if (values[j] >= values[best])
                best = j;
        if (best != i) {
            std::swap(values[i], values[best]);
            for (int k = 0; k < 3; ++k)
                std::swap(vectors[i][k], vectors[best][k]);
        }
    }
}

} // namespace shape_detection
