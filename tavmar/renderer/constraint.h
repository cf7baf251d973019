#ifndef TAVMAR_RENDERER_CONSTRAINT_H
#define TAVMAR_RENDERER_CONSTRAINT_H

#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>

namespace tq {

class Camera;
class Frame;

// Filters the constrained changes of a frame (Frame::translate, rotate and the ...WithConstraint operations).
// The base restricts nothing. Not owned by the frames that use it; several frames may share one.
class TAV_RENDERER_EXPORT Constraint {
public:
    virtual ~Constraint();
    // translation is in the coordinates of the frame's reference frame (the world without one).
    virtual void constrainTranslation(Vec3f &translation, Frame *const frame);
    // rotation is in the frame's own coordinates.
    virtual void constrainRotation(Quatf &rotation, Frame *const frame);
};

// One restriction for translations and one for rotations: free, along an axis, in a plane (translations only)
// or forbidden. This class does not apply them; its three subclasses do, with the directions given in the
// frame's own coordinates (LocalConstraint), the world's (WorldConstraint) or a camera's (CameraConstraint).
class TAV_RENDERER_EXPORT AxisPlaneConstraint : public Constraint {
public:
    enum Type { FREE = 0, AXIS = 1, PLANE = 2, FORBIDDEN = 3 };

    AxisPlaneConstraint() = default;

    Type translationConstraintType() const { return translation_type_; }
    Type rotationConstraintType() const { return rotation_type_; }
    const Vec3f &translationConstraintDirection() const { return translation_dir_; }
    const Vec3f &rotationConstraintDirection() const { return rotation_dir_; }

    // Stores the type without any test.
    void setTranslationConstraintType(Type type) { translation_type_ = type; }
    void setTranslationConstraint(Type type, const Vec3f &direction);
    // Ignored for FREE and FORBIDDEN; a null direction (< 1e-8) is logged and makes the translation FREE.
    void setTranslationConstraintDirection(const Vec3f &direction);

    // PLANE is refused (logged); the type then stays as it was.
    void setRotationConstraintType(Type type);
    void setRotationConstraint(Type type, const Vec3f &direction);
    // Ignored for FREE and FORBIDDEN; a null direction (< 1e-8) is logged and makes the rotation FREE.
    void setRotationConstraintDirection(const Vec3f &direction);

private:
    Type translation_type_ = FREE;
    Type rotation_type_ = FREE;
    Vec3f translation_dir_;
    Vec3f rotation_dir_;
};

// Directions in the constrained frame's own coordinates.
class TAV_RENDERER_EXPORT LocalConstraint : public AxisPlaneConstraint {
public:
    void constrainTranslation(Vec3f &translation, Frame *const frame) override;
    void constrainRotation(Quatf &rotation, Frame *const frame) override;
};

// Directions in world coordinates.
class TAV_RENDERER_EXPORT WorldConstraint : public AxisPlaneConstraint {
public:
    void constrainTranslation(Vec3f &translation, Frame *const frame) override;
    void constrainRotation(Quatf &rotation, Frame *const frame) override;
};

// Directions in the eye coordinates of a camera (not owned; must outlive its use).
class TAV_RENDERER_EXPORT CameraConstraint : public AxisPlaneConstraint {
public:
    explicit CameraConstraint(const Camera *const camera) : camera_(camera) {}

    const Camera *camera() const { return camera_; }

    void constrainTranslation(Vec3f &translation, Frame *const frame) override;
    void constrainRotation(Quatf &rotation, Frame *const frame) override;

private:
    const Camera *camera_;
};

} // namespace tq

#endif
