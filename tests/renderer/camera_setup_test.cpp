/*
 * Checks how a camera is set up from outside data: from a model-view matrix, from a 3x4
 * calibration matrix, and from separate intrinsics with a rotation and translation. Unusable
 * matrices have to leave the camera as it was. The random poses come from a generator with a fixed
 * seed, so a failing case can be repeated. The last test puts the same points to the two frustum
 * plane queries, whose sign conventions differ.
 */
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/manipulated_camera_frame.h>

#include <tests/common/log_records.h>
#include <tests/renderer/camera_test_support.h>

namespace {

using cam_test::Counter;
using cam_test::quat_near;
using cam_test::vec_near;
using tq::Camera;
using tq::Mat3f;
using tq::Mat4f;
using tq::Quatf;
using tq::Vec3f;

constexpr unsigned kSeed = 112u;

TEST(CameraSetup, FromItsOwnModelViewMatrix) {
    std::mt19937 rng(kSeed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int i = 0; i < 10; ++i) {
        Camera camera;
        camera.setPosition(Vec3f(10 * u(rng), 10 * u(rng), 10 * u(rng)));
        // The axis is passed without being normalised, and the angle stays below half a turn in
        // either direction.
        camera.setOrientation(Quatf(Vec3f(u(rng), u(rng), u(rng)), 3 * u(rng)));
        // Taken by value, because the call below overwrites the pose it is compared with.
        const Vec3f position = camera.position();
        const Quatf orientation = camera.orientation();
        camera.set_from_model_view_matrix(camera.modelViewMatrix());
        EXPECT_TRUE(vec_near(camera.position(), position, 1e-4f)) << "seed " << kSeed << " case " << i;
        EXPECT_TRUE(quat_near(camera.orientation(), orientation, 1e-5f));
    }
}

TEST(CameraSetup, SingularOrNonFiniteMatricesAreRefused) {
    Camera camera;
    const Vec3f position = camera.position();
    Counter counter;
    tq::connect(&camera.changed, &counter, &Counter::bump);
    tav_test::LogRecords log;

    Mat4f flat = Mat4f::identity();
    flat(2, 2) = 0.0f; // no z axis
    camera.set_from_model_view_matrix(flat);
    camera.set_from_model_view_matrix(Mat4f::zero());
    Mat4f nan = Mat4f::identity();
    // Entries are stored column by column, so 13 is the y translation. The 3x3 part stays regular
    // here, and a look at its determinant alone would miss the NaN.
    nan[13] = std::numeric_limits<float>::quiet_NaN();
    camera.set_from_model_view_matrix(nan);

    // The third row stays zero, so the left 3x3 block has rank two and does not determine a
    // camera.
    tq::Mat<3, 4, float> rank_two = tq::Mat<3, 4, float>::zero();
    rank_two(0, 0) = 500;
    rank_two(1, 1) = 500;
    rank_two(0, 3) = 1;
    camera.set_from_calibration(rank_two);
    // A tiny but regular matrix is not singular: the test is relative to the scale.
    const tq::Mat<3, 4, float> tiny = Mat3f(1e-4f, 0, 3e-5f, 0, 1e-4f, 2e-5f, 0, 0, 1e-7f) * tq::Mat<3, 4, float>(1.0f);

    // A refused call logs one error and sends no signal, so the four calls above give four errors
    // and a count of zero.
    EXPECT_EQ(log.count(el::Level::Error), 4u);
    EXPECT_EQ(counter.calls, 0);
    EXPECT_EQ(camera.position(), position);
    EXPECT_TRUE(std::isfinite(camera.fieldOfView()));

    // The left block has determinant 1e-4 * 1e-4 * 1e-7 = 1e-15, which a fixed threshold could
    // take for zero. The error count has to stay at four.
    camera.set_from_calibration(tiny);
    EXPECT_EQ(log.count(el::Level::Error), 4u);
    EXPECT_TRUE(vec_near(camera.position(), Vec3f(0, 0, 0), 1e-4f));
}

TEST(CameraSetup, FromCalibration) {
    const float fx = 800, fy = 700, cx = 320, cy = 240;
    Camera camera;
    camera.set_from_calibration(fx, fy, 0, cx, cy, Mat3f::identity(), Vec3f(0, 0, 0), false);
    EXPECT_TRUE(vec_near(camera.position(), Vec3f(0, 0, 0), 1e-5f));
    EXPECT_TRUE(vec_near(camera.viewDirection(), Vec3f(0, 0, 1), 1e-6f));
    EXPECT_TRUE(vec_near(camera.upVector(), Vec3f(0, -1, 0), 1e-6f));
    // The half height of the view is cy at distance fy: 2 * atan(240 / 700) is about 0.66 radians.
    EXPECT_NEAR(camera.fieldOfView(), 2 * std::atan(cy / fy), 1e-6f);

    // With the last argument true, the same identity pose looks along -z with +y up, the OpenGL
    // eye convention.
    camera.set_from_calibration(fx, fy, 0, cx, cy, Mat3f::identity(), Vec3f(0, 0, 0), true);
    EXPECT_TRUE(vec_near(camera.viewDirection(), Vec3f(0, 0, -1), 1e-6f));
    EXPECT_TRUE(vec_near(camera.upVector(), Vec3f(0, 1, 0), 1e-6f));

    // A world point seen by a calibrated camera lies along the eye ray the calibration gives it.
    const Mat3f R = Mat3f::rotation(normalize(Vec3f(0.2f, 1, 0.1f)), 0.4f);
    const Vec3f t(0.5f, -1, 4);
    camera.set_from_calibration(fx, fy, 0, cx, cy, R, t, false);
    // The camera centre C solves R * C + t = 0, and the inverse of a rotation is its transpose.
    EXPECT_TRUE(vec_near(camera.position(), -(tq::transpose(R) * t), 1e-4f));
    const Vec3f X(0.3f, 0.2f, 1.0f);
    const Vec3f in_vision = R * X + t; // +z forward, image y down
    const Vec3f in_eye = camera.cameraCoordinatesOf(X);
    EXPECT_TRUE(vec_near(in_eye, Vec3f(in_vision.x, -in_vision.y, -in_vision.z), 1e-4f));
}

TEST(CameraSetup, FrustumPlanesOfBothVariants) {
    for (const Camera::Type type : {Camera::PERSPECTIVE, Camera::ORTHOGRAPHIC}) {
        Camera camera;
        camera.setType(type);
        float geometric[6][4], from_matrix[6][4];
        camera.getFrustumPlanesCoefficients(geometric);
        camera.getFrustumPlanesCoefficients2(from_matrix);
        const Vec3f eye = camera.position(), view = camera.viewDirection();
        // The first variant has outward normals and accepts n . p <= d, the second has inward
        // normals and accepts n . p + d >= 0. The slack of 1e-4 lets points lying on a plane count
        // as inside.
        const auto inside = [&](const Vec3f &p) {
            bool in_geo = true, in_mat = true;
            for (int i = 0; i < 6; ++i) {
                in_geo = in_geo && geometric[i][0] * p.x + geometric[i][1] * p.y + geometric[i][2] * p.z <=
                                       geometric[i][3] + 1e-4f;
                in_mat = in_mat && from_matrix[i][0] * p.x + from_matrix[i][1] * p.y + from_matrix[i][2] * p.z +
                                           from_matrix[i][3] >=
                                       -1e-4f;
            }
            return std::make_pair(in_geo, in_mat);
        };
        const float mid = 0.5f * (camera.zNear() + camera.zFar());
        EXPECT_EQ(inside(eye + view * mid), std::make_pair(true, true)) << "type " << type;
        EXPECT_EQ(inside(eye + view * (camera.zFar() + 1)), std::make_pair(false, false));
        // Corners of the view at mid depth lie on the side planes of both variants.
        float hw = 0, hh = 0;
        if (type == Camera::ORTHOGRAPHIC)
            camera.getOrthoWidthHeight(hw, hh);
        else {
            hh = mid * std::tan(camera.fieldOfView() / 2);
            // 1.5 is the aspect ratio of the default 600 x 400 screen.
            hw = hh * 1.5f;
        }
        // One percent inside the right edge has to pass and one percent beyond the top edge has to
        // fail, which pins these side planes closely.
        EXPECT_EQ(inside(eye + view * mid + camera.rightVector() * (0.99f * hw)), std::make_pair(true, true));
        EXPECT_EQ(inside(eye + view * mid + camera.upVector() * (1.01f * hh)), std::make_pair(false, false));
        // The same plane with opposite signs: the far plane's normals.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(geometric[3][k], -from_matrix[3][k], 1e-5f) << "type " << type;
    }
}

} // namespace
