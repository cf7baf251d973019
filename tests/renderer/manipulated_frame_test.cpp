#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/constraint.h>
#include <tavmar/renderer/manipulated_camera_frame.h>
#include <tavmar/renderer/manipulated_frame.h>

#include <tests/common/log_records.h>
#include <tests/renderer/camera_test_support.h>

namespace {

using cam_test::Counter;
using cam_test::quat_near;
using cam_test::vec_near;
using tq::Camera;
using tq::ManipulatedCameraFrame;
using tq::ManipulatedFrame;
using tq::Quatf;
using tq::Vec3f;

const float kPi = static_cast<float>(M_PI);

// Opens the trackball for the tests.
struct Trackball : ManipulatedFrame {
    using ManipulatedFrame::deformedBallQuaternion;
};

TEST(Trackball, DeformedBallConstants) {
    Trackball ball;
    EXPECT_EQ(ball.deformedBallQuaternion(100, 80, 100, 80, 300, 200, 600, 400), Quatf());

    // From cx - width/2 to cx + width/2 at the centre's height: P = (-0.5, 0, 0.866), Q = (0.5, 0, 0.866), 60
    // degrees apart, and five times that about Q x P.
    const Quatf q = ball.deformedBallQuaternion(600, 200, 0, 200, 300, 200, 600, 400);
    EXPECT_NEAR(q.angle(), 2 * kPi - 5 * kPi / 3, 1e-5f); // 300 degrees, reported as 60 about the opposite axis
    EXPECT_TRUE(quat_near(q, Quatf(Vec3f(0, -1, 0), 5 * kPi / 3), 1e-5f));

    // The two branches of the ball meet at r^2 = 0.5: a point there lifts to 0.70710678 either way, so a small
    // move across the boundary gives a small rotation.
    const float edge = std::sqrt(0.5f) * 600;
    const Quatf across =
        ball.deformedBallQuaternion(static_cast<int>(edge) + 1, 200, static_cast<int>(edge) - 1, 200, 0, 200, 600, 400);
    EXPECT_LT(across.angle(), 0.05f);

    // The sensitivity scales the normalised cursor coordinates.
    ball.setRotationSensitivity(2.0f);
    EXPECT_TRUE(quat_near(ball.deformedBallQuaternion(450, 200, 150, 200, 300, 200, 600, 400), q, 1e-5f));
}

// A camera looking along +y at the origin from 10 units away, 600 x 400 pixels.
Camera make_camera() {
    Camera camera;
    camera.setPosition(Vec3f(0, -10, 0));
    return camera;
}

TEST(ManipulatedFrame, NoMotionNoSignal) {
    Camera camera = make_camera();
    ManipulatedFrame object;
    Counter counter;
    tq::connect(&object.modified, &counter, &Counter::bump);
    object.action_rotate(10, 10, 0, 0, &camera, ManipulatedFrame::NONE);
    object.action_translate(10, 10, 0, 0, &camera, ManipulatedFrame::NONE);
    object.action_translate(10, 10, 5, 5, &camera, ManipulatedFrame::ORTHOGONAL);
    EXPECT_EQ(counter.calls, 0);

    ManipulatedCameraFrame *frame = camera.frame();
    Counter camera_counter;
    tq::connect(&frame->modified, &camera_counter, &Counter::bump);
    frame->action_rotate(10, 10, 0, 0, &camera, ManipulatedFrame::NONE);
    frame->action_translate(10, 10, 0, 0, &camera, ManipulatedFrame::NONE);
    frame->action_translate(10, 10, 5, 5, &camera, ManipulatedFrame::ORTHOGONAL);
    EXPECT_EQ(camera_counter.calls, 0);
}

TEST(ManipulatedFrame, ObjectDragFollowsTheCursor) {
    for (const Camera::Type type : {Camera::PERSPECTIVE, Camera::ORTHOGRAPHIC}) {
        Camera camera = make_camera();
        camera.setType(type);
        tq::Frame parent(Vec3f(1, 2, 0), Quatf(Vec3f(0, 0, 1), 0.6f));
        for (const tq::Frame *reference :
             {static_cast<const tq::Frame *>(nullptr), static_cast<const tq::Frame *>(&parent)}) {
            ManipulatedFrame object;
            object.setReferenceFrame(reference);
            object.setPosition(Vec3f(0.5f, 2, 0.3f));
            const Vec3f before = camera.projectedCoordinatesOf(object.position());
            object.action_translate(0, 0, 12, -7, &camera, ManipulatedFrame::NONE);
            const Vec3f after = camera.projectedCoordinatesOf(object.position());
            EXPECT_NEAR(after.x - before.x, 12.0f, 0.05f) << "type " << type << " reference " << reference;
            EXPECT_NEAR(after.y - before.y, -7.0f, 0.05f);
            EXPECT_NEAR(after.z, before.z, 1e-6f);
        }
    }
}

TEST(ManipulatedFrame, ObjectRotationTurnsAboutItsOwnPosition) {
    Camera camera = make_camera();
    ManipulatedFrame object;
    object.setPosition(Vec3f(1, 0, 0.5f));
    object.action_rotate(320, 200, 15, 9, &camera, ManipulatedFrame::NONE);
    EXPECT_TRUE(vec_near(object.position(), Vec3f(1, 0, 0.5f), 1e-6f));
    EXPECT_GT(object.orientation().angle(), 0.01f);

    // HORIZONTAL ignores the horizontal motion, VERTICAL the vertical one.
    ManipulatedFrame h, v;
    h.action_rotate(320, 200, 15, 0, &camera, ManipulatedFrame::HORIZONTAL);
    v.action_rotate(320, 200, 0, 9, &camera, ManipulatedFrame::VERTICAL);
    EXPECT_TRUE(quat_near(h.orientation(), Quatf(), 1e-6f));
    EXPECT_TRUE(quat_near(v.orientation(), Quatf(), 1e-6f));

    // ORTHOGONAL: about the view axis by the angle swept around the projected centre.
    ManipulatedFrame o;
    const Vec3f c = camera.projectedCoordinatesOf(o.position());
    const int cx = static_cast<int>(std::lround(c.x)), cy = static_cast<int>(std::lround(c.y));
    o.action_rotate(cx, cy - 50, -50, -50, &camera, ManipulatedFrame::ORTHOGONAL); // a quarter turn on screen
    EXPECT_NEAR(o.orientation().angle(), kPi / 2, 0.03f);
    EXPECT_NEAR(std::abs(tq::dot(o.orientation().axis(), camera.viewDirection())), 1.0f, 1e-3f);
}

TEST(ManipulatedFrame, ObjectZoomMovesAlongTheViewAxis) {
    Camera camera = make_camera();
    ManipulatedFrame object;
    object.action_zoom(1, &camera); // toward the viewer by a tenth of the distance
    EXPECT_TRUE(vec_near(object.position(), Vec3f(0, -1, 0), 1e-5f));

    tq::LocalConstraint saved;
    object.savedConstraint = &saved;
    object.action_zoom(-1, &camera);
    EXPECT_EQ(object.constraint(), &saved);
    object.setConstraint(nullptr);
    object.action_end();
    EXPECT_EQ(object.constraint(), &saved);
}

TEST(ManipulatedCameraFrame, ZoomTowardThePivot) {
    Camera camera = make_camera();
    ManipulatedCameraFrame *frame = camera.frame();
    camera.setPivotPoint(Vec3f(0, 0, 0)); // 10 units ahead
    frame->action_zoom(1, &camera);
    EXPECT_TRUE(vec_near(camera.position(), Vec3f(0, -9, 0), 1e-5f));

    Counter counter;
    tq::connect(&frame->modified, &counter, &Counter::bump);
    frame->setWheelSensitivity(10.0f); // the step would reach the pivot: refused
    frame->action_zoom(1, &camera);
    EXPECT_TRUE(vec_near(camera.position(), Vec3f(0, -9, 0), 1e-5f));
    EXPECT_EQ(counter.calls, 0);

    frame->setWheelSensitivity(1.0f);
    camera.setPivotPoint(Vec3f(0, -20, 0)); // behind the camera: refused both ways
    frame->action_zoom(1, &camera);
    frame->action_zoom(-1, &camera);
    EXPECT_EQ(counter.calls, 0);

    frame->setZoomsOnPivotPoint(false); // along the view axis by the scene centre's depth
    frame->action_zoom(1, &camera);
    EXPECT_TRUE(vec_near(camera.position(), Vec3f(0, -8.1f, 0), 1e-5f));
    EXPECT_EQ(counter.calls, 2);
}

TEST(ManipulatedCameraFrame, OrbitPanAndTurn) {
    Camera camera = make_camera();
    ManipulatedCameraFrame *frame = camera.frame();
    camera.setPivotPoint(Vec3f(0, 0, 0));
    frame->action_rotate(350, 230, 20, 13, &camera, ManipulatedFrame::NONE);
    EXPECT_NEAR(camera.position().length(), 10.0f, 1e-4f); // orbits the pivot
    EXPECT_EQ(frame->constraint(), nullptr);

    // Restricted to the screen's X axis: the diagonal motion only turns about the camera's X axis.
    const Vec3f right = camera.rightVector();
    frame->action_rotate(350, 230, 20, 13, &camera, ManipulatedFrame::HORIZONTAL);
    ASSERT_NE(frame->constraint(), nullptr);
    EXPECT_TRUE(vec_near(camera.rightVector(), right, 1e-5f));
    EXPECT_NEAR(camera.position().length(), 10.0f, 1e-4f);
    frame->action_rotate(350, 230, 20, 13, &camera, ManipulatedFrame::NONE);
    EXPECT_EQ(frame->constraint(), nullptr);

    // Panning moves the scene with the cursor at the pivot's depth.
    const Vec3f pivot_before = camera.projectedCoordinatesOf(camera.pivotPoint());
    frame->action_translate(0, 0, 15, 8, &camera, ManipulatedFrame::NONE);
    const Vec3f pivot_after = camera.projectedCoordinatesOf(camera.pivotPoint());
    EXPECT_NEAR(pivot_after.x - pivot_before.x, 15.0f, 0.05f);
    EXPECT_NEAR(pivot_after.y - pivot_before.y, 8.0f, 0.05f);

    const Vec3f up = camera.upVector();
    const Vec3f view = camera.viewDirection();
    frame->action_turn(kPi / 2, nullptr);
    EXPECT_TRUE(vec_near(camera.upVector(), up, 1e-5f));
    EXPECT_NEAR(tq::dot(camera.viewDirection(), view), 0.0f, 1e-5f);
}

// A screen-axis restriction belongs to the frame that made it and to that frame's camera: another camera's
// restricted orbit, and that camera's destruction, leave it as it was; a copied camera does not take it over.
TEST(ManipulatedCameraFrame, ScreenAxisRestrictionsBelongToEachCamera) {
    Camera b = make_camera();
    b.setPivotPoint(Vec3f(0, 0, 0));
    ManipulatedCameraFrame *frame = b.frame();
    frame->action_rotate(350, 230, 20, 13, &b, ManipulatedFrame::VERTICAL);
    ASSERT_NE(frame->constraint(), nullptr);
    // A turn about the camera's own vertical axis is what the vertical restriction lets through, in full.
    const auto turns_in_full = [&b, frame](const char *when) {
        const Vec3f up = b.upVector(), view = b.viewDirection();
        frame->action_turn(0.3f, nullptr);
        EXPECT_TRUE(vec_near(b.upVector(), up, 1e-5f)) << when;
        EXPECT_NEAR(tq::dot(b.viewDirection(), view), std::cos(0.3f), 1e-5f) << when;
    };
    {
        // Same orientation: the other camera's horizontal axis is perpendicular to this camera's vertical one.
        auto a = std::make_unique<Camera>(make_camera());
        a->frame()->action_rotate(350, 230, 20, 13, a.get(), ManipulatedFrame::HORIZONTAL);
        turns_in_full("after the other camera's restricted orbit");
    }
    turns_in_full("after the other camera was destroyed");

    const Camera copy(b);
    EXPECT_EQ(copy.frame()->constraint(), nullptr);
}

TEST(ManipulatedCameraFrame, NonFinitePivotProjectionIsLogged) {
    Camera camera = make_camera();
    ManipulatedCameraFrame *frame = camera.frame();
    frame->setPivotPoint(camera.position()); // on the eye: w = 0
    tav_test::LogRecords log;
    const Quatf before = camera.orientation();
    frame->action_rotate(10, 10, 3, 3, &camera, ManipulatedFrame::NONE);
    EXPECT_TRUE(log.contains(el::Level::Error, "projectedCoordinatesOf(pivotPoint()): "));
    EXPECT_TRUE(log.contains("\n\tpivotPoint():    0 -10 0\n\tcamera position: 0 -10 0\n\tcamera orientation: "));
    EXPECT_EQ(camera.orientation(), before);
}

TEST(ManipulatedCameraFrame, CopiesAndAssignment) {
    ManipulatedCameraFrame source;
    source.setPivotPoint(Vec3f(1, 2, 3));
    source.setZoomsOnPivotPoint(false);
    source.setTranslationSensitivity(3.0f);
    const ManipulatedCameraFrame copy(source);
    EXPECT_EQ(copy.pivotPoint(), Vec3f(0, 0, 0));
    EXPECT_FALSE(copy.zoomsOnPivotPoint());
    EXPECT_EQ(copy.translationSensitivity(), 3.0f);

    ManipulatedCameraFrame target;
    target.setPivotPoint(Vec3f(7, 7, 7));
    tq::LocalConstraint saved;
    target.savedConstraint = &saved;
    target = source;
    EXPECT_EQ(target.pivotPoint(), Vec3f(7, 7, 7));
    EXPECT_EQ(target.savedConstraint, &saved);
    EXPECT_FALSE(target.zoomsOnPivotPoint());
}

} // namespace
