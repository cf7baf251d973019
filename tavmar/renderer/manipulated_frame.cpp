/*
 * Turns cursor motion and wheel steps into changes of a frame's pose as seen through a camera. A
 * gesture is first built in camera coordinates, then carried through the camera's orientation into
 * the coordinates in which the frame applies it, and modified is sent last so that receivers find
 * the new pose. Rotations lift two cursor positions onto a virtual ball around the frame's
 * projected centre, while drags scale pixels to world units at the frame's depth. The saved
 * constraint is the one piece of state that outlives a gesture.
 */
#include <tavmar/renderer/manipulated_frame.h>

#include <algorithm>
#include <cmath>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/manipulated_camera_frame.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

// Height of the deformed ball over (u, v): a sphere inside r^2 = 0.5, a hyperbola outside (both 0.7071 there).
float ball_height(float u, float v) {
    // The outer branch has r2 of at least 0.5, so it never divides by zero, and the height stays
    // positive everywhere; at r = 1 it is 0.5.
    const float r2 = u * u + v * v;
    return r2 < 0.5f ? std::sqrt(1.0f - r2) : 0.5f / std::sqrt(r2);
}

} // namespace

void ManipulatedFrame::scaleToWorld(Vec3f &step, const Camera *camera, float depth) {
    switch (camera->type()) {
    case Camera::PERSPECTIVE:
        // World height of the view at that depth, divided by the pixels that show it. With a 90
        // degree field of view, depth 10 and 1000 pixels, one pixel is 2 * 1 * 10 / 1000 = 0.02
        // units. The depth may come in negative, hence the abs.
        step *= 2.0f * std::tan(camera->fieldOfView() / 2.0f) * std::abs(depth) /
                static_cast<float>(camera->screenHeight());
        break;
    case Camera::ORTHOGRAPHIC: {
        float w, h;
        camera->getOrthoWidthHeight(w, h);
        // The extents are half sizes, hence the factor 2: w = 5 on 1000 pixels gives 0.01 units
        // per pixel. The z component is left alone.
        step.x *= 2.0f * w / static_cast<float>(camera->screenWidth());
        step.y *= 2.0f * h / static_cast<float>(camera->screenHeight());
        break;
    }
    }
}

// The base has to be named here, or it would be default-constructed. A new sensitivity must be
// added both here and in the assignment.
ManipulatedFrame::ManipulatedFrame(const ManipulatedFrame &other)
    : Frame(other), rotation_sensitivity_(other.rotation_sensitivity_),
      translation_sensitivity_(other.translation_sensitivity_), wheel_sensitivity_(other.wheel_sensitivity_),
      zoom_sensitivity_(other.zoom_sensitivity_) {}

ManipulatedFrame &ManipulatedFrame::operator=(const ManipulatedFrame &other) {
    Frame::operator=(other);
    rotation_sensitivity_ = other.rotation_sensitivity_;
    translation_sensitivity_ = other.translation_sensitivity_;
    wheel_sensitivity_ = other.wheel_sensitivity_;
    zoom_sensitivity_ = other.zoom_sensitivity_;
    return *this;
}

void ManipulatedFrame::action_end() {
    // The pointer is not cleared, so the same constraint is installed again after later gestures
    // too.
    if (savedConstraint)
        setConstraint(savedConstraint);
}

float ManipulatedFrame::wheelDelta(int wheel) const {
    return static_cast<float>(wheel) * wheel_sensitivity_ * 0.1f;
}

Quatf ManipulatedFrame::deformedBallQuaternion(int x, int y, int prevX, int prevY, float cx, float cy, int width,
                                               int height) const {
    const float s = rotation_sensitivity_;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float px = s * (static_cast<float>(prevX) - cx) / w;
    // The y difference is reversed because window y runs down and the ball's y runs up.
    const float py = s * (cy - static_cast<float>(prevY)) / h;
    const float qx = s * (static_cast<float>(x) - cx) / w;
    const float qy = s * (cy - static_cast<float>(y)) / h;
    const Vec3f p(px, py, ball_height(px, py));
    const Vec3f q(qx, qy, ball_height(qx, qy));
    // This axis turns the current point back to the previous one; action_rotate reverses it. For a
    // move from the centre to 100 pixels right on a 1000 pixel wide screen, the sine is 0.1 and
    // the angle about 0.5 radians.
    const Vec3f axis = cross(q, p);
    const float sin_angle = std::sqrt(axis.length2() / p.length2() / q.length2());
    // Rounding can push the sine just above 1, where asin would give NaN.
    const float angle = 5.0f * std::asin(std::min(1.0f, sin_angle));
    return Quatf(axis, angle);
}

void ManipulatedFrame::action_rotate(int x, int y, int dx, int dy, Camera *camera, ScreenAxis axis) {
    if (dx == 0 && dy == 0)
        return;
    const Vec3f c = camera->projectedCoordinatesOf(position());
    // A NaN would enter the orientation and stay there, since each rotation builds on the last
    // one.
    if (has_nan(c)) {
        LOG(ERROR) << "projectedCoordinatesOf(position()): " << c << "\n\tposition(): " << position()
                   << "\n\tcamera position: " << camera->position()
                   << "\n\tcamera orientation: " << camera->orientation();
        return;
    }
    const int w = camera->screenWidth(), h = camera->screenHeight();
    Quatf rot;
    switch (axis) {
    case NONE:
        rot = deformedBallQuaternion(x, y, x - dx, y - dy, c.x, c.y, w, h);
        break;
    case HORIZONTAL:
        // Passing the current x as the previous one drops the sideways motion, so only dy turns
        // the frame.
        rot = deformedBallQuaternion(x, y, x, y - dy, c.x, c.y, w, h);
        break;
    case VERTICAL:
        rot = deformedBallQuaternion(x, y, x - dx, y, c.x, c.y, w, h);
        break;
    case ORTHOGONAL: {
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        // A jump of atan2 across pi changes the difference by a full turn, which is the same
        // rotation.
        const float angle = std::atan2(fy - c.y, fx - c.x) -
                            std::atan2(static_cast<float>(y - dy) - c.y, static_cast<float>(x - dx) - c.x);
        rot = Quatf(Vec3f(0, 0, 1), angle);
        break;
    }
    }
    // The rotation axis, from the camera's coordinates to this frame's.
    const Vec3f trans = transformOf(camera->frame()->orientation().rotate(Vec3f(-rot.x, -rot.y, -rot.z)));
    // Only the axis changes coordinates; the scalar part stays, because the angle does not depend
    // on them.
    rot.x = trans.x;
    rot.y = trans.y;
    rot.z = trans.z;
    rotate(rot);
    modified.send();
}

void ManipulatedFrame::action_translate(int, int, int dx, int dy, Camera *camera, ScreenAxis axis) {
    if (dx == 0 && dy == 0)
        return;
    Vec3f trans;
    switch (axis) {
    case NONE:
        trans = Vec3f(static_cast<float>(dx), static_cast<float>(-dy), 0.0f);
        break;
    case HORIZONTAL:
        trans = Vec3f(static_cast<float>(dx), 0.0f, 0.0f);
        break;
    case VERTICAL:
        trans = Vec3f(0.0f, static_cast<float>(-dy), 0.0f);
        break;
    case ORTHOGONAL:
        return;
    }
    // The depth is the frame's z in camera coordinates, so at sensitivity 1 the frame keeps up
    // with the cursor.
    scaleToWorld(trans, camera, camera->frame()->coordinatesOf(position()).z);
    trans = camera->frame()->orientation().rotate(trans * translation_sensitivity_);
    if (referenceFrame())
        trans = referenceFrame()->transformOf(trans);
    translate(trans);
    modified.send();
}

void ManipulatedFrame::action_zoom(int wheel, Camera *camera) {
    const float delta = wheelDelta(wheel);
    const float distance = (camera->position() - position()).length();
    // The step is proportional to the distance: one notch at default sensitivity from 20 units
    // away moves 2 units, and a frame at the camera's position does not move.
    Vec3f trans = camera->frame()->orientation().rotate(Vec3f(0.0f, 0.0f, delta * distance));
    if (referenceFrame())
        trans = referenceFrame()->transformOf(trans);
    translate(trans);
    modified.send();
    // Reinstalled only after the move, so the constraint in force when the wheel turned stays in
    // place for it.
    if (savedConstraint)
        setConstraint(savedConstraint);
}

} // namespace tq
