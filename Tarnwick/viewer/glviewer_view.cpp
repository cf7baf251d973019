// The fixed views, panorama, projection and pivot commands.

#include "viewer/glviewer.h"

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/manipulated_camera_frame.h>
#include <tavmar/util/logging.h>

namespace tq {

// The axes are the camera's right, up and backward directions in world coordinates; the camera
// looks along -z_axis. They must be orthonormal and right-handed, with z_axis = x_axis x y_axis,
// to form a rotation.
void GLViewer::orientCamera(const Vec3f &x_axis, const Vec3f &y_axis, const Vec3f &z_axis) const {
    ManipulatedCameraFrame *frame = camera_->frame();
    const Vec3f pivot = camera_->pivotPoint();
    // Taken before the frame changes, since it depends on the old pose. With the pivot at the
    // origin, 10 in front of the camera, local is (0, 0, -10); the top view keeps that vector, and
    // the camera lands at (0, 0, 10).
    const Vec3f local = frame->coordinatesOf(pivot);
    Quatf orientation;
    orientation.set_from_rotated_basis(x_axis, y_axis, z_axis);
    // The pivot keeps its camera coordinates: the camera turns about it.
    frame->setPositionAndOrientation(pivot - orientation.rotate(local), orientation);
}

void GLViewer::viewTop() const {
    // Without models there is no scene to look at, so the view commands leave the camera untouched
    // and log nothing.
    if (models_.empty())
        return;
    // Looks along -z with +y up on the screen and +x to the right.
    orientCamera(Vec3f(1, 0, 0), Vec3f(0, 1, 0), Vec3f(0, 0, 1));
    LOG(INFO) << "View from top down direction.";
}

void GLViewer::viewBottom() const {
    if (models_.empty())
        return;
    // Looks along +z. With +y still up, the right-hand direction has to become -x to keep the
    // basis right-handed.
    orientCamera(Vec3f(-1, 0, 0), Vec3f(0, 1, 0), Vec3f(0, 0, -1));
    LOG(INFO) << "View from bottom up direction.";
}

void GLViewer::viewFront() const {
    if (models_.empty())
        return;
    // Looks along +y with +z up.
    orientCamera(Vec3f(1, 0, 0), Vec3f(0, 0, 1), Vec3f(0, -1, 0));
    LOG(INFO) << "View from front to back direction.";
}

void GLViewer::viewBack() const {
    if (models_.empty())
        return;
    // Looks along -y, so -x is to the right.
    orientCamera(Vec3f(-1, 0, 0), Vec3f(0, 0, 1), Vec3f(0, 1, 0));
    LOG(INFO) << "View from back to front direction.";
}

void GLViewer::viewLeft() const {
    if (models_.empty())
        return;
    // Looks along +x, so -y is to the right.
    orientCamera(Vec3f(0, -1, 0), Vec3f(0, 0, 1), Vec3f(-1, 0, 0));
    LOG(INFO) << "View from left to right direction.";
}

void GLViewer::viewRight() const {
    if (models_.empty())
        return;
    // Looks along -x, so +y is to the right.
    orientCamera(Vec3f(0, 1, 0), Vec3f(0, 0, 1), Vec3f(1, 0, 0));
    LOG(INFO) << "View from right to left direction.";
}

void GLViewer::viewPan() const {
    if (models_.empty())
        return;
    camera_->showEntireScene();
    LOG(INFO) << "Panorama view.";
}

void GLViewer::setPerspectiveMode() const {
    if (models_.empty())
        return;
    camera_->setType(Camera::PERSPECTIVE);
    LOG(INFO) << "Set view mode to [Perspective]";
}

void GLViewer::setOrthographicMode() const {
    if (models_.empty())
        return;
    camera_->setType(Camera::ORTHOGRAPHIC);
    LOG(INFO) << "Set view mode to [Orthographic]";
}

bool GLViewer::isOrthographic() const {
    return camera_->type() == Camera::ORTHOGRAPHIC;
}

void GLViewer::setAutoPivotPoint() {
    if (models_.empty())
        return;
    // The fixed views turn about the pivot, so they turn about the scene centre from here on.
    camera_->setPivotPoint(camera_->sceneCenter());
    pivot_point_shown_ = false;
    LOG(INFO) << "Pivot point is sent to scene center";
}

void GLViewer::setManualPivotPoint() {
    if (models_.empty())
        return;
    // Only records that a pick is wanted; the pivot itself stays where it is in this call.
    pick_pivot_pending_ = true;
    LOG(INFO) << "Pivot point has to be picked by mouse clicking";
}

} // namespace tq
