#ifndef TAVMAR_RENDERER_FRUSTUM_H
#define TAVMAR_RENDERER_FRUSTUM_H

#include <vector>

#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>

namespace tq {

// A viewing volume independent of the scene camera: eye, target and up, a projection type fixed at
// construction, the six extents, and for perspective the vertical field of view and the aspect ratio. A plain
// value; any thread.
class TAV_RENDERER_EXPORT Frustum {
public:
    enum ProjectionType { PERSPECTIVE = 0, ORTHO = 1 };

    // Eye (0, 0, 1) looking at the origin with up (0, 1, 0). PERSPECTIVE: fovy pi/4, aspect 1, near 0.5, far 100.
    // ORTHO: the box -1..1 on every axis.
    explicit Frustum(ProjectionType type);

    void set_perspective(float fovy, float aspect, float near, float far);
    // A square frustum of the given width (and height) at the near plane.
    void set_frustum(float frustum_width, float frustum_height, float near, float far);
    // The extents only; the projection type stays.
    void set_ortho(float xmin, float xmax, float ymin, float ymax, float near, float far);
    void orient(const Vec3f &eye, const Vec3f &target, const Vec3f &up);

    Mat4f view_matrix() const;
    // ORTHO: transform::ortho of the extents; otherwise transform::frustum of the extents.
    Mat4f projection_matrix() const;

    Vec3f near_center() const;
    Vec3f far_center() const;
    // Half extents of the near and far rectangles.
    float near_height() const;
    float near_width() const;
    float far_height() const;
    float far_width() const;
    // normalize(d x up) with d the viewing direction: the frustum's horizontal axis.
    Vec3f up_vector() const;
    // The frustum's vertical axis.
    Vec3f right_vector() const;
    // The eight corners: near bottom-left, bottom-right, top-right, top-left, then the same on the far plane.
    std::vector<Vec3f> vertices() const;

    ProjectionType projection_type() const { return type_; }
    const Vec3f &eye() const { return eye_; }
    const Vec3f &target() const { return target_; }
    const Vec3f &up() const { return up_; }
    float near_distance() const { return near_; }
    float far_distance() const { return far_; }

private:
    Vec3f direction() const { return normalize(target_ - eye_); }
    float half_height_at(float distance) const;
    float half_width_at(float distance) const;

    ProjectionType type_;
    Vec3f eye_;
    Vec3f target_;
    Vec3f up_;
    float near_;
    float far_;
    float left_, right_;
    float bottom_, top_;
    float fovy_ = 0.0f;
    float aspect_ = 1.0f;
};

} // namespace tq

#endif
