#include <tavmar/renderer/manipulated_camera_frame.h>

#include <cmath>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/constraint.h>
#include <tavmar/util/logging.h>

namespace tq {

ManipulatedCameraFrame::ManipulatedCameraFrame(const ManipulatedCameraFrame &other)
    : ManipulatedFrame(other), zoom_on_pivot_(other.zoom_on_pivot_) {
    if (constraint() == &other.screen_axis_constraint_)
        setConstraint(nullptr);
}

ManipulatedCameraFrame &ManipulatedCameraFrame::operator=(const ManipulatedCameraFrame &other) {
    ManipulatedFrame::operator=(other);
    zoom_on_pivot_ = other.zoom_on_pivot_;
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
        if (dot(pivotPoint() - (position() + step), camera->viewDirection()) <= 0.0f)
            return;
        translate(step);
    } else {
        const float z = coordinatesOf(camera->sceneCenter()).z;
        translate(inverseTransformOf(Vec3f(0.0f, 0.0f, z * delta)));
    }
    modified.send();
    if (savedConstraint)
        setConstraint(savedConstraint);
}

void ManipulatedCameraFrame::action_turn(float angle, Camera *) {
    rotate(Quatf(Vec3f(0, 1, 0), angle));
    modified.send();
}

} // namespace tq
