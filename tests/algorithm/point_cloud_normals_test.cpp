/*
 * Checks normal estimation on point clouds whose normals are known from a formula, a separate
 * principal axes fit or a flat layout. The tests fill a cloud, call estimate, then read the
 * properties "v:normal" and "v:curvature" back by name; entries follow the order in which the
 * points were added. A fit gives a direction without a sign, so the estimate is expected to point
 * towards z >= 0 and is compared with the analytic normal up to sign. The remaining tests cover
 * refused input, deleted points, progress reports and cancellation.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/point_cloud_normals.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/principal_axes.h>
#include <tavmar/util/progress.h>

namespace {

using Point = tq::Vec<3, float>;

constexpr double pi = 3.14159265358979323846;

struct Sample {
    Point position;
    Point normal; // the analytic unit normal
};

// n samples of a surface; `make` maps two uniform numbers in [0, 1) to a point and its normal.
std::vector<Sample> sample_surface(std::uint32_t seed, int n, const std::function<Sample(double, double)> &make) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Sample> samples;
    for (int i = 0; i < n; ++i) {
        // Drawn in two statements because the order in which function arguments are evaluated is
        // unspecified; this way u takes the first number and v the second.
        const double u = unit(rng);
        const double v = unit(rng);
        samples.push_back(make(u, v));
    }
    return samples;
}

Sample tilted_plane(double u, double v) {
    // The plane through the origin with normal (1, 2, 3) / |(1, 2, 3)|.
    const tq::Vec<3, double> n = tq::normalize(tq::Vec<3, double>(1.0, 2.0, 3.0));
    // a and b are orthogonal unit vectors in the plane. The x axis is not parallel to n, so the
    // cross product is not zero and can be normalized; b needs no normalizing, since n and a are
    // perpendicular unit vectors.
    const tq::Vec<3, double> a = tq::normalize(tq::cross(n, tq::Vec<3, double>(1.0, 0.0, 0.0)));
    const tq::Vec<3, double> b = tq::cross(n, a);
    // Maps [0, 1) to [-2, 2) along both axes, a square of side 4 about the origin; u = 0.75 gives
    // 1 along a.
    const tq::Vec<3, double> p = a * (4.0 * u - 2.0) + b * (4.0 * v - 2.0);
    return {Point(p), Point(n)};
}

Sample sphere(double u, double v) {
    // Equal slices of z cover equal areas of a sphere, so a uniform z with a uniform angle spreads
    // the samples evenly, without crowding at the poles.
    const double z = 2.0 * u - 1.0;
    const double r = std::sqrt(1.0 - z * z);
    const double phi = 2.0 * pi * v;
    const Point n(static_cast<float>(r * std::cos(phi)), static_cast<float>(r * std::sin(phi)), static_cast<float>(z));
    return {n * 3.0f, n};
}

Sample cylinder(double u, double v) {
    const double phi = 2.0 * pi * u;
    const Point n(static_cast<float>(std::cos(phi)), static_cast<float>(std::sin(phi)), 0.0f);
    // Radius 2, z in [0, 4). The normals are horizontal, so the estimate's z is close to 0 and
    // rounding may decide its sign; the test therefore compares the absolute dot product.
    return {Point(2.0f * n.x, 2.0f * n.y, static_cast<float>(4.0 * v)), n};
}

struct SurfaceCase {
    std::string name;
    std::function<Sample(double, double)> make;
    float max_curvature; // the surface variation expected at most
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the case.
void PrintTo(const SurfaceCase &c, std::ostream *os) {
    *os << c.name;
}

class NormalsOfSurface : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(NormalsOfSurface, MatchAnalyticNormalsUpToSign) {
    const std::uint32_t seed = 20261217u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<Sample> samples = sample_surface(seed, 6000, GetParam().make);
    tq::PointCloud cloud;
    for (const Sample &s : samples)
        cloud.add_vertex(s.position);

    ASSERT_TRUE(tq::PointCloudNormals::estimate(&cloud, 16, true));
    const auto normals = cloud.get_vertex_property<Point>("v:normal");
    const auto curvatures = cloud.get_vertex_property<float>("v:curvature");
    // Stop here if a property is missing, because the loop reads both arrays.
    ASSERT_TRUE(normals);
    ASSERT_TRUE(curvatures);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Point &n = normals.vector()[i];
        ASSERT_NEAR(n.length(), 1.0f, 1e-5f) << "point " << i;
        ASSERT_GE(n.z, 0.0f) << "point " << i;
        // A dot product above 0.995 between unit vectors means an angle below about 5.7 degrees,
        // which leaves room for the bend of a curved surface within the 16 neighbours.
        ASSERT_GT(std::fabs(tq::dot(n, samples[i].normal)), 0.995f) << "point " << i << " normal " << n;
        // The covariance sums float products: on a plane the smallest eigenvalue is 0 up to rounding.
        ASSERT_GE(curvatures.vector()[i], -1e-3f) << "point " << i;
        ASSERT_LE(curvatures.vector()[i], GetParam().max_curvature) << "point " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(PointCloudNormals, NormalsOfSurface,
                         ::testing::Values(SurfaceCase{"TiltedPlane", tilted_plane, 1e-3f},
                                           SurfaceCase{"Sphere", sphere, 0.02f},
                                           SurfaceCase{"Cylinder", cylinder, 0.02f}),
                         [](const ::testing::TestParamInfo<SurfaceCase> &info) { return info.param.name; });

tq::PointCloud horizontal_grid(int side) {
    tq::PointCloud cloud;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            cloud.add_vertex(Point(0.1f * static_cast<float>(i), 0.1f * static_cast<float>(j), 1.5f));
    return cloud;
}

TEST(PointCloudNormals, HorizontalPlaneGivesUpNormalsAndZeroCurvature) {
    tq::PointCloud cloud = horizontal_grid(10);
    ASSERT_TRUE(tq::PointCloudNormals::estimate(&cloud, 8, true));
    const auto normals = cloud.get_vertex_property<Point>("v:normal");
    const auto curvatures = cloud.get_vertex_property<float>("v:curvature");
    for (std::size_t i = 0; i < cloud.vertices_size(); ++i) {
        EXPECT_NEAR(normals.vector()[i].z, 1.0f, 1e-6f);
        EXPECT_NEAR(curvatures.vector()[i], 0.0f, 1e-6f);
    }
}

TEST(PointCloudNormals, FewerThanFourNeighboursFallBackToTheZAxis) {
    tq::PointCloud cloud;
    for (int i = 0; i < 20; ++i)
        cloud.add_vertex(Point(static_cast<float>(i), static_cast<float>(i * i % 7), 0.3f * static_cast<float>(i % 3)));
    // Three neighbours are too few for a fit. The points do not lie in a horizontal plane, so the
    // z axis must come from the fallback, and the curvature 1/3 is the surface variation of three
    // equal eigenvalues, l / (l + l + l).
    ASSERT_TRUE(tq::PointCloudNormals::estimate(&cloud, 3, true));
    const auto normals = cloud.get_vertex_property<Point>("v:normal");
    const auto curvatures = cloud.get_vertex_property<float>("v:curvature");
    for (std::size_t i = 0; i < cloud.vertices_size(); ++i) {
        EXPECT_EQ(normals.vector()[i], Point(0.0f, 0.0f, 1.0f));
        EXPECT_FLOAT_EQ(curvatures.vector()[i], 1.0f / 3.0f);
    }
}

// A cloud smaller than k: each normal is the fit of exactly the points there are, none counted twice.
TEST(PointCloudNormals, CloudSmallerThanKUsesEachPointOnce) {
    const std::vector<Point> points = {Point(0.0f, 0.0f, 0.0f), Point(1.0f, 0.1f, 0.2f), Point(0.1f, 1.0f, 0.5f),
                                       Point(1.2f, 1.1f, 0.1f), Point(0.5f, 0.4f, 1.0f), Point(0.9f, 0.2f, 0.8f)};
    tq::PointCloud cloud;
    tq::PrincipalAxes<3, double> pca;
    for (const Point &p : points) {
        cloud.add_vertex(p);
        pca.add(p);
    }
    pca.end();
    // Axis 2 is the direction of least variance, the normal of the fitted plane; its sign is then
    // turned to z >= 0 as the estimate does.
    Point expected(pca.axis(2));
    if (expected.z < 0.0f)
        expected = -expected;

    ASSERT_TRUE(tq::PointCloudNormals::estimate(&cloud, 16, false));
    const auto normals = cloud.get_vertex_property<Point>("v:normal");
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_GT(tq::dot(normals.vector()[i], expected), 0.99999f) << "point " << i;
}

// Deleted points are neither estimated nor used as neighbours; their entries keep their values.
TEST(PointCloudNormals, SkipsDeletedPoints) {
    tq::PointCloud cloud = horizontal_grid(8);
    const std::size_t live = cloud.vertices_size();
    std::vector<tq::PointCloud::Vertex> off_plane;
    // The points stand above the centre of the grid, which spans 0 to 0.7 in x and y, at z from
    // 1.55 to 2.0. If they served as neighbours, the normals of the grid points around them would
    // tilt away from z.
    for (int i = 0; i < 10; ++i)
        off_plane.push_back(cloud.add_vertex(Point(0.35f, 0.35f, 1.5f + 0.05f * static_cast<float>(i + 1))));
    const Point marker(7.0f, 7.0f, 7.0f);
    // The property exists before estimate runs, with the marker in the entries of the points added
    // so far, so an entry that the estimate leaves alone can be told from one it wrote.
    auto normals = cloud.add_vertex_property<Point>("v:normal", marker);
    for (const tq::PointCloud::Vertex v : off_plane)
        cloud.delete_vertex(v);

    ASSERT_TRUE(tq::PointCloudNormals::estimate(&cloud, 12, false));
    for (std::size_t i = 0; i < live; ++i)
        EXPECT_NEAR(normals.vector()[i].z, 1.0f, 1e-6f) << "point " << i;
    for (const tq::PointCloud::Vertex v : off_plane)
        EXPECT_EQ(normals[v], marker);
    EXPECT_FALSE(cloud.get_vertex_property<float>("v:curvature")) << "created without the curvature flag";
}

TEST(PointCloudNormals, RefusesNullCloudAndZeroK) {
    EXPECT_FALSE(tq::PointCloudNormals::estimate(nullptr, 16, false));
    tq::PointCloud cloud = horizontal_grid(3);
    EXPECT_FALSE(tq::PointCloudNormals::estimate(&cloud, 0, false));
    // The refusal must come before the property is created, so a failed call leaves the cloud as
    // it was.
    EXPECT_FALSE(cloud.get_vertex_property<Point>("v:normal"));
}

TEST(PointCloudNormals, EmptyCloudSucceedsWithAnEmptyProperty) {
    tq::PointCloud cloud;
    ASSERT_TRUE(tq::PointCloudNormals::estimate(&cloud, 16, true));
    EXPECT_TRUE(cloud.get_vertex_property<Point>("v:normal"));
    EXPECT_TRUE(cloud.get_vertex_property<float>("v:curvature"));
}

// Records each progress report and the thread it came on; cancels at the first report of at least
// `cancel_at` percent.
class ProgressRecorder : public tq::ProgressClient {
public:
    // Reports go up to 100 percent, so 101 records without cancelling, while 0 cancels at once.
    explicit ProgressRecorder(std::size_t cancel_at) : cancel_at_(cancel_at) {}
    void notify(std::size_t percent, bool) override {
        // The vectors have no lock, which relies on the reports coming on one thread; the recorded
        // ids let the test check that.
        percents.push_back(percent);
        threads.push_back(std::this_thread::get_id());
        if (percent >= cancel_at_)
            cancel();
    }
    std::vector<std::size_t> percents;
    std::vector<std::thread::id> threads;

private:
    std::size_t cancel_at_;
};

TEST(PointCloudNormals, ReportsProgressOnTheCallingThreadAndStopsWhenCancelled) {
    tq::PointCloud cloud = horizontal_grid(200);
    {
        // The recorder is not passed to estimate: its lifetime is what connects it to the reports.
        // The block ends that before the next recorder is made.
        ProgressRecorder recorder(101);
        ASSERT_TRUE(tq::PointCloudNormals::estimate(&cloud, 8, false));
        // How many blocks the calling thread takes, and so how many reports come between the first
        // and the last, depends on the scheduler.
        ASSERT_GE(recorder.percents.size(), 2u);
        EXPECT_EQ(recorder.percents.front(), 0u);
        EXPECT_EQ(recorder.percents.back(), 100u);
        for (std::size_t i = 0; i < recorder.percents.size(); ++i) {
            EXPECT_EQ(recorder.threads[i], std::this_thread::get_id()) << i;
            if (i > 0) {
                EXPECT_LE(recorder.percents[i - 1], recorder.percents[i]) << i;
            }
        }
    }
    // A fresh cloud, because the first one already holds normals and would hide whether the
    // cancelled run wrote any.
    tq::PointCloud cancelled = horizontal_grid(200);
    {
        ProgressRecorder recorder(0); // cancels at the first report, before any normal
        EXPECT_FALSE(tq::PointCloudNormals::estimate(&cancelled, 8, false));
    }
    // The cancelled run has already created the property, so it can be read; its entries still
    // hold the zero vector.
    const auto normals = cancelled.get_vertex_property<Point>("v:normal");
    for (const Point &n : normals.vector())
        EXPECT_EQ(n, Point(0.0f, 0.0f, 0.0f));
    // With the recorder gone, the same cloud can be estimated again: the cancellation does not
    // carry over to later calls.
    EXPECT_TRUE(tq::PointCloudNormals::estimate(&cancelled, 8, false));
}

TEST(PointCloudNormals, ReorientIsUnavailable) {
    tq::PointCloud cloud = horizontal_grid(3);
    EXPECT_FALSE(tq::PointCloudNormals::reorient(&cloud, 16));
    EXPECT_FALSE(cloud.get_vertex_property<Point>("v:normal"));
}

} // namespace
