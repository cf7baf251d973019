/*
 * Runs the DTM generator on small synthetic ground clouds whose correct heights can be worked out
 * by hand, and checks both the grid and the report. The cases follow the generator's stages: input
 * checks, choice and thinning of ground points, grid extent, interpolation by method 0 (plane
 * fit), 1 (IDW) or 2 (TIN), and hole filling. Tests on interpolation mostly switch filling off, so
 * that NaN still marks the cells that got no height. Random clouds use fixed seeds, and several
 * tests pass the same grid and report to consecutive runs, which relies on each run replacing the
 * earlier result.
 */
#include <pcd_algorithm/dtm_generator.h>

#include "dtm_test_support.h"

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace tq {
namespace {

using Points = std::vector<Vec<3, float>>;

// The one formula gives both the input heights and the expected ones, so a deviation comes from
// interpolation or float rounding.
float plane_z(float x, float y) {
    return 0.2f * x + 0.1f * y + 5.0f;
}

// Ground points on z = 0.2 x + 0.1 y + 5 over [0, 20] x [0, 20], jittered off a 0.5 m lattice.
Points plane_points(unsigned int seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-0.1f, 0.1f);
    Points points;
    for (int j = 0; j <= 40; ++j)
        for (int i = 0; i <= 40; ++i) {
            // Clamping keeps the extent within 0 to 20. A jittered x of -0.05 would otherwise add
            // a column to the west, and one of 20.05 another to the east, breaking the expected 20
            // columns.
            const float x = std::clamp(0.5f * i + jitter(rng), 0.0f, 20.0f);
            const float y = std::clamp(0.5f * j + jitter(rng), 0.0f, 20.0f);
            points.emplace_back(x, y, plane_z(x, y));
        }
    return points;
}

bool generate(const PointCloud &cloud, const DtmGenerator::Options &options, DtmGrid &dtm, DtmGenerator::Report &report,
              std::string &error) {
    return DtmGenerator::generate(&cloud, options, dtm, report, error);
}

struct MethodCase {
    const char *name;
    int method;
    // Plane fit and TIN reproduce a linear surface up to rounding, hence 1 mm. IDW is a weighted
    // mean of unevenly placed points and gets 5 cm.
    float tolerance; // metres, at interior cells
};

// Carries one MethodCase per run; the body reads it with GetParam, so a new method needs only
// another entry in the instantiation below.
class DtmMethods : public ::testing::TestWithParam<MethodCase> {};

TEST_P(DtmMethods, ReproduceASlopedPlane) {
    const unsigned int seed = 17;
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto cloud = test::make_cloud(plane_points(seed));
    DtmGenerator::Options options;
    options.method = GetParam().method;
    DtmGrid dtm;
    DtmGenerator::Report report;
    std::string error;
    ASSERT_TRUE(generate(*cloud, options, dtm, report, error)) << error;
    EXPECT_EQ(dtm.cols, 20);
    EXPECT_EQ(dtm.rows, 20);
    // The lattice has 41 points along each axis, both ends included. Without thinning every one of
    // them must be used.
    EXPECT_EQ(report.ground_points, 41u * 41u);
    EXPECT_EQ(report.used_points, report.ground_points);
    EXPECT_EQ(report.cells, 400u);
    // Interpolated and filled cells are counted separately, so 400 and 0 show that hole filling
    // did not cover up a cell the method had missed.
    EXPECT_EQ(report.interpolated, 400u);
    EXPECT_EQ(report.filled, 0u);
    // The outer ring is skipped because neighbours there lie mostly on one side, which pulls a
    // weighted mean off the slope. Heights are compared at cell centres, hence the 0.5.
    for (int r = 1; r + 1 < dtm.rows; ++r)
        for (int c = 1; c + 1 < dtm.cols; ++c)
            EXPECT_NEAR(dtm.heights[c + r * dtm.cols], plane_z(c + 0.5f, r + 0.5f), GetParam().tolerance)
                << "cell " << c << ", " << r;
}

// Method 7 is no known method and is expected to behave as IDW, so it shares IDW's tolerance. The
// lambda turns the name into part of the test name, so names must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(AllMethods, DtmMethods,
                         ::testing::Values(MethodCase{"PlaneFit", 0, 1e-3f}, MethodCase{"Idw", 1, 0.05f},
                                           MethodCase{"IdwForUnknownMethod", 7, 0.05f}, MethodCase{"Tin", 2, 1e-3f}),
                         [](const auto &info) { return std::string(info.param.name); });

// The first column starts at the multiple of the cell size at or below the lowest x, and the last
// one ends at the multiple at or above the highest. For 0.5 to 10 with 2 m cells that is 0 to 10,
// or 5 columns. A maximum exactly on an edge adds no column, yet an extent of zero width still
// gets one.
TEST(DtmGenerator, GridAlignsToMultiplesOfTheCellInAbsoluteCoordinates) {
    struct Case {
        float min_x, max_x;
        double resolution;
        double origin;
        int cols;
    };
    // Values this far from zero show whether alignment uses absolute coordinates: the stored y of
    // -1994 is 6 after adding 2000, and 6 is the expected origin.
    const Vec<3, double> translation(1000.0, 2000.0, 50.0);
    for (const Case &k :
         {Case{0.0f, 10.0f, 1.0, 0.0, 10}, Case{0.5f, 10.0f, 2.0, 0.0, 5}, Case{3.0f, 3.0f, 1.0, 3.0, 1}}) {
        // Points stored relative to the translation.
        const auto cloud = test::make_cloud({{k.min_x - 1000.0f, -1994.0f, 1.0f},
                                             {k.max_x - 1000.0f, -1994.0f, 2.0f},
                                             {k.min_x - 1000.0f, -1994.0f, 3.0f}},
                                            2, &translation);
        DtmGrid dtm;
        DtmGenerator::Report report;
        std::string error;
        DtmGenerator::Options options;
        options.resolution = k.resolution;
        options.method = 1;
        ASSERT_TRUE(generate(*cloud, options, dtm, report, error)) << error;
        EXPECT_DOUBLE_EQ(dtm.origin_x, k.origin) << k.min_x << " .. " << k.max_x;
        EXPECT_EQ(dtm.cols, k.cols);
        // The three points share one y, so the zero height of the extent still yields one row.
        EXPECT_EQ(dtm.rows, 1);
        EXPECT_DOUBLE_EQ(dtm.origin_y, 6.0);
        EXPECT_DOUBLE_EQ(dtm.translation.z, 50.0);
        EXPECT_DOUBLE_EQ(dtm.cell_size, k.resolution);
    }
}

TEST(DtmGenerator, RefusesBadInputWithOneSentence) {
    const auto good = test::make_cloud(plane_points(3));
    // This cloud gets a vertex but no classification at all, unlike no_ground, whose points have
    // class 1. Both must end in the same message.
    const auto unclassified = std::make_unique<PointCloud>();
    unclassified->add_vertex(Vec<3, float>(0, 0, 0));
    const auto no_ground = test::make_cloud({{0, 0, 0}, {1, 1, 1}}, 1);
    const auto two_points = test::make_cloud({{0, 0, 0}, {1, 1, 1}});
    struct Case {
        const char *name;
        const PointCloud *cloud;
        DtmGenerator::Options options;
        const char *error;
    };
    // Starts from default options and applies one change, so a case fails for the setting it names
    // and not for a side effect of others.
    const auto with = [](auto change) {
        DtmGenerator::Options options;
        change(options);
        return options;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"no classification", unclassified.get(), {}, "The point cloud has no ground points (class 2)."},
        {"no ground", no_ground.get(), {}, "The point cloud has no ground points (class 2)."},
        {"zero resolution", good.get(), with([](auto &o) { o.resolution = 0.0; }),
         "The resolution must be a finite number greater than 0."},
        {"negative resolution", good.get(), with([](auto &o) { o.resolution = -1.0; }),
         "The resolution must be a finite number greater than 0."},
        {"NaN resolution", good.get(), with([nan](auto &o) { o.resolution = nan; }),
         "The resolution must be a finite number greater than 0."},
        {"infinite resolution", good.get(), with([inf](auto &o) { o.resolution = inf; }),
         "The resolution must be a finite number greater than 0."},
        {"zero neighbours", good.get(), with([](auto &o) { o.neighbors = 0; }),
         "The number of neighbours must be at least 1."},
        {"negative percentage", good.get(), with([](auto &o) { o.keep_percent = -1.0; }),
         "The percentage of points to keep must not be negative."},
        {"zero filter cell", good.get(), with([](auto &o) {
             // The filter cell is set together with keep_lowest, the switch that makes the
             // generator use it.
             o.keep_lowest = true;
             o.filter_cell = 0.0;
         }),
         "The filter cell size must be a finite number greater than 0."},
        {"too fine", good.get(), with([](auto &o) { o.resolution = 1e-4; }),
         "The resolution is too fine for this area."},
        {"far too fine", good.get(), with([](auto &o) { o.resolution = 1e-300; }),
         "The resolution is too fine for this area."},
        {"TIN of two points", two_points.get(), with([](auto &o) { o.method = 2; }),
         "A TIN needs at least three points."},
        {"no cell near a point", good.get(), with([](auto &o) {
             // Cells of 7 m give centres at 3.5, 10.5 and 17.5 along each axis. The jitter moves
             // the lattice points off these spots, so none is within 0.000001 m of a centre and
             // every cell stays empty. Hole filling has no height to start from.
             o.resolution = 7.0;
             o.max_distance = 1e-6;
         }),
         "No cell of the DTM received a height."},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Grid, report and error start with recognisable old values, which shows what a failed
        // call resets and what it leaves alone.
        DtmGrid dtm = test::make_grid(1, 1, {42.0f});
        DtmGenerator::Report report;
        report.filled = 99;
        std::string error = "old";
        EXPECT_FALSE(DtmGenerator::generate(k.cloud, k.options, dtm, report, error));
        EXPECT_EQ(error, k.error);
        EXPECT_EQ(report.filled, 0u);
        // The two groups of messages that can be given before any work on the grid starts are
        // picked by their wording. For them the caller's grid must survive. Later failures, such
        // as a TIN of two points, make no such promise here, so changing a message can change
        // which checks run.
        if (std::string(k.error).find("ground points") != std::string::npos ||
            std::string(k.error).find("must") != std::string::npos) {
            EXPECT_EQ(dtm.cols, 1); // untouched
            EXPECT_EQ(dtm.heights, std::vector<float>{42.0f});
            EXPECT_EQ(report.ground_points, 0u);
        }
        // The size check comes after the points are chosen but before cells are counted. A cell of
        // 1e-4 m over 20 m means 200,000 per axis, or 4e10 cells; at 1e-300 the count no longer
        // fits an integer type, so it has to be judged in floating point.
        if (std::string(k.error).find("too fine") != std::string::npos) {
            EXPECT_EQ(report.cells, 0u);
            EXPECT_EQ(report.used_points, report.ground_points);
        }
    }
}

TEST(DtmGenerator, KeepLowestThinsEachFilterCell) {
    // Cell (0, 0): five points, 30 % keeps ceil(1.5) = 2 and every point equal to the second lowest.
    // Cells (0, -1) and (5, -1): one point each; negative indices must not merge distant cells. Again in cells
    // of 1 mm with a point 3,000 km away in a cell of its own: cells more than 2^31 apart are grouped alike.
    for (const bool far : {false, true}) {
        SCOPED_TRACE(far ? "1 mm cells, one 3,000 km away" : "1 m cells");
        const float scale = far ? 1e-3f : 1.0f;
        // x on cell edges: with the far point the float step along x spans hundreds of cells, and a point
        // within it of an edge lies on the edge.
        Points points = {{0.0f, 0.1f, 5.0f}, {0.0f, 0.2f, 1.0f},  {0.0f, 0.3f, 2.0f}, {0.0f, 0.4f, 2.0f},
                         {0.0f, 0.5f, 3.0f}, {0.0f, -0.5f, 9.0f}, {5.0f, -0.5f, 1.0f}};
        // Only x and y shrink with the filter cell. Heights stay, so the same points must be kept
        // in both runs.
        for (Vec<3, float> &p : points) {
            p.x *= scale;
            p.y *= scale;
        }
        if (far)
            points.emplace_back(3.0e6f, 0.0f, 4.0f);
        const auto cloud = test::make_cloud(points);
        DtmGenerator::Options options;
        options.keep_lowest = true;
        options.filter_cell = scale;
        options.method = 1;
        // The far point stretches the extent to 3,000 km, so 10 km cells keep the grid at 300
        // columns. The reach grows as well, since cell centres are now kilometres from the points.
        options.resolution = far ? 1.0e4 : 1.0;
        options.max_distance = far ? 1.0e4 : 10.0;
        DtmGrid dtm;
        DtmGenerator::Report report;
        std::string error;
        ASSERT_TRUE(generate(*cloud, options, dtm, report, error)) << error;
        EXPECT_EQ(report.ground_points, points.size());
        // 1, 2, 2 of the first cell and the single points
        EXPECT_EQ(report.used_points, far ? 6u : 5u);
    }
}

TEST(DtmGenerator, ExtentComesFromAllGroundPointsBeforeThinning) {
    // The high point at x = 9.5 shares its filter cell with a lower one and is thinned away.
    const auto cloud = test::make_cloud({{0.2f, 0.2f, 1.0f}, {9.2f, 0.2f, 1.0f}, {9.5f, 0.5f, 4.0f}});
    DtmGenerator::Options options;
    options.keep_lowest = true;
    options.filter_cell = 2.0;
    // Ten percent of the two points in the shared cell is 0.2, rounded up to 1, so a cell keeps at
    // least its lowest point. With the single point near x = 0 that makes two.
    options.keep_percent = 10.0;
    DtmGrid dtm;
    DtmGenerator::Report report;
    std::string error;
    ASSERT_TRUE(generate(*cloud, options, dtm, report, error)) << error;
    EXPECT_EQ(report.used_points, 2u);
    EXPECT_EQ(dtm.cols, 10);
}

TEST(DtmGenerator, IdwAtAPointReturnsItsHeightAndPlaneFitOfThreeIsTheMean) {
    // Points at the centres of cells (0, 0), (2, 0) and (1, 2) of a 1 m grid.
    const auto cloud = test::make_cloud({{0.5f, 0.5f, 1.0f}, {2.5f, 0.5f, 2.0f}, {1.5f, 2.5f, 6.0f}});
    DtmGenerator::Options options;
    // The inverse distance is infinite where a point lies on a cell centre, so such a cell must
    // take the point's height directly. That is why exact equality is tested.
    options.method = 1;
    options.fill_holes = false;
    DtmGrid dtm;
    DtmGenerator::Report report;
    std::string error;
    ASSERT_TRUE(generate(*cloud, options, dtm, report, error)) << error;
    EXPECT_EQ(dtm.heights[0], 1.0f);
    EXPECT_EQ(dtm.heights[2], 2.0f);
    EXPECT_EQ(dtm.heights[1 + 2 * 3], 6.0f);
    // A plane through the three points would return 1 in the first cell. Expecting (1 + 2 + 6) / 3
    // = 3 everywhere fixes the rule that three neighbours are averaged and not fitted.
    options.method = 0;
    ASSERT_TRUE(generate(*cloud, options, dtm, report, error)) << error;
    for (const float h : dtm.heights)
        EXPECT_FLOAT_EQ(h, 3.0f);
}

TEST(DtmGenerator, PlaneFitClampsToTheNeighbourRangeAndFallsBackOnWalls) {
    // A ramp z = x sampled at x in [0, 2]: the fit extrapolated to x = 9.5 is clamped to the highest z.
    Points ramp;
    for (int i = 0; i <= 4; ++i)
        for (int j = 0; j <= 4; ++j)
            ramp.emplace_back(0.5f * i, 0.5f * j, 0.5f * i);
    ramp.emplace_back(9.9f, 0.0f, 0.0f); // widens the extent; far from the cells of interest
    const auto cloud = test::make_cloud(ramp);
    DtmGenerator::Options options;
    // There are 26 points, so each cell takes all but its farthest one, and distant cells still
    // have to extrapolate from the ramp.
    options.neighbors = 25;
    options.fill_holes = false;
    DtmGrid dtm;
    DtmGenerator::Report report;
    std::string error;
    ASSERT_TRUE(generate(*cloud, options, dtm, report, error)) << error;
    // NaN fails both comparisons, so the loop also proves that every cell received a height
    // although filling is off.
    for (const float h : dtm.heights) {
        EXPECT_GE(h, 0.0f);
        EXPECT_LE(h, 2.0f);
    }
    // A vertical wall (points on x = 1 with z spread): |n.z| < 0.1, the value is the centroid z.
    Points wall;
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k)
            wall.emplace_back(1.0f, 0.25f * j, static_cast<float>(k));
    // All 16 wall points become neighbours. Their plane is vertical and has no single z at a given
    // x and y, so the mean of 0, 1, 2 and 3 is expected, 1.5.
    options.neighbors = 16;
    ASSERT_TRUE(generate(*test::make_cloud(wall), options, dtm, report, error)) << error;
    EXPECT_FLOAT_EQ(dtm.heights[0], 1.5f);
}

TEST(DtmGenerator, TinLeavesCellsBeyondTheDistanceEmptyInsideTheHull) {
    // A 20 m square with a sparse centre: only the four corners and points along the border.
    Points points;
    // Each corner is added twice, by two of the four lines, so the triangulation also has to cope
    // with points at the same position.
    for (int i = 0; i <= 20; ++i) {
        points.emplace_back(static_cast<float>(i), 0.0f, 1.0f);
        points.emplace_back(static_cast<float>(i), 20.0f, 1.0f);
        points.emplace_back(0.0f, static_cast<float>(i), 1.0f);
        points.emplace_back(20.0f, static_cast<float>(i), 1.0f);
    }
    const auto cloud = test::make_cloud(points);
    DtmGenerator::Options options;
    options.method = 2;
    options.max_distance = 3.0;
    options.fill_holes = false;
    DtmGrid dtm;
    DtmGenerator::Report report;
    std::string error;
    ASSERT_TRUE(generate(*cloud, options, dtm, report, error)) << error;
    // The centre of this cell is 9.5 m from the border, far beyond the 3 m limit, although
    // triangles cover it.
    EXPECT_TRUE(std::isnan(dtm.heights[10 + 10 * dtm.cols]));
    EXPECT_FLOAT_EQ(dtm.heights[1 + 1 * dtm.cols], 1.0f);
    EXPECT_EQ(report.filled, 0u);
    EXPECT_LT(report.interpolated, report.cells);
    for (int r = 0; r < dtm.rows; ++r)
        for (int c = 0; c < dtm.cols; ++c) {
            // dx and dy are the distances from the cell centre to the nearer border on each axis:
            // 0.5, 1.5, 2.5, 3.5 and so on. Border points are up to 0.5 m off to the side, which
            // makes 2.5 about 2.55 and still within 3, while 3.5 is outside, so no cell is a
            // borderline case.
            const double dx = std::min(c + 0.5, 19.5 - c), dy = std::min(r + 0.5, 19.5 - r);
            const bool near = std::min(dx, dy) <= 3.0;
            EXPECT_EQ(!std::isnan(dtm.heights[c + r * dtm.cols]), near) << c << ", " << r;
        }
    options.fill_holes = true;
    ASSERT_TRUE(generate(*cloud, options, dtm, report, error)) << error;
    EXPECT_EQ(report.interpolated + report.filled, report.cells);
    EXPECT_NEAR(dtm.heights[10 + 10 * dtm.cols], 1.0f, 1e-3f);
}

// Inside the hull a TIN cell has a height exactly when its nearest point is within the distance limit, the
// rule IDW applies on its own: sparse points (long triangles) and a dense cluster, seeded.
TEST(DtmGenerator, TinDistanceRuleMatchesTheNearestPointRule) {
    const unsigned int seed = 99;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> across(0.0f, 60.0f), cluster(30.0f, 31.0f);
    // The four corners make the hull the whole square. Cells outside a hull would be empty for the
    // TIN alone and spoil the comparison.
    Points points = {{0.0f, 0.0f, 1.0f}, {60.0f, 0.0f, 1.0f}, {0.0f, 60.0f, 1.0f}, {60.0f, 60.0f, 1.0f}};
    for (int i = 0; i < 80; ++i)
        points.emplace_back(across(rng), across(rng), 2.0f);
    for (int i = 0; i < 6000; ++i)
        points.emplace_back(cluster(rng), cluster(rng), 3.0f);
    const auto cloud = test::make_cloud(points);
    DtmGenerator::Options options;
    options.max_distance = 3.0;
    options.fill_holes = false;
    DtmGrid tin, idw;
    DtmGenerator::Report report;
    std::string error;
    // Only the method differs between the two runs; cloud, limit and extent are shared, so equal
    // indices mean the same cell.
    options.method = 2;
    ASSERT_TRUE(generate(*cloud, options, tin, report, error)) << error;
    options.method = 1;
    ASSERT_TRUE(generate(*cloud, options, idw, report, error)) << error;
    ASSERT_EQ(tin.heights.size(), idw.heights.size());
    std::size_t empty = 0;
    for (std::size_t i = 0; i < tin.heights.size(); ++i) {
        EXPECT_EQ(std::isnan(tin.heights[i]), std::isnan(idw.heights[i])) << "cell " << i;
        empty += std::isnan(tin.heights[i]) ? 1 : 0;
    }
    // Guards against a comparison that proves nothing: both empty and filled cells have to occur.
    EXPECT_GT(empty, 0u);
    EXPECT_LT(empty, tin.heights.size());
}

// Points at the centres of a 3 x 3 grid of 1 m cells except the holes; IDW with a short reach gives the
// points' heights exactly and leaves the holes empty before filling.
DtmGrid filled_grid(const std::vector<float> &values, DtmGenerator::Report &report) {
    // Takes nine values, south row first, with NaN for a hole. The outer rows and columns each
    // need at least one known value, or the extent shrinks and the indices no longer match.
    Points points;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!std::isnan(values[c + 3 * r]))
                points.emplace_back(c + 0.5f, r + 0.5f, values[c + 3 * r]);
    DtmGenerator::Options options;
    options.method = 1;
    // Known cells have a point at distance 0, while a hole's nearest possible point is 1 m away,
    // so 0.5 separates the two.
    options.max_distance = 0.5;
    DtmGrid dtm;
    std::string error;
    // The temporary cloud lives until the end of this statement, which is long enough for the call
    // that uses its raw pointer.
    EXPECT_TRUE(DtmGenerator::generate(test::make_cloud(points).get(), options, dtm, report, error)) << error;
    return dtm;
}

TEST(DtmGenerator, HoleFillingRelaxesHolesToTheMeanOfTheirNeighbours) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    DtmGenerator::Report report;
    const DtmGrid inner = filled_grid({0, 3, 0, 1, nan, 2, 0, 4, 0}, report);
    EXPECT_EQ(report.interpolated, 8u);
    EXPECT_EQ(report.filled, 1u);
    // Only the four side neighbours count: (3 + 1 + 2 + 4) / 4 = 2.5. Including the zero diagonals
    // would give 1.25. The tolerance leaves room for an iterative solution that stops close to the
    // mean.
    EXPECT_NEAR(inner.heights[4], 2.5f, 2e-3f);
    // A border hole averages its three existing neighbours; the known cells are never modified.
    const DtmGrid border = filled_grid({1, nan, 3, 0, 8, 0, 1, 1, 1}, report);
    // The neighbours are 1, 3 and 8, with nothing to the south, so the divisor is 3 and the result
    // 12 / 3 = 4.
    EXPECT_NEAR(border.heights[1], 4.0f, 2e-3f);
    EXPECT_EQ(border.heights[4], 8.0f);
    EXPECT_EQ(border.heights[0], 1.0f);
}

} // namespace
} // namespace tq
