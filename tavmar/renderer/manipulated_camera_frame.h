#ifndef TAVMAR_RENDERER_MANIPULATED_CAMERA_FRAME_H
#define TAVMAR_RENDERER_MANIPULATED_CAMERA_FRAME_H

#include <tavmar/renderer/constraint.h>
#include <tavmar/renderer/manipulated_frame.h>

namespace tq {

// The camera's own frame: the gestures orbit the camera about its pivot point, pan it at the pivot's depth and
// zoom it toward the pivot. A rotation restricted to a screen axis installs the frame's own camera constraint,
// bound to the camera of that rotation, which stays until the next free rotation. GUI thread only.
class TAV_RENDERER_EXPORT ManipulatedCameraFrame : public ManipulatedFrame {
public:
    ManipulatedCameraFrame() = default;
    // The manipulated-frame part and zoomOnPivot; the copy's pivot point is the origin. A screen-axis constraint
    // of other is not taken over (it belongs to other and its camera).
    ManipulatedCameraFrame(const ManipulatedCameraFrame &other);
    // The manipulated-frame part and zoomOnPivot; the pivot point stays. As the copy for the screen-axis
    // constraint.
    ManipulatedCameraFrame &operator=(const ManipulatedCameraFrame &other);
    ~ManipulatedCameraFrame() override = default;

    void action_rotate(int x, int y, int dx, int dy, Camera *camera, ScreenAxis axis) override;
    void action_translate(int x, int y, int dx, int dy, Camera *camera, ScreenAxis axis) override;
    // Toward the pivot; a step that would reach or pass a pivot in front of the camera is refused. In an
    // orthographic view of its own camera the frame does not enter the scene's clipping sphere: the rest of the
    // step scales the view through the ortho coefficient (the picture is the same) and is kept as the camera's
    // orthographic zoom advance; zooming out gives that back first.
    void action_zoom(int wheel, Camera *camera) override;
    // Turns by angle (radians) about the frame's own y axis; camera is not used.
    virtual void action_turn(float angle, Camera *camera);

    // World coordinates; set directly (no signal).
    const Vec3f &pivotPoint() const { return pivot_; }
    void setPivotPoint(const Vec3f &point) { pivot_ = point; }

    bool zoomsOnPivotPoint() const { return zoom_on_pivot_; }
    void setZoomsOnPivotPoint(bool b) { zoom_on_pivot_ = b; }

private:
    void zoomOrthographic(float delta, Camera *camera);

    bool zoom_on_pivot_ = true;
    Vec3f pivot_;
    // Installed by the restricted rotations; the camera it is bound to must outlive its use.
    CameraConstraint screen_axis_constraint_{nullptr};
};

} // namespace tq

#endif
