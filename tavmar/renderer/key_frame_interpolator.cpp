/*
 * Turns a list of timed key frames into a dense path of frames, with a matching list of zooms when
 * every key frame has one. Edits to the key frames call request_stop() and mark the path stale;
 * changes of frame rate, method or speed only mark it stale. The next interpolate() rebuilds it:
 * one key frame gives one frame, two give a straight blend, more give a spline through or near
 * them. Key frame times set only the number of frames, while their spacing along a spline follows
 * the curve.
 */
#include <tavmar/renderer/key_frame_interpolator.h>

#include <cmath>
#include <new>

#include <tavmar/core/spline_curve_fitting.h>
#include <tavmar/core/spline_curve_interpolation.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/string.h>

namespace tq {

namespace {

// A path longer than this (over 9 hours at 30 frames per second) is refused rather than allocated.
constexpr float kMaxPathFrames = 1.0e6f;

// Larger zooms, like larger coordinates, overflow the path's chord lengths and spline terms.
constexpr float kMaxZoom = 1e18f;

// Shared guard of the key frame accessors. The index is unsigned, so a negative number passed by a
// caller arrives as a huge one and fails the same test.
bool valid_index(std::size_t i, std::size_t count) {
    if (i < count)
        return true;
    LOG(ERROR) << "Key frame index " << i << " out of range (" << count << " key frames)";
    return false;
}

Vec4f as_vec4(const Quatf &q) {
    return Vec4f(q.x, q.y, q.z, q.w);
}

// The unit quaternion of an interpolated (x, y, z, w); the identity for a zero vector.
Quatf unit_quat(const Vec4f &v) {
    // Blending components does not keep unit length: halfway between (0, 0, 0, 1) and (0, 0, 1, 0)
    // the length is about 0.707, so the result has to be scaled back to a rotation.
    const float len = v.length();
    return len > 0.0f ? Quatf(v.x / len, v.y / len, v.z / len, v.w / len) : Quatf();
}

// Where a key frame lies on the path: its position, then, with zooms, its orthographic half size and advance (0
// without), so that a pure zoom also moves along the path.
using Place = Vec<5, float>;

// The flag must be the same for all places that are compared or joined in one curve; mixing them
// would count a missing zoom as a real move to 0.
Place place_of(const KeyFrameInterpolator::Keyframe &k, bool zoom) {
    const Vec3f &p = k.position();
    return zoom ? Place(p.x, p.y, p.z, k.ortho_half_size(), k.ortho_advance()) : Place(p.x, p.y, p.z, 0.0f, 0.0f);
}

Vec3f position_of(const Place &v) {
    return Vec3f(v[0], v[1], v[2]);
}

Vec2f zoom_of(const Place &v) {
    return Vec2f(v[3], v[4]);
}

// The zoom an orthographic camera shows at frame: the half size at the camera's pivot and the zoom advance. A
// perspective camera has none.
void take_zoom(const Camera &camera, const Frame &frame, KeyFrameInterpolator::Keyframe &key) {
    if (camera.type() != Camera::ORTHOGRAPHIC)
        return;
    // The pivot's depth is taken in the given frame, not in the camera's own, so the zoom belongs
    // to the pose being recorded. If set_ortho_zoom() refuses the value, the key frame stays as it
    // was.
    const float half_size = camera.orthoCoef() * std::abs(frame.coordinatesOf(camera.pivotPoint()).z);
    key.set_ortho_zoom(half_size, camera.orthoZoomAdvance());
}

} // namespace

KeyFrameInterpolator::Keyframe::Keyframe(const Frame &frame, float time)
    : position_(frame.position()), orientation_(frame.orientation()), time_(time) {}

KeyFrameInterpolator::Keyframe::Keyframe(const Vec3f &position, const Quatf &orientation, float time)
    : position_(position), orientation_(orientation), time_(time) {}

// q and -q are the same rotation, but blending component by component between opposite signs
// passes near zero. With previous (0, 0, 0, 1) and this one (0, 0, 0, -1) the dot product is -1,
// so the sign is changed and the two coincide.
void KeyFrameInterpolator::Keyframe::flip_if_needed(const Quatf &previous) {
    if (dot(orientation_, previous) < 0.0f)
        orientation_.negate();
}

bool KeyFrameInterpolator::Keyframe::set_ortho_zoom(float half_size, float advance) {
    if (!usable_ortho_zoom(half_size, advance))
        return false;
    ortho_half_size_ = half_size;
    ortho_advance_ = advance;
    return true;
}

bool KeyFrameInterpolator::Keyframe::usable_ortho_zoom(float half_size, float advance) {
    // NaN fails the comparisons and is refused. The reciprocal test refuses tiny half sizes: 1e-40
    // is above 0, but 1e40 does not fit in a float. An advance of 0 is accepted, a half size of 0
    // is not.
    return half_size > 0.0f && half_size <= kMaxZoom && std::isfinite(1.0f / half_size) && advance >= 0.0f &&
           advance <= kMaxZoom;
}

KeyFrameInterpolator::KeyFrameInterpolator(Frame *frame) : frame_(frame) {}

KeyFrameInterpolator::~KeyFrameInterpolator() {
    timer_.stop();
    pending_step_ = nullptr;
    delete_drawables();
}

bool KeyFrameInterpolator::add_keyframe(const Frame &frame) {
    // Without a given time, key frames lie one second apart: 0, 1, 2 and so on.
    return add_keyframe(frame, keyframes_.empty() ? 0.0f : keyframes_.back().time() + 1.0f);
}

bool KeyFrameInterpolator::add_keyframe(const Frame &frame, float time) {
    Keyframe key(frame, time);
    if (camera_)
        take_zoom(*camera_, frame, key);
    return append_keyframe(key);
}

bool KeyFrameInterpolator::append_keyframe(const Keyframe &key) {
    if (!keyframes_.empty()) {
        const Keyframe &last = keyframes_.back();
        // Written as a negation so that a NaN time is refused along with an equal or earlier one.
        if (!(key.time() > last.time())) {
            LOG(ERROR) << "Time is not monotone";
            return false;
        }
        // The zoom tells key frames apart only where it is part of the path.
        const bool zoom = key.has_ortho_zoom() && keyframes_have_zoom();
        const float dist2 = distance2(place_of(key, zoom), place_of(last, zoom));
        // The limit is on the squared distance, so it means 1e-6 in length. Orientation does not
        // count: turning on the spot is refused, since the spline is parametrised by distance and
        // needs separate places.
        if (dist2 < 1e-12f) {
            LOG(WARNING) << "Could not add keyframe: camera position too close to the previous one (distance: "
                         << std::sqrt(dist2) << ")";
            return false;
        }
    }
    // Reached only once the key frame is accepted; a refused one leaves the list, the path and the
    // resume position untouched.
    request_stop();
    keyframes_.push_back(key);
    invalidate_path();
    resume_index_ = 0;
    return true;
}

// All or nothing: a single key frame without a zoom turns zooms off for the whole path, and an
// empty list has none.
bool KeyFrameInterpolator::keyframes_have_zoom() const {
    for (const Keyframe &k : keyframes_)
        if (!k.has_ortho_zoom())
            return false;
    return !keyframes_.empty();
}

void KeyFrameInterpolator::delete_last_keyframe() {
    request_stop();
    if (!keyframes_.empty())
        keyframes_.pop_back();
    invalidate_path();
    resume_index_ = 0;
}

void KeyFrameInterpolator::delete_path() {
    request_stop();
    keyframes_.clear();
    // interpolate() hands back path_ as it stands when there are no key frames, so the old frames
    // have to go here.
    path_.clear();
    path_zoom_.clear();
    invalidate_path();
    resume_index_ = 0;
    delete_drawables();
}

Frame KeyFrameInterpolator::keyframe(std::size_t i) const {
    if (!valid_index(i, keyframes_.size()))
        return Frame();
    return Frame(keyframes_[i].position(), keyframes_[i].orientation());
}

const Vec3f &KeyFrameInterpolator::keyframe_position(std::size_t i) const {
    // The function returns a reference, so the fallback for a bad index needs storage that
    // outlives the call.
    static const Vec3f none;
    return valid_index(i, keyframes_.size()) ? keyframes_[i].position() : none;
}

const Quatf &KeyFrameInterpolator::keyframe_orientation(std::size_t i) const {
    static const Quatf none;
    return valid_index(i, keyframes_.size()) ? keyframes_[i].orientation() : none;
}

float KeyFrameInterpolator::keyframe_time(std::size_t i) const {
    return valid_index(i, keyframes_.size()) ? keyframes_[i].time() : 0.0f;
}

void KeyFrameInterpolator::set_keyframe_position(std::size_t i, const Vec3f &position) {
    if (!valid_index(i, keyframes_.size()))
        return;
    request_stop();
    keyframes_[i].set_position(position);
    invalidate_path();
}

void KeyFrameInterpolator::set_keyframe_orientation(std::size_t i, const Quatf &orientation) {
    if (!valid_index(i, keyframes_.size()))
        return;
    request_stop();
    keyframes_[i].set_orientation(orientation);
    invalidate_path();
}

void KeyFrameInterpolator::set_keyframe_time(std::size_t i, float time) {
    if (!valid_index(i, keyframes_.size()))
        return;
    request_stop();
    keyframes_[i].set_time(time);
    invalidate_path();
}

float KeyFrameInterpolator::firstTime() const {
    return keyframes_.empty() ? 0.0f : keyframes_.front().time();
}

float KeyFrameInterpolator::lastTime() const {
    return keyframes_.empty() ? 0.0f : keyframes_.back().time();
}

float KeyFrameInterpolator::duration() const {
    return lastTime() - firstTime();
}

void KeyFrameInterpolator::set_frame_rate(int fps) {
    // The upper limit keeps the step above zero: interpolate() truncates 1000 / fps to whole
    // milliseconds, which is 1 at 1000 and would be 0 beyond.
    if (fps < 1 || fps > 1000) {
        LOG(ERROR) << "Frame rate must be between 1 and 1000 (value is: " << fps << ")";
        return;
    }
    fps_ = fps;
    invalidate_path();
}

void KeyFrameInterpolator::set_interpolation_method(Method m) {
    method_ = m;
    invalidate_path();
}

void KeyFrameInterpolator::set_interpolation_speed(float speed) {
    // The negated comparison also catches NaN. Speed multiplies the time step, so 2 gives about
    // half as many frames.
    if (!(speed > 0.0f) || !std::isfinite(speed)) {
        LOG(ERROR) << "Interpolation speed must be positive (value is: " << speed << ")";
        return;
    }
    speed_ = speed;
    invalidate_path();
}

void KeyFrameInterpolator::invalidate_path() {
    // Only the flag changes; the old frames stay in path_ until interpolate() rebuilds them.
    path_valid_ = false;
}

// Returns the cached path while it is valid. The reference is to the member itself, so its
// contents change with a later rebuild.
const std::vector<Frame> &KeyFrameInterpolator::interpolate() {
    if (path_valid_ || keyframes_.empty())
        return path_;

    path_.clear();
    path_zoom_.clear();
    if (keyframes_.size() == 1) {
        path_.emplace_back(keyframes_[0].position(), keyframes_[0].orientation());
        if (keyframes_have_zoom())
            path_zoom_.push_back(zoom_of(place_of(keyframes_[0], true)));
    } else {
        // Single precision as in the playback timing: 0.033 s per frame at 30 frames per second.
        const float step = static_cast<float>(static_cast<int>(1000.0 / fps_)) * speed_ / 1000.0f;
        // The 1 adds the starting frame: 2 seconds at 30 frames per second and speed 1 give 2 /
        // 0.033 + 1 = 61.6, cut to 61 frames.
        const float frames = duration() / step + 1.0f;
        // Tested before the conversion to int below, which is undefined for NaN, infinity or a
        // value out of range.
        if (!std::isfinite(frames) || frames >= kMaxPathFrames) {
            LOG(ERROR) << "Keyframe interpolation: a path of " << frames << " frames is too long (at most "
                       << kMaxPathFrames << ")";
        } else {
            // A last time before the first makes frames smaller than 1; the path then still gets
            // one frame.
            int count = frames < 1.0f ? 1 : static_cast<int>(frames);
            try {
                // Reserving first brings a lack of memory for the frames to light before any is
                // built, and count 0 then skips the building.
                path_.reserve(static_cast<std::size_t>(count));
            } catch (const std::bad_alloc &) {
                LOG(ERROR) << "Keyframe interpolation: not enough memory for " << count << " frames";
                count = 0;
            }
            if (count > 0) {
                if (keyframes_.size() == 2)
                    build_two_keyframe_path(count);
                else
                    build_spline_path(count);
            }
        }
    }
    // Set after a refusal or failure too, so the same error is not met again on each call until
    // something invalidates the path.
    path_valid_ = true;
    resume_index_ = 0;
    return path_;
}

void KeyFrameInterpolator::build_two_keyframe_path(int count) {
    const Keyframe &k0 = keyframes_[0];
    const Keyframe &k1 = keyframes_[1];
    const bool zoom = keyframes_have_zoom();
    const Place p0 = place_of(k0, zoom), p1 = place_of(k1, zoom);
    for (int i = 0; i < count; ++i) {
        // Runs from 0 to 1 inclusive, so both key frames are hit: 3 frames give 0, 0.5 and 1. A
        // single frame takes the first key frame and avoids dividing by 0.
        const float t = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
        const Place p = p0 * (1.0f - t) + p1 * t;
        const Quatf q = Quatf::slerp(k0.orientation(), k1.orientation(), t, true);
        path_.emplace_back(position_of(p), unit_quat(as_vec4(q)));
        if (zoom)
            path_zoom_.push_back(zoom_of(p));
    }
}

void KeyFrameInterpolator::build_spline_path(int count) {
    // Goes forward so that each key frame is compared with a predecessor whose sign is already
    // settled. This changes the stored key frames, though not the rotations they stand for.
    for (std::size_t k = 1; k < keyframes_.size(); ++k)
        keyframes_[k].flip_if_needed(keyframes_[k - 1].orientation());
    LOG(INFO) << "Interpolating " << keyframes_.size() << " keyframes...";

    // Without zooms the places' last two coordinates are 0 and the path is that of the positions alone.
    const bool zoom = keyframes_have_zoom();
    std::vector<Place> places;
    std::vector<Vec4f> orientations;
    places.reserve(keyframes_.size());
    orientations.reserve(keyframes_.size());
    for (const Keyframe &k : keyframes_) {
        places.push_back(place_of(k, zoom));
        orientations.push_back(as_vec4(k.orientation()));
    }
    const auto parameter = [count](int i) {
        return count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
    };
    // Adds to both lists together, so path_zoom_ is either empty or matches path_ index by index.
    const auto add_frame = [this, zoom](const Place &place, const Vec4f &orientation) {
        path_.emplace_back(position_of(place), unit_quat(orientation));
        if (zoom)
            path_zoom_.push_back(zoom_of(place));
    };

    // This method fits curves through the key frames; the other branch uses them as control
    // points, which the curve need not touch.
    if (method_ == INTERPOLATION) {
        // Running length along the places: steps of 3 and 4 give 0, 3, 7. Both curves take these
        // same parameters, so position and orientation stay in step.
        std::vector<float> chord(keyframes_.size(), 0.0f);
        for (std::size_t k = 1; k < places.size(); ++k)
            chord[k] = chord[k - 1] + (places[k] - places[k - 1]).length();
        SplineCurveInterpolation<Place> place_curve;
        SplineCurveInterpolation<Vec4f> ori_curve;
        place_curve.set_points(chord, places, true);
        ori_curve.set_points(chord, orientations, true);
        // Leaves the path empty, as interpolate() cleared it before calling.
        if (!place_curve.is_valid() || !ori_curve.is_valid()) {
            LOG(ERROR) << "Keyframe interpolation: too few key frames at distinct positions for a curve";
            return;
        }
        for (int i = 0; i < count; ++i) {
            const float t = parameter(i);
            add_frame(place_curve.eval_f(t), ori_curve.eval_f(t));
        }
    } else {
        SplineCurveFitting<Place> place_curve(3, SplineCurveFitting<Place>::OPEN_UNIFORM);
        SplineCurveFitting<Vec4f> ori_curve(3, SplineCurveFitting<Vec4f>::OPEN_UNIFORM);
        place_curve.set_ctrl_points(places);
        ori_curve.set_ctrl_points(orientations);
        // The spacing is worked out on the place curve and reused for the orientations, so each
        // frame pairs values of one parameter.
        const std::vector<float> params = place_curve.get_equally_spaced_parameters(static_cast<std::size_t>(count));
        for (const float p : params) {
            // Keeps a parameter that rounding pushed slightly past an end, such as 1.0000001,
            // inside the curve's range.
            const float u = std::max(0.0f, std::min(1.0f, p));
            add_frame(place_curve.eval_f(u), ori_curve.eval_f(u));
        }
    }
    LOG(INFO) << "Keyframe interpolation done: " << path_.size() << " frames, "
              << strings::time(static_cast<double>(duration() / speed_ * 1000.0f), 1) << " (at speed " << speed_
              << "x)";
}

} // namespace tq
