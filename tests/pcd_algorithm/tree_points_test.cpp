/*
 * Checks how the points of a cloud are sorted into trees: only class 3 points count, and those
 * whose colours agree after rounding to 16 bits per channel form one tree. The tests build small
 * clouds and compare the resulting groups, their order and the order of points inside them. They
 * also pin that clouds without usable class or colour data give an empty result.
 */
#include <pcd_algorithm/point_cloud_voxelizer.h>

#include "canopy_test_support.h"

#include <gtest/gtest.h>

namespace tq {
namespace {

using canopy_test::CloudBuilder;
using Tree = PointCloudVoxelizer::TreePoints;

TEST(TreePoints, GroupsTreePointsByRoundedColourInKeyOrder) {
    const Vec<3, float> blue(0.0f, 0.0f, 1.0f);
    const Vec<3, float> green(0.0f, 1.0f, 0.0f);
    const Vec<3, float> red(1.0f, 0.0f, 0.0f);
    // 1/65535 * 0.3 away from green: rounds to the same 16-bit values.
    const Vec<3, float> green_nearly(0.0f, 1.0f, 0.3f / 65535.0f);
    // The colours are interleaved on purpose: neither the order of the trees nor their grouping
    // can come from neighbouring points in the cloud.
    auto cloud = CloudBuilder()
                     .tree({1, 0, 0}, red)
                     .add({9, 9, 9}, 2, red) // ground in a tree colour
                     .tree({2, 0, 0}, green)
                     .add({8, 8, 8}, 1, blue)
                     .tree({3, 0, 0}, blue)
                     .tree({4, 0, 0}, green_nearly)
                     .tree({5, 0, 0}, red)
                     .build();
    const std::vector<Tree> trees = PointCloudVoxelizer::tree_points(cloud.get());
    ASSERT_EQ(trees.size(), 3u);
    // Key order: blue (0, 0, 65535) < green (0, 65535, 0) < red (65535, 0, 0).
    EXPECT_EQ(trees[0].color, blue);
    EXPECT_EQ(trees[0].points, (std::vector<Vec<3, float>>{{3, 0, 0}}));
    EXPECT_EQ(trees[1].color, green_nearly); // the colour of the later point
    // Points keep their cloud order within a tree, even with other trees' points in between.
    EXPECT_EQ(trees[1].points, (std::vector<Vec<3, float>>{{2, 0, 0}, {4, 0, 0}}));
    EXPECT_EQ(trees[2].color, red);
    EXPECT_EQ(trees[2].points, (std::vector<Vec<3, float>>{{1, 0, 0}, {5, 0, 0}}));
}

TEST(TreePoints, SkipsDeletedPoints) {
    // Both points share one colour, so the tree survives the deletion with a single point.
    auto cloud = CloudBuilder().tree({1, 0, 0}, {0.5f, 0.5f, 0.5f}).tree({2, 0, 0}, {0.5f, 0.5f, 0.5f}).build();
    cloud->delete_vertex(PointCloud::Vertex(0));
    const std::vector<Tree> trees = PointCloudVoxelizer::tree_points(cloud.get());
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_EQ(trees[0].points, (std::vector<Vec<3, float>>{{2, 0, 0}}));
}

TEST(TreePoints, NoTreesWithoutTheirProperties) {
    auto no_color = std::make_unique<PointCloud>();
    // Added before the vertex, so that the new vertex takes the default class 3 and only the
    // colour is lacking.
    no_color->add_vertex_property<unsigned short>("v:classification", 3);
    no_color->add_vertex({0, 0, 0});
    auto no_class = std::make_unique<PointCloud>();
    no_class->add_vertex_property<Vec<3, float>>("v:color", Vec<3, float>(1, 0, 0));
    no_class->add_vertex({0, 0, 0});
    auto wrong_type = std::make_unique<PointCloud>();
    // The value is 3, but stored as int instead of unsigned short, so the property does not count
    // as a classification.
    wrong_type->add_vertex_property<int>("v:classification", 3);
    wrong_type->add_vertex_property<Vec<3, float>>("v:color");
    wrong_type->add_vertex({0, 0, 0});
    auto no_class_three = CloudBuilder().add({0, 0, 0}, 2, {1, 0, 0}).add({1, 0, 0}, 1, {0, 1, 0}).build();
    const PointCloud *cases[] = {nullptr, no_color.get(), no_class.get(), wrong_type.get(), no_class_three.get()};
    for (const PointCloud *cloud : cases)
        EXPECT_TRUE(PointCloudVoxelizer::tree_points(cloud).empty());
}

} // namespace
} // namespace tq
