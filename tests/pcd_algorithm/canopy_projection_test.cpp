/*
 * Checks planar convex hulls, polygon areas and the crown cover computed from point clouds. The
 * hull tests compare small inputs with exact outlines and random ones with the geometric
 * definition, using a signed cross product. The cover tests build a cloud with one colour per
 * tree, run the computation, and compare its crowns and report with hand-worked areas or with a
 * brute-force count of 0.1 m cells. The closing tests cover a zero extent and failing inputs,
 * where old results must be cleared.
 */
#include <pcd_algorithm/canopy_projection.h>

#include "canopy_test_support.h"

#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace tq {
namespace {

using canopy_test::CloudBuilder;
using Polygon = std::vector<Vec<2, float>>;

// Positive when b lies left of the line from o to a, zero when the three are collinear: o (0, 0),
// a (1, 0), b (0, 1) gives 1. The casts make the subtractions and products run in double, so the
// sign near an edge is not decided by float rounding.
double cross(const Vec<2, float> &o, const Vec<2, float> &a, const Vec<2, float> &b) {
    return (static_cast<double>(a.x) - o.x) * (static_cast<double>(b.y) - o.y) -
           (static_cast<double>(a.y) - o.y) * (static_cast<double>(b.x) - o.x);
}

TEST(CanopyProjection, HullOfASquareWithItsCentreAndRepeats) {
    // The input repeats (1, 1) and holds (0, 0.5) on the left edge; neither the repeat nor the
    // edge point may become a corner. The exact comparison also fixes the order: counter-clockwise
    // from the smallest x, then y.
    const Polygon hull =
        CanopyProjection::convex_hull({{1, 1}, {0, 1}, {0.5f, 0.5f}, {1, 0}, {0, 0}, {1, 1}, {0, 0.5f}});
    EXPECT_EQ(hull, (Polygon{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    EXPECT_DOUBLE_EQ(CanopyProjection::polygon_area(hull), 1.0);
}

TEST(CanopyProjection, DegenerateHullsHaveNoArea) {
    // Repeats collapse to one point and collinear points to their two ends, smaller x first. In
    // the last case the points with a NaN or infinite coordinate are dropped, leaving a two-point
    // hull.
    const struct {
        Polygon input;
        Polygon expected;
    } cases[] = {
        {{}, {}},
        {{{2, 3}}, {{2, 3}}},
        {{{2, 3}, {2, 3}, {2, 3}}, {{2, 3}}},
        {{{5, 1}, {2, 3}}, {{2, 3}, {5, 1}}},
        {{{3, 3}, {1, 1}, {2, 2}, {0, 0}}, {{0, 0}, {3, 3}}}, // collinear
        {{{1, 1}, {std::nanf(""), 0}, {2, HUGE_VALF}, {0, 0}}, {{0, 0}, {1, 1}}},
    };
    for (const auto &test : cases) {
        const Polygon hull = CanopyProjection::convex_hull(test.input);
        EXPECT_EQ(hull, test.expected);
        EXPECT_EQ(CanopyProjection::polygon_area(hull), 0.0);
    }
}

// Seeded random clouds against the definition: strictly convex, counter-clockwise, every input inside.
TEST(CanopyProjection, HullEnclosesRandomPoints) {
    const unsigned seed = 20261217u;
    std::mt19937 rng(seed);
    std::normal_distribution<float> coordinate(0.0f, 3.0f);
    for (int round = 0; round < 20; ++round) {
        // Sizes run from 5 to 195 points.
        Polygon points(5 + round * 10);
        for (Vec<2, float> &p : points)
            p = Vec<2, float>(coordinate(rng), coordinate(rng));
        const Polygon hull = CanopyProjection::convex_hull(points);
        ASSERT_GE(hull.size(), 3u) << "seed " << seed << " round " << round;
        for (std::size_t k = 0; k < hull.size(); ++k) {
            const Vec<2, float> &a = hull[k];
            const Vec<2, float> &b = hull[(k + 1) % hull.size()];
            // Strictly positive, so a corner in the middle of a straight edge fails; the modulo
            // closes the ring at the last two corners.
            EXPECT_GT(cross(a, b, hull[(k + 2) % hull.size()]), 0.0) << "seed " << seed << " round " << round;
            // Zero is allowed here because the corners a and b are themselves among the points.
            for (const Vec<2, float> &p : points)
                EXPECT_GE(cross(a, b, p), 0.0) << "seed " << seed << " round " << round;
        }
        // Each cross product with the origin is twice a signed triangle area, so the sum is twice
        // the polygon's area.
        double shoelace = 0.0;
        for (std::size_t k = 0; k < hull.size(); ++k)
            shoelace += cross(Vec<2, float>(0, 0), hull[k], hull[(k + 1) % hull.size()]);
        EXPECT_NEAR(CanopyProjection::polygon_area(hull), 0.5 * shoelace, 1e-9 * std::abs(shoelace));
    }
}

// Two identical 2 m x 2 m crowns on the 0.1 m raster, a third crown elsewhere and degenerate trees.
TEST(CanopyProjection, CrownsCoverAndExtent) {
    CloudBuilder builder;
    // Colour tells the trees apart: a and b get the same points yet must come out as two crowns.
    const Vec<3, float> a(0.1f, 0, 0), b(0.2f, 0, 0), c(0.3f, 0, 0), single(0.4f, 0, 0), line(0.5f, 0, 0);
    for (const Vec<3, float> &color : {a, b})
        for (const Vec<2, float> &p : Polygon{{1, 1}, {3, 1}, {3, 3}, {1, 3}, {2, 2}})
            builder.tree({p.x, p.y, 5.0f}, color);
    for (const Vec<2, float> &p : Polygon{{6, 1}, {8.05f, 1}, {6, 3.05f}})
        builder.tree({p.x, p.y, 5.0f}, c);
    builder.tree({4, 4, 1}, single);
    builder.tree({0, 4, 1}, line).tree({1, 4, 1}, line).tree({2, 4, 1}, line);
    builder.add({100, 100, 0}, 2, a); // ground does not widen the extent
    const auto cloud = builder.build();

    std::vector<CanopyProjection::Crown> crowns;
    CanopyProjection::Report report;
    std::string error;
    ASSERT_TRUE(CanopyProjection::compute(cloud.get(), crowns, report, error)) << error;
    ASSERT_EQ(crowns.size(), 5u);
    EXPECT_EQ(crowns[0].color, a);
    EXPECT_EQ(crowns[0].outline, (Polygon{{1, 1}, {3, 1}, {3, 3}, {1, 3}}));
    EXPECT_DOUBLE_EQ(crowns[0].area, 4.0);
    EXPECT_DOUBLE_EQ(crowns[1].area, 4.0);
    EXPECT_NEAR(crowns[2].area, 0.5 * 2.05 * 2.05, 1e-5);
    EXPECT_EQ(crowns[3].outline.size(), 1u);
    EXPECT_EQ(crowns[4].outline.size(), 2u);
    EXPECT_EQ(crowns[3].area + crowns[4].area, 0.0);
    // Overlapping crowns count twice here, 4 + 4 + 2.10, whereas the cover below counts their
    // shared cells once.
    EXPECT_NEAR(report.crowns_area, 8.0 + 0.5 * 2.05 * 2.05, 1e-5);
    // Extent x 0..8.05, y 1..4.
    EXPECT_NEAR(report.extent_area, 3.0 * 8.05, 1e-5);
    // Cell centres lie 0.05 m inside the squares' edges: 20 x 20 cells. The triangle holds the centres
    // (6.05 + 0.1 i, 1.05 + 0.1 j) with i + j <= 19, its hypotenuse 0.05 m beyond the last: 20 * 21 / 2 cells.
    EXPECT_NEAR(report.cover_area, 4.0 + 2.1, 1e-9);
    EXPECT_NEAR(CanopyProjection::cover_percentage(report), 6.1 * 100.0 / (3.0 * 8.05), 1e-4);
}

// The raster's row runs against a test of every cell centre against every crown.
TEST(CanopyProjection, CoverMatchesABruteForceRaster) {
    const unsigned seed = 777u;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> centre(0.0f, 12.0f), offset(-2.5f, 2.5f);
    CloudBuilder builder;
    // Crowns 0 to 7 have their points on a 0.05 m lattice, so that edges run through cell centres; the last
    // four are slivers narrower than a cell, slanted or level.
    const auto lattice = [](float v) { return std::round(v * 20.0f) / 20.0f; };
    // Trees 16 to 19 have width 0.01, which keeps y within 0.025 m of the centre line: a strip at
    // most 0.05 m thick, half a cell. Trees 18 and 19 also rise 0.3 m per metre of x.
    for (int t = 0; t < 20; ++t) {
        const float cx = centre(rng), cy = centre(rng);
        const float width = t < 16 ? 1.0f : 0.01f;
        const float slant = t < 18 ? 0.0f : 0.3f;
        for (int i = 0; i < 40; ++i) {
            const float dx = offset(rng);
            float x = cx + dx, y = cy + slant * dx + width * offset(rng);
            if (t < 8) {
                x = lattice(x);
                y = lattice(y);
            }
            // Multiples of 1/32 are exact in float, so the 20 trees have 20 distinct colours.
            builder.tree({x, y, 10.0f}, {t / 32.0f, 0.5f, 0.5f});
        }
    }
    const auto cloud = builder.build();
    std::vector<CanopyProjection::Crown> crowns;
    CanopyProjection::Report report;
    std::string error;
    ASSERT_TRUE(CanopyProjection::compute(cloud.get(), crowns, report, error)) << error;

    // Every point in this cloud is a tree point, so the box of all points is the trees' extent.
    GenericBox<2, float> extent;
    for (const Vec<3, float> &p : cloud->points())
        extent.grow(Vec<2, float>(p.x, p.y));
    // Rounding up keeps the partly filled last column: a range of 14.23 m gives 143 columns.
    const int cols = static_cast<int>(std::ceil(extent.range(0) / 0.1));
    const int rows = static_cast<int>(std::ceil(extent.range(1) / 0.1));
    std::size_t covered = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // The offset is rounded to float before the minimum is added. With lattice edges
            // running through cell centres, a different rounding order could move a centre across
            // an edge and change the count.
            const Vec<2, float> p(static_cast<float>((c + 0.5) * 0.1) + extent.min_coord(0),
                                  static_cast<float>((r + 0.5) * 0.1) + extent.min_coord(1));
            bool in_any = false;
            for (const CanopyProjection::Crown &crown : crowns) {
                // Outlines of one or two points cover no cell; for the others a centre exactly on
                // an edge counts as inside.
                bool in = crown.outline.size() >= 3;
                for (std::size_t k = 0; in && k < crown.outline.size(); ++k)
                    in = cross(crown.outline[k], crown.outline[(k + 1) % crown.outline.size()], p) >= 0.0;
                in_any = in_any || in;
            }
            covered += in_any ? 1 : 0;
        }
    EXPECT_NEAR(report.cover_area, static_cast<double>(covered) * 0.01, 1e-9) << "seed " << seed;
    // Cell counts only approximate areas, so this bound is a property of the seeded crowns, not of
    // every possible sliver.
    EXPECT_LE(report.cover_area, report.crowns_area) << "seed " << seed;
}

TEST(CanopyProjection, ZeroExtentGivesAZeroPercentage) {
    // The two points differ only in z and coincide once projected, so the percentage would
    // otherwise divide zero by zero.
    const auto cloud = CloudBuilder().tree({3, 3, 3}, {1, 1, 1}).tree({3, 3, 4}, {1, 1, 1}).build();
    std::vector<CanopyProjection::Crown> crowns;
    CanopyProjection::Report report;
    std::string error;
    ASSERT_TRUE(CanopyProjection::compute(cloud.get(), crowns, report, error)) << error;
    EXPECT_EQ(report.extent_area, 0.0);
    EXPECT_EQ(report.cover_area, 0.0);
    EXPECT_EQ(CanopyProjection::cover_percentage(report), 0.0);
}

TEST(CanopyProjection, FailuresLeaveTheCrownsEmpty) {
    // 3 km x 2 km of trees: 30,000 x 20,000 cover cells, over the limit of 400,000,000.
    const auto wide = CloudBuilder().tree({0, 0, 1}, {1, 0, 0}).tree({3000, 2000, 1}, {0, 1, 0}).build();
    const auto ground = CloudBuilder().add({0, 0, 1}, 2, {1, 0, 0}).build();
    const struct {
        const char *name;
        const PointCloud *cloud;
        std::string expected;
    } cases[] = {
        {"too wide", wide.get(), "The trees spread over too large an area for the canopy cover raster."},
        {"no trees", ground.get(), "The point cloud has no tree points (class 3)."},
        {"null cloud", nullptr, "The point cloud has no tree points (class 3)."},
    };
    for (const auto &test : cases) {
        // Starting with one crown and an area of 5 shows that a failed call clears both outputs,
        // rather than merely leaving them untouched.
        std::vector<CanopyProjection::Crown> crowns(1);
        CanopyProjection::Report report;
        report.crowns_area = 5.0;
        std::string error;
        EXPECT_FALSE(CanopyProjection::compute(test.cloud, crowns, report, error)) << test.name;
        EXPECT_EQ(error, test.expected) << test.name;
        EXPECT_TRUE(crowns.empty()) << test.name;
        EXPECT_EQ(report.crowns_area, 0.0) << test.name;
    }
}

} // namespace
} // namespace tq
