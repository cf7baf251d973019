#include <cmath>

#include <gtest/gtest.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/renderer/manipulated_frame.h>
#include <tavmar/renderer/manipulator.h>

#include <tests/renderer/camera_test_support.h>

namespace {

using cam_test::mat_near;
using cam_test::vec_near;
using tq::Mat4f;
using tq::Quatf;
using tq::Vec3f;

TEST(Manipulator, MovesTheModelAboutItsBoxCentre) {
    tq::PointCloud cloud;
    cloud.add_vertex(Vec3f(1, 2, 3));
    cloud.add_vertex(Vec3f(3, 6, 5));
    tq::Manipulator manipulator(&cloud);
    EXPECT_EQ(cloud.manipulator(), &manipulator);
    EXPECT_TRUE(vec_near(manipulator.frame()->position(), Vec3f(2, 4, 4), 0.0f));
    EXPECT_TRUE(mat_near(manipulator.matrix(), Mat4f::identity(), 1e-6f));

    // Turned a quarter turn about z: the box centre stays, the corners turn about it.
    manipulator.frame()->rotate(Quatf(Vec3f(0, 0, 1), static_cast<float>(M_PI / 2)));
    manipulator.frame()->translate(Vec3f(10, 0, 0));
    const Mat4f m = manipulator.matrix();
    EXPECT_TRUE(vec_near(m * Vec3f(2, 4, 4), Vec3f(12, 4, 4), 1e-5f));
    EXPECT_TRUE(vec_near(m * Vec3f(3, 4, 4), Vec3f(12, 5, 4), 1e-5f));

    // The cached box is used until reset recomputes it.
    cloud.points()[1] = Vec3f(5, 10, 7);
    EXPECT_TRUE(vec_near(manipulator.matrix() * Vec3f(2, 4, 4), Vec3f(12, 4, 4), 1e-5f));
    manipulator.reset();
    EXPECT_TRUE(vec_near(manipulator.frame()->position(), Vec3f(3, 6, 5), 0.0f));
    EXPECT_TRUE(mat_near(manipulator.matrix(), Mat4f::identity(), 1e-6f));
}

TEST(Manipulator, WithoutModelOrPoints) {
    tq::Manipulator none(nullptr);
    none.frame()->translate(Vec3f(1, 2, 3));
    EXPECT_EQ(none.matrix(), Mat4f::identity());
    none.reset();
    EXPECT_EQ(none.frame()->position(), Vec3f(1, 2, 3));
    none.draw_frame(nullptr);

    tq::PointCloud empty; // an invalid box: the frame starts at the origin and the matrix has no offset
    tq::Manipulator manipulator(&empty);
    EXPECT_EQ(manipulator.frame()->position(), Vec3f(0, 0, 0));
    manipulator.frame()->translate(Vec3f(1, 0, 0));
    EXPECT_EQ(manipulator.matrix(), manipulator.frame()->matrix());
}

} // namespace
