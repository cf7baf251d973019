// Detection of all five kinds through the front end: a mixed synthetic scene over several seeds and the
// trees of a real forest scan.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tavmar/algorithm/point_cloud_normals.h>
#include <tavmar/algorithm/point_cloud_ransac.h>
#include <tavmar/algorithm/shape_detection/random.h>
#include <tavmar/fileio/point_cloud_io.h>

#include "ransac_scene.h"

#include <tests/common/test_data.h>

namespace {

using tav_test::Scene;
using tav_test::SceneBuilder;
using tav_test::Vec3;

class FixedSeed {
public:
    explicit FixedSeed(std::uint32_t seed) { shape_detection::SetFixedDetectionSeed(seed); }
    ~FixedSeed() { shape_detection::ClearFixedDetectionSeed(); }
};

tq::PrimitivesRansac all_kinds() {
    tq::PrimitivesRansac ransac;
    for (const auto kind : {tq::PrimitivesRansac::PLANE, tq::PrimitivesRansac::SPHERE, tq::PrimitivesRansac::CYLINDER,
                            tq::PrimitivesRansac::CONE, tq::PrimitivesRansac::TORUS})
        ransac.add_primitive_type(kind);
    return ransac;
}

Scene mixed_scene(std::uint32_t seed) {
    SceneBuilder b(seed, 0.003f);
    b.plane(Vec3(0, 0, 0), Vec3(0, 0, 1), 10, 10, 8000);
    b.sphere(Vec3(-3, -3, 2), 1.0f, 4000);
    b.cylinder(Vec3(3, -3, 0.5f), Vec3(0, 0, 1), 0.6f, 3.0f, 4000);
    b.cone(Vec3(-3, 3, 4), Vec3(0, 0, -1), 0.45f, 0.8f, 3.5f, 4000);
    b.torus(Vec3(3, 3, 1.5f), Vec3(0, 0.3f, 1), 1.5f, 0.4f, 5000);
    b.outliers(Vec3(-5, -5, 0), Vec3(5, 5, 5), 5000);
    return b.take();
}

// Every seed finds every primitive as its own kind; in particular the sphere is not taken for a spindle
// torus of tiny major radius.
TEST(PointCloudRansacShapes, FindsEveryKindOfAMixedSceneOverSeveralSeeds) {
    tq::PrimitivesRansac ransac = all_kinds();
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
        const Scene scene = mixed_scene(seed);
        auto cloud = scene.cloud();
        FixedSeed fixed(seed);
        const int found = ransac.detect(cloud.get(), 800, 0.002f, 0.01f, 0.9f, 0.001f);
        const auto matches = tav_test::match_primitives(scene, *cloud);
        EXPECT_GE(found, 5) << "seed " << seed;
        for (std::size_t p = 0; p < matches.size(); ++p) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " primitive " << p << " (kind " << scene.kinds[p]
                                            << "): shape " << matches[p].shape);
            EXPECT_EQ(matches[p].kind, scene.kinds[p]);
            EXPECT_GT(matches[p].recall, 0.8);
            EXPECT_GT(matches[p].precision, 0.9);
        }
    }
}

// MixedConifer_trees.las: each tree (class 3, one colour per tree) is searched for cylinders and cones; the
// shapes found must have a plausible radius at the height of the tree's points.
TEST(PointCloudRansacShapes, TreesOfARealScanGiveCylindersOrConesOfPlausibleRadius) {
    const std::string file = tav_test::data_file("MixedConifer_trees.las");
    std::unique_ptr<tq::PointCloud> scan(tq::PointCloudIO::load(file));
    ASSERT_NE(scan, nullptr) << file;
    const auto classification = scan->get_vertex_property<unsigned short>("v:classification");
    const auto colors = scan->get_vertex_property<tq::Vec<3, float>>("v:color");
    ASSERT_TRUE(classification);
    ASSERT_TRUE(colors);
    // Normals once over all tree points (one call: the estimator is parallel and has a start-up cost).
    tq::PointCloud all_trees;
    std::map<std::tuple<float, float, float>, std::vector<std::size_t>> trees;
    for (std::size_t i = 0; i < scan->points().size(); ++i) {
        if (classification[i] != 3)
            continue;
        trees[{colors[i][0], colors[i][1], colors[i][2]}].push_back(all_trees.vertices_size());
        all_trees.add_vertex(scan->points()[i]);
    }
    ASSERT_TRUE(tq::PointCloudNormals::estimate(&all_trees, 10, false));
    const auto all_normals = all_trees.get_vertex_property<tq::Vec<3, float>>("v:normal");
    tq::PrimitivesRansac ransac;
    ransac.add_primitive_type(tq::PrimitivesRansac::CYLINDER);
    ransac.add_primitive_type(tq::PrimitivesRansac::CONE);
    FixedSeed fixed(5);
    int searched = 0, with_shape = 0, plausible = 0;
    for (const auto &entry : trees) {
        if (entry.second.size() < 150)
            continue;
        ++searched;
        tq::PointCloud tree;
        auto normals = tree.add_vertex_property<tq::Vec<3, float>>("v:normal");
        for (const std::size_t i : entry.second)
            normals[tree.add_vertex(all_trees.points()[i])] = all_normals[i];
        if (ransac.detect(&tree, 40, 0.02f, 0.05f, 0.5f, 0.01f) == 0)
            continue;
        ++with_shape;
        // The points of the first shape: their distance from the tree's vertical axis through their centroid
        // is the radius that the shape describes.
        const auto numbers = tree.get_vertex_property<int>("v:primitive_index");
        std::vector<tq::Vec<3, float>> pts;
        for (std::size_t i = 0; i < tree.points().size(); ++i)
            if (numbers[i] == 0)
                pts.push_back(tree.points()[i]);
        tq::Vec<3, float> c(0, 0, 0);
        for (const auto &p : pts)
            c += p;
        c /= static_cast<float>(pts.size());
        double radius = 0;
        for (const auto &p : pts)
            radius += std::hypot(p[0] - c[0], p[1] - c[1]) / static_cast<double>(pts.size());
        if (radius > 0.05 && radius < 6.0)
            ++plausible;
    }
    std::printf("%s: %d trees searched, %d with a cylinder or cone, %d of plausible radius\n", file.c_str(), searched,
                with_shape, plausible);
    ASSERT_GT(searched, 20);
    EXPECT_GT(with_shape, searched / 2);
    EXPECT_GE(plausible, with_shape * 9 / 10);
}

} // namespace
