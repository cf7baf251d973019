// Camera placement from external matrices, and the planes of its viewing frustum.

#include <tavmar/renderer/camera.h>

#include <algorithm>
#include <cmath>

#include <tavmar/renderer/manipulated_camera_frame.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

// The linear index covers rows times columns elements, so the same test serves both the 4x4 and
// the 3x4 matrices. One NaN or infinity is enough for false.
template <std::size_t N, std::size_t M> bool all_finite(const Mat<N, M, float> &m) {
    for (std::size_t i = 0; i < N * M; ++i)
        if (!std::isfinite(m[i]))
            return false;
    return true;
}

// True when the 3x3 matrix is singular relative to its scale: |det| is at most 1e-6 of the product of its row
// lengths, its largest possible value (Hadamard).
bool is_singular(const Mat3f &m) {
    const float scale = m.row(0).length() * m.row(1).length() * m.row(2).length();
    // Written as a negated comparison so that a NaN determinant counts as singular. A zero row
    // does too: scale and determinant are then both 0, and 0 > 0 is false.
    return !(std::abs(determinant(m)) > 1e-6f * scale);
}

} // namespace

void Camera::set_from_model_view_matrix(const Mat4f &mv) const {
    const Mat3f rotation(mv);
    if (!all_finite(mv) || is_singular(rotation)) {
        LOG(ERROR) << "set_from_model_view_matrix: the matrix is singular or not finite; the camera is unchanged";
        return;
    }
    Quatf q;
    q.set_from_rotation_matrix(rotation);
    // A model-view matrix takes world to eye, while the frame stores eye to world. The rotation is
    // therefore inverted (the conjugate, for a unit quaternion), and the eye is minus the
    // translation turned by that inverse. Without rotation, a translation of (0, 0, -5) puts the
    // eye at (0, 0, 5).
    q = conjugate(q);
    const Vec3f position = -q.rotate(Vec3f(mv[12], mv[13], mv[14]));
    // This second test catches what the conversion to a quaternion can still produce. It has to
    // stay ahead of the two setters, since a refusal promises an unchanged camera.
    if (!std::isfinite(q.length2()) || q.length2() == 0.0f || has_nan(position)) {
        LOG(ERROR) << "set_from_model_view_matrix: the matrix has no rotation; the camera is unchanged";
        return;
    }
    frame()->setOrientation(q);
    frame()->setPosition(position);
}

void Camera::set_from_calibration(const Mat<3, 4, float> &P) {
    Mat3f m;
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            m(r, c) = P(r, c);
    if (!all_finite(P) || is_singular(m)) {
        LOG(ERROR) << "set_from_calibration: the projection matrix is singular or not finite; the camera is "
                      "unchanged";
        return;
    }
    // Unit rows remove the scale of P from the directions. The centre below needs the unnormalised
    // m, because p4 still carries that scale.
    const Vec3f r1 = normalize(m.row(0));
    const Vec3f r2 = normalize(m.row(1));
    const Vec3f r3 = normalize(m.row(2));

    // Camera centre: M C = -p4 by Cramer's rule.
    const Vec3f p4(-P(0, 3), -P(1, 3), -P(2, 3));
    const float det = determinant(m);
    Vec3f center;
    for (std::size_t i = 0; i < 3; ++i) {
        // Column i is replaced by p4 in a fresh copy for each coordinate. A common factor s on P
        // multiplies both determinants by s cubed and cancels in the quotient.
        Mat3f mi = m;
        mi.set_col(i, p4);
        center[i] = determinant(mi) / det;
    }

    // The eye looks along -z with y up; the vision camera along +z with image y down.
    const Vec3f z = -r3;
    // For a unit z, cross(cross(z, r), z) is r without its part along z. Row 0 of P mixes in cx
    // times the viewing axis and row 1 mixes in cy times it, so this strips the principal point.
    // With zero skew and positive focal lengths it leaves the image's x and y axes.
    const Vec3f x = normalize(cross(cross(z, r1), z));
    const Vec3f y = -normalize(cross(cross(z, r2), z));
    Mat3f rotation;
    rotation.set_col(0, x);
    rotation.set_col(1, y);
    rotation.set_col(2, z);
    Quatf q;
    q.set_from_rotation_matrix(rotation);
    frame()->setOrientation(q);
    frame()->setPosition(center);

    // v is perpendicular to both r2 and x, and its angle to z is half the vertical field of view,
    // atan(cy / fy). This takes cy as half the image height. With fy = 400 and cy = 200 the cosine
    // is 400 / 447.2 = 0.894, so the field of view is about 53 degrees. The clamp keeps a cosine
    // rounded past 1 from making acos return NaN.
    const Vec3f v = normalize(cross(r2, x));
    setFieldOfView(2.0f * std::acos(std::max(-1.0f, std::min(1.0f, dot(v, z)))));
}

void Camera::set_from_calibration(float fx, float fy, float skew, float cx, float cy, const Mat3f &R, const Vec3f &t,
                                  bool convert) {
    Mat<3, 4, float> E;
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c)
            E(r, c) = R(r, c);
        E(r, 3) = t[r];
    }
    // Negating the y and z rows turns OpenGL eye coordinates into vision ones: a point at (0, 0,
    // -5), in front of the OpenGL eye, becomes (0, 0, 5).
    if (convert)
        E = Mat3f(1, 0, 0, 0, -1, 0, 0, 0, -1) * E;
    // The determinant of K is fx times fy, so a zero focal length makes the product singular and
    // the other overload refuses it.
    const Mat3f K(fx, skew, cx, 0, fy, cy, 0, 0, 1);
    set_from_calibration(K * E);
}

void Camera::getFrustumPlanesCoefficients(float coef[6][4]) const {
    const Vec3f pos = position();
    const Vec3f view = viewDirection();
    const Vec3f up = upVector();
    const Vec3f right = rightVector();
    const float pos_view = dot(pos, view);

    Vec3f normal[6];
    float dist[6] = {};
    switch (type_) {
    case PERSPECTIVE: {
        // The field of view is vertical, and the aspect ratio scales the tangent, not the angle.
        // At 90 degrees and 600 x 400 pixels the horizontal half angle is atan(1.5), about 56
        // degrees, not 67.5.
        const float hh_fov = std::atan(std::tan(field_of_view_ / 2.0f) * static_cast<float>(screen_width_) /
                                       static_cast<float>(screen_height_));
        const float half_fov = field_of_view_ / 2.0f;
        const float ch = std::cos(hh_fov), sh = std::sin(hh_fov);
        const float cv = std::cos(half_fov), sv = std::sin(half_fov);
        normal[0] = -sh * view - ch * right;
        normal[1] = -sh * view + ch * right;
        normal[4] = -sv * view + cv * up;
        normal[5] = -sv * view - cv * up;
        // The four side planes of a perspective view meet in the eye, so the eye itself gives each
        // distance.
        for (int i : {0, 1, 4, 5})
            dist[i] = dot(pos, normal[i]);
        break;
    }
    case ORTHOGRAPHIC: {
        float hw, hh;
        getOrthoWidthHeight(hw, hh);
        normal[0] = -right;
        normal[1] = right;
        normal[4] = up;
        normal[5] = -up;
        // Here the sides are parallel to the view, so each distance is taken from a point moved
        // out from the eye by the half width or half height.
        dist[0] = dot(pos - hw * right, normal[0]);
        dist[1] = dot(pos + hw * right, normal[1]);
        dist[4] = dot(pos + hh * up, normal[4]);
        dist[5] = dot(pos - hh * up, normal[5]);
        break;
    }
    }
    // Near and far are the same for both projections. With the eye at the origin and zNear 1, a
    // point at depth 3 gives -3 <= -1 and is inside the near plane.
    normal[2] = -view;
    normal[3] = view;
    dist[2] = -pos_view - zNear();
    dist[3] = pos_view + zFar();

    for (int i = 0; i < 6; ++i) {
        coef[i][0] = normal[i].x;
        coef[i][1] = normal[i].y;
        coef[i][2] = normal[i].z;
        coef[i][3] = dist[i];
    }
}

void Camera::getFrustumPlanesCoefficients2(float coef[6][4]) const {
    const Mat4f mvp = modelViewProjectionMatrix();
    const Vec4f m0 = mvp.row(0), m1 = mvp.row(1), m2 = mvp.row(2), m3 = mvp.row(3);
    // A visible point has clip coordinates between -w and w, so each plane is the w row plus or
    // minus another row. The order, with top before bottom, matches getFrustumPlanesCoefficients.
    const Vec4f planes[6] = {m3 + m0, m3 - m0, m3 + m2, m3 - m2, m3 - m1, m3 + m1};
    for (int i = 0; i < 6; ++i) {
        // Dividing all four coefficients by the length of the normal makes the plane's value a
        // signed distance in world units.
        const float len = Vec3f(planes[i].x, planes[i].y, planes[i].z).length();
        for (std::size_t k = 0; k < 4; ++k)
            coef[i][k] = planes[i][k] / len;
    }
}

} // namespace tq
