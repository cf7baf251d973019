/*
 * Checks the per-point mass, force direction and centrality values of ClusteringLgc, and its
 * average distances, on clouds small enough to work out by hand. Each test builds an object from a
 * few points, runs one compute call and then reads the results through get_lgc_points().
 * Coincident points, too few points and an object built without a cloud cover the cases where a
 * division or a neighbour search has nothing to work on.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/clustering/clustering_lgc.h>
#include <tavmar/core/point_cloud.h>

namespace {

using Point = tq::Vec<3, float>;
using LgcPt = tq::ClusteringLgc::LgcPt;

std::shared_ptr<tq::PointCloud> shared_cloud(const std::vector<Point> &points) {
    auto cloud = std::make_shared<tq::PointCloud>();
    for (const Point &p : points)
        cloud->add_vertex(p);
    return cloud;
}

// Infinity passes this check, so callers that need finite values test for that separately.
bool has_nan(const LgcPt &pt) {
    return std::isnan(pt.mass) || std::isnan(pt.lrf[0]) || std::isnan(pt.lrf[1]) || std::isnan(pt.lrf[2]) ||
           std::isnan(pt.ce) || std::isnan(pt.co);
}

const std::vector<Point> unit_square = {Point(0, 0, 0), Point(1, 0, 0), Point(1, 1, 0), Point(0, 1, 0)};

TEST(ClusteringLgc, MassOfKnownNeighbourhoods) {
    tq::ClusteringLgc square(shared_cloud(unit_square));
    // The two nearest corners of each corner are both 1 away, and 1 / (1 + 1) = 0.5.
    square.compute_mass_knn(2);
    for (const LgcPt &pt : square.get_lgc_points()) {
        EXPECT_FLOAT_EQ(pt.mass, 0.5f);
        EXPECT_EQ(pt.flags[1], 0);
    }

    tq::ClusteringLgc five(
        shared_cloud({Point(0, 0, 0), Point(1, 0, 0), Point(2, 0, 0), Point(3, 0, 0), Point(4, 0, 0)}));
    // Five points leave each one only four others, one short of k.
    five.compute_mass_knn(5);
    for (const LgcPt &pt : five.get_lgc_points()) {
        EXPECT_EQ(pt.mass, 0.0f);
        EXPECT_EQ(pt.flags[1], 1) << "isolated: too few points for k";
    }

    tq::ClusteringLgc radius(shared_cloud(unit_square));
    // A radius of 1.2 takes in the two sides of length 1 but not the diagonal of about 1.414. The
    // radius variant takes the root of the summed squares: 1 / sqrt(1 + 1).
    radius.compute_mass_radius_1(1.2f);
    for (const LgcPt &pt : radius.get_lgc_points())
        EXPECT_FLOAT_EQ(pt.mass, 1.0f / std::sqrt(2.0f));
}

// Three points on a line, k = 2: the middle one feels equal and opposite pulls; an end point feels both
// others towards +x: lrf = 2 · (1/3) · ((1/2) / 1 + (1/3) / 4).
TEST(ClusteringLgc, LrfOfCollinearPoints) {
    tq::ClusteringLgc lgc(shared_cloud({Point(-1, 0, 0), Point(0, 0, 0), Point(1, 0, 0)}));
    lgc.compute_ce_co_knn(2);
    const std::vector<LgcPt> pts = lgc.get_lgc_points();
    // The neighbours of the left end are 1 and 2 away, giving 1 / (1 + 2); those of the middle
    // point are both 1 away.
    EXPECT_FLOAT_EQ(pts[0].mass, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(pts[1].mass, 0.5f);
    EXPECT_NEAR(pts[0].lrf[0], 2.0 / 3.0 * (0.5 + 1.0 / 12.0), 1e-6);
    EXPECT_NEAR(pts[2].lrf[0], -2.0 / 3.0 * (0.5 + 1.0 / 12.0), 1e-6);
    EXPECT_NEAR(pts[1].lrf[0], 0.0, 1e-6);
    // The end point's neighbours both lie along its LRF, so the unit vectors from them point against it.
    EXPECT_NEAR(pts[0].ce, -1.0, 1e-6);
    EXPECT_TRUE(pts[0].co < 0.0f) << "its LRF opposes the other end's";
}

// Coincident points have no direction between them: no NaN anywhere, and a duplicate adds no force.
TEST(ClusteringLgc, CoincidentNeighboursGiveNoNan) {
    tq::ClusteringLgc with_duplicate(
        shared_cloud({Point(-1, 0, 0), Point(0, 0, 0), Point(0, 0, 0), Point(2, 0, 0), Point(0, 3, 0)}));
    with_duplicate.compute_ce_co_knn(3);
    for (const LgcPt &pt : with_duplicate.get_lgc_points()) {
        EXPECT_FALSE(has_nan(pt));
        EXPECT_TRUE(std::isfinite(pt.lrf[0]) && std::isfinite(pt.lrf[1]) && std::isfinite(pt.lrf[2]));
    }

    // Five copies of one point make every neighbour distance 0, so the mass becomes infinite. The
    // force and centrality terms must then skip such neighbours, because infinity times or over a
    // zero distance could end in NaN.
    tq::ClusteringLgc stacked(shared_cloud(std::vector<Point>(5, Point(1, 2, 3))));
    stacked.compute_ce_co_radius(0.5f);
    for (const LgcPt &pt : stacked.get_lgc_points()) {
        EXPECT_TRUE(std::isinf(pt.mass)) << "all neighbours at the point itself";
        EXPECT_FALSE(has_nan(pt));
        EXPECT_EQ(pt.lrf[0], 0.0f);
        EXPECT_EQ(pt.co, 0.0f);
    }
}

TEST(ClusteringLgc, AverageDistances) {
    tq::ClusteringLgc square(shared_cloud(unit_square));
    // Two neighbours at distance 1 give sqrt(1 + 1) / 2, the root of the summed squares over k,
    // not the mean distance of 1.
    EXPECT_DOUBLE_EQ(square.compute_average_distance_knn(2, 10), std::sqrt(2.0) / 2.0);
    EXPECT_DOUBLE_EQ(square.compute_average_distance_knn_1(2, 10), std::sqrt(2.0) / 2.0);
    // Within 1.5 a corner sees the other three, at 1, 1 and sqrt(2). The _1 variant averages the
    // distances, about 1.138; the plain one takes sqrt(1 + 1 + 2) / 3, about 0.667.
    EXPECT_NEAR(square.compute_average_distance_radius_1(1.5f, 4), (2.0 + std::sqrt(2.0)) / 3.0, 1e-6);
    EXPECT_NEAR(square.compute_average_distance_radius(1.5f, 4), std::sqrt(4.0) / 3.0, 1e-6);
    EXPECT_EQ(square.compute_average_distance_knn(4, 10), 0.0) << "fewer than k + 1 points";
    EXPECT_EQ(square.compute_average_distance_knn_1(4, 10), 0.0);
    EXPECT_EQ(square.compute_average_distance_radius_1(0.5f, 4), 0.0);
}

TEST(ClusteringLgc, WithoutCloud) {
    // Built from a bare point list, the object has no cloud to search. The compute calls leave the
    // initial values in place, and of the four averages only the knn one returns 0 instead of
    // throwing.
    tq::ClusteringLgc lgc(std::vector<Point>{Point(0, 0, 0), Point(1, 0, 0), Point(2, 0, 0)});
    lgc.compute_ce_co_knn(1);
    lgc.compute_mass_radius(2.0f);
    for (const LgcPt &pt : lgc.get_lgc_points()) {
        EXPECT_EQ(pt.mass, 0.0f);
        EXPECT_EQ(pt.ce, std::numeric_limits<float>::max());
    }
    EXPECT_EQ(lgc.compute_average_distance_knn(1, 1), 0.0);
    EXPECT_THROW(lgc.compute_average_distance_knn_1(1, 1), std::runtime_error);
    EXPECT_THROW(lgc.compute_average_distance_radius(1.0f, 1), std::runtime_error);
    EXPECT_THROW(lgc.compute_average_distance_radius_1(1.0f, 1), std::runtime_error);
}

} // namespace
