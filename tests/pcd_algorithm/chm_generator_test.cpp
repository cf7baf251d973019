/*
 * Tests the canopy height raster on tiny clouds above a sloping plane, where each expected cell
 * can be worked out by hand. Most tests build a cloud and a DTM with the same translation, change
 * a few options, generate the raster and read single cells and the report. They cover the
 * percentile, the grid's placement, empty cells, DTM holes and borders, point selection, median
 * filtering and refused input.
 */
#include <pcd_algorithm/chm_generator.h>

#include "canopy_test_support.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace tq {
namespace {

using canopy_test::CloudBuilder;

// Marks a cell without terrain or canopy height.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// The z part is not zero, so a mix-up of local and absolute heights would show in the results.
const Vec<3, double> kTranslation(1000.0, 2000.0, 50.0);
const Vec<3, float> kGreen(0.0f, 1.0f, 0.0f);

// A plane, exact in float at cell centres: local z = 0.5 x + 0.25 y.
float plane(float x, float y) {
    return 0.5f * x + 0.25f * y;
}

// 10 x 10 cells of 1 m from absolute (1000, 2000): local 0..10 on both axes.
DtmGrid plane_dtm() {
    return canopy_test::make_dtm(10, 10, 1.0, 1000.0, 2000.0, kTranslation, plane);
}

// Four tree points in local cell (3, 4) at heights 7, 3, 9 and 5 above the plane.
std::unique_ptr<PointCloud> four_point_cell() {
    CloudBuilder builder;
    builder.translation(kTranslation);
    // The heights are out of order on purpose of the percentile test: a result that took the
    // points as they come would differ. The plane is 2.875 here, so the first point has z 9.875.
    for (const float h : {7.0f, 3.0f, 9.0f, 5.0f})
        builder.tree({3.5f, 4.5f, plane(3.5f, 4.5f) + h}, kGreen);
    // A ground point on the plane, which must not enter the raster or the point count.
    builder.add({6.5f, 6.5f, plane(6.5f, 6.5f)}, 2, kGreen);
    return builder.build();
}

float cell(const DtmGrid &grid, int c, int r) {
    // Cells are stored row by row; the cast keeps the index from being computed in int.
    return grid.heights[c + static_cast<std::size_t>(r) * grid.cols];
}

TEST(ChmGenerator, CellTakesThePercentileOfItsHeights) {
    const struct {
        double percentile;
        float expected;
    } cases[] = {{100.0, 9.0f}, {0.0, 3.0f}, {50.0, 5.0f}, {75.0, 7.0f}, {80.0, 9.0f}, {25.0, 3.0f}};
    const auto cloud = four_point_cell();
    for (const auto &test : cases) {
        ChmGenerator::Options options;
        options.percentile = test.percentile;
        DtmGrid chm;
        ChmGenerator::Report report;
        std::string error;
        ASSERT_TRUE(ChmGenerator::generate(cloud.get(), plane_dtm(), options, chm, report, error)) << error;
        EXPECT_FLOAT_EQ(cell(chm, 3, 4), test.expected) << "percentile " << test.percentile;
        EXPECT_EQ(report.points, 4u);
    }
}

TEST(ChmGenerator, GridSnapsToTheResolutionAndCoversTheDtm) {
    const auto cloud = four_point_cell();
    ChmGenerator::Options options;
    // Neither 1000 nor 2000 is a multiple of 3, so the raster's origin has to move off the DTM's.
    options.resolution = 3.0;
    DtmGrid chm;
    ChmGenerator::Report report;
    std::string error;
    ASSERT_TRUE(ChmGenerator::generate(cloud.get(), plane_dtm(), options, chm, report, error)) << error;
    EXPECT_DOUBLE_EQ(chm.cell_size, 3.0);
    EXPECT_DOUBLE_EQ(chm.origin_x, 999.0); // floor(1000 / 3) * 3
    // floor(2000 / 3) * 3. The rows then end exactly at the DTM's edge: (2010 - 1998) / 3 = 4.
    EXPECT_DOUBLE_EQ(chm.origin_y, 1998.0);
    EXPECT_EQ(chm.cols, 4); // ceil((1010 - 999) / 3)
    EXPECT_EQ(chm.rows, 4);
    // x and y keep the cloud's translation, but z is 0 because the values are heights above the
    // terrain.
    EXPECT_EQ(chm.translation, (Vec<3, double>(1000.0, 2000.0, 0.0)));
    ASSERT_EQ(chm.heights.size(), 16u);
    // Local (3.5, 4.5) is absolute (1003.5, 2004.5): column 1, row 2.
    EXPECT_FLOAT_EQ(cell(chm, 1, 2), 9.0f);
}

TEST(ChmGenerator, EmptyCellsReadZeroOrNoData) {
    const auto cloud = four_point_cell();
    for (const int empty_cells : {0, 1}) {
        ChmGenerator::Options options;
        options.empty_cells = empty_cells;
        DtmGrid chm;
        ChmGenerator::Report report;
        std::string error;
        ASSERT_TRUE(ChmGenerator::generate(cloud.get(), plane_dtm(), options, chm, report, error)) << error;
        ASSERT_EQ(chm.heights.size(), 100u);
        // The canopy figures are the same in both modes: the zeros written to empty cells do not
        // lower the mean.
        EXPECT_EQ(report.canopy_cells, 1u);
        EXPECT_FLOAT_EQ(report.max_height, 9.0f);
        EXPECT_FLOAT_EQ(report.mean_height, 9.0f);
        if (empty_cells == 0) {
            // Cells filled with zero count as cells; cells left as NaN do not.
            EXPECT_EQ(report.cells, 100u);
            EXPECT_FLOAT_EQ(cell(chm, 0, 0), 0.0f);
        } else {
            EXPECT_EQ(report.cells, 1u);
            EXPECT_TRUE(std::isnan(cell(chm, 0, 0)));
        }
    }
}

TEST(ChmGenerator, HolesAndBordersOfTheDtm) {
    DtmGrid dtm = plane_dtm();
    // Row 2, column 2 of a grid ten cells wide.
    dtm.heights[2 + 2 * 10] = kNaN; // local cell (2, 2)
    CloudBuilder builder;
    builder.translation(kTranslation);
    builder.tree({2.5f, 2.5f, 100.0f}, kGreen); // over the hole, high
    builder.tree({2.4f, 2.6f, 0.0f}, kGreen);   // over the hole, below the minimum height
    builder.tree({12.5f, 9.5f, 20.0f}, kGreen); // east of the DTM: measured against the border
    const auto cloud = builder.build();
    DtmGrid chm;
    ChmGenerator::Report report;
    std::string error;
    ASSERT_TRUE(ChmGenerator::generate(cloud.get(), dtm, ChmGenerator::Options(), chm, report, error)) << error;
    // Both points over the hole are counted, the low one too, so the count does not depend on the
    // minimum height.
    EXPECT_EQ(report.points_above_holes, 2u);
    EXPECT_EQ(report.points, 1u);
    EXPECT_EQ(chm.cols, 13); // widened to the point at absolute x 1012.5
    // The point is measured against the border cell centred at (9.5, 9.5), where the plane is
    // 7.125, giving 12.875.
    EXPECT_FLOAT_EQ(cell(chm, 12, 9), 20.0f - plane(9.5f, 9.5f));
    EXPECT_TRUE(std::isnan(cell(chm, 2, 2))); // the hole's own cell has no terrain under it
    EXPECT_FLOAT_EQ(cell(chm, 11, 0), 0.0f);  // beyond the DTM the nearest border cell has the terrain
}

TEST(ChmGenerator, SourceSelectsTreesOrEverythingButGround) {
    CloudBuilder builder;
    builder.translation(kTranslation);
    builder.add({1.5f, 1.5f, 30.0f}, 1, kGreen);
    builder.add({5.5f, 5.5f, 40.0f}, 5, kGreen);
    builder.add({7.5f, 7.5f, 90.0f}, 2, kGreen);
    const auto cloud = builder.build();
    ChmGenerator::Options options;
    // Source 1 takes classes 1 and 5 here and still leaves out ground, class 2, although that
    // point is the highest.
    options.source = 1;
    DtmGrid chm;
    ChmGenerator::Report report;
    std::string error;
    ASSERT_TRUE(ChmGenerator::generate(cloud.get(), plane_dtm(), options, chm, report, error)) << error;
    EXPECT_EQ(report.points, 2u);
    EXPECT_FLOAT_EQ(cell(chm, 1, 1), 30.0f - plane(1.5f, 1.5f));
    EXPECT_FLOAT_EQ(cell(chm, 5, 5), 40.0f - plane(5.5f, 5.5f));
    EXPECT_FLOAT_EQ(cell(chm, 7, 7), 0.0f);

    // The same cloud has no class 3 point, so source 0 finds nothing to use.
    options.source = 0;
    EXPECT_FALSE(ChmGenerator::generate(cloud.get(), plane_dtm(), options, chm, report, error));
    EXPECT_EQ(error, "There are no tree points (class 3) above the minimum height.");
}

// A row of three canopy cells (2, 6, 4) with no data around: each pass reads the previous values only and
// takes the upper middle of an even count.
TEST(ChmGenerator, MedianFilterPasses) {
    CloudBuilder builder;
    builder.translation(kTranslation);
    const float heights[3] = {2.0f, 6.0f, 4.0f};
    for (int c = 0; c < 3; ++c)
        builder.tree({c + 4.5f, 4.5f, plane(c + 4.5f, 4.5f) + heights[c]}, kGreen);
    const auto cloud = builder.build();
    const struct {
        int iterations;
        float expected[3];
    } cases[] = {{0, {2, 6, 4}}, {1, {6, 4, 6}}, {2, {6, 6, 6}}, {-3, {2, 6, 4}}, {2000000000, {6, 6, 6}}};
    for (const auto &test : cases) {
        ChmGenerator::Options options;
        // Below the smallest of the three heights, so none of them is dropped.
        options.min_height = 1.0;
        // With zeros around the row, each neighbourhood would hold mostly zeros and the medians
        // would fall to 0.
        options.empty_cells = 1;
        options.median_filter = test.iterations;
        DtmGrid chm;
        ChmGenerator::Report report;
        std::string error;
        ASSERT_TRUE(ChmGenerator::generate(cloud.get(), plane_dtm(), options, chm, report, error)) << error;
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(cell(chm, c + 4, 4), test.expected[c]) << test.iterations << " passes, cell " << c;
        // Filtering must not spread canopy into the empty cells beside the row.
        EXPECT_EQ(report.cells, 3u);
    }
}

TEST(ChmGenerator, MedianFilterFlattensALoneCellButNotASingleCellGrid) {
    const auto cloud = four_point_cell();
    ChmGenerator::Options options;
    options.median_filter = 1;
    DtmGrid chm;
    ChmGenerator::Report report;
    std::string error;
    ASSERT_TRUE(ChmGenerator::generate(cloud.get(), plane_dtm(), options, chm, report, error)) << error;
    // The 9 has eight zeros around it, so the median is 0. The report describes the raster after
    // filtering, hence no canopy cells.
    EXPECT_FLOAT_EQ(cell(chm, 3, 4), 0.0f);
    EXPECT_EQ(report.canopy_cells, 0u);
    EXPECT_FLOAT_EQ(report.max_height, 0.0f);

    // This one cell covers local 3..4 by 4..5, just around the tree points. The ground point
    // outside it does not widen the raster, and a cell without neighbours is its own median.
    const DtmGrid one = canopy_test::make_dtm(1, 1, 1.0, 1003.0, 2004.0, kTranslation, plane);
    ASSERT_TRUE(ChmGenerator::generate(cloud.get(), one, options, chm, report, error)) << error;
    ASSERT_EQ(chm.heights.size(), 1u);
    EXPECT_FLOAT_EQ(chm.heights[0], 9.0f);
}

TEST(ChmGenerator, RefusesBadInputWithASentence) {
    const std::string no_class = "The point cloud has no classification.";
    const std::string resolution = "The resolution must be a positive number of metres.";
    const std::string percentile = "The percentile must lie between 0 and 100.";
    const std::string too_fine = "The resolution is too fine for this area.";
    const std::string origin = "The point cloud and the DTM do not share one origin (their translations differ).";
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    const auto good = four_point_cell();
    auto unclassified = std::make_unique<PointCloud>();
    // The cloud has a point but no classification property, and must be refused with the same
    // sentence as a null cloud.
    unclassified->add_vertex({3.5f, 4.5f, 20.0f});
    // Only z differs, by 1 m, which is enough for the origins to count as different.
    auto shifted = CloudBuilder().translation({1000.0, 2000.0, 51.0}).tree({3.5f, 4.5f, 20.0f}, kGreen).build();
    // A single point 10,000 km away stretches the raster too far even at the default resolution.
    auto far = CloudBuilder().translation(kTranslation).tree({1e7f, 4.5f, 20.0f}, kGreen).build();

    struct Case {
        const char *name;
        // Not owned: the clouds above must outlive the cases.
        const PointCloud *cloud;
        ChmGenerator::Options options;
        std::string expected;
    };
    // Starts from the default options, so a case differs from them only in what its change sets.
    auto with = [](auto change) {
        ChmGenerator::Options options;
        change(options);
        return options;
    };
    // The minimum height of 10 used below lies above the highest tree point, which is at 9.
    const Case cases[] = {
        {"null cloud", nullptr, {}, no_class},
        {"no classification", unclassified.get(), {}, no_class},
        {"resolution 0", good.get(), with([](auto &o) { o.resolution = 0.0; }), resolution},
        {"resolution < 0", good.get(), with([](auto &o) { o.resolution = -1.0; }), resolution},
        {"resolution NaN", good.get(), with([&](auto &o) { o.resolution = nan; }), resolution},
        {"resolution inf", good.get(), with([&](auto &o) { o.resolution = inf; }), resolution},
        {"percentile < 0", good.get(), with([](auto &o) { o.percentile = -0.1; }), percentile},
        {"percentile > 100", good.get(), with([](auto &o) { o.percentile = 100.1; }), percentile},
        {"percentile NaN", good.get(), with([&](auto &o) { o.percentile = nan; }), percentile},
        {"all too low", good.get(), with([](auto &o) { o.min_height = 10.0; }),
         "There are no tree points (class 3) above the minimum height."},
        {"all too low, any source", good.get(), with([](auto &o) { o.min_height = 10.0, o.source = 1; }),
         "There are no points above the minimum height."},
        {"too fine", good.get(), with([](auto &o) { o.resolution = 0.001; }), too_fine},
        {"too wide", far.get(), {}, too_fine},
        {"other origin", shifted.get(), {}, origin},
    };
    for (const Case &test : cases) {
        DtmGrid chm;
        ChmGenerator::Report report;
        // The old text must be replaced, not kept or added to.
        std::string error = "previous";
        EXPECT_FALSE(ChmGenerator::generate(test.cloud, plane_dtm(), test.options, chm, report, error)) << test.name;
        EXPECT_EQ(error, test.expected) << test.name;
    }
}

} // namespace
} // namespace tq
