/*
 * Checks how a classified, coloured point cloud is cut into voxels tree by tree, mostly on one
 * seeded cloud of two trees of known extent. The tests run the voxelizer through a small wrapper
 * that gathers its outputs, then compare depth, voxel size, centres, point counts and per-tree
 * records with values worked out from the bounding boxes or rebuilt from the voxels. Trees are
 * told apart by colour and numbered in colour order, so the expected indices depend on the colours
 * chosen. Inputs that must be refused are checked for their exact message and for cleared outputs.
 */
#include <pcd_algorithm/point_cloud_voxelizer.h>

#include "canopy_test_support.h"

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

namespace tq {
namespace {

using canopy_test::CloudBuilder;
using Voxelizer = PointCloudVoxelizer;

// The colour is the tree's key: red 0.25 sorts before 0.75, so in two_trees() these points form
// tree 0 and the kSmall points tree 1.
const Vec<3, float> kBig(0.25f, 0.5f, 0.0f);
const Vec<3, float> kSmall(0.75f, 0.5f, 0.0f);

// A tree 20 m along x (bounding box 20 x 6 x 12) and a 2 m tree elsewhere.
std::unique_ptr<PointCloud> two_trees() {
    CloudBuilder builder;
    const unsigned seed = 4242u;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // These two opposite corners fix the bounding box exactly; the random points below stay inside
    // it, so expected sizes don't depend on the seed.
    builder.tree({0, 0, 0}, kBig).tree({20, 6, 12}, kBig);
    // Braced initialisers are evaluated left to right, so the draws for x, y and z keep their
    // order.
    for (int i = 0; i < 300; ++i)
        builder.tree({20 * u(rng), 6 * u(rng), 12 * u(rng)}, kBig);
    builder.tree({40, 40, 0}, kSmall).tree({42, 41, 1}, kSmall);
    // The trees hold 2 + 300 and 2 + 50 points, 354 in all; tests rely on that total and on 354
    // being the index of the next vertex added.
    for (int i = 0; i < 50; ++i)
        builder.tree({40 + 2 * u(rng), 40 + u(rng), u(rng)}, kSmall);
    return builder.build();
}

struct VoxelRun {
    bool ok = false;
    std::vector<Voxelizer::Voxel> voxels;
    Voxelizer::Report report;
    std::string error;
};

// The voxels and report are meaningful only if ok is true, so callers assert it first and print
// error otherwise.
VoxelRun voxelize(const PointCloud *cloud, const Voxelizer::Options &options) {
    VoxelRun run;
    run.ok = Voxelizer::voxelize(cloud, options, run.voxels, run.report, run.error);
    return run;
}

Voxelizer::Options size_options(double voxel_size) {
    Voxelizer::Options options;
    // Without this the level would be used and voxel_size ignored.
    options.use_level = false;
    options.voxel_size = voxel_size;
    return options;
}

TEST(PointCloudVoxelizer, DepthFromTheVoxelSizeOrTheLevel) {
    const auto cloud = two_trees();
    // Side of the cube that both trees are split from: the longest box side, 20 m, widened by a
    // factor of 1.0001 to 20.002 m.
    const double c = 20.0 * 1.0001;
    auto level = [](int value) {
        Voxelizer::Options options;
        options.level = value;
        return options;
    };
    // The depth is the smallest number of halvings that brings the cube's side down to the
    // requested size, held to 0..16. For 0.3 m, log2(20.002 / 0.3) is about 6.06, so 7 levels and
    // voxels of about 0.156 m: the size obtained can be well below the one requested.
    const struct {
        const char *name;
        Voxelizer::Options options;
        int level;
    } cases[] = {
        {"voxel 1 m", size_options(1.0), 5}, // ceil(log2(20.002))
        {"voxel 0.3 m", size_options(0.3), 7},
        {"voxel as large as the cube", size_options(c), 0},
        {"voxel 1e-30 m", size_options(1e-30), 16},
        {"level 3", level(3), 3},
        {"level 20", level(20), 16},
        {"level -1", level(-1), 0},
    };
    for (const auto &test : cases) {
        const VoxelRun run = voxelize(cloud.get(), test.options);
        ASSERT_TRUE(run.ok) << test.name << ": " << run.error;
        EXPECT_EQ(run.report.level, test.level) << test.name;
        EXPECT_DOUBLE_EQ(run.report.voxel_size, c / std::ldexp(1.0, test.level)) << test.name;
        EXPECT_EQ(run.report.trees, 2u);
        EXPECT_EQ(run.report.points, 354u);
    }
}

TEST(PointCloudVoxelizer, LevelZeroGivesOneCubePerTreeAtItsBoxCentre) {
    const auto cloud = two_trees();
    // 25 m exceeds the 20.002 m cube, so nothing is split.
    const VoxelRun run = voxelize(cloud.get(), size_options(25.0));
    ASSERT_TRUE(run.ok) << run.error;
    ASSERT_EQ(run.voxels.size(), 2u);
    // Key order: the big tree's red 0.25 sorts first.
    const Vec<3, float> centres[2] = {{10, 3, 6}, {41, 40.5f, 0.5f}};
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(run.voxels[t].tree, t);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(run.voxels[t].center[axis], centres[t][axis], 1e-4f) << t;
    }
    EXPECT_EQ(run.voxels[0].points, 302u);
    EXPECT_EQ(run.voxels[1].color, kSmall);
    // The small tree's record describes its cube, not its 2 m of points: the cube has the big
    // tree's size and is centred at height 0.5, so its base lies at -9.501, far below the lowest
    // point.
    const Voxelizer::TreeInfo &small = run.report.tree_info[1];
    EXPECT_NEAR(small.height, 20.002f, 1e-4f);
    EXPECT_NEAR(small.radius, 10.001f, 1e-4f);
    EXPECT_NEAR(small.base, 0.5f - 10.001f, 1e-4f);
}

// Every point lies in a voxel of its tree, voxels of a tree are distinct and hold their points, and each
// tree's record is the box of its voxel cubes.
TEST(PointCloudVoxelizer, VoxelsHoldEveryPointAndSummariseTheirTree) {
    const auto cloud = two_trees();
    const VoxelRun run = voxelize(cloud.get(), Voxelizer::Options());
    ASSERT_TRUE(run.ok) << run.error;
    const double side = run.report.voxel_size;
    const float half = static_cast<float>(side / 2.0);
    // Listed in the order that voxel.tree counts in, so index t means the same tree in both.
    const std::vector<Voxelizer::TreePoints> trees = Voxelizer::tree_points(cloud.get());
    std::size_t total = 0;
    for (std::size_t t = 0; t < trees.size(); ++t) {
        std::set<std::tuple<float, float, float>> centres;
        GenericBox<3, float> cubes;
        for (const Voxelizer::Voxel &voxel : run.voxels) {
            if (voxel.tree != static_cast<int>(t))
                continue;
            EXPECT_GE(voxel.points, 1u);
            EXPECT_EQ(voxel.color, trees[t].color);
            // The insertion fails on a repeated centre, which would mean two voxels in the same
            // place.
            EXPECT_TRUE(centres.emplace(voxel.center.x, voxel.center.y, voxel.center.z).second);
            // Two opposite corners are enough to grow the box by the whole cube.
            cubes.grow(voxel.center - Vec<3, float>(half));
            cubes.grow(voxel.center + Vec<3, float>(half));
            total += voxel.points;
        }
        for (const Vec<3, float> &p : trees[t].points) {
            bool held = false;
            // The factor 1.0001 leaves room for float rounding when a point lies on a voxel face.
            for (const Voxelizer::Voxel &voxel : run.voxels)
                held = held || (voxel.tree == static_cast<int>(t) && (p - voxel.center).x <= half * 1.0001f &&
                                (voxel.center - p).x <= half * 1.0001f && (p - voxel.center).y <= half * 1.0001f &&
                                (voxel.center - p).y <= half * 1.0001f && (p - voxel.center).z <= half * 1.0001f &&
                                (voxel.center - p).z <= half * 1.0001f);
            EXPECT_TRUE(held) << p;
        }
        const Voxelizer::TreeInfo &info = run.report.tree_info[t];
        const float tolerance = 1e-4f;
        EXPECT_NEAR(info.x, cubes.center().x, tolerance);
        EXPECT_NEAR(info.y, cubes.center().y, tolerance);
        EXPECT_NEAR(info.base, cubes.min_coord(2), tolerance);
        EXPECT_NEAR(info.height, cubes.range(2), tolerance);
        EXPECT_NEAR(info.radius, 0.5f * std::max(cubes.range(0), cubes.range(1)), tolerance);
    }
    // Containment alone would miss a point counted in two voxels; the sum of the counts shows it.
    EXPECT_EQ(total, run.report.points);
    EXPECT_EQ(run.report.tree_info.size(), 2u);
}

// A one-point tree gets one voxel with the point at a corner: the point lies on every split plane of its
// cube, so which side it takes is decided by the float rounding of the cube's centres.
TEST(PointCloudVoxelizer, SinglePointTreeLiesOnACornerOfItsVoxel) {
    auto cloud = two_trees();
    const Vec<3, float> point(-30.0f, 7.0f, 3.0f);
    cloud->add_vertex(point);
    // The new vertex needs class 3 to count as a tree point, and its red of 0.1 puts it ahead of
    // both other trees as tree 0.
    cloud->get_vertex_property<unsigned short>("v:classification")[PointCloud::Vertex(354)] = 3;
    cloud->get_vertex_property<Vec<3, float>>("v:color")[PointCloud::Vertex(354)] = Vec<3, float>(0.1f, 0, 0);
    const VoxelRun run = voxelize(cloud.get(), Voxelizer::Options());
    ASSERT_TRUE(run.ok) << run.error;
    ASSERT_EQ(run.voxels.front().tree, 0);
    ASSERT_EQ(run.voxels[1].tree, 1); // the single point sorts first and has one voxel
    const float half = static_cast<float>(run.report.voxel_size / 2.0);
    // The cube is centred on the point, so after splitting the point is a corner of its voxel,
    // half a side from the centre on each axis. The absolute value accepts either side.
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(std::abs(run.voxels[0].center[axis] - point[axis]), half, 1e-4f) << axis;
    EXPECT_EQ(run.voxels[0].points, 1u);
}

TEST(PointCloudVoxelizer, RefusesWhatCannotBeVoxelized) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto good = two_trees();
    const auto ground = CloudBuilder().add({0, 0, 0}, 2, kBig).build();
    // Every tree is one place (a tree may repeat its point).
    const auto points = CloudBuilder().tree({1, 1, 1}, kBig).tree({1, 1, 1}, kBig).tree({5, 5, 5}, kSmall).build();
    const std::string size = "The voxel size must be a positive number of metres.";
    // The table holds raw pointers; the clouds above own the data and must outlive it.
    const struct {
        const char *name;
        const PointCloud *cloud;
        Voxelizer::Options options;
        std::string expected;
    } cases[] = {
        {"no trees", ground.get(), {}, "The point cloud has no tree points (class 3)."},
        {"null cloud", nullptr, {}, "The point cloud has no tree points (class 3)."},
        {"voxel size 0", good.get(), size_options(0.0), size},
        {"voxel size < 0", good.get(), size_options(-1.0), size},
        {"voxel size NaN", good.get(), size_options(nan), size},
        {"coinciding points", points.get(), {}, "The points of every tree coincide, so the voxels would have no size."},
        {"coinciding points by size", points.get(), size_options(1.0),
         "The points of every tree coincide, so the voxels would have no size."},
    };
    for (const auto &test : cases) {
        // Starts with three voxels so that the emptiness check below proves a refusal clears old
        // results.
        std::vector<Voxelizer::Voxel> voxels(3);
        Voxelizer::Report report;
        std::string error;
        EXPECT_FALSE(Voxelizer::voxelize(test.cloud, test.options, voxels, report, error)) << test.name;
        EXPECT_EQ(error, test.expected) << test.name;
        EXPECT_TRUE(voxels.empty()) << test.name;
        EXPECT_DOUBLE_EQ(report.voxel_size, 0.0) << test.name;
    }
    // The size is not read when the level is used.
    Voxelizer::Options by_level = size_options(0.0);
    by_level.use_level = true;
    EXPECT_TRUE(voxelize(good.get(), by_level).ok);
}

} // namespace
} // namespace tq
