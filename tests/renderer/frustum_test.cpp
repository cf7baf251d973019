/*
 * Checks the planes, corners, axes and matrices that a tq::Frustum derives from its projection and
 * its orientation. Each test builds its own frustum, may change it through the setters and orient,
 * and reads the derived values back, so the tests share no state. The expected plane widths and
 * heights are half extents, measured from the view axis to the edge.
 */
#include <cmath>

#include <gtest/gtest.h>

#include <tavmar/renderer/frustum.h>
#include <tavmar/renderer/transform.h>

#include <tests/renderer/camera_test_support.h>

namespace {

using cam_test::mat_near;
using cam_test::vec_near;
using tq::Frustum;
using tq::Vec3f;

TEST(Frustum, PerspectiveDefaults) {
    const Frustum f(Frustum::PERSPECTIVE);
    // Half height is near * tan(fovy / 2): with near 0.5 and 45 degrees, 0.5 * 0.4142136 =
    // 0.2071068.
    EXPECT_NEAR(f.near_height(), 0.2071068f, 1e-6f);
    EXPECT_NEAR(f.far_height(), 41.42136f, 1e-4f);
    EXPECT_TRUE(vec_near(f.near_center(), Vec3f(0, 0, 0.5f), 1e-6f));
    EXPECT_TRUE(vec_near(f.up_vector(), Vec3f(1, 0, 0), 1e-6f));
    EXPECT_TRUE(vec_near(f.right_vector(), Vec3f(0, 1, 0), 1e-6f));
    EXPECT_TRUE(
        mat_near(f.view_matrix(), tq::transform::look_at(Vec3f(0, 0, 1), Vec3f(0, 0, 0), Vec3f(0, 1, 0)), 0.0f));
}

TEST(Frustum, OrthographicCorners) {
    const Frustum f(Frustum::ORTHO);
    EXPECT_EQ(f.near_width(), 1.0f);
    EXPECT_EQ(f.far_width(), 1.0f);
    // The eye is at z = 1 looking down -z, so near = -1 puts the near plane behind it, at 1 + 1 =
    // 2.
    EXPECT_TRUE(vec_near(f.near_center(), Vec3f(0, 0, 2), 1e-6f));
    const std::vector<Vec3f> v = f.vertices();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_TRUE(vec_near(v[0], Vec3f(-1, -1, 2), 1e-6f));
    EXPECT_TRUE(vec_near(v[2], Vec3f(1, 1, 2), 1e-6f));
    EXPECT_TRUE(vec_near(v[4], Vec3f(-1, -1, 0), 1e-6f));
    EXPECT_TRUE(mat_near(f.projection_matrix(), tq::transform::ortho(-1, 1, -1, 1, -1, 1), 0.0f));
}

TEST(Frustum, PerspectiveCornersProjectToTheClipSquare) {
    Frustum f(Frustum::PERSPECTIVE);
    f.set_perspective(0.9f, 1.6f, 2.0f, 50.0f);
    f.orient(Vec3f(3, 1, 2), Vec3f(-1, 4, 0), Vec3f(0, 0, 1));
    const tq::Mat4f mvp = f.projection_matrix() * f.view_matrix();
    const std::vector<Vec3f> v = f.vertices();
    const float expected[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (std::size_t i = 0; i < 8; ++i) {
        // The product must include the divide by w: w is 2 at the near corners and 50 at the far
        // ones.
        const Vec3f ndc = mvp * v[i];
        EXPECT_NEAR(ndc.x, expected[i % 4][0], 1e-4f) << "corner " << i;
        EXPECT_NEAR(ndc.y, expected[i % 4][1], 1e-4f) << "corner " << i;
        EXPECT_NEAR(ndc.z, i < 4 ? -1.0f : 1.0f, 1e-3f) << "corner " << i;
    }
}

TEST(Frustum, SettersAndDegenerateOrientation) {
    Frustum f(Frustum::PERSPECTIVE);
    f.set_frustum(4.0f, 4.0f, 2.0f, 20.0f);
    EXPECT_NEAR(f.near_height(), 2.0f, 1e-6f); // fovy = 2 atan(2 / 2)
    EXPECT_NEAR(f.near_width(), 2.0f, 1e-6f);

    // set_ortho keeps the perspective matrix with the new extents.
    f.set_ortho(-1, 2, -3, 4, 1, 10);
    EXPECT_TRUE(mat_near(f.projection_matrix(), tq::transform::frustum(-1, 2, -3, 4, 1, 10), 0.0f));

    // Eye and target coincide, so there is no view direction: both plane centres collapse onto the
    // eye and the axes become zero.
    f.orient(Vec3f(1, 1, 1), Vec3f(1, 1, 1), Vec3f(0, 1, 0));
    EXPECT_EQ(f.near_center(), Vec3f(1, 1, 1));
    EXPECT_EQ(f.far_center(), Vec3f(1, 1, 1));
    EXPECT_EQ(f.up_vector(), Vec3f(0, 0, 0));
    EXPECT_EQ(f.right_vector(), Vec3f(0, 0, 0));
}

} // namespace
