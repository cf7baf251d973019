/*
 * Describes a viewing volume and derives its matrices, plane centres, axes and corner points. The
 * setters only store values; results are computed afresh from the stored eye, target, up and
 * extents on each call. A perspective volume is held twice, as extents for projection_matrix() and
 * as fovy_ and aspect_ for the sizes and corners, so a setter must keep both in step. The
 * constructor picks type_, which decides the branch taken later; no setter changes it.
 */
#include <tavmar/renderer/frustum.h>

#include <cmath>

#include <tavmar/renderer/transform.h>

namespace tq {

Frustum::Frustum(ProjectionType type) : type_(type), eye_(0, 0, 1), target_(0, 0, 0), up_(0, 1, 0) {
    if (type_ == PERSPECTIVE) {
        fovy_ = static_cast<float>(M_PI / 4.0);
        aspect_ = 1.0f;
        near_ = 0.5f;
        far_ = 100.0f;
        // Half the height at the near plane, 0.5 * tan(pi/8) or about 0.207; the 0.5 is near_ and
        // pi/8 is half of fovy_, so the three must change together.
        top_ = right_ = 0.5f * std::tan(static_cast<float>(M_PI / 8.0));
        bottom_ = left_ = -top_;
    } else {
        near_ = -1.0f;
        far_ = 1.0f;
        left_ = bottom_ = -1.0f;
        right_ = top_ = 1.0f;
    }
}

void Frustum::set_perspective(float fovy, float aspect, float near, float far) {
    fovy_ = fovy;
    aspect_ = aspect;
    near_ = near;
    far_ = far;
    // The extents are measured on the near plane: fovy pi/2, aspect 2 and near 0.5 give top_ 0.5
    // and right_ 1.
    top_ = std::tan(fovy / 2.0f) * near;
    bottom_ = -top_;
    right_ = top_ * aspect;
    left_ = -right_;
}

void Frustum::set_frustum(float frustum_width, float frustum_height, float near, float far) {
    right_ = frustum_width / 2.0f;
    left_ = -right_;
    top_ = frustum_height / 2.0f;
    bottom_ = -top_;
    aspect_ = frustum_width / frustum_height;
    // Inverse of set_perspective(): a 2 by 1 rectangle at near 0.5 gives 2 * atan(0.5 / 0.5),
    // which is pi/2.
    fovy_ = 2.0f * std::atan(top_ / near);
    near_ = near;
    far_ = far;
}

void Frustum::set_ortho(float xmin, float xmax, float ymin, float ymax, float near, float far) {
    left_ = xmin;
    right_ = xmax;
    bottom_ = ymin;
    top_ = ymax;
    near_ = near;
    far_ = far;
}

void Frustum::orient(const Vec3f &eye, const Vec3f &target, const Vec3f &up) {
    eye_ = eye;
    target_ = target;
    up_ = up;
}

Mat4f Frustum::view_matrix() const {
    return transform::look_at(eye_, target_, up_);
}

Mat4f Frustum::projection_matrix() const {
    if (type_ == ORTHO)
        return transform::ortho(left_, right_, bottom_, top_, near_, far_);
    return transform::frustum(left_, right_, bottom_, top_, near_, far_);
}

Vec3f Frustum::near_center() const {
    return eye_ + direction() * near_;
}

Vec3f Frustum::far_center() const {
    return eye_ + direction() * far_;
}

float Frustum::half_height_at(float distance) const {
    return type_ != PERSPECTIVE ? top_ : std::tan(fovy_ / 2.0f) * distance;
}

float Frustum::half_width_at(float distance) const {
    return type_ != PERSPECTIVE ? right_ : half_height_at(distance) * aspect_;
}

float Frustum::near_height() const {
    return half_height_at(near_);
}

float Frustum::near_width() const {
    return half_width_at(near_);
}

float Frustum::far_height() const {
    return half_height_at(far_);
}

float Frustum::far_width() const {
    return half_width_at(far_);
}

Vec3f Frustum::up_vector() const {
    return normalize(cross(direction(), up_));
}

Vec3f Frustum::right_vector() const {
    return normalize(cross(up_vector(), direction()));
}

std::vector<Vec3f> Frustum::vertices() const {
    const Vec3f d = direction();
    // The same axes as up_vector() and right_vector(), with the direction computed once. For the
    // default pose d is (0, 0, -1), r is (1, 0, 0) and v is (0, 1, 0). up_ must not be parallel to
    // d, or the cross product is zero and leaves no axis to normalise.
    const Vec3f r = normalize(cross(d, up_));
    const Vec3f v = normalize(cross(r, d));
    std::vector<Vec3f> corners;
    corners.reserve(8);
    for (const float distance : {near_, far_}) {
        const Vec3f c = eye_ + d * distance;
        if (type_ != PERSPECTIVE) {
            // The four extents are used as stored, so a box that is off centre keeps its offset
            // from the viewing axis.
            corners.push_back(c + r * left_ + v * bottom_);
            corners.push_back(c + r * right_ + v * bottom_);
            corners.push_back(c + r * right_ + v * top_);
            corners.push_back(c + r * left_ + v * top_);
        } else {
            const float hh = std::tan(fovy_ / 2.0f) * distance;
            const float hw = aspect_ * hh;
            corners.push_back(c - r * hw - v * hh);
            corners.push_back(c + r * hw - v * hh);
            corners.push_back(c + r * hw + v * hh);
            corners.push_back(c - r * hw + v * hh);
        }
    }
    return corners;
}

} // namespace tq
