/*
 * Keeps a perspective or orthographic view on top of a movable frame and derives matrices, picking
 * rays, fits and animated moves from it. Position, orientation and pivot live in the frame; its
 * `modified` signal reaches Camera::modified, which marks both matrices stale and sends `changed`,
 * and the next query rebuilds them. The orthographic size is ortho_coef_ times the pivot's depth,
 * so a change of that depth has to be weighed against the coefficient. Animated moves run through
 * interpolation_kfi_, with the coefficient following the frame's progress where it has to change.
 */
#include <tavmar/renderer/camera.h>

#include <algorithm>
#include <cmath>

#include <tavmar/renderer/key_frame_interpolator.h>
#include <tavmar/renderer/manipulated_camera_frame.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

// Of a window pixel: its point at the scene centre's depth.
Vec3f point_at_depth(const Camera &camera, int x, int y, float depth) {
    // The ray is stretched until its part along the view direction equals `depth`, so all pixels
    // land in one plane parallel to the screen. A ray 60 degrees off the axis has dot product 0.5,
    // and depth 10 then takes 20 along it.
    Vec3f origin, direction;
    camera.convertClickToLine(x, y, origin, direction);
    return origin + direction * (depth / dot(direction, camera.viewDirection()));
}

} // namespace

// The order matters: setFrame needs the interpolators, setSceneCenter rescales ortho_coef_ through
// setPivotPoint, and fitSphere reads the type, the view direction and the screen size.
Camera::Camera() : field_of_view_(static_cast<float>(M_PI / 4.0)) {
    interpolation_kfi_ = new KeyFrameInterpolator(nullptr);
    keyframe_interpolator = new KeyFrameInterpolator(nullptr);
    keyframe_interpolator->set_camera(this);
    setFrame(new ManipulatedCameraFrame);
    setSceneRadius(1.0f);
    ortho_coef_ = std::tan(field_of_view_ * 0.5f);
    setSceneCenter(Vec3f(0, 0, 0));
    type_ = PERSPECTIVE;
    setViewDirection(Vec3f(0, 1, 0));
    z_near_coef_ = 0.001f;
    z_clipping_coef_ = std::sqrt(3.0f);
    screen_width_ = 600;
    screen_height_ = 400;
    model_view_ = Mat4f::identity();
    projection_ = Mat4f::zero();
    fitSphere(scene_center_, scene_radius_);
}

// ortho_coef_ is initialised up front because the assignment below reaches setPivotPoint, which
// multiplies it. The copy gets its own frame and interpolators, as each camera deletes its own.
Camera::Camera(const Camera &other) : field_of_view_(other.field_of_view_), ortho_coef_(other.ortho_coef_) {
    interpolation_kfi_ = new KeyFrameInterpolator(nullptr);
    keyframe_interpolator = new KeyFrameInterpolator(nullptr);
    keyframe_interpolator->set_camera(this);
    setFrame(new ManipulatedCameraFrame(*other.frame()));
    model_view_ = Mat4f::identity();
    projection_ = Mat4f::zero();
    *this = other;
}

Camera &Camera::operator=(const Camera &other) {
    if (this == &other)
        return *this;
    setScreenWidthAndHeight(other.screenWidth(), other.screenHeight());
    setFieldOfView(other.fieldOfView());
    setSceneRadius(other.sceneRadius());
    setSceneCenter(other.sceneCenter());
    z_near_coef_ = other.z_near_coef_;
    z_clipping_coef_ = other.z_clipping_coef_;
    setType(other.type());
    // Copied after setSceneCenter, which rescales the coefficient, and setType, which may replace
    // it and clears the advance. The pose comes later still, since setType may move the frame.
    ortho_coef_ = other.ortho_coef_;
    ortho_zoom_advance_ = other.ortho_zoom_advance_;
    ortho_return_.valid = false;
    frame_->setReferenceFrame(nullptr);
    frame_->setPosition(other.frame()->position());
    frame_->setOrientation(other.frame()->orientation());
    interpolation_kfi_->stop_interpolation();
    coef_transition_.active = false;
    model_view_up_to_date_ = false;
    projection_up_to_date_ = false;
    computeModelViewMatrix();
    computeProjectionMatrix();
    return *this;
}

Camera::~Camera() {
    // The interpolators drive the frame: they go first.
    delete interpolation_kfi_;
    delete keyframe_interpolator;
    delete frame_;
}

// Does not delete the frame it replaces, while the destructor deletes whichever frame is current.
// The animated moves rely on this: they lend a frame on the stack and must put the old one back
// before returning. Null is ignored.
void Camera::setFrame(ManipulatedCameraFrame *const frame) {
    if (!frame)
        return;
    if (frame_ && frame_connection_ != 0)
        frame_->modified.disconnect(frame_connection_);
    frame_ = frame;
    interpolation_kfi_->set_frame(frame_);
    keyframe_interpolator->set_frame(frame_);
    frame_connection_ = connect(&frame_->modified, this, &Camera::modified);
    modified();
}

void Camera::modified() {
    // Followed before `changed` is sent, so that listeners see a coefficient that matches the
    // frame's new position.
    if (coef_transition_.active)
        followCoefTransition();
    model_view_up_to_date_ = false;
    projection_up_to_date_ = false;
    changed.send();
}

void Camera::setScreenWidthAndHeight(int width, int height) {
    // At least one pixel each way, so that an empty window cannot bring a zero into the aspect
    // ratio or the pixel conversions.
    screen_width_ = std::max(width, 1);
    screen_height_ = std::max(height, 1);
    projection_up_to_date_ = false;
}

void Camera::setFieldOfView(float fov) {
    field_of_view_ = fov;
    projection_up_to_date_ = false;
}

void Camera::setType(Type type) {
    coef_transition_.active = false;
    const Type previous = type_;
    const float advance = ortho_zoom_advance_;
    const OrthoReturn back = ortho_return_;
    ortho_zoom_advance_ = 0.0f;
    ortho_return_.valid = false;
    type_ = type;
    projection_up_to_date_ = false;
    if (previous == PERSPECTIVE && type == ORTHOGRAPHIC) {
        // Keeps the height seen at the pivot when the window is at least as wide as high: at 90
        // degrees and depth 5, half of it is tan(45) x 5 = 5 in both projections.
        ortho_coef_ = std::tan(field_of_view_ / 2.0f);
        // Straight back from the perspective switch, untouched since: the orthographic view as it was.
        if (back.valid && position() == back.perspective_position && orientation() == back.orientation) {
            Vec3f pos = back.ortho_position;
            frame_->setPositionWithConstraint(pos);
            ortho_coef_ = back.coef;
            ortho_zoom_advance_ = back.advance;
        }
    } else if (previous == ORTHOGRAPHIC && type == PERSPECTIVE && advance > 0.0f) {
        // Not past the pivot, which may have moved nearer since the zoom.
        const float depth = -frame_->coordinatesOf(pivotPoint()).z;
        // With an advance of 3, a pivot at depth 10 lets the camera move 3; at depth 2 it moves
        // 0.9 x 2 = 1.8. A pivot behind the camera gives a negative value and no move.
        const float forward = advance < depth ? advance : 0.9f * depth;
        if (forward > 0.0f) {
            // Records the orthographic pose before the move. The perspective position is read back
            // afterwards, because a constraint may alter the move and the way back compares
            // exactly.
            ortho_return_ = {true, Vec3f(), orientation(), position(), ortho_coef_, advance};
            Vec3f pos = position() + viewDirection() * forward;
            frame_->setPositionWithConstraint(pos);
            ortho_return_.perspective_position = position();
        }
    }
}

void Camera::setSceneRadius(float radius) {
    // A rejected radius leaves the old one in force. A bounding box of a single point therefore
    // moves the centre and keeps the radius.
    if (radius <= 1e-6f) {
        LOG(ERROR) << "Scene radius must be positive (value is: " << radius << ")";
        return;
    }
    scene_radius_ = radius;
    projection_up_to_date_ = false;
}

void Camera::setSceneCenter(const Vec3f &center) {
    scene_center_ = center;
    setPivotPoint(center);
}

void Camera::setSceneBoundingBox(const Vec3f &min, const Vec3f &max) {
    setSceneCenter((min + max) / 2.0f);
    setSceneRadius(0.5f * (max - min).length());
}

Vec3f Camera::pivotPoint() const {
    return frame_->pivotPoint();
}

void Camera::setPivotPoint(const Vec3f &point) {
    const float old_depth = std::abs(frame_->coordinatesOf(frame_->pivotPoint()).z);
    frame_->setPivotPoint(point);
    const float new_depth = std::abs(frame_->coordinatesOf(frame_->pivotPoint()).z);
    projection_up_to_date_ = false;
    // Keeps the orthographic size when the pivot moves: from depth 10 to 5 the coefficient
    // doubles. Both ends of a transition are scaled alike, or its next step would undo the change.
    // A depth near zero gives no usable ratio.
    if (old_depth > 1e-9f && new_depth > 1e-9f) {
        ortho_coef_ *= old_depth / new_depth;
        coef_transition_.coef_from *= old_depth / new_depth;
        coef_transition_.coef_to *= old_depth / new_depth;
    }
}

void Camera::setFOVToFitScene() {
    // A sphere of radius r at distance d fills a half angle of asin(r / d): 1 at 2 gives 60
    // degrees in all. Closer than sqrt(2) r the angle stays at 90 degrees, the value the formula
    // reaches at that limit.
    const float d = distanceToSceneCenter();
    if (d > std::sqrt(2.0f) * scene_radius_)
        setFieldOfView(2.0f * std::asin(scene_radius_ / d));
    else
        setFieldOfView(static_cast<float>(M_PI / 2.0));
}

float Camera::zNear() const {
    // The near plane touches the front of the scene's sphere enlarged by z_clipping_coef_: radius
    // 1 at distance 10 with sqrt(3) gives about 8.27. Too near or inside, perspective still needs
    // a positive value for its depth mapping, while orthographic can take 0.
    const float z = distanceToSceneCenter() - z_clipping_coef_ * scene_radius_;
    const float z_min = z_near_coef_ * z_clipping_coef_ * scene_radius_;
    if (z < z_min)
        return type_ == PERSPECTIVE ? z_min : 0.0f;
    return z;
}

float Camera::zFar() const {
    return distanceToSceneCenter() + z_clipping_coef_ * scene_radius_;
}

void Camera::getOrthoWidthHeight(float &halfWidth, float &halfHeight) const {
    // The shorter window side gets `dist` and the longer one is widened by the aspect: with `dist`
    // 2, 600 x 400 gives 3 by 2 and 400 x 800 gives 2 by 4. fitScreenRegion inverts this rule, so
    // the two must change together.
    const float dist = ortho_coef_ * std::abs(cameraCoordinatesOf(pivotPoint()).z);
    const float aspect = static_cast<float>(screen_width_) / static_cast<float>(screen_height_);
    halfWidth = dist * std::max(1.0f, aspect);
    halfHeight = dist * (aspect < 1.0f ? 1.0f / aspect : 1.0f);
}

float Camera::distanceToSceneCenter() const {
    return std::abs(cameraCoordinatesOf(scene_center_).z);
}

float Camera::pixelGLRatio(const Vec3f &position) const {
    switch (type_) {
    case PERSPECTIVE:
        // The world length of one pixel at that depth: depth 10, 90 degrees and 400 rows give 2 x
        // 10 x 1 / 400 = 0.05.
        return 2.0f * std::abs(cameraCoordinatesOf(position).z) * std::tan(field_of_view_ / 2.0f) /
               static_cast<float>(screen_height_);
    case ORTHOGRAPHIC: {
        float w, h;
        getOrthoWidthHeight(w, h);
        return 2.0f * h / static_cast<float>(screen_height_);
    }
    }
    return 1.0f;
}

void Camera::computeModelViewMatrix() const {
    if (model_view_up_to_date_)
        return;
    // The view transform is the inverse of the frame's pose: the conjugate undoes the rotation,
    // and the translation is the position rotated by it and negated.
    const Quatf q = conjugate(frame_->orientation());
    const Vec3f t = -q.rotate(frame_->position());
    model_view_ = q.matrix();
    model_view_[12] = t.x;
    model_view_[13] = t.y;
    model_view_[14] = t.z;
    model_view_up_to_date_ = true;
}

void Camera::computeProjectionMatrix() const {
    if (projection_up_to_date_)
        return;
    const float n = zNear();
    const float f = zFar();
    projection_ = Mat4f::zero();
    switch (type_) {
    case PERSPECTIVE: {
        const float t = std::tan(field_of_view_ / 2.0f);
        const float aspect = static_cast<float>(screen_width_) / static_cast<float>(screen_height_);
        projection_[0] = 1.0f / (t * aspect);
        projection_[5] = 1.0f / t;
        // Maps the near plane to -1 and the far plane to 1 after division by -z. With n = 1 and f
        // = 3 the entries are -2 and -3: z = -1 gives (2 - 3) / 1 = -1, and z = -3 gives (6 - 3) /
        // 3 = 1.
        projection_[10] = (n + f) / (n - f);
        projection_[11] = -1.0f;
        projection_[14] = 2.0f * n * f / (n - f);
        projection_[15] = 0.0f;
        break;
    }
    case ORTHOGRAPHIC: {
        float w, h;
        getOrthoWidthHeight(w, h);
        projection_[0] = 1.0f / w;
        projection_[5] = 1.0f / h;
        projection_[10] = -2.0f / (f - n);
        projection_[11] = 0.0f;
        projection_[14] = -(f + n) / (f - n);
        projection_[15] = 1.0f;
        break;
    }
    }
    projection_up_to_date_ = true;
}

const Mat4f &Camera::modelViewMatrix() const {
    computeModelViewMatrix();
    return model_view_;
}

const Mat4f &Camera::projectionMatrix() const {
    computeProjectionMatrix();
    return projection_;
}

Mat4f Camera::modelViewProjectionMatrix() const {
    return projectionMatrix() * modelViewMatrix();
}

Vec3f Camera::position() const {
    return frame_->position();
}

Quatf Camera::orientation() const {
    return frame_->orientation();
}

Vec3f Camera::upVector() const {
    return frame_->inverseTransformOf(Vec3f(0, 1, 0));
}

Vec3f Camera::rightVector() const {
    return frame_->inverseTransformOf(Vec3f(1, 0, 0));
}

Vec3f Camera::viewDirection() const {
    return frame_->inverseTransformOf(Vec3f(0, 0, -1));
}

void Camera::setPosition(const Vec3f &pos) const {
    frame_->setPosition(pos);
}

void Camera::setOrientation(const Quatf &q) const {
    frame_->setOrientation(q);
}

void Camera::setOrientation(float theta, float phi) const {
    const Quatf q1(Vec3f(0, 1, 0), theta);
    const Quatf q2(Vec3f(-std::cos(theta), 0.0f, std::sin(theta)), phi);
    frame_->setOrientation(q1 * q2);
}

Vec3f Camera::cameraCoordinatesOf(const Vec3f &p) const {
    return frame_->coordinatesOf(p);
}

Vec3f Camera::worldCoordinatesOf(const Vec3f &p) const {
    return frame_->inverseCoordinatesOf(p);
}

void Camera::lookAt(const Vec3f &target) const {
    setViewDirection(target - position());
}

void Camera::setViewDirection(const Vec3f &direction) const {
    if (direction.length2() < 1e-10f)
        return;
    // Completes the direction to a right-handed basis that stays close to the current up vector.
    // Looking along +y from an unrotated frame takes the fallback x = (1, 0, 0) and ends with +z
    // as up.
    Vec3f x_axis = cross(direction, upVector());
    if (x_axis.length2() < 1e-10f)
        x_axis = rightVector(); // the direction is along the up vector
    Quatf q;
    q.set_from_rotated_basis(x_axis, cross(x_axis, direction), -direction);
    frame_->setOrientationWithConstraint(q);
}

void Camera::setUpVector(const Vec3f &up, bool noMove) const {
    // In the camera's own axes, q turns y onto `up`. Unless noMove is set, the position is shifted
    // so that the pivot keeps its camera coordinates; this needs the old orientation, so the
    // rotation comes last.
    const Quatf q(Vec3f(0, 1, 0), frame_->transformOf(up));
    if (!noMove) {
        const Vec3f pivot = pivotPoint();
        frame_->setPosition(pivot - (frame_->orientation() * q).rotate(frame_->coordinatesOf(pivot)));
    }
    frame_->rotate(q);
}

void Camera::centerScene() const {
    frame_->projectOnLine(scene_center_, viewDirection());
}

Vec3f Camera::projectedCoordinatesOf(const Vec3f &point, const Frame *frame) const {
    const Vec3f world = frame ? frame->inverseCoordinatesOf(point) : point;
    const Vec3f n = modelViewProjectionMatrix() * world;
    const float w = static_cast<float>(screen_width_), h = static_cast<float>(screen_height_);
    // Window y grows downwards, hence the flip: with 400 rows, a normalised y of 0 lands at 399 -
    // 200 = 199. unprojectedCoordinatesOf undoes these same steps and must change with them.
    return Vec3f((n.x * 0.5f + 0.5f) * w, h - 1.0f - (n.y * 0.5f + 0.5f) * h, n.z * 0.5f + 0.5f);
}

Vec3f Camera::unprojectedCoordinatesOf(const Vec3f &window, const Frame *frame) const {
    const float w = static_cast<float>(screen_width_), h = static_cast<float>(screen_height_);
    const Vec3f n(window.x / w * 2.0f - 1.0f, (h - 1.0f - window.y) / h * 2.0f - 1.0f, window.z * 2.0f - 1.0f);
    const Vec3f world = inverse(modelViewProjectionMatrix()) * n;
    return frame ? frame->coordinatesOf(world) : world;
}

void Camera::convertClickToLine(int x, int y, Vec3f &origin, Vec3f &direction) const {
    const float w = static_cast<float>(screen_width_), h = static_cast<float>(screen_height_);
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    switch (type_) {
    case PERSPECTIVE: {
        origin = position();
        const float t = std::tan(field_of_view_ / 2.0f);
        // Places the pixel on the plane one unit ahead, where half the height is tan(fov / 2).
        // Pixel (300, 200) of a 600 x 400 window gives (0, 0, -1), straight along the view.
        const Vec3f eye((2.0f * fx / w - 1.0f) * t * (w / h), (2.0f * (h - fy) / h - 1.0f) * t, -1.0f);
        direction = normalize(frame_->inverseCoordinatesOf(eye) - origin);
        break;
    }
    case ORTHOGRAPHIC: {
        float hw, hh;
        getOrthoWidthHeight(hw, hh);
        origin = frame_->inverseCoordinatesOf(Vec3f((2.0f * fx / w - 1.0f) * hw, -(2.0f * fy / h - 1.0f) * hh, 0.0f));
        direction = frame_->inverseTransformOf(Vec3f(0, 0, -1));
        break;
    }
    }
}

void Camera::placeForFit(const Vec3f &center, float half_y, float half_x, float ortho_half) const {
    const Vec3f v = viewDirection();
    const float tan_half_fov = std::tan(field_of_view_ / 2.0f);
    const float half_h =
        std::atan(tan_half_fov * static_cast<float>(screen_width_) / static_cast<float>(screen_height_));
    // A sphere touches a cone of half angle a at distance r / sin(a); r / tan(a) would cut off its
    // sides. Radius 1 within 60 degrees needs 1 / 0.5 = 2, and the narrower of the two window
    // directions decides.
    float distance = std::max(half_y / std::sin(field_of_view_ / 2.0f), half_x / std::sin(half_h));
    // Orthographic: the pivot at least as deep as a perspective view needs to span ortho_half there, so that the
    // coefficient stays at most tan(fov / 2) and a switch of projection keeps the scene's size.
    if (type_ == ORTHOGRAPHIC)
        distance = std::max(distance, dot(center - pivotPoint(), v) + ortho_half / tan_half_fov);
    Vec3f pos = center - v * distance;
    ortho_zoom_advance_ = 0.0f;
    ortho_return_.valid = false;
    frame_->setPositionWithConstraint(pos);
    if (type_ == ORTHOGRAPHIC) {
        // Measured after the move, since a constraint may have kept the camera from `pos`. A pivot
        // level with the camera or behind it leaves the coefficient as it was.
        const float depth = -frame_->coordinatesOf(pivotPoint()).z;
        if (depth > 1e-9f)
            ortho_coef_ = ortho_half / depth;
        projection_up_to_date_ = false;
    }
}

void Camera::fitSphere(const Vec3f &center, float radius) const {
    placeForFit(center, radius, radius, radius);
}

void Camera::fitBoundingBox(const Vec3f &min, const Vec3f &max) const {
    fitSphere((min + max) / 2.0f, 0.5f * (max - min).length());
}

void Camera::showEntireScene() const {
    fitSphere(scene_center_, scene_radius_);
}

void Camera::fitScreenRegion(int xmin, int ymin, int xmax, int ymax) const {
    // An empty region has no extent to fit. The corners may come in any order, since only lengths
    // from the centre are used.
    if (xmin == xmax || ymin == ymax)
        return;
    const float depth = distanceToSceneCenter();
    const int cx = static_cast<int>((xmin + xmax) * 0.5f);
    const int cy = static_cast<int>((ymin + ymax) * 0.5f);
    const Vec3f center = point_at_depth(*this, cx, cy, depth);
    const Vec3f on_x = point_at_depth(*this, xmin, cy, depth);
    const Vec3f on_y = point_at_depth(*this, cx, ymin, depth);

    const float half_y = (on_y - center).length();
    const float half_x = (on_x - center).length();
    const float aspect = static_cast<float>(screen_width_) / static_cast<float>(screen_height_);
    // Converts both halves to the shorter side's unit and takes the larger, so that both fit: at
    // aspect 1.5, half_x 3 and half_y 1 give max(1, 2) = 2.
    const float ortho_half = std::max(half_y / (aspect < 1.0f ? 1.0f / aspect : 1.0f), half_x / std::max(1.0f, aspect));
    placeForFit(center, half_y, half_x, ortho_half);
}

void Camera::interpolateTo(const Frame &target, float duration) {
    // Ends the coefficient transition of an earlier move; a caller that needs a new one starts it
    // after this call. The path begins at the current pose, so an interrupted move continues from
    // there.
    coef_transition_.active = false;
    if (interpolation_kfi_->is_interpolation_started())
        interpolation_kfi_->stop_interpolation();
    interpolation_kfi_->delete_path();
    interpolation_kfi_->add_keyframe(*frame_);
    interpolation_kfi_->add_keyframe(target, duration);
    interpolation_kfi_->start_interpolation();
}

void Camera::interpolateToFitScene() {
    ManipulatedCameraFrame temporary;
    temporary.setPositionAndOrientation(position(), orientation());
    temporary.setPivotPoint(pivotPoint());
    coef_transition_.active = false;
    const float coef_before = ortho_coef_;
    ManipulatedCameraFrame *const previous = frame_;
    // The fit runs on a temporary frame to learn the target pose and coefficient. That frame
    // carries the pivot, from which placeForFit measures the orthographic depth. Frame and
    // coefficient are then restored, so the animation starts from the view as shown.
    setFrame(&temporary);
    fitSphere(scene_center_, scene_radius_);
    const float coef_after = ortho_coef_;
    setFrame(previous);
    ortho_coef_ = coef_before;
    interpolateTo(temporary, 0.5f);
    if (type_ == ORTHOGRAPHIC && coef_after != coef_before)
        startCoefTransition(temporary.position(), coef_after, 0.0f);
}

void Camera::startCoefTransition(const Vec3f &to, float coef_to, float advance_to) {
    coef_transition_.active = true;
    coef_transition_.from = position();
    coef_transition_.to = to;
    coef_transition_.coef_from = ortho_coef_;
    coef_transition_.coef_to = coef_to;
    coef_transition_.advance_to = advance_to;
}

void Camera::followCoefTransition() {
    CoefTransition &tr = coef_transition_;
    const Vec3f path = tr.to - tr.from;
    const float length2 = path.length2();
    // Progress comes from the frame's place on the line to the goal, not from time, so size and
    // position stay in step. At 4 of 10 units s is 0.4, and a coefficient going from 1 to 0.5 is
    // 0.8. A path of no length counts as finished.
    float s = length2 > 0.0f ? dot(frame_->position() - tr.from, path) / length2 : 1.0f;
    s = std::max(0.0f, std::min(1.0f, s));
    // Snapping to 1 keeps rounding from leaving the transition active. Only on arrival is the
    // advance recorded, for setType to use.
    if (s > 1.0f - 1e-4f) {
        s = 1.0f;
        tr.active = false;
        ortho_zoom_advance_ = tr.advance_to;
    }
    ortho_coef_ = tr.coef_from + (tr.coef_to - tr.coef_from) * s;
}

void Camera::interpolateToLookAt(const Vec3f &point) {
    ManipulatedCameraFrame temporary;
    // Stops nine tenths of the way: from 10 units away, 1 remains.
    temporary.setPositionAndOrientation(0.9f * point + 0.1f * position(), orientation());
    temporary.setPivotPoint(pivotPoint());
    ManipulatedCameraFrame *const previous = frame_;
    setFrame(&temporary);
    setViewDirection(point - temporary.position());
    setFrame(previous);
    float coef_after = ortho_coef_;
    float back = 0.0f;
    if (type_ == ORTHOGRAPHIC) {
        // Out of the scene's clipping sphere, showing at the pivot what the end of the look-at shows.
        const Vec3f v = temporary.inverseTransformOf(Vec3f(0, 0, -1));
        const float depth = dot(pivotPoint() - temporary.position(), v);
        back = z_clipping_coef_ * scene_radius_ - dot(scene_center_ - temporary.position(), v);
        if (back > 0.0f && depth > 0.0f) {
            temporary.setPosition(temporary.position() - v * back);
            // Size is coefficient times pivot depth, so a longer depth needs a smaller
            // coefficient: depth 1 and `back` 3 leave a quarter of it.
            coef_after = ortho_coef_ * depth / (depth + back);
        } else {
            back = 0.0f;
        }
    }
    interpolateTo(temporary, 0.5f);
    // Started after interpolateTo, which would otherwise end it. On arrival `back` becomes the
    // zoom advance, by which a later switch to perspective can move forward again.
    if (back > 0.0f)
        startCoefTransition(temporary.position(), coef_after, back);
}

} // namespace tq
