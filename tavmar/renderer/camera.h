#ifndef TAVMAR_RENDERER_CAMERA_H
#define TAVMAR_RENDERER_CAMERA_H

#include <tavmar/core/signal.h>
#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>

namespace tq {

class Frame;
class KeyFrameInterpolator;
class ManipulatedCameraFrame;

// The scene camera: a perspective or orthographic projection on an owned ManipulatedCameraFrame that places the
// eye in the world. It knows the view size in pixels and the scene's bounding sphere, from which it derives the
// clipping distances; it builds the model-view and projection matrices lazily (column-major, handed to the
// shaders as stored); it converts between world and window coordinates (pixels, origin top-left, y down, depth 0
// at the near and 1 at the far plane); it fits itself to spheres, boxes and screen regions and animates to new
// poses. `changed` is sent by every change of the current frame and by setFrame. GUI thread only.
class TAV_RENDERER_EXPORT Camera {
public:
    enum Type { PERSPECTIVE = 0, ORTHOGRAPHIC = 1 };

    // Looks along +y from (0, -2.6131, 0) at the unit sphere around the origin; 600 x 400 pixels.
    Camera();
    // Own frame, interpolators and signal; the rest as the assignment.
    Camera(const Camera &other);
    // Copies the projection parameters, the scene and the frame's world placement; the frame object, the
    // interpolators and the connections stay this camera's own.
    Camera &operator=(const Camera &other);
    virtual ~Camera();

    ManipulatedCameraFrame *frame() const { return frame_; }
    // Null is ignored. The camera and both interpolators follow frame from now on (the previous frame, which
    // must still exist, is neither deleted nor listened to any longer).
    void setFrame(ManipulatedCameraFrame *const frame);

    // Projection parameters (none sends `changed`).
    int screenWidth() const { return screen_width_; }
    int screenHeight() const { return screen_height_; }
    // Each value below 1 becomes 1.
    void setScreenWidthAndHeight(int width, int height);
    float fieldOfView() const { return field_of_view_; }
    void setFieldOfView(float fov);
    Type type() const { return type_; }
    // To orthographic: the ortho coefficient becomes tan(fov / 2), unless the camera is as the last switch to
    // perspective left it, which then puts the orthographic view back as it was. To perspective: the camera moves
    // forward by the orthographic zoom advance.
    void setType(Type type);
    const Vec3f &sceneCenter() const { return scene_center_; }
    float sceneRadius() const { return scene_radius_; }
    // A radius <= 1e-6 is refused (logged).
    void setSceneRadius(float radius);
    void setSceneCenter(const Vec3f &center);
    void setSceneBoundingBox(const Vec3f &min, const Vec3f &max);
    Vec3f pivotPoint() const;
    // Keeps the orthographic view's size.
    void setPivotPoint(const Vec3f &point);
    void setFOVToFitScene();
    // The orthographic half size per unit of pivot depth; put back as it was by whoever borrows the camera.
    float orthoCoef() const { return ortho_coef_; }
    void setOrthoCoef(float coef) {
        ortho_coef_ = coef;
        ortho_zoom_advance_ = 0.0f;
        coef_transition_.active = false;
        projection_up_to_date_ = false;
    }
    // World units along the view that the orthographic camera stands back from where a perspective camera showing
    // the same would stand: orthographic zooms (ManipulatedCameraFrame::action_zoom) and look-ats keep it out of
    // the scene's clipping sphere that way. A switch to perspective moves the camera forward by it; fits and
    // setOrthoCoef clear it.
    float orthoZoomAdvance() const { return ortho_zoom_advance_; }
    void setOrthoZoomAdvance(float distance) { ortho_zoom_advance_ = distance; }

    virtual float zNear() const;
    virtual float zFar() const;
    virtual void getOrthoWidthHeight(float &halfWidth, float &halfHeight) const;
    // Depth of the scene centre along the view axis.
    float distanceToSceneCenter() const;
    // World size of one pixel at position.
    float pixelGLRatio(const Vec3f &position) const;

    void computeModelViewMatrix() const;
    void computeProjectionMatrix() const;
    const Mat4f &modelViewMatrix() const;
    const Mat4f &projectionMatrix() const;
    Mat4f modelViewProjectionMatrix() const;
    // Overwrite the stored matrix; its up-to-date mark stays as it is.
    void set_modelview_matrix(const Mat4f &mv) { model_view_ = mv; }
    void set_projection_matrix(const Mat4f &proj) { projection_ = proj; }

    Vec3f position() const;
    Quatf orientation() const;
    Vec3f upVector() const;
    Vec3f rightVector() const;
    Vec3f viewDirection() const;
    void setPosition(const Vec3f &pos) const;
    void setOrientation(const Quatf &q) const;
    void setOrientation(float theta, float phi) const;
    Vec3f cameraCoordinatesOf(const Vec3f &p) const;
    Vec3f worldCoordinatesOf(const Vec3f &p) const;
    void lookAt(const Vec3f &target) const;
    // A direction shorter than 1e-5 is ignored.
    void setViewDirection(const Vec3f &direction) const;
    // noMove: turn about the eye; otherwise the pivot keeps its place on screen.
    void setUpVector(const Vec3f &up, bool noMove = true) const;
    void centerScene() const;

    // Window coordinates of a point given in frame's coordinates (null: the world), and back.
    Vec3f projectedCoordinatesOf(const Vec3f &point, const Frame *frame = nullptr) const;
    Vec3f unprojectedCoordinatesOf(const Vec3f &window, const Frame *frame = nullptr) const;
    // The world ray through pixel (x, y).
    void convertClickToLine(int x, int y, Vec3f &origin, Vec3f &direction) const;

    // Fitting moves the frame with setPositionWithConstraint to the distance at which a perspective view shows the
    // target, so that the scene lies in front of the camera in both projections. An orthographic fit also sets the
    // ortho coefficient so that the view spans the target at the pivot's depth.
    void fitSphere(const Vec3f &center, float radius) const;
    void fitBoundingBox(const Vec3f &min, const Vec3f &max) const;
    void showEntireScene() const;
    // Nothing for an empty rectangle.
    void fitScreenRegion(int xmin, int ymin, int xmax, int ymax) const;

    // Animated transitions on the camera's own transition interpolator (duration in seconds). In orthographic the
    // ortho coefficient moves along with the frame from its value at the start to the one at the end: the fitted
    // one, or for a look-at that would end in the scene's clipping sphere, the one that shows the same from outside
    // it (the frame stops there, the rest becoming the orthographic zoom advance).
    void interpolateTo(const Frame &target, float duration);
    void interpolateToFitScene();
    void interpolateToLookAt(const Vec3f &point);

    // Placement from an OpenGL model-view matrix. A singular or non-finite matrix is refused (logged).
    void set_from_model_view_matrix(const Mat4f &mv) const;
    // Placement and field of view from a 3x4 projection P = K [R | t] (computer-vision convention: +z forward,
    // image y down). A singular left 3x3 or a non-finite matrix is refused (logged).
    void set_from_calibration(const Mat<3, 4, float> &P);
    // convert: R and t are given in the OpenGL eye convention (y up, looking along -z).
    void set_from_calibration(float fx, float fy, float skew, float cx, float cy, const Mat3f &R, const Vec3f &t,
                              bool convert);
    // The six planes (left, right, near, far, top, bottom) as (normal, distance): outward normals, a point p
    // inside when n . p <= d for all six.
    void getFrustumPlanesCoefficients(float coef[6][4]) const;
    // The same planes from the model-view-projection matrix: inward normals, p inside when a x + b y + c z + d >= 0.
    void getFrustumPlanesCoefficients2(float coef[6][4]) const;

    // The user's camera path; it keeps the camera's orthographic zoom at each key frame taken in orthographic.
    KeyFrameInterpolator *keyframe_interpolator;

    Signal<> changed;

private:
    void modified();
    // Places the camera on the line through center along the view direction so that a perspective view shows
    // half_y and half_x (world units at center) and, in orthographic, the view spans ortho_half at the pivot.
    void placeForFit(const Vec3f &center, float half_y, float half_x, float ortho_half) const;
    // The ortho coefficient during an animated orthographic transition, from the frame's progress along the path.
    void followCoefTransition();

    // An animated orthographic transition: the straight path of the frame and the coefficients at its ends.
    struct CoefTransition {
        bool active = false;
        Vec3f from, to;
        float coef_from = 0.0f, coef_to = 0.0f;
        float advance_to = 0.0f; // the orthographic zoom advance once the frame is at `to`
    };
    // The orthographic view that a switch to perspective left by moving the camera forward.
    struct OrthoReturn {
        bool valid = false;
        Vec3f perspective_position;
        Quatf orientation;
        Vec3f ortho_position;
        float coef = 0.0f, advance = 0.0f;
    };
    // Starts the coefficient's transition for the animated move of the frame from its position to `to`.
    void startCoefTransition(const Vec3f &to, float coef_to, float advance_to);

    ManipulatedCameraFrame *frame_ = nullptr;
    int frame_connection_ = 0;
    int screen_width_ = 600;
    int screen_height_ = 400;
    float field_of_view_;
    Vec3f scene_center_;
    float scene_radius_ = 1.0f;
    float z_near_coef_ = 0.001f;
    float z_clipping_coef_ = 1.7320508f;
    mutable float ortho_coef_;
    mutable float ortho_zoom_advance_ = 0.0f;
    Type type_ = PERSPECTIVE;
    mutable Mat4f model_view_;
    mutable bool model_view_up_to_date_ = false;
    mutable Mat4f projection_;
    mutable bool projection_up_to_date_ = false;
    KeyFrameInterpolator *interpolation_kfi_;
    CoefTransition coef_transition_;
    mutable OrthoReturn ortho_return_;
};

} // namespace tq

#endif
