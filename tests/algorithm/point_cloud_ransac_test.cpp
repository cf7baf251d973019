// The RANSAC front end: refused input, labelling, and plane detection on synthetic and real scans.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <tavmar/algorithm/point_cloud_normals.h>
#include <tavmar/algorithm/point_cloud_ransac.h>
#include <tavmar/algorithm/shape_detection/random.h>
#include <tavmar/fileio/point_cloud_io.h>

#include "../common/log_records.h"
#include "ransac_scene.h"

#include <tests/common/test_data.h>

namespace {

using tav_test::Scene;
using tav_test::SceneBuilder;
using tav_test::Vec3;

// Fixes the detector's seed for the lifetime of the object.
class FixedSeed {
public:
    // The seed is set through a free function, so it is shared state outside this object. The
    // destructor clears it instead of restoring an earlier value, so lifetimes should not overlap:
    // an inner object would end the outer one's fixed seed.
    explicit FixedSeed(std::uint32_t seed) { shape_detection::SetFixedDetectionSeed(seed); }
    ~FixedSeed() { shape_detection::ClearFixedDetectionSeed(); }
};

// The order of the calls numbers the primitives: ground 0, walls 1 and 2, small tilted plane 3,
// and a later test picks out number 3. The fraction must stay below 1, since the outlier count
// divides by what is left of it.
Scene planes_scene(std::uint32_t seed, float outlier_fraction) {
    SceneBuilder b(seed, 0.005f);
    b.plane(Vec3(0, 0, 0), Vec3(0, 0, 1), 10, 10, 6000);
    b.plane(Vec3(0, 5, 2), Vec3(0, 1, 0), 10, 4, 3000);
    b.plane(Vec3(5, 0, 2), Vec3(1, 0, 0), 10, 4, 3000);
    b.plane(Vec3(-2, -2, 3), Vec3(1, 1, 1), 3, 3, 1500);
    // Sum of the four plane counts above (6000 + 3000 + 3000 + 1500); it has to follow any change
    // to them.
    std::size_t inliers = 13500;
    // The fraction refers to the whole cloud, not to the inliers. For 0.2 the factor is 0.2 / 0.8
    // = 0.25, giving about 3375 outliers, a fifth of roughly 16875 points; for 0 there are none.
    b.outliers(Vec3(-5, -5, 0), Vec3(5, 5, 5),
               static_cast<std::size_t>(outlier_fraction / (1.0f - outlier_fraction) * static_cast<float>(inliers)));
    return b.take();
}

// The steps build on each other: each one mends the defect refused before it, so the next check is
// the one that is reached. A refusal shows as 0 shapes plus a logged error.
TEST(PointCloudRansac, RefusesBadInput) {
    tq::PrimitivesRansac ransac;
    const Scene scene = planes_scene(1, 0.0f);
    auto cloud = scene.cloud();
    {
        tav_test::LogRecords log;
        // No kind has been added yet either, so this message also shows that the null cloud is
        // reported ahead of the empty kind list.
        EXPECT_EQ(ransac.detect(nullptr), 0);
        ASSERT_FALSE(log.errors().empty());
        EXPECT_EQ(log.errors().back(), "No data exists");
    }
    {
        tav_test::LogRecords log;
        EXPECT_EQ(ransac.detect(cloud.get()), 0);
        EXPECT_EQ(log.errors().back(), "No primitive types specified");
    }
    ransac.add_primitive_type(tq::PrimitivesRansac::PLANE);
    struct Case {
        const char *name;
        std::vector<int> indices;
        unsigned int min_support;
        float bitmap_resolution;
    };
    // The scene has 13500 points, so 1000000 is out of range. NaN needs its own case because it
    // compares false with everything, and a plain "not above zero" test would let it through.
    const std::vector<Case> cases = {
        {"empty index list", {}, 100, 0.02f},          {"index past the end", {0, 1, 1000000}, 100, 0.02f},
        {"negative index", {0, -1, 2}, 100, 0.02f},    {"min_support 0", {0, 1, 2}, 0, 0.02f},
        {"bitmap resolution 0", {0, 1, 2}, 100, 0.0f}, {"bitmap resolution NaN", {0, 1, 2}, 100, std::nanf("")},
    };
    for (const Case &c : cases) {
        tav_test::LogRecords log;
        EXPECT_EQ(ransac.detect(cloud.get(), c.indices, c.min_support, 0.005f, c.bitmap_resolution), 0) << c.name;
        EXPECT_FALSE(log.errors().empty()) << c.name;
        // A refused run must not leave a label property behind. The cloud is shared by the cases
        // and no accepted run came before them, so any property found here comes from a refused
        // call.
        EXPECT_FALSE(cloud->get_vertex_property<int>("v:primitive_type")) << c.name;
    }
    // The normals are present, so the number of points is what this cloud is refused for.
    tq::PointCloud two;
    two.add_vertex_property<Vec3>("v:normal");
    two.add_vertex(Vec3(0, 0, 0));
    two.add_vertex(Vec3(1, 0, 0));
    {
        tav_test::LogRecords log;
        EXPECT_EQ(ransac.detect(&two), 0);
        EXPECT_EQ(log.errors().back(), "Point set has less than 3 points");
    }
    // The third point satisfies the count. The property then returns under the same name with
    // double elements, so the name alone must not pass for the float normals that the detector
    // needs.
    two.add_vertex(Vec3(0, 1, 0));
    two.remove_vertex_property("v:normal");
    two.add_vertex_property<tq::Vec<3, double>>("v:normal");
    {
        tav_test::LogRecords log;
        EXPECT_EQ(ransac.detect(&two), 0);
        EXPECT_EQ(log.errors().back(), "RANSAC Detector requires point cloud normals");
    }
    // An existing result property of another type is kept and reported.
    cloud->add_vertex_property<float>("v:primitive_index", 7.0f);
    {
        tav_test::LogRecords log;
        EXPECT_EQ(ransac.detect(cloud.get(), 100), 0);
        EXPECT_FALSE(log.errors().empty());
        EXPECT_TRUE(cloud->get_vertex_property<float>("v:primitive_index"));
    }
}

// FixedSeed stays alive across all the calls here, so the loop and the coincident cloud run under
// one fixed seed.
TEST(PointCloudRansac, TinySubsetsAndDegenerateCloudsEndCleanly) {
    tq::PrimitivesRansac ransac;
    ransac.add_primitive_type(tq::PrimitivesRansac::PLANE);
    const Scene scene = planes_scene(2, 0.0f);
    auto cloud = scene.cloud();
    FixedSeed seed(3);
    for (const std::vector<int> &subset : {std::vector<int>{5}, std::vector<int>{5, 9}, std::vector<int>{1, 2, 3}}) {
        // A minimum support of 1 keeps the support threshold from rejecting these subsets, leaving
        // their size as the limit.
        const int found = ransac.detect(cloud.get(), subset, 1);
        // A plane needs three points, so subsets of one and two must give 0 shapes.
        EXPECT_LE(found, subset.size() < 3 ? 0 : 3);
        const auto types = cloud->get_vertex_property<int>("v:primitive_type");
        // The labels must exist even when no shape was found, with -1 on the points outside the
        // subset.
        ASSERT_TRUE(types);
        for (std::size_t i = 0; i < cloud->vertices_size(); ++i) {
            if (std::find(subset.begin(), subset.end(), static_cast<int>(i)) == subset.end()) {
                ASSERT_EQ(types[i], -1);
            }
        }
    }
    // Every point at one place: no extent to scale the tolerances by.
    tq::PointCloud same;
    auto normals = same.add_vertex_property<Vec3>("v:normal");
    for (int i = 0; i < 50; ++i)
        normals[same.add_vertex(Vec3(1, 2, 3))] = Vec3(0, 0, 1);
    // 50 points against a support of 5: a shortage of points cannot explain the 0.
    EXPECT_EQ(ransac.detect(&same, 5), 0);
}

// The random subsets must be random whatever the input order: here the wall is stored after the ground and
// before the outliers, so subsets drawn by position would hold none of it.
TEST(PointCloudRansac, FindsAShapeStoredBetweenOthers) {
    tq::PrimitivesRansac ransac;
    ransac.add_primitive_type(tq::PrimitivesRansac::PLANE);
    SceneBuilder b(1, 0.005f);
    b.plane(Vec3(0, 0, 0), Vec3(0, 0, 1), 10, 10, 6000);
    b.plane(Vec3(5, 0, 2), Vec3(1, 0, 0), 10, 4, 3000);
    b.outliers(Vec3(-5, -5, 0), Vec3(5, 5, 5), 3000);
    const Scene scene = b.take();
    auto cloud = scene.cloud();
    FixedSeed fixed(1);
    // Exactly 2 also rules out a false plane among the 3000 outliers and a ground or wall split
    // into two shapes of 500 points or more.
    EXPECT_EQ(ransac.detect(cloud.get(), 500, 0.002f, 0.01f, 0.9f, 0.001f), 2);
    for (const auto &m : tav_test::match_primitives(scene, *cloud))
        EXPECT_GT(m.recall, 0.95);
}

TEST(PointCloudRansac, FindsPlanesOfANoisySceneOverSeveralSeeds) {
    tq::PrimitivesRansac ransac;
    ransac.add_primitive_type(tq::PrimitivesRansac::PLANE);
    // The same kind is added a second time. The checks below still allow just type 0 or -1, so the
    // duplicate must not show in the labels.
    ransac.add_primitive_type(tq::PrimitivesRansac::PLANE);
    int good_runs = 0;
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        const Scene scene = planes_scene(seed, 0.2f);
        auto cloud = scene.cloud();
        // Earlier values never survive a run.
        cloud->add_vertex_property<int>("v:primitive_type", 3);
        FixedSeed fixed(seed);
        const int found = ransac.detect(cloud.get(), 500, 0.002f, 0.01f, 0.9f, 0.001f);
        const auto matches = tav_test::match_primitives(scene, *cloud);
        const auto types = cloud->get_vertex_property<int>("v:primitive_type");
        const auto numbers = cloud->get_vertex_property<int>("v:primitive_index");
        // More than four shapes are tolerated, for instance a chance plane among the outliers;
        // what decides is how well the four real planes are matched.
        bool good = found >= 4;
        for (std::size_t p = 0; p < matches.size(); ++p) {
            std::printf("seed %u plane %zu: shape %d recall %.3f precision %.3f\n", seed, p, matches[p].shape,
                        matches[p].recall, matches[p].precision);
            good = good && matches[p].kind == 0 && matches[p].recall > 0.85 && matches[p].precision > 0.9;
        }
        // The type property was filled with 3 beforehand, so a point that the run fails to reset
        // breaks the first check. The other two tie the properties together: both are -1 or
        // neither is, and an index stays below the number of shapes.
        for (std::size_t i = 0; i < cloud->vertices_size(); ++i) {
            ASSERT_TRUE(types[i] == -1 || types[i] == 0);
            ASSERT_EQ(types[i] == -1, numbers[i] == -1);
            ASSERT_LT(numbers[i], found);
        }
        good_runs += good ? 1 : 0;
    }
    // One weak seed out of five is accepted for the match quality, whereas the label checks above
    // must hold for all five.
    EXPECT_GE(good_runs, 4);
}

// A tolerance of 0.002 is about 0.02 over a scene some 10 wide, but about 0.006 over a plane 3
// wide.
TEST(PointCloudRansac, SubsetToleranceScalesWithTheWholeCloud) {
    // The subset is the small tilted plane; a tolerance relative to it alone would be 3x tighter.
    tq::PrimitivesRansac ransac;
    ransac.add_primitive_type(tq::PrimitivesRansac::PLANE);
    const Scene scene = planes_scene(9, 0.0f);
    auto cloud = scene.cloud();
    std::vector<int> subset;
    // The position in scene.points serves as the vertex index, so the cloud must hold its points
    // in the same order.
    for (std::size_t i = 0; i < scene.points.size(); ++i)
        if (scene.points[i].primitive == 3)
            subset.push_back(static_cast<int>(i));
    FixedSeed fixed(9);
    ASSERT_EQ(ransac.detect(cloud.get(), subset, 500, 0.002f, 0.01f, 0.9f, 0.001f), 1);
    const auto types = cloud->get_vertex_property<int>("v:primitive_type");
    std::size_t labelled = 0;
    for (std::size_t i = 0; i < scene.points.size(); ++i) {
        if (types[i] == 0) {
            ++labelled;
            ASSERT_EQ(scene.points[i].primitive, 3);
        }
    }
    // At least 1401 of the 1500 subset points must be labelled; with the tighter tolerance many
    // would drop out.
    EXPECT_GT(labelled, 1400u);
}

TEST(PointCloudRansac, GroundOfARealScanGivesPlanesWithinTolerance) {
    const std::string file = tav_test::data_file("Topography.las");
    std::unique_ptr<tq::PointCloud> scan(tq::PointCloudIO::load(file));
    ASSERT_NE(scan, nullptr) << file;
    const auto classification = scan->get_vertex_property<unsigned short>("v:classification");
    ASSERT_TRUE(classification);
    tq::PointCloud ground;
    for (std::size_t i = 0; i < scan->points().size(); ++i)
        if (classification[i] == 2)
            ground.add_vertex(scan->points()[i]);
    ASSERT_GT(ground.n_vertices(), 1000u);
    // The estimate has to come before detect, which refuses a cloud without normals.
    ASSERT_TRUE(tq::PointCloudNormals::estimate(&ground, 16, false));
    tq::PrimitivesRansac ransac;
    ransac.add_primitive_type(tq::PrimitivesRansac::PLANE);
    FixedSeed fixed(17);
    const float dist_threshold = 0.005f;
    const int found = ransac.detect(&ground, 200, dist_threshold, 0.02f, 0.8f, 0.01f);
    EXPECT_GT(found, 0);
    // The points of each shape lie within the collection tolerance (3x the scoring distance) of their
    // least-squares plane, up to 1 % beyond twice that.
    const auto numbers = ground.get_vertex_property<int>("v:primitive_index");
    // The thresholds are relative, so they are turned into lengths by the longest side of the box.
    // With an extent of 100 the tolerance is 3 * 0.005 * 100 = 1.5, and a point counts as outside
    // beyond 3.0.
    const auto &box = ground.bounding_box();
    float extent = 0.0f;
    for (std::size_t a = 0; a < 3; ++a)
        extent = std::max(extent, box.range(a));
    const float tolerance = 3.0f * dist_threshold * extent;
    std::size_t labelled = 0;
    for (int s = 0; s < found; ++s) {
        std::vector<Vec3> pts;
        for (std::size_t i = 0; i < ground.points().size(); ++i)
            if (numbers[i] == s)
                pts.push_back(ground.points()[i]);
        // 200 is the minimum support passed to detect. It also keeps the division by pts.size()
        // below away from zero.
        ASSERT_GE(pts.size(), 200u);
        labelled += pts.size();
        Vec3 c(0, 0, 0);
        for (const Vec3 &p : pts)
            c += p;
        c /= static_cast<float>(pts.size());
        // Normal of the least-squares plane: the dominant eigenvector of (trace I - M), found by power
        // iteration (independent of the engine's solver).
        double m[3][3] = {};
        for (const Vec3 &p : pts)
            for (int r = 0; r < 3; ++r)
                for (int q = 0; q < 3; ++q)
                    m[r][q] += (p[static_cast<std::size_t>(r)] - c[static_cast<std::size_t>(r)]) *
                               (p[static_cast<std::size_t>(q)] - c[static_cast<std::size_t>(q)]);
        // Subtracting from the trace turns the smallest eigenvalue of M into the largest.
        // Eigenvalues 5, 3 and 0.01 become 3.01, 5.01 and 8, so the iteration settles on the
        // direction of least spread.
        const double trace = m[0][0] + m[1][1] + m[2][2];
        // The start must not be perpendicular to the normal, or the iteration could not reach it;
        // the large z share suits ground that is mostly level.
        double v[3] = {0.3, 0.2, 1.0};
        for (int it = 0; it < 200; ++it) {
            double w[3];
            for (int r = 0; r < 3; ++r)
                w[r] = trace * v[r] - (m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2]);
            // Scaling to unit length in each round keeps the values bounded and makes the dot
            // product below a true distance.
            const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
            for (int r = 0; r < 3; ++r)
                v[r] = w[r] / len;
        }
        std::size_t outside = 0;
        for (const Vec3 &p : pts) {
            const double d = (p[0] - c[0]) * v[0] + (p[1] - c[1]) * v[1] + (p[2] - c[2]) * v[2];
            if (std::abs(d) > 2.0 * tolerance)
                ++outside;
        }
        // The comparison is strict: a shape of 200 points may have one point outside, not two.
        EXPECT_LT(static_cast<double>(outside), 0.01 * static_cast<double>(pts.size())) << "shape " << s;
    }
    std::printf("%s: %d planes over %zu of %u ground points\n", file.c_str(), found, labelled, ground.n_vertices());
}

} // namespace
