/*
 * Restricts a proposed translation or rotation of a frame in place, by projecting it on an allowed
 * axis or plane, cancelling it or letting it through. Two shared helpers do the projection and
 * expect the direction in the same coordinates as the change: the reference frame's for
 * translations, the frame's own for rotations. The local, world and camera variants differ only in
 * how they convert the stored direction before calling those helpers. The setters keep stored
 * directions at unit length and depend on the type being set before the direction.
 */
#include <tavmar/renderer/constraint.h>

#include <algorithm>
#include <cmath>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/frame.h>
#include <tavmar/renderer/manipulated_camera_frame.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

// t restricted by type to the direction d (given in t's coordinates).
void restrict_translation(AxisPlaneConstraint::Type type, const Vec3f &d, Vec3f &t) {
    switch (type) {
    case AxisPlaneConstraint::AXIS:
        // Keeps the part of t along d: with d = (0, 0, 1), (3, 4, 5) becomes (0, 0, 5). The PLANE
        // case keeps the rest, (3, 4, 0).
        t = Line3f::from_point_and_direction(Vec3f(0, 0, 0), d).projection(t);
        break;
    case AxisPlaneConstraint::PLANE:
        // A zero normal (set through setTranslationConstraintType) is logged by the plane and leaves t free.
        if (const Plane3f plane(Vec3f(0, 0, 0), d); plane.normal().length2() > 0.0f)
            t = plane.projection(t);
        break;
    case AxisPlaneConstraint::FORBIDDEN:
        t = Vec3f(0, 0, 0);
        break;
    case AxisPlaneConstraint::FREE:
        break;
    }
}

// q restricted by type to the rotation axis a (in the frame's coordinates): the same angle about the projection
// of q's axis on a.
void restrict_rotation(AxisPlaneConstraint::Type type, const Vec3f &a, Quatf &q) {
    switch (type) {
    case AxisPlaneConstraint::AXIS: {
        // The vector part of q is its axis times the sine of the half angle. For 90 degrees about
        // the diagonal of x and z it is (0.5, 0, 0.5); projected on z it gives (0, 0, 0.5), and
        // the turn becomes 90 degrees about z. An axis leaning against a projects to the opposite
        // direction, which keeps the sense of the turn.
        const Vec3f axis = Line3f::from_point_and_direction(Vec3f(0, 0, 0), a).projection(Vec3f(q.x, q.y, q.z));
        // The clamp guards acos against a w that rounding has pushed just past 1, which would give
        // NaN.
        q = Quatf(axis, 2.0f * std::acos(std::max(-1.0f, std::min(1.0f, q.w))));
        break;
    }
    case AxisPlaneConstraint::FORBIDDEN:
        q = Quatf();
        break;
    // setRotationConstraintType refuses PLANE, so that label only completes the switch.
    case AxisPlaneConstraint::FREE:
    case AxisPlaneConstraint::PLANE:
        break;
    }
}

bool restricts(AxisPlaneConstraint::Type type) {
    return type == AxisPlaneConstraint::AXIS || type == AxisPlaneConstraint::PLANE;
}

// Stores the unit direction of an AXIS or PLANE restriction (nothing for the others). False for a null
// direction, which makes the restriction FREE.
bool set_direction(AxisPlaneConstraint::Type &type, Vec3f &stored, const Vec3f &direction) {
    // True here means nothing to report, not that the direction was stored: the previous one stays
    // and applies again if only the type is changed later.
    if (!restricts(type))
        return true;
    const float norm = direction.length();
    // Tested before the division. type refers to the caller's member, so the restriction is lifted
    // there, and the stored direction keeps its last value.
    if (norm < 1e-8f) {
        type = AxisPlaneConstraint::FREE;
        return false;
    }
    stored = direction / norm;
    return true;
}

} // namespace

Constraint::~Constraint() = default;

void Constraint::constrainTranslation(Vec3f &, Frame *const) {}

void Constraint::constrainRotation(Quatf &, Frame *const) {}

void AxisPlaneConstraint::setTranslationConstraint(Type type, const Vec3f &direction) {
    // The type goes first because the direction setter looks at it. In the other order, a
    // constraint that is still FREE would drop the direction and then become AXIS with a stale
    // one.
    setTranslationConstraintType(type);
    setTranslationConstraintDirection(direction);
}

void AxisPlaneConstraint::setTranslationConstraintDirection(const Vec3f &direction) {
    if (!set_direction(translation_type_, translation_dir_, direction))
        LOG(ERROR) << "AxisPlaneConstraint::setTranslationConstraintDir: null vector for translation constraint";
}

void AxisPlaneConstraint::setRotationConstraintType(Type type) {
    if (type == PLANE) {
        LOG(ERROR) << "AxisPlaneConstraint::setRotationConstraintType: the PLANE type cannot be used for a rotation "
                      "constraints";
        return;
    }
    rotation_type_ = type;
}

void AxisPlaneConstraint::setRotationConstraint(Type type, const Vec3f &direction) {
    // The same order matters here. When PLANE is refused, the direction is handled under the type
    // that was already set.
    setRotationConstraintType(type);
    setRotationConstraintDirection(direction);
}

void AxisPlaneConstraint::setRotationConstraintDirection(const Vec3f &direction) {
    if (!set_direction(rotation_type_, rotation_dir_, direction))
        LOG(ERROR) << "AxisPlaneConstraint::setRotationConstraintDir: null vector for rotation constraint";
}

void LocalConstraint::constrainTranslation(Vec3f &translation, Frame *const frame) {
    // rotation() turns the frame's own axes into reference frame coordinates, where the
    // translation is given. For a frame turned 90 degrees about x, the local axis (0, 0, 1)
    // becomes (0, -1, 0).
    const Type type = translationConstraintType();
    if (restricts(type))
        restrict_translation(type, frame->rotation().rotate(translationConstraintDirection()), translation);
    else
        restrict_translation(type, Vec3f(), translation);
}

void LocalConstraint::constrainRotation(Quatf &rotation, Frame *const) {
    // Rotation and direction are both in the frame's own coordinates, so nothing is converted.
    restrict_rotation(rotationConstraintType(), rotationConstraintDirection(), rotation);
}

void WorldConstraint::constrainTranslation(Vec3f &translation, Frame *const frame) {
    const Type type = translationConstraintType();
    Vec3f d = translationConstraintDirection();
    // Without a reference frame the translation is already in world coordinates and the direction
    // is used as stored.
    if (restricts(type) && frame->referenceFrame())
        d = frame->referenceFrame()->transformOf(d);
    restrict_translation(type, d, translation);
}

void WorldConstraint::constrainRotation(Quatf &rotation, Frame *const frame) {
    const Type type = rotationConstraintType();
    // The axis is needed for AXIS alone; for the other types the helper ignores it, so the
    // conversion is skipped.
    const Vec3f a = type == AXIS ? frame->transformOf(rotationConstraintDirection()) : Vec3f();
    restrict_rotation(type, a, rotation);
}

// The camera is read only for the AXIS and PLANE restrictions.
void CameraConstraint::constrainTranslation(Vec3f &translation, Frame *const frame) {
    const Type type = translationConstraintType();
    Vec3f d;
    if (restricts(type)) {
        // Goes from eye to world, then from world to the reference frame. The camera's frame is
        // read at each call, so (1, 0, 0) stays the camera's right however it has turned since.
        d = camera_->frame()->inverseTransformOf(translationConstraintDirection());
        if (frame->referenceFrame())
            d = frame->referenceFrame()->transformOf(d);
    }
    restrict_translation(type, d, translation);
}

void CameraConstraint::constrainRotation(Quatf &rotation, Frame *const frame) {
    const Type type = rotationConstraintType();
    // The same route through the world, but ending in the constrained frame itself, since
    // rotations are given there.
    const Vec3f a = type == AXIS
                        ? frame->transformOf(camera_->frame()->inverseTransformOf(rotationConstraintDirection()))
                        : Vec3f();
    restrict_rotation(type, a, rotation);
}

} // namespace tq
