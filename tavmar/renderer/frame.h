#ifndef TAVMAR_RENDERER_FRAME_H
#define TAVMAR_RENDERER_FRAME_H

#include <tavmar/core/signal.h>
#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>

namespace tq {

class Constraint;

// A coordinate system placed by a translation and a rotation relative to an optional reference frame (null: the
// world), so that frames form chains ending in the world. A point p of this frame is rotation.rotate(p) +
// translation in the reference frame. Constrained changes go through the optional constraint (not owned).
// Every change sends `modified` once. A frame does not know the frames that refer to it: whoever deletes a frame
// first detaches or deletes those, and likewise for constraints. GUI thread only.
class TAV_RENDERER_EXPORT Frame {
public:
    Frame();
    // orientation is stored as given (not normalised).
    Frame(const Vec3f &position, const Quatf &orientation);
    // A fresh signal, then the assignment.
    Frame(const Frame &other);
    // Copies translation and rotation (one `modified`), the constraint pointer, then the reference frame. The
    // target keeps its own connections.
    Frame &operator=(const Frame &other);
    virtual ~Frame();

    // Local placement, relative to the reference frame.
    const Vec3f &translation() const { return t_; }
    const Quatf &rotation() const { return q_; }
    void setTranslation(const Vec3f &t);
    void setRotation(const Quatf &q);
    void setTranslationAndRotation(const Vec3f &t, const Quatf &q);

    // World placement.
    Vec3f position() const;
    Quatf orientation() const;
    void setPosition(const Vec3f &p);
    void setOrientation(const Quatf &q);
    void setPositionAndOrientation(const Vec3f &p, const Quatf &q);

    // Constrained changes: the arguments come back as the values applied (local, in the reference frame's
    // coordinates for the position forms).
    void setTranslationWithConstraint(Vec3f &t);
    void setRotationWithConstraint(Quatf &q);
    void setTranslationAndRotationWithConstraint(Vec3f &t, Quatf &q);
    void setPositionWithConstraint(Vec3f &p);
    void setOrientationWithConstraint(Quatf &q);
    void setPositionAndOrientationWithConstraint(Vec3f &p, Quatf &q);

    // t in the reference frame's coordinates, filtered by the constraint (in place for the non-const form).
    void translate(Vec3f &t);
    void translate(const Vec3f &t);
    // q in this frame's coordinates, filtered by the constraint.
    void rotate(Quatf &q);
    void rotate(const Quatf &q);
    // Rotates by q (this frame's coordinates) about a world point.
    void rotateAroundPoint(Quatf &q, const Vec3f &point);
    void rotateAroundPoint(const Quatf &q, const Vec3f &point);
    // Turns this frame so that its axes align with the nearest axes of frame (null: the world) when their cosine
    // is at least threshold; with move the other frame's origin keeps its coordinates in this frame.
    void alignWithFrame(const Frame *frame, bool move = false, float threshold = 0.0f);
    // Moves the position onto the line through origin along direction (world coordinates, no reference frame).
    void projectOnLine(const Vec3f &origin, const Vec3f &direction);

    // Points include the translation, vectors do not. "local": relative to the reference frame only.
    Vec3f coordinatesOf(const Vec3f &p) const;
    Vec3f inverseCoordinatesOf(const Vec3f &p) const;
    Vec3f localCoordinatesOf(const Vec3f &p) const;
    Vec3f localInverseCoordinatesOf(const Vec3f &p) const;
    Vec3f transformOf(const Vec3f &v) const;
    Vec3f inverseTransformOf(const Vec3f &v) const;
    Vec3f localTransformOf(const Vec3f &v) const;
    Vec3f localInverseTransformOf(const Vec3f &v) const;
    // From frame `from` (world if null) to this frame, and from this frame to frame `in` (world if null).
    Vec3f coordinatesOfFrom(const Vec3f &p, const Frame *const from) const;
    Vec3f coordinatesOfIn(const Vec3f &p, const Frame *const in) const;
    Vec3f transformOfFrom(const Vec3f &v, const Frame *const from) const;
    Vec3f transformOfIn(const Vec3f &v, const Frame *const in) const;

    // The local transform; the world transform.
    Mat4f matrix() const;
    Mat4f worldMatrix() const;
    // Local translation and rotation from m divided by m[15]; refused (logged) when |m[15]| < 1e-8.
    void setFromMatrix(const Mat4f &m);
    // The inverse local transform, same reference frame, no constraint.
    Frame inverse() const;

    const Frame *referenceFrame() const { return reference_; }
    // Refused (logged) when it would create a loop; sends `modified` only on a change.
    void setReferenceFrame(const Frame *frame);
    // True when this frame is frame itself or one of its ancestors.
    bool settingAsReferenceFrameWillCreateALoop(const Frame *frame) const;

    Constraint *constraint() const { return constraint_; }
    void setConstraint(Constraint *const constraint) { constraint_ = constraint; }

    Signal<> modified;

private:
    Vec3f t_;
    Quatf q_;
    Constraint *constraint_ = nullptr;
    const Frame *reference_ = nullptr;
};

} // namespace tq

#endif
