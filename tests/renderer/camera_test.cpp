/*
 * Tests the camera against independent references: OpenGL's projection and view formulas, GLU's
 * project and unproject, and known numbers for a fresh camera. Other tests cover click rays, clip
 * distances, orthographic size, fitting, direction changes, timed transitions, copies and stored
 * matrices. Random poses come from place_randomly with fixed seeds. Where a notification matters,
 * a Counter is connected to the camera's changed signal, and transitions run on a manual clock
 * that the test moves forward itself.
 */
#include <cmath>
#include <random>

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/key_frame_interpolator.h>
#include <tavmar/renderer/manipulated_camera_frame.h>

#include <tests/common/log_records.h>
#include <tests/renderer/camera_test_support.h>

namespace {

using cam_test::Counter;
using cam_test::mat_near;
using cam_test::quat_near;
using cam_test::vec_near;
using tq::Camera;
using tq::Mat4f;
using tq::Quatf;
using tq::Vec3f;

// Tests that want a sequence of their own add a small offset to this seed.
constexpr unsigned kSeed = 2701u;

// The published OpenGL formulas (glFrustum, glOrtho, gluLookAt reference pages), in double.
Mat4f gl_frustum(double l, double r, double b, double t, double n, double f) {
    Mat4f m = Mat4f::zero();
    m(0, 0) = static_cast<float>(2 * n / (r - l));
    m(0, 2) = static_cast<float>((r + l) / (r - l));
    m(1, 1) = static_cast<float>(2 * n / (t - b));
    m(1, 2) = static_cast<float>((t + b) / (t - b));
    m(2, 2) = static_cast<float>(-(f + n) / (f - n));
    m(2, 3) = static_cast<float>(-2 * f * n / (f - n));
    // Clip w becomes minus the eye z, which is the depth in front of the camera, so the later
    // division by w makes far things small. The last diagonal entry has to stay zero for this.
    m(3, 2) = -1.0f;
    return m;
}

Mat4f gl_ortho(double l, double r, double b, double t, double n, double f) {
    // The last row of the identity is kept, so w stays 1 and size does not depend on depth.
    Mat4f m = Mat4f::identity();
    m(0, 0) = static_cast<float>(2 / (r - l));
    m(1, 1) = static_cast<float>(2 / (t - b));
    m(2, 2) = static_cast<float>(-2 / (f - n));
    m(0, 3) = static_cast<float>(-(r + l) / (r - l));
    m(1, 3) = static_cast<float>(-(t + b) / (t - b));
    m(2, 3) = static_cast<float>(-(f + n) / (f - n));
    return m;
}

Mat4f glu_look_at(const Vec3f &eye, const Vec3f &center, const Vec3f &up) {
    // The axes and the translation are worked out in double and narrowed only at the end, which
    // keeps the rounding of this reference well below the tolerance it is used with.
    const tq::Vec3d e(eye), f = tq::normalize(tq::Vec3d(center) - e);
    const tq::Vec3d s = tq::normalize(tq::cross(f, tq::Vec3d(up)));
    const tq::Vec3d u = tq::cross(s, f);
    tq::Mat4d m = tq::Mat4d::identity();
    // The camera axes go into the rows: the inverse of a rotation is its transpose, and the view
    // matrix takes world to eye. The third row is -f because the eye looks down its negative z
    // axis.
    for (std::size_t c = 0; c < 3; ++c) {
        m(0, c) = s[c];
        m(1, c) = u[c];
        m(2, c) = -f[c];
    }
    // The translation is on the right, so a point is first moved relative to the eye and then
    // turned.
    m = m * tq::Mat4d::translation(-e);
    return Mat4f(tq::Mat<4, 4, float>(m));
}

// Keeps the entry order, since both the matrix and GLU store the sixteen values column by column.
void to_double(const Mat4f &m, double out[16]) {
    for (int i = 0; i < 16; ++i)
        out[i] = m[static_cast<std::size_t>(i)];
}

// A camera somewhere, looking somewhere, with a scene around the origin.
void place_randomly(Camera &camera, std::mt19937 &rng) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    camera.setSceneBoundingBox(Vec3f(-2, -1, -1), Vec3f(2, 1, 3));
    // The eye's y lies between -14 and -2 and the target's between -1 and 1, so the two never
    // coincide and the view direction is defined.
    camera.setPosition(Vec3f(6 * u(rng), 6 * u(rng), 6 * u(rng)) + Vec3f(0, -8, 0));
    camera.lookAt(Vec3f(u(rng), u(rng), u(rng)));
    // The z part of 1 keeps the up vector from being zero, whatever x and y are drawn. Passing
    // false would turn the camera about its pivot, as ViewDirectionAndUpVector does.
    camera.setUpVector(Vec3f(u(rng), u(rng), 1.0f), true);
}

TEST(Camera, Defaults) {
    const Camera camera;
    EXPECT_EQ(camera.screenWidth(), 600);
    EXPECT_EQ(camera.screenHeight(), 400);
    EXPECT_FLOAT_EQ(camera.fieldOfView(), static_cast<float>(M_PI / 4));
    EXPECT_EQ(camera.type(), Camera::PERSPECTIVE);
    EXPECT_TRUE(vec_near(camera.viewDirection(), Vec3f(0, 1, 0), 1e-6f));
    // 2.6131259 is 1 / sin(pi / 8), the distance at which a sphere of radius 1 just fills a
    // vertical field of view of pi / 4.
    EXPECT_TRUE(vec_near(camera.position(), Vec3f(0, -2.6131259f, 0), 1e-6f));
    // The clip distances are the distance to the scene centre minus and plus sqrt(3): 2.6131 -
    // 1.7321 = 0.8811 and 2.6131 + 1.7321 = 4.3452.
    EXPECT_NEAR(camera.zNear(), 0.8810751f, 1e-6f);
    EXPECT_NEAR(camera.zFar(), 4.3451767f, 1e-6f);
    const Mat4f &p = camera.projectionMatrix();
    // Entry 5 is 1 / tan(pi / 8) = 2.4142, and entry 0 is that divided by the aspect ratio 1.5.
    // Entries 10 and 14 follow from the two clip distances.
    EXPECT_NEAR(p[0], 1.6094757f, 1e-6f);
    EXPECT_NEAR(p[5], 2.4142136f, 1e-6f);
    EXPECT_NEAR(p[10], -1.5086890f, 1e-6f);
    EXPECT_NEAR(p[14], -2.2103434f, 2e-6f);
}

TEST(Camera, MatricesFollowThePublishedFormulas) {
    std::mt19937 rng(kSeed);
    for (int i = 0; i < 10; ++i) {
        Camera camera;
        // Sizes run from 640 x 480 to 973 x 381, so every case has a different aspect ratio.
        camera.setScreenWidthAndHeight(640 + 37 * i, 480 - 11 * i);
        place_randomly(camera, rng);
        const float aspect = static_cast<float>(camera.screenWidth()) / static_cast<float>(camera.screenHeight());
        EXPECT_TRUE(mat_near(
            camera.modelViewMatrix(),
            glu_look_at(camera.position(), camera.position() + camera.viewDirection(), camera.upVector()), 2e-5f))
            << "seed " << kSeed << " case " << i;

        // t is the half height of the view on the near plane; the half width is t times the aspect
        // ratio.
        const double n = camera.zNear(), f = camera.zFar(), t = n * std::tan(camera.fieldOfView() / 2.0);
        EXPECT_TRUE(mat_near(camera.projectionMatrix(), gl_frustum(-t * aspect, t * aspect, -t, t, n, f), 2e-5f));

        // The perspective matrix has just been read, so the next check also fails if the change of
        // type does not replace it.
        camera.setType(Camera::ORTHOGRAPHIC);
        float hw, hh;
        camera.getOrthoWidthHeight(hw, hh);
        EXPECT_TRUE(
            mat_near(camera.projectionMatrix(), gl_ortho(-hw, hw, -hh, hh, camera.zNear(), camera.zFar()), 2e-5f));
        // The tolerance is zero: the combined matrix has to equal this product exactly, entry by
        // entry.
        EXPECT_TRUE(
            mat_near(camera.modelViewProjectionMatrix(), camera.projectionMatrix() * camera.modelViewMatrix(), 0.0f));
    }
}

TEST(Camera, WindowCoordinatesAgreeWithGlu) {
    std::mt19937 rng(kSeed + 1);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (const Camera::Type type : {Camera::PERSPECTIVE, Camera::ORTHOGRAPHIC}) {
        Camera camera;
        camera.setType(type);
        camera.setScreenWidthAndHeight(800, 600);
        place_randomly(camera, rng);
        double model[16], proj[16];
        to_double(camera.modelViewMatrix(), model);
        to_double(camera.projectionMatrix(), proj);
        const GLint viewport[4] = {0, 0, 800, 600};
        for (int i = 0; i < 20; ++i) {
            // The ranges, -2 to 2, -1 to 1 and -1 to 3, are those of the scene box set in
            // place_randomly.
            const Vec3f p(2 * u(rng), u(rng), 1 + 2 * u(rng));
            double wx, wy, wz;
            ASSERT_EQ(gluProject(p.x, p.y, p.z, model, proj, viewport, &wx, &wy, &wz), GLU_TRUE);
            const Vec3f win = camera.projectedCoordinatesOf(p);
            EXPECT_NEAR(win.x, wx, 2e-2) << "type " << type << " seed " << kSeed + 1;
            // GLU counts from 0 at the bottom to 600 at the top, so the flip takes the bottom edge
            // to 599 and the top edge to -1.
            EXPECT_NEAR(win.y, 600 - 1 - wy, 2e-2); // origin at the top-left corner
            EXPECT_NEAR(win.z, wz, 1e-5);

            double ox, oy, oz;
            // GLU needs its own y back, so the same flip is applied again before unprojecting.
            ASSERT_EQ(gluUnProject(win.x, 600 - 1 - win.y, win.z, model, proj, viewport, &ox, &oy, &oz), GLU_TRUE);
            const Vec3f back = camera.unprojectedCoordinatesOf(win);
            EXPECT_TRUE(vec_near(back, Vec3f(tq::Vec3d(ox, oy, oz)), 2e-3f));
            EXPECT_TRUE(vec_near(back, p, 2e-3f));
        }
    }
    // Points given in a frame's coordinates.
    Camera camera;
    const tq::Frame frame(Vec3f(0.5f, 0, 0), Quatf(Vec3f(0, 0, 1), 0.7f));
    const Vec3f local(0.1f, 0.2f, 0.3f);
    // inverseCoordinatesOf takes the local point to the world, which the overload with a frame has
    // to do by itself.
    EXPECT_TRUE(vec_near(camera.projectedCoordinatesOf(local, &frame),
                         camera.projectedCoordinatesOf(frame.inverseCoordinatesOf(local)), 1e-3f));
    EXPECT_TRUE(
        vec_near(camera.unprojectedCoordinatesOf(camera.projectedCoordinatesOf(local, &frame), &frame), local, 1e-4f));
    // The view centre.
    const Vec3f centre = camera.projectedCoordinatesOf(camera.sceneCenter());
    // A fresh camera looks straight at the scene centre, so x is half of 600 and y is 399 - 200 =
    // 199.
    EXPECT_NEAR(centre.x, 300.0f, 1e-3f);
    EXPECT_NEAR(centre.y, 400 - 1 - 200.0f, 1e-3f);
}

TEST(Camera, ClickRaysPassThroughTheirPixel) {
    std::mt19937 rng(kSeed + 2);
    for (const Camera::Type type : {Camera::PERSPECTIVE, Camera::ORTHOGRAPHIC}) {
        Camera camera;
        camera.setType(type);
        place_randomly(camera, rng);
        Vec3f origin, direction;
        // The centre of the default 600 x 400 screen and two pixels close to opposite corners,
        // where an error in scale or sign shows most.
        for (const auto &px : {std::make_pair(300, 200), std::make_pair(17, 380), std::make_pair(590, 3)}) {
            camera.convertClickToLine(px.first, px.second, origin, direction);
            EXPECT_NEAR(direction.length(), 1.0f, 1e-5f);
            // Points along the ray share one pixel; this step gives one at about the depth of the
            // scene.
            const Vec3f win = camera.projectedCoordinatesOf(origin + direction * camera.distanceToSceneCenter());
            EXPECT_NEAR(win.x, static_cast<float>(px.first), 2e-2f) << "type " << type;
            // The window y of the projection counts from height - 1, the ray's from height.
            EXPECT_NEAR(win.y, static_cast<float>(px.second - 1), 2e-2f);
            if (type == Camera::ORTHOGRAPHIC) {
                EXPECT_TRUE(vec_near(direction, camera.viewDirection(), 1e-6f));
                // Orthographic rays are parallel and start in the plane through the eye, at eye
                // depth 0. Perspective rays all start at the eye itself.
                EXPECT_NEAR(camera.cameraCoordinatesOf(origin).z, 0.0f, 1e-4f);
            }
        }
        if (type == Camera::PERSPECTIVE) {
            camera.convertClickToLine(300, 200, origin, direction);
            EXPECT_TRUE(vec_near(direction, camera.viewDirection(), 1e-6f));
            EXPECT_TRUE(vec_near(origin, camera.position(), 0.0f));
        }
    }
}

TEST(Camera, ProjectionParameters) {
    tav_test::LogRecords log;
    Camera camera;
    // A radius of zero is refused with an error, and the default of 1 stays.
    camera.setSceneRadius(0.0f);
    EXPECT_TRUE(log.contains(el::Level::Error, "Scene radius must be positive (value is: 0)"));
    EXPECT_EQ(camera.sceneRadius(), 1.0f);
    // Sizes below one pixel are raised to one, so the aspect ratio never divides by zero.
    camera.setScreenWidthAndHeight(0, -5);
    EXPECT_EQ(camera.screenWidth(), 1);
    EXPECT_EQ(camera.screenHeight(), 1);
    camera.setScreenWidthAndHeight(600, 400);

    // Near distance when the scene centre is nearer than the clipping radius.
    camera.setPosition(Vec3f(0, -1, 0));
    // The eye is 1 from the centre while the clipping radius is sqrt(3), so the plain difference
    // would be about -0.73. The near distance is then a thousandth of the radius, since a
    // perspective matrix needs a positive one.
    EXPECT_NEAR(camera.zNear(), std::sqrt(3.0f) * 0.001f, 1e-7f);
    camera.setType(Camera::ORTHOGRAPHIC);
    // An orthographic view may start at the eye, so there the lower limit is zero.
    EXPECT_EQ(camera.zNear(), 0.0f);

    const float world = camera.pixelGLRatio(Vec3f(0, 5, 0));
    float hw, hh;
    camera.getOrthoWidthHeight(hw, hh);
    // The height 2 * hh is spread over 400 pixels, whatever the depth of the point.
    EXPECT_FLOAT_EQ(world, 2 * hh / 400);
    camera.setType(Camera::PERSPECTIVE);
    // The point at y = 5 is 6 in front of the eye at y = -1, so the visible height there is 2 * 6
    // * tan(pi / 8), about 4.97, and a pixel covers about 0.0124.
    EXPECT_NEAR(camera.pixelGLRatio(Vec3f(0, 5, 0)), 2 * 6 * std::tan(static_cast<float>(M_PI / 8)) / 400, 1e-6f);
}

TEST(Camera, OrthographicSizeAndPivot) {
    Camera camera;
    camera.setFieldOfView(2 * std::atan(0.5f)); // ortho coefficient 0.5 once orthographic
    camera.setType(Camera::ORTHOGRAPHIC);
    camera.setPosition(Vec3f(0, -10, 0)); // pivot (the origin) at eye depth 10
    float hw, hh;
    camera.getOrthoWidthHeight(hw, hh);
    // The shorter side gets coefficient times depth, 0.5 * 10 = 5, and the other is scaled by the
    // aspect ratio: 5 * 1.5 = 7.5. After the change to 400 x 800 the width is the shorter side.
    EXPECT_NEAR(hw, 7.5f, 1e-5f);
    EXPECT_NEAR(hh, 5.0f, 1e-5f);
    camera.setScreenWidthAndHeight(400, 800);
    camera.getOrthoWidthHeight(hw, hh);
    EXPECT_NEAR(hw, 5.0f, 1e-5f);
    EXPECT_NEAR(hh, 10.0f, 1e-5f);

    // Half size is coefficient times pivot depth, so when the depth goes from 10 to 20 the
    // coefficient has to drop from 0.5 to 0.25.
    camera.setPivotPoint(Vec3f(1, 10, 2)); // depth 20: the view keeps its size
    camera.getOrthoWidthHeight(hw, hh);
    EXPECT_NEAR(hh, 10.0f, 1e-4f);
    // Rescaling the coefficient here would divide by a depth of zero. The next pivot is at depth
    // 20 again, where the old coefficient gives the old size.
    camera.setPivotPoint(Vec3f(3, -10, 1)); // depth 0: coefficient unchanged
    camera.setPivotPoint(Vec3f(0, 10, 0));
    camera.getOrthoWidthHeight(hw, hh);
    EXPECT_NEAR(hh, 10.0f, 1e-4f);

    // Setting the type again changes nothing; back and forth resets the coefficient.
    camera.setType(Camera::ORTHOGRAPHIC);
    camera.getOrthoWidthHeight(hw, hh);
    EXPECT_NEAR(hh, 10.0f, 1e-4f);
    camera.setType(Camera::PERSPECTIVE);
    camera.setType(Camera::ORTHOGRAPHIC);
    camera.getOrthoWidthHeight(hw, hh);
    EXPECT_NEAR(hh, 0.5f * 20 * 2, 1e-4f); // tan(fov / 2) x depth 20, doubled by the 1:2 screen
}

TEST(Camera, FittingPlacesTheSceneInView) {
    Camera camera;
    camera.setSceneBoundingBox(Vec3f(1, 1, 1), Vec3f(3, 5, 2));
    camera.showEntireScene();
    // The sphere touches the top and bottom of the view (the vertical field of view binds at 3:2).
    const float r = camera.sceneRadius();
    const float d = (camera.sceneCenter() - camera.position()).length();
    // The tangent from the eye meets the sphere's radius at a right angle, so the distance is r /
    // sin(half angle); r / tan(half angle) would be too near.
    EXPECT_NEAR(d, r / std::sin(camera.fieldOfView() / 2), 1e-4f);
    EXPECT_TRUE(vec_near(normalize(camera.sceneCenter() - camera.position()), camera.viewDirection(), 1e-6f));

    // A wide, short screen: the horizontal field of view binds.
    camera.setScreenWidthAndHeight(200, 400);
    camera.fitSphere(Vec3f(0, 0, 0), 2.0f);
    // At 200 x 400 the aspect ratio is 0.5, so the horizontal half angle is the smaller one and
    // decides the distance.
    const float half_h = std::atan(std::tan(camera.fieldOfView() / 2) * 0.5f);
    EXPECT_NEAR(camera.position().length(), 2.0f / std::sin(half_h), 1e-4f);

    // A screen region: its centre ends in the centre of the view.
    camera.setScreenWidthAndHeight(600, 400);
    camera.showEntireScene();
    Counter counter;
    tq::connect(&camera.changed, &counter, &Counter::bump);
    // A region of zero width gives no scale to fit to, so the camera stays put and sends nothing.
    camera.fitScreenRegion(10, 10, 10, 50);
    EXPECT_EQ(counter.calls, 0);
    Vec3f o, dir;
    camera.convertClickToLine(400, 100, o, dir);
    // The ray is oblique and of unit length. Dividing by its cosine to the view direction puts the
    // target at the same view depth as the scene centre, on the ray through the middle of the
    // region fitted next.
    const Vec3f target = o + dir * (camera.distanceToSceneCenter() / tq::dot(dir, camera.viewDirection()));
    camera.fitScreenRegion(350, 50, 450, 150);
    const Vec3f w = camera.projectedCoordinatesOf(target);
    EXPECT_NEAR(w.x, 300.0f, 0.5f);
    // The tolerance in y is wider because rays and projections count y one pixel apart.
    EXPECT_NEAR(w.y, 199.0f, 1.5f);
}

TEST(Camera, ViewDirectionAndUpVector) {
    Camera camera;
    Counter counter;
    tq::connect(&camera.changed, &counter, &Counter::bump);
    const Quatf before = camera.orientation();
    // A direction this short counts as zero: no turn and no signal.
    camera.setViewDirection(Vec3f(0, 0, 1e-6f));
    EXPECT_EQ(counter.calls, 0);
    EXPECT_EQ(camera.orientation(), before);

    // Along the up vector: the right vector stays the horizontal axis.
    const Vec3f right = camera.rightVector();
    camera.setViewDirection(camera.upVector());
    EXPECT_TRUE(vec_near(camera.rightVector(), right, 1e-6f));
    EXPECT_TRUE(vec_near(camera.viewDirection(), Vec3f(0, 0, 1), 1e-6f));

    // Turning the up vector about the pivot keeps the pivot where it is on screen.
    std::mt19937 rng(kSeed + 3);
    place_randomly(camera, rng);
    camera.setPivotPoint(Vec3f(0.5f, 0.2f, 1.0f));
    const Vec3f pivot_on_screen = camera.projectedCoordinatesOf(camera.pivotPoint());
    camera.setUpVector(Vec3f(1, 0, 1), false);
    EXPECT_TRUE(vec_near(camera.upVector(), normalize(Vec3f(1, 0, 1)), 1e-5f));
    EXPECT_TRUE(vec_near(camera.projectedCoordinatesOf(camera.pivotPoint()), pivot_on_screen, 2e-2f));

    camera.lookAt(Vec3f(3, 3, 3));
    EXPECT_TRUE(vec_near(camera.viewDirection(), normalize(Vec3f(3, 3, 3) - camera.position()), 1e-6f));
}

TEST(Camera, RepeatedTransitionsDoNotMultiplyNotifications) {
    tq::ManualScheduler clock;
    // The scheduler is global, so the former one is put back at the end. The inner scope destroys
    // the camera first, while its clock is still installed.
    tq::Scheduler *previous = tq::set_scheduler(&clock);
    {
        Camera camera;
        Counter counter;
        tq::connect(&camera.changed, &counter, &Counter::bump);
        for (int i = 0; i < 5; ++i) {
            camera.interpolateToFitScene();
            camera.interpolateToLookAt(Vec3f(0.1f * static_cast<float>(i), 0, 0));
            clock.advance(1000);
        }
        // Signals sent by the transitions do not matter. One move has to give exactly one call
        // now, and a connection left over from an earlier transition would add more.
        counter.calls = 0;
        camera.frame()->translate(Vec3f(0, 0, 0.1f));
        EXPECT_EQ(counter.calls, 1);
    }
    tq::set_scheduler(previous);
}

class CameraTransition : public cam_test::ManualClockTest {};

TEST_F(CameraTransition, LookAtEndsAtTheTargetAfterHalfASecond) {
    Camera camera;
    const Vec3f start = camera.position();
    const Vec3f point(0.5f, 1.0f, 0.3f);
    camera.interpolateToLookAt(point);
    // Runs what is due without moving the time on, so only the first step takes place.
    clock_.run_due();
    EXPECT_TRUE(vec_near(camera.position(), start, 1e-6f)); // the first frame is the start
    clock_.advance(1000);
    // The move stops nine tenths of the way to the point. For y that is 0.9 * 1 + 0.1 * -2.6131 =
    // 0.6387.
    EXPECT_TRUE(vec_near(camera.position(), 0.9f * point + 0.1f * start, 1e-5f));
    EXPECT_TRUE(vec_near(camera.viewDirection(), normalize(point - camera.position()), 1e-5f));
    EXPECT_EQ(clock_.pending(), 0u);

    // A transition replaces a running one.
    camera.interpolateToFitScene();
    clock_.advance(100);
    // Starts from a pose in the middle of the first transition and still has to end at the fitting
    // distance, with nothing of the first one left on the clock.
    camera.interpolateToFitScene();
    clock_.advance(1000);
    EXPECT_NEAR(camera.distanceToSceneCenter(), 1.0f / std::sin(camera.fieldOfView() / 2), 1e-4f);
    EXPECT_EQ(clock_.pending(), 0u);
}

TEST(Camera, CopiesKeepTheirOwnFrame) {
    std::mt19937 rng(kSeed + 4);
    Camera source;
    source.setType(Camera::ORTHOGRAPHIC);
    place_randomly(source, rng);
    const Camera copy(source);
    EXPECT_NE(copy.frame(), source.frame());
    EXPECT_TRUE(mat_near(copy.modelViewMatrix(), source.modelViewMatrix(), 1e-6f));
    EXPECT_EQ(copy.type(), Camera::ORTHOGRAPHIC);

    Camera target;
    Counter counter;
    tq::connect(&target.changed, &counter, &Counter::bump);
    target = source;
    EXPECT_GT(counter.calls, 0);
    EXPECT_TRUE(mat_near(target.projectionMatrix(), source.projectionMatrix(), 1e-5f));
    // Moving the source must not move the target: assignment copies the pose and does not share
    // the frame.
    source.frame()->translate(Vec3f(1, 0, 0));
    EXPECT_FALSE(mat_near(target.modelViewMatrix(), source.modelViewMatrix(), 1e-3f));
}

TEST(Camera, StoredMatricesStayUntilTheNextChange) {
    Camera camera;
    // This read lets the camera work out and store its own matrix before the next call puts
    // another in its place.
    camera.projectionMatrix();
    const Mat4f tile = Mat4f::scale(2.0f);
    camera.set_projection_matrix(tile);
    EXPECT_EQ(camera.projectionMatrix(), tile);
    // A move changes the distance to the scene and so the clip distances, which makes the camera
    // compute its projection anew.
    camera.frame()->translate(Vec3f(0, 0.1f, 0));
    EXPECT_NE(camera.projectionMatrix(), tile);
}

} // namespace
