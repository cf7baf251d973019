#ifndef TAVMAR_RENDERER_MANIPULATED_FRAME_H
#define TAVMAR_RENDERER_MANIPULATED_FRAME_H

#include <tavmar/renderer/frame.h>

namespace tq {

class Camera;
class Constraint;

// A frame that turns mouse gestures (window pixels, y down) into motion relative to a camera: a trackball
// rotation about its own position, a drag in the screen plane and a move along the view axis. The viewers call
// the action_* operations; the frame keeps no gesture state between calls. GUI thread only.
class TAV_RENDERER_EXPORT ManipulatedFrame : public Frame {
public:
    // The screen axis a gesture is restricted to.
    enum ScreenAxis { NONE = 0, HORIZONTAL = 1, VERTICAL = 2, ORTHOGONAL = 3 };

    ManipulatedFrame() = default;
    // The frame part and the sensitivities; the saved constraint is null.
    ManipulatedFrame(const ManipulatedFrame &other);
    // The frame part and the sensitivities; the saved constraint stays.
    ManipulatedFrame &operator=(const ManipulatedFrame &other);
    ~ManipulatedFrame() override = default;

    virtual void action_start() {}
    // Reinstalls the saved constraint, when there is one.
    virtual void action_end();
    // (x, y): cursor; (dx, dy): motion since the previous event.
    virtual void action_rotate(int x, int y, int dx, int dy, Camera *camera, ScreenAxis axis);
    virtual void action_translate(int x, int y, int dx, int dy, Camera *camera, ScreenAxis axis);
    // wheel: +1 or -1 per notch; positive brings the frame toward the viewer.
    virtual void action_zoom(int wheel, Camera *camera);

    float rotationSensitivity() const { return rotation_sensitivity_; }
    float translationSensitivity() const { return translation_sensitivity_; }
    float wheelSensitivity() const { return wheel_sensitivity_; }
    float zoomSensitivity() const { return zoom_sensitivity_; }
    void setRotationSensitivity(float s) { rotation_sensitivity_ = s; }
    void setTranslationSensitivity(float s) { translation_sensitivity_ = s; }
    void setWheelSensitivity(float s) { wheel_sensitivity_ = s; }
    void setZoomSensitivity(float s) { zoom_sensitivity_ = s; }

    // Made the frame's constraint again by action_end and action_zoom (not owned).
    Constraint *savedConstraint = nullptr;

protected:
    // wheel x wheel sensitivity x 0.1
    float wheelDelta(int wheel) const;
    // The rotation of a virtual trackball centred at window point (cx, cy) when the cursor moves from (prevX,
    // prevY) to (x, y), on a screen of width x height pixels: a sphere near the centre, a hyperbola outside, and
    // five times the angle between the two lifted points.
    Quatf deformedBallQuaternion(int x, int y, int prevX, int prevY, float cx, float cy, int width, int height) const;
    // A window step (pixels) in world units: at the given eye depth in perspective, by the view's extents in
    // orthographic.
    static void scaleToWorld(Vec3f &step, const Camera *camera, float depth);

private:
    float rotation_sensitivity_ = 1.0f;
    float translation_sensitivity_ = 1.0f;
    float wheel_sensitivity_ = 1.0f;
    float zoom_sensitivity_ = 1.0f;
};

} // namespace tq

#endif
