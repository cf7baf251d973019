/*
 * Turns mouse drags and wheel steps into motion of a camera's frame: rotation about the pivot,
 * shifts in the screen plane, zoom and a turn about the y axis. Each action changes the frame
 * before it sends modified, so listeners find the new view. A rotation limited to one axis leaves
 * the frame pointing at its own constraint member, which copying has to respect.
 */
#include <tavmar/renderer/manipulated_camera_frame.h>

#include <algorithm>
#include <cmath>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/constraint.h>
#include <tavmar/util/logging.h>

namespace tq {

ManipulatedCameraFrame::ManipulatedCameraFrame(const ManipulatedCameraFrame &other)
    : ManipulatedFrame(other), zoom_on_pivot_(other.zoom_on_pivot_) {
    // A pointer to the source's member would dangle once the source is gone; a constraint held
    // elsewhere stays.
    if (constraint() == &other.screen_axis_constraint_)
        setConstraint(nullptr);
}

ManipulatedCameraFrame &ManipulatedCameraFrame::operator=(const ManipulatedCameraFrame &other) {
    ManipulatedFrame::operator=(other);
    zoom_on_pivot_ = other.zoom_on_pivot_;
    // In a self-assignment this is the frame's own constraint and must stay.
    if (this != &other && constraint() == &other.screen_axis_constraint_)
        setConstraint(nullptr);
    return *this;
}

void ManipulatedCameraFrame::action_rotate(int x, int y, int dx, int dy, Camera *camera, ScreenAxis axis) {
    if (dx == 0 && dy == 0)
        return;
    const Vec3f c = camera->projectedCoordinatesOf(pivotPoint());
    if (has_nan(c)) {
        LOG(ERROR) << "projectedCoordinatesOf(pivotPoint()): " << c << "\n\tpivotPoint():    " << pivotPoint()
                   << "\n\tcamera position: " << camera->position()
                   << "\n\tcamera orientation: " << camera->orientation();
        return;
    }
    if (axis == NONE) {
        setConstraint(nullptr);
    } else {
        screen_axis_constraint_ = CameraConstraint(camera);
        const Vec3f dir = axis == HORIZONTAL ? Vec3f(1, 0, 0) : (axis == VERTICAL ? Vec3f(0, 1, 0) : Vec3f(0, 0, 1));
        screen_axis_constraint_.setRotationConstraint(AxisPlaneConstraint::AXIS, dir);
        setConstraint(&screen_axis_constraint_);
    }
    Quatf rot = deformedBallQuaternion(x, y, x - dx, y - dy, c.x, c.y, camera->screenWidth(), camera->screenHeight());
    rotateAroundPoint(rot, pivotPoint());
    modified.send();
}

void ManipulatedCameraFrame::action_translate(int, int, int dx, int dy, Camera *camera, ScreenAxis axis) {
    if (dx == 0 && dy == 0)
        return;
    Vec3f trans;
    switch (axis) {
    case NONE:
        // The camera moves against the drag so that the scene follows it; y keeps its sign because
        // window y runs down.
        trans = Vec3f(static_cast<float>(-dx), static_cast<float>(dy), 0.0f);
        break;
    case HORIZONTAL:
        trans = Vec3f(static_cast<float>(-dx), 0.0f, 0.0f);
        break;
    case VERTICAL:
        trans = Vec3f(0.0f, static_cast<float>(dy), 0.0f);
        break;
    case ORTHOGONAL:
        return;
    }
    scaleToWorld(trans, camera, coordinatesOf(pivotPoint()).z);
    translate(inverseTransformOf(trans * translationSensitivity()));
    modified.send();
}

void ManipulatedCameraFrame::action_zoom(int wheel, Camera *camera) {
    const float delta = wheelDelta(wheel);
    if (zoom_on_pivot_) {
        const Vec3f step = (pivotPoint() - position()) * delta;
        // Refuses a step that would reach or pass the pivot; delta 0.1 at distance 10 leaves 9.
        if (dot(pivotPoint() - (position() + step), camera->viewDirection()) <= 0.0f)
            return;
        if (camera->type() == Camera::ORTHOGRAPHIC && camera->frame() == this && delta < 1.0f)
            zoomOrthographic(delta, camera);
        else
            translate(step);
    } else {
        // z is negative for a centre ahead: -10 with delta 0.1 moves one unit forward.
        const float z = coordinatesOf(camera->sceneCenter()).z;
        translate(inverseTransformOf(Vec3f(0.0f, 0.0f, z * delta)));
    }
    modified.send();
    if (savedConstraint)
        setConstraint(savedConstraint);
}

void ManipulatedCameraFrame::zoomOrthographic(float delta, Camera *camera) {
    const Vec3f v = camera->viewDirection();
    const Vec3f to_pivot = pivotPoint() - position();
    const float depth = dot(to_pivot, v);
    const float natural = depth - camera->orthoZoomAdvance(); // the pivot depth had every zoom moved the camera
    if (!(depth > 0.0f) || !(natural > 0.0f)) {
        translate(to_pivot * delta);
        return;
    }
    const float target = natural * (1.0f - delta);
    // The pivot depth with the camera on the near side of the scene's clipping sphere, where the near plane
    // starts to cut the scene.
    const float clip_radius = camera->zFar() - camera->distanceToSceneCenter();
    const float boundary = depth - (camera->distanceToSceneCenter() - clip_radius);
    // Stops at target or boundary, whichever is farther from the pivot; the min keeps a camera
    // already inside the sphere from backing off to its edge. With depth 4, no advance, delta 0.1
    // and boundary 4, target is 3.6 and the camera stays.
    const float wanted = std::max(target, std::min(boundary, depth));
    // The sideways offset shrinks by 1 - delta like the view size, so the pivot keeps its place on
    // screen.
    translate((to_pivot - v * depth) * delta + v * (depth - wanted));
    const float reached = dot(pivotPoint() - position(), v);
    // The half size, coefficient times depth, shrinks by 1 - delta wherever the camera stopped. In
    // the example the coefficient takes the whole 0.9 and the advance becomes 0.4, which zooming
    // out uses up before the camera moves back.
    if (reached > 0.0f)
        camera->setOrthoCoef(camera->orthoCoef() * depth * (1.0f - delta) / reached);
    camera->setOrthoZoomAdvance(std::max(0.0f, reached - target));
}

void ManipulatedCameraFrame::action_turn(float angle, Camera *) {
    rotate(Quatf(Vec3f(0, 1, 0), angle));
    modified.send();
}

} // namespace tq
