/*
 * Builds projection, view and picking matrices as plain values, and takes such matrices apart
 * again. Matrices are indexed in column-major order, so p[8] to p[11] is the third column and
 * p[12] to p[14] the translation. project and unproject are inverse mappings that share one
 * viewport convention, and their model/proj overloads just form proj * model and forward it. The
 * decompose functions read scaling from the column lengths and turn a mirroring into a negated
 * scaling, so that what remains is a proper rotation.
 */
#include <tavmar/renderer/transform.h>

#include <cfloat>
#include <cmath>

#include <tavmar/util/logging.h>

namespace tq {

namespace transform {

// near and far are positive distances along -z. p[11] = -1 makes clip w equal to -z, which gives
// the perspective divide. With near 1 and far 3, p[10] is -2 and p[14] is -3: z = -1 gives -1 / 1
// = -1, and z = -3 gives 3 / 3 = 1. Equal left and right, bottom and top, or near and far divide
// by zero.
Mat4f frustum(float left, float right, float bottom, float top, float near, float far) {
    Mat4f p = Mat4f::zero();
    p[0] = 2.0f * near / (right - left);
    p[5] = 2.0f * near / (top - bottom);
    p[8] = (right + left) / (right - left);
    p[9] = (top + bottom) / (top - bottom);
    p[10] = -(far + near) / (far - near);
    p[11] = -1.0f;
    p[14] = -2.0f * far * near / (far - near);
    return p;
}

Mat4f perspective(float fovy, float aspect, float near, float far) {
    const float t = std::tan(fovy / 2.0f);
    Mat4f p = Mat4f::zero();
    p[0] = 1.0f / (t * aspect);
    p[5] = 1.0f / t;
    p[10] = -(far + near) / (far - near);
    p[11] = -1.0f;
    p[14] = -2.0f * far * near / (far - near);
    return p;
}

// h is the cotangent of half the vertical angle, so the result matches the aspect overload with
// aspect = width / height.
Mat4f perspective(float fov, float width, float height, float near, float far) {
    const float h = std::cos(fov / 2.0f) / std::sin(fov / 2.0f);
    Mat4f p = Mat4f::zero();
    p[0] = h * height / width;
    p[5] = h;
    p[10] = -(far + near) / (far - near);
    p[11] = -1.0f;
    p[14] = -2.0f * far * near / (far - near);
    return p;
}

// The limit of perspective() as far grows without bound: p[10] tends to -1 and p[14] to -2 * near.
// A point at z = -near still lands on depth -1, while distant points approach 1.
Mat4f infinite_perspective(float fovy, float aspect, float near) {
    const float range = std::tan(fovy / 2.0f) * near;
    Mat4f p = Mat4f::zero();
    p[0] = 2.0f * near / (2.0f * range * aspect);
    p[5] = 2.0f * near / (2.0f * range);
    p[10] = -1.0f;
    p[11] = -1.0f;
    p[14] = -2.0f * near;
    return p;
}

Mat4f ortho(float left, float right, float bottom, float top, float near, float far) {
    Mat4f p = Mat4f::identity();
    p[0] = 2.0f / (right - left);
    p[5] = 2.0f / (top - bottom);
    p[10] = -2.0f / (far - near);
    p[12] = -(right + left) / (right - left);
    p[13] = -(top + bottom) / (top - bottom);
    p[14] = -(far + near) / (far - near);
    return p;
}

Mat4f ortho(float left, float right, float bottom, float top) {
    Mat4f p = Mat4f::identity();
    p[0] = 2.0f / (right - left);
    p[5] = 2.0f / (top - bottom);
    // With p[14] left at 0, depth is just negated: z = 1 maps to -1 and z = -1 to 1.
    p[10] = -1.0f;
    p[12] = -(right + left) / (right - left);
    p[13] = -(top + bottom) / (top - bottom);
    return p;
}

// The rows are the camera's side, up and backward axes, and the last column is the eye rotated by
// them and negated, so the eye maps to the origin. up need not be perpendicular to the view
// direction, but must not be parallel to it, or the cross product vanishes.
Mat4f look_at(const Vec3f &eye, const Vec3f &center, const Vec3f &up) {
    const Vec3f f = normalize(center - eye);
    const Vec3f s = normalize(cross(f, up));
    const Vec3f u = cross(s, f);
    Mat4f m = Mat4f::identity();
    for (std::size_t c = 0; c < 3; ++c) {
        m(0, c) = s[c];
        m(1, c) = u[c];
        m(2, c) = -f[c];
    }
    m[12] = -dot(s, eye);
    m[13] = -dot(u, eye);
    m[14] = dot(f, eye);
    return m;
}

Mat4f viewport(float width, float height) {
    // The translation acts first, then the scaling flips y. For 800 x 600, (-1, 1) becomes (0, 0)
    // and (1, -1) becomes (800, 600).
    return Mat4f::scale(width / 2.0f, -height / 2.0f, 1.0f) * Mat4f::translation(1.0f, -1.0f, 0.0f);
}

Mat4f pick_matrix(const Vec2f &center, const Vec2f &delta, const Vec4f &viewport) {
    LOG(WARNING) << "Warning: not sure if pick_matrix() works for lowerleft or upperleft origined viewport.";
    // Written as a negated test so that a NaN delta also yields the identity.
    if (!(delta.x > 0.0f && delta.y > 0.0f))
        return Mat4f::identity();
    // For an 800 wide viewport at x = 0, center.x 200 and delta.x 10, the shift is 40 and the
    // scale 80. The centre, at device x -0.5, goes to 0, and the rectangle's edge at pixel 205,
    // device x -0.4875, goes to 1.
    const Mat4f t = Mat4f::translation((viewport[2] - 2.0f * (center.x - viewport[0])) / delta.x,
                                       (viewport[3] - 2.0f * (center.y - viewport[1])) / delta.y, 0.0f);
    return t * Mat4f::scale(viewport[2] / delta.x, viewport[3] / delta.y, 1.0f);
}

Mat3f normal_matrix(const Mat4f &m) {
    // The inverse transpose keeps normals perpendicular to their surface under uneven scaling: a
    // scaling of (2, 1, 1) scales normals by (0.5, 1, 1). The 3x3 part must be invertible.
    return transpose(inverse(Mat3f(m)));
}

Mat<4, 3, float> normal_matrix_padded(const Mat4f &m) {
    const Mat3f n = normal_matrix(m);
    Mat<4, 3, float> padded = Mat<4, 3, float>::zero();
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t r = 0; r < 3; ++r)
            padded(r, c) = n(r, c);
    return padded;
}

Vec3f project(const Vec3f &obj, const Mat4f &model, const Mat4f &proj, const int viewport[4], bool lowerleft) {
    return project(obj, proj * model, viewport, lowerleft);
}

Vec3f project(const Vec3f &obj, const Mat4f &mvp, const int viewport[4], bool lowerleft) {
    const Vec3f n = mvp * obj;
    Vec3f win((n.x * 0.5f + 0.5f) * static_cast<float>(viewport[2]) + static_cast<float>(viewport[0]),
              (n.y * 0.5f + 0.5f) * static_cast<float>(viewport[3]) + static_cast<float>(viewport[1]),
              n.z * 0.5f + 0.5f);
    // Mirrors pixel rows: in a viewport 600 high at y = 0, row 0 becomes 599 and row 599 becomes
    // 0. unproject applies the same formula, which is its own inverse.
    if (!lowerleft)
        win.y = static_cast<float>(viewport[3]) - 1.0f - win.y;
    return win;
}

Vec3f unproject(const Vec3f &win, const Mat4f &model, const Mat4f &proj, const int viewport[4], bool lowerleft) {
    return unproject(win, proj * model, viewport, lowerleft);
}

Vec3f unproject(const Vec3f &win, const Mat4f &mvp, const int viewport[4], bool lowerleft) {
    const float y = lowerleft ? win.y : static_cast<float>(viewport[3]) - 1.0f - win.y;
    const Vec3f n((win.x - static_cast<float>(viewport[0])) / static_cast<float>(viewport[2]) * 2.0f - 1.0f,
                  (y - static_cast<float>(viewport[1])) / static_cast<float>(viewport[3]) * 2.0f - 1.0f,
                  win.z * 2.0f - 1.0f);
    return inverse(mvp) * n;
}

void decompose(const Mat4f &m, Vec3f &scaling, Mat3f &rotation, Vec3f &translation) {
    translation = Vec3f(m[12], m[13], m[14]);
    Vec3f col[3];
    for (std::size_t i = 0; i < 3; ++i) {
        col[i] = Vec3f(m(0, i), m(1, i), m(2, i));
        scaling[i] = col[i].length();
    }
    // Negating all three factors flips the sign of the determinant, so dividing the columns by
    // them leaves a proper rotation. For a mirroring (-1, 1, 1) the scaling becomes (-1, -1, -1)
    // and the rotation a half turn about x.
    if (determinant(m) < 0.0f)
        scaling = -scaling;
    // A column of near-zero length is copied undivided to avoid dividing by zero; the result is
    // then not a true rotation.
    for (std::size_t i = 0; i < 3; ++i)
        rotation.set_col(i, std::abs(scaling[i]) > FLT_MIN ? col[i] / scaling[i] : col[i]);
}

void decompose(const Mat4f &m, Vec3f &scaling, Quatf &rotation, Vec3f &translation) {
    Mat3f rot;
    decompose(m, scaling, rot, translation);
    rotation.set_from_rotation_matrix(rot);
}

bool decompose(const Mat4f &m, Vec3f &scaling, Quatf &rotation, Vec3f &translation, Vec3f &skew, Vec4f &persp) {
    const auto is_zero = [](float v) { return std::abs(v) < 1e-6f; };
    if (is_zero(m[15]))
        return false;
    // Brings the homogeneous coefficient to 1, which the steps below rely on.
    const Mat4f local = m / m[15];

    Vec3f c0(local[0], local[1], local[2]);
    Vec3f c1(local[4], local[5], local[6]);
    Vec3f c2(local[8], local[9], local[10]);
    // Singular relative to the matrix's scale: |det| at most 1e-6 of the product of the column lengths.
    Mat4f affine = local;
    affine[3] = affine[7] = affine[11] = 0.0f;
    affine[15] = 1.0f;
    // A uniform scaling by 0.001 has determinant 1e-9 against a limit of 1e-15 and passes. A zero
    // column or a NaN fails the comparison and is refused.
    if (!(std::abs(determinant(affine)) > 1e-6f * c0.length() * c1.length() * c2.length()))
        return false;

    // The bottom row equals the perspective vector multiplied by the affine part, so the inverse
    // transpose of that part recovers the vector.
    if (!is_zero(local[3]) || !is_zero(local[7]) || !is_zero(local[11]))
        persp = transpose(inverse(affine)) * Vec4f(local[3], local[7], local[11], local[15]);
    else
        persp = Vec4f(0, 0, 0, 1);

    translation = Vec3f(local[12], local[13], local[14]);

    // Gram-Schmidt: each column loses its share along the earlier axes, and its remaining length
    // is the scaling. For c0 = (2, 0, 0) and c1 = (3, 4, 0), skew.z is first 3, c1 becomes (0, 4,
    // 0), scaling.y is 4 and skew.z ends as 0.75. The division must wait until that length is
    // known.
    scaling.x = c0.length();
    c0.normalize();
    skew.z = dot(c0, c1);
    c1 -= c0 * skew.z;
    scaling.y = c1.length();
    c1.normalize();
    skew.z /= scaling.y;
    skew.y = dot(c0, c2);
    c2 -= c0 * skew.y;
    skew.x = dot(c1, c2);
    c2 -= c1 * skew.x;
    scaling.z = c2.length();
    c2.normalize();
    skew.y /= scaling.z;
    skew.x /= scaling.z;

    // A left-handed set of axes has no quaternion, so this must precede the conversion. The skews
    // keep their signs, because axis and scaling change sign together.
    if (dot(c0, cross(c1, c2)) < 0.0f) {
        scaling = -scaling;
        c0 = -c0;
        c1 = -c1;
        c2 = -c2;
    }

    const Vec3f c[3] = {c0, c1, c2};
    const float trace = c0.x + c1.y + c2.z;
    // root is twice w here, and well away from zero. Otherwise the largest diagonal element picks
    // the component to compute first, which keeps the divisor large. A half turn about z has trace
    // -1: i is 2, root is 2, z becomes 1 and the other components 0.
    if (trace > 0.0f) {
        const float root = std::sqrt(trace + 1.0f);
        rotation.w = 0.5f * root;
        const float f = 0.5f / root;
        rotation.x = f * (c1.z - c2.y);
        rotation.y = f * (c2.x - c0.z);
        rotation.z = f * (c0.y - c1.x);
    } else {
        std::size_t i = 0;
        if (c1.y > c0.x)
            i = 1;
        if (c2.z > c[i][i])
            i = 2;
        const std::size_t j = (i + 1) % 3, k = (j + 1) % 3;
        const float root = std::sqrt(c[i][i] - c[j][j] - c[k][k] + 1.0f);
        rotation[i] = 0.5f * root;
        const float f = 0.5f / root;
        rotation[j] = f * (c[i][j] + c[j][i]);
        rotation[k] = f * (c[i][k] + c[k][i]);
        rotation.w = f * (c[j][k] - c[k][j]);
    }
    return true;
}

// Nothing is normalised, so any scaling in m stays in the rotation output.
void decompose_no_scaling(const Mat4f &m, Mat3f &rotation, Vec3f &translation) {
    rotation = Mat3f(m);
    translation = Vec3f(m[12], m[13], m[14]);
}

void decompose_no_scaling(const Mat4f &m, Quatf &rotation, Vec3f &translation) {
    rotation.set_from_rotation_matrix(Mat3f(m));
    translation = Vec3f(m[12], m[13], m[14]);
}

} // namespace transform

} // namespace tq
