/*
 * Holds a translation and rotation relative to an optional reference frame, and converts points
 * and vectors between frames and the world by walking the chain of references. A null frame stands
 * for the world throughout. Plain setters store the pose as given, while the WithConstraint
 * setters, translate, rotate and their relatives first pass the change through the constraint, if
 * there is one. World poses are not cached but computed from the chain on each call, so the chain
 * must never contain a loop. Changes to the pose are announced through the modified signal once
 * the new values are in place.
 */
#include <tavmar/renderer/frame.h>

#include <algorithm>
#include <cmath>

#include <tavmar/renderer/constraint.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

// asin of a value that rounding may have pushed past 1.
float safe_asin(float v) {
    // Without the clamp, a length such as 1.0000001 would make asin return NaN and spoil the
    // rotation.
    return std::asin(std::max(-1.0f, std::min(1.0f, v)));
}

} // namespace

Frame::Frame() = default;

Frame::Frame(const Vec3f &position, const Quatf &orientation) : t_(position), q_(orientation) {}

Frame::Frame(const Frame &other) {
    *this = other;
}

// Copies the local pose, the constraint and the reference, but not the modified signal. The pose
// is set without asking the constraint. The reference goes through the loop check, so assigning
// from a frame that descends from this one keeps the old reference.
Frame &Frame::operator=(const Frame &other) {
    setTranslationAndRotation(other.translation(), other.rotation());
    setConstraint(other.constraint());
    setReferenceFrame(other.referenceFrame());
    return *this;
}

Frame::~Frame() = default;

void Frame::setTranslation(const Vec3f &t) {
    t_ = t;
    modified.send();
}

// Stores q unnormalised. The conversions use the conjugate as the inverse, which is right only for
// unit quaternions, so pass one.
void Frame::setRotation(const Quatf &q) {
    q_ = q;
    modified.send();
}

void Frame::setTranslationAndRotation(const Vec3f &t, const Quatf &q) {
    t_ = t;
    q_ = q;
    modified.send();
}

Vec3f Frame::position() const {
    return reference_ ? inverseCoordinatesOf(Vec3f(0, 0, 0)) : t_;
}

// Each ancestor's rotation is multiplied on the left, ending with the outermost, which is applied
// last.
Quatf Frame::orientation() const {
    Quatf res = q_;
    for (const Frame *fr = reference_; fr; fr = fr->referenceFrame())
        res = fr->rotation() * res;
    return res;
}

void Frame::setPosition(const Vec3f &p) {
    setTranslation(reference_ ? reference_->coordinatesOf(p) : p);
}

// Solves parent * local = q for the local rotation, so that orientation() gives q back.
void Frame::setOrientation(const Quatf &q) {
    setRotation(reference_ ? conjugate(reference_->orientation()) * q : q);
}

void Frame::setPositionAndOrientation(const Vec3f &p, const Quatf &q) {
    if (reference_)
        setTranslationAndRotation(reference_->coordinatesOf(p), conjugate(reference_->orientation()) * q);
    else
        setTranslationAndRotation(p, q);
}

// The constraint sees the step, not the target, and t returns what was reached. From (1,0,0) to
// (4,2,0) the step is (3,2,0); a constraint that keeps only x leaves (3,0,0), and t becomes
// (4,0,0).
void Frame::setTranslationWithConstraint(Vec3f &t) {
    Vec3f delta = t - t_;
    if (constraint_)
        constraint_->constrainTranslation(delta, this);
    t_ += delta;
    t = t_;
    modified.send();
}

void Frame::setRotationWithConstraint(Quatf &q) {
    // The turn still missing, in this frame's own axes: q_ * delta equals q.
    Quatf delta = conjugate(q_) * q;
    if (constraint_)
        constraint_->constrainRotation(delta, this);
    delta.normalize();
    q_ = (q_ * delta).normalize();
    q = q_;
    modified.send();
}

// Both constraints are asked while the frame still has its old pose, and one signal covers both
// changes. Calling the two separate setters would show listeners a half-updated frame.
void Frame::setTranslationAndRotationWithConstraint(Vec3f &t, Quatf &q) {
    Vec3f delta_t = t - t_;
    Quatf delta_q = conjugate(q_) * q;
    if (constraint_) {
        constraint_->constrainTranslation(delta_t, this);
        constraint_->constrainRotation(delta_q, this);
    }
    delta_q.normalize();
    t_ += delta_t;
    q_ = (q_ * delta_q).normalize();
    t = t_;
    q = q_;
    modified.send();
}

// p comes in as a world position but goes out as the local translation, in the reference frame's
// coordinates.
void Frame::setPositionWithConstraint(Vec3f &p) {
    if (reference_)
        p = reference_->coordinatesOf(p);
    setTranslationWithConstraint(p);
}

void Frame::setOrientationWithConstraint(Quatf &q) {
    if (reference_)
        q = conjugate(reference_->orientation()) * q;
    setRotationWithConstraint(q);
}

void Frame::setPositionAndOrientationWithConstraint(Vec3f &p, Quatf &q) {
    if (reference_) {
        p = reference_->coordinatesOf(p);
        q = conjugate(reference_->orientation()) * q;
    }
    setTranslationAndRotationWithConstraint(p, q);
}

void Frame::translate(Vec3f &t) {
    if (constraint_)
        constraint_->constrainTranslation(t, this);
    t_ += t;
    modified.send();
}

// Works on a copy, so the caller does not learn how much of the step the constraint let through.
void Frame::translate(const Vec3f &t) {
    Vec3f tmp = t;
    translate(tmp);
}

// Multiplying on the right turns the frame about its own axes. Normalising each time keeps
// rounding errors from building up over many small turns.
void Frame::rotate(Quatf &q) {
    if (constraint_)
        constraint_->constrainRotation(q, this);
    q_ = (q_ * q).normalize();
    modified.send();
}

void Frame::rotate(const Quatf &q) {
    Quatf tmp = q;
    rotate(tmp);
}

void Frame::rotateAroundPoint(Quatf &q, const Vec3f &point) {
    if (constraint_)
        constraint_->constrainRotation(q, this);
    q_ = (q_ * q).normalize();
    // q_ has already been turned here, but a rotation leaves its own axis in place, so the world
    // axis is the same as before the turn.
    const Quatf world_rotation(inverseTransformOf(q.axis()), q.angle());
    // position() still gives the old place, since t_ is unchanged so far. Without a reference, a
    // quarter turn about z around the origin takes (1,0,0) to (0,1,0), a step of (-1,1,0).
    Vec3f t = point + world_rotation.rotate(position() - point) - t_;
    if (constraint_)
        constraint_->constrainTranslation(t, this);
    t_ += t;
    modified.send();
}

void Frame::rotateAroundPoint(const Quatf &q, const Vec3f &point) {
    Quatf tmp = q;
    rotateAroundPoint(tmp, point);
}

// Turns this frame so that its axes line up with the nearest axes of the given frame, or of the
// world for null. threshold is a cosine: at 0.5, axes more than 60 degrees apart are left alone.
// The turns pass through rotate() and so through the constraint.
void Frame::alignWithFrame(const Frame *frame, bool move, float threshold) {
    Vec3f other[3], own[3];
    for (int i = 0; i < 3; ++i) {
        Vec3f e(0, 0, 0);
        e[static_cast<std::size_t>(i)] = 1.0f;
        other[i] = frame ? frame->inverseTransformOf(e) : e;
        own[i] = inverseTransformOf(e);
    }

    float best = 0.0f;
    int f = 0, e = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The absolute value makes opposite axes count as parallel, so the frame takes the
            // shorter turn, ending along either direction of the axis.
            const float proj = std::abs(dot(other[i], own[j]));
            if (proj >= best) {
                f = i;
                e = j;
                best = proj;
            }
        }

    // The pose before the turns, needed below to find which local point lay at the centre.
    const Frame old(*this);

    // The turns are world rotations about world axes; rotate() takes them in this frame's coordinates.
    const float coef = dot(own[e], other[f]);
    if (std::abs(coef) >= threshold) {
        // A turn about this axis by a positive angle leads away from other[f], so the angle is
        // negated when the axes point the same way. When they are opposed, the positive angle
        // brings own[e] onto -other[f].
        const Vec3f axis = cross(other[f], own[e]);
        float angle = safe_asin(axis.length());
        if (coef >= 0.0f)
            angle = -angle;
        rotate(conjugate(orientation()) * Quatf(axis, angle) * orientation());

        const int g = (e + 1) % 3;
        Vec3f own_g(0, 0, 0);
        own_g[static_cast<std::size_t>(g)] = 1.0f;
        // Has to be recomputed, as the first turn moved it. It is now perpendicular to the aligned
        // axis, so the second turn runs about that axis and keeps the first alignment.
        own_g = inverseTransformOf(own_g);
        float max = 0.0f;
        int f2 = f;
        for (int i = 0; i < 3; ++i) {
            const float proj = std::abs(dot(other[i], own_g));
            if (proj > max) {
                f2 = i;
                max = proj;
            }
        }
        if (max >= threshold) {
            const Vec3f axis2 = cross(other[f2], own_g);
            float angle2 = safe_asin(axis2.length());
            if (dot(other[f2], own_g) >= 0.0f)
                angle2 = -angle2;
            rotate(conjugate(orientation()) * Quatf(axis2, angle2) * orientation());
        }
    }

    if (move) {
        const Vec3f center = frame ? frame->position() : Vec3f(0, 0, 0);
        const Vec3f in_old_reference = old.referenceFrame() ? old.referenceFrame()->coordinatesOf(center) : center;
        // Moves the frame so that the local point that lay at the centre before the turns lies
        // there again. The result is a turn around the centre; the two origins are not brought
        // together.
        const Vec3f new_position = center - orientation().rotate(old.localCoordinatesOf(in_old_reference));
        translate((reference_ ? reference_->coordinatesOf(new_position) : new_position) - translation());
    }
}

void Frame::projectOnLine(const Vec3f &origin, const Vec3f &direction) {
    const Vec3f p = position();
    const Line3f line = Line3f::from_point_and_direction(Vec3f(0, 0, 0), direction);
    const Vec3f u = line.direction();
    const Vec3f w = origin - p;
    // Removing the part of w along u leaves the shortest way to the line. Without a reference,
    // from (5,0,0) to the line through (0,3,0) along x, w is (-5,3,0) and the shift is (0,3,0).
    Vec3f shift = w - u * dot(w, u);
    if (constraint_)
        constraint_->constrainTranslation(shift, this);
    t_ += shift;
    modified.send();
}

// Recurses to the outermost frame first, then converts downwards one frame at a time;
// inverseCoordinatesOf climbs the same chain in a loop.
Vec3f Frame::coordinatesOf(const Vec3f &p) const {
    return localCoordinatesOf(reference_ ? reference_->coordinatesOf(p) : p);
}

Vec3f Frame::inverseCoordinatesOf(const Vec3f &p) const {
    Vec3f res = p;
    for (const Frame *fr = this; fr; fr = fr->referenceFrame())
        res = fr->localInverseCoordinatesOf(res);
    return res;
}

Vec3f Frame::localCoordinatesOf(const Vec3f &p) const {
    return conjugate(q_).rotate(p - t_);
}

Vec3f Frame::localInverseCoordinatesOf(const Vec3f &p) const {
    return q_.rotate(p) + t_;
}

// For directions and displacements: only rotations apply, so translations along the chain have no
// effect.
Vec3f Frame::transformOf(const Vec3f &v) const {
    return localTransformOf(reference_ ? reference_->transformOf(v) : v);
}

Vec3f Frame::inverseTransformOf(const Vec3f &v) const {
    Vec3f res = v;
    for (const Frame *fr = this; fr; fr = fr->referenceFrame())
        res = fr->localInverseTransformOf(res);
    return res;
}

Vec3f Frame::localTransformOf(const Vec3f &v) const {
    return conjugate(q_).rotate(v);
}

Vec3f Frame::localInverseTransformOf(const Vec3f &v) const {
    return q_.rotate(v);
}

// Stops climbing at from if it is an ancestor, which avoids a detour through the world. Otherwise
// the outermost frame takes p from from's coordinates to world ones, and the recursion brings it
// down.
Vec3f Frame::coordinatesOfFrom(const Vec3f &p, const Frame *const from) const {
    if (this == from)
        return p;
    if (reference_)
        return localCoordinatesOf(reference_->coordinatesOfFrom(p, from));
    return localCoordinatesOf(from ? from->inverseCoordinatesOf(p) : p);
}

Vec3f Frame::coordinatesOfIn(const Vec3f &p, const Frame *const in) const {
    const Frame *fr = this;
    Vec3f res = p;
    while (fr && fr != in) {
        res = fr->localInverseCoordinatesOf(res);
        fr = fr->referenceFrame();
    }
    // When in is null the walk ends with both pointers null, so in is not dereferenced.
    if (fr != in)
        res = in->coordinatesOf(res); // reached the world; in lies on another chain
    return res;
}

Vec3f Frame::transformOfFrom(const Vec3f &v, const Frame *const from) const {
    if (this == from)
        return v;
    if (reference_)
        return localTransformOf(reference_->transformOfFrom(v, from));
    return localTransformOf(from ? from->inverseTransformOf(v) : v);
}

Vec3f Frame::transformOfIn(const Vec3f &v, const Frame *const in) const {
    const Frame *fr = this;
    Vec3f res = v;
    while (fr && fr != in) {
        res = fr->localInverseTransformOf(res);
        fr = fr->referenceFrame();
    }
    if (fr != in)
        res = in->transformOf(res);
    return res;
}

Mat4f Frame::matrix() const {
    Mat4f m = q_.matrix();
    m[12] = t_.x;
    m[13] = t_.y;
    m[14] = t_.z;
    return m;
}

Mat4f Frame::worldMatrix() const {
    if (!reference_)
        return matrix();
    Mat4f m = orientation().matrix();
    const Vec3f p = position();
    m[12] = p.x;
    m[13] = p.y;
    m[14] = p.z;
    return m;
}

// Divides by the homogeneous coefficient: with m[15] = 2, an m[12] of 6 gives x = 3. A coefficient
// near zero is logged and leaves the frame untouched.
void Frame::setFromMatrix(const Mat4f &m) {
    if (std::abs(m[15]) < 1e-8f) {
        LOG(ERROR) << "Frame::setFromMatrix: Null homogeneous coefficient";
        return;
    }
    Mat3f rot;
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            rot(r, c) = m(r, c) / m[15];
    t_ = Vec3f(m[12], m[13], m[14]) / m[15];
    q_.set_from_rotation_matrix(rot);
    modified.send();
}

// Undoes this frame's local transform, within the same reference: t and q become -(q⁻¹ t) and q⁻¹.
Frame Frame::inverse() const {
    Frame fr(-(conjugate(q_).rotate(t_)), conjugate(q_));
    fr.setReferenceFrame(reference_);
    return fr;
}

// Keeps the local translation and rotation, so the frame's world pose generally changes with the
// new reference. The reference is used by every world conversion and must stay alive while it is
// set.
void Frame::setReferenceFrame(const Frame *frame) {
    if (settingAsReferenceFrameWillCreateALoop(frame)) {
        LOG(ERROR) << "Frame::setReferenceFrame would create a loop in Frame hierarchy";
        return;
    }
    const bool changed = reference_ != frame;
    reference_ = frame;
    if (changed)
        modified.send();
}

// Climbs from the candidate towards the world. Meeting this frame, or being given it directly,
// means a loop; null never does.
bool Frame::settingAsReferenceFrameWillCreateALoop(const Frame *frame) const {
    for (const Frame *f = frame; f; f = f->referenceFrame())
        if (f == this)
            return true;
    return false;
}

} // namespace tq
