/*
 * Checks how tree heights come from a classified cloud and a terrain grid: the highest class 3
 * point of each colour is a tree's top, and the ground under that top is subtracted from it. Each
 * test builds a small cloud in local coordinates, pairs it with an 8 x 8 grid and compares trees,
 * report and error text with values worked out from the slope function. Ties, tops beyond the
 * border, holes and refused inputs are covered.
 */
#include <pcd_algorithm/tree_height.h>

#include "canopy_test_support.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace tq {
namespace {

using canopy_test::CloudBuilder;

// Given to both the grid and the clouds, because compute refuses a pair whose translations differ.
// Test points are local: (2.5, 2.5) stands for absolute (502.5, 702.5).
const Vec<3, double> kTranslation(500.0, 700.0, 20.0);

// Uneven in x and y so that swapped axes would show: slope(3.5, 2.5) is 1.125 but slope(2.5, 3.5)
// is 0.375.
float slope(float x, float y) {
    return 0.5f * x - 0.25f * y;
}

// 8 x 8 cells of 1 m from absolute (500, 700): local 0..8.
DtmGrid slope_dtm() {
    return canopy_test::make_dtm(8, 8, 1.0, 500.0, 700.0, kTranslation, slope);
}

TEST(TreeHeight, MeasuresEachTopAboveTheTerrain) {
    const Vec<3, float> red(1, 0, 0), green(0, 1, 0), blue(0, 0, 1);
    CloudBuilder builder;
    builder.translation(kTranslation);
    builder.tree({2.5f, 2.5f, 10.0f}, red);
    builder.tree({3.5f, 2.5f, 12.0f}, red); // red top
    builder.tree({1.5f, 5.5f, 7.0f}, green);
    builder.tree({6.5f, 5.5f, 7.0f}, green); // as high: the earlier point stays the top
    builder.tree({20.5f, 1.5f, 4.0f}, blue); // beyond the east border: measured against the border cells
    // A class 2 point in the red tree's colour; if the class were ignored, its 99 would replace
    // the red top of 12.
    builder.add({4.5f, 4.5f, 99.0f}, 2, red);
    const auto cloud = builder.build();

    std::vector<TreeHeight::Tree> trees;
    TreeHeight::Report report;
    std::string error;
    ASSERT_TRUE(TreeHeight::compute(cloud.get(), slope_dtm(), trees, report, error)) << error;
    ASSERT_EQ(trees.size(), 3u);
    // Key order: blue, green, red.
    EXPECT_EQ(trees[0].color, blue);
    // x = 20.5 is held to the last column, whose centre is 7.5, so the ground is 3.375 and the
    // height 4 - 3.375 = 0.625.
    EXPECT_FLOAT_EQ(trees[0].ground, slope(7.5f, 1.5f));
    EXPECT_FLOAT_EQ(trees[0].height, 4.0f - slope(7.5f, 1.5f));
    EXPECT_EQ(trees[1].top, (Vec<3, float>(1.5f, 5.5f, 7.0f)));
    EXPECT_FLOAT_EQ(trees[1].height, 7.0f - slope(1.5f, 5.5f));
    EXPECT_EQ(trees[2].top, (Vec<3, float>(3.5f, 2.5f, 12.0f)));
    EXPECT_FLOAT_EQ(trees[2].ground, slope(3.5f, 2.5f));
    EXPECT_FLOAT_EQ(trees[2].height, 12.0f - slope(3.5f, 2.5f));

    EXPECT_EQ(report.above_holes, 0u);
    EXPECT_FLOAT_EQ(report.min_height, trees[0].height);
    EXPECT_FLOAT_EQ(report.max_height, trees[2].height);
    // The heights are 0.625, 7.625 and 10.875, which gives a mean of 6.375.
    EXPECT_FLOAT_EQ(report.mean_height, (trees[0].height + trees[1].height + trees[2].height) / 3.0f);
}

TEST(TreeHeight, LeavesOutTopsOverHolesAndKeepsNegativeHeights) {
    DtmGrid dtm = slope_dtm();
    dtm.heights[4 + 4 * 8] = std::numeric_limits<float>::quiet_NaN(); // local cell (4, 4)
    CloudBuilder builder;
    builder.translation(kTranslation);
    // The top is picked before the terrain is looked up, so this tree drops out instead of falling
    // back to its lower point.
    builder.tree({4.5f, 4.5f, 30.0f}, {0.2f, 0.2f, 0.2f}); // top over the hole
    builder.tree({1.5f, 1.5f, 3.0f}, {0.2f, 0.2f, 0.2f});  // lower point over valid terrain
    builder.tree({6.5f, 1.5f, 1.0f}, {0.4f, 0.4f, 0.4f});  // below the terrain (slope 2.875)
    const auto cloud = builder.build();

    std::vector<TreeHeight::Tree> trees;
    TreeHeight::Report report;
    std::string error;
    ASSERT_TRUE(TreeHeight::compute(cloud.get(), dtm, trees, report, error)) << error;
    ASSERT_EQ(trees.size(), 1u);
    EXPECT_EQ(report.above_holes, 1u);
    EXPECT_FLOAT_EQ(trees[0].height, 1.0f - slope(6.5f, 1.5f));
    EXPECT_LT(trees[0].height, 0.0f);
    // Only one tree is measured, so minimum, maximum and mean are all 1 - 2.875 = -1.875.
    EXPECT_FLOAT_EQ(report.min_height, trees[0].height);
    EXPECT_FLOAT_EQ(report.max_height, trees[0].height);
    EXPECT_FLOAT_EQ(report.mean_height, trees[0].height);
}

TEST(TreeHeight, FailuresLeaveTheTreesEmpty) {
    const DtmGrid dtm = slope_dtm();
    DtmGrid holes = slope_dtm();
    holes.heights.assign(holes.heights.size(), std::numeric_limits<float>::quiet_NaN());
    auto good = CloudBuilder().translation(kTranslation).tree({1.5f, 1.5f, 9.0f}, {0.5f, 0, 0}).build();
    auto untranslated = CloudBuilder().tree({1.5f, 1.5f, 9.0f}, {0.5f, 0, 0}).build();
    auto ground_only = CloudBuilder().translation(kTranslation).add({1.5f, 1.5f, 9.0f}, 2, {0.5f, 0, 0}).build();
    // The table holds raw pointers, so the clouds and grids above must outlive the loop.
    const struct {
        const char *name;
        const PointCloud *cloud;
        const DtmGrid *dtm;
        std::string expected;
        std::uint64_t above_holes;
    } cases[] = {
        {"no trees", ground_only.get(), &dtm, "The point cloud has no tree points (class 3).", 0},
        {"null cloud", nullptr, &dtm, "The point cloud has no tree points (class 3).", 0},
        {"all over holes", good.get(), &holes, "All the trees are above holes of the DTM.", 1},
        {"other origin", untranslated.get(), &dtm,
         "The point cloud and the DTM do not share one origin (their translations differ).", 0},
    };
    for (const auto &test : cases) {
        // Starts with two entries, so a failure path that forgets to clear the output is caught.
        std::vector<TreeHeight::Tree> trees(2);
        TreeHeight::Report report;
        std::string error;
        EXPECT_FALSE(TreeHeight::compute(test.cloud, *test.dtm, trees, report, error)) << test.name;
        EXPECT_EQ(error, test.expected) << test.name;
        EXPECT_TRUE(trees.empty()) << test.name;
        EXPECT_EQ(report.above_holes, test.above_holes) << test.name;
    }
}

} // namespace
} // namespace tq
