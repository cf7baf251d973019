/*
 * Tests a kd-tree engine on cones, cylinders, nearest points and ranges against answers computed
 * independently. For cones and cylinders, double-precision reference functions decide for each
 * cloud point whether it belongs and which value should be reported, and a shared checker compares
 * that with the engine's indices, values and order. Small hand-made clouds pin down the
 * boundaries, where the random test allows either answer. The remaining tests cover refused
 * parameters, queries following other queries, several threads sharing one engine, and a large
 * cloud.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

#include <tavmar/tools/kdtree/kdtree_search_brok.h>

#include "kdtree_test_support.h"

namespace {

using tq_test::CloudKind;
using tq_test::Point;

// Casting one factor widens each product before it is formed, so multiplying and adding don't
// round in float.
double dot(const Point &a, const Point &b) {
    return static_cast<double>(a[0]) * b[0] + static_cast<double>(a[1]) * b[1] + static_cast<double>(a[2]) * b[2];
}

// The subtraction still happens in the coordinates' own type; only dot widens. Its rounding is
// among the errors the borderline bands below absorb.
Point minus(const Point &a, const Point &b) {
    return Point(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// Reference membership of one point, in double. `margin` > 0 when the point lies so close to a
// boundary that float rounding may put it on either side.
struct Membership {
    bool inside;
    bool borderline;
    // The value the engine should report for this point if it is inside. Which quantity that is
    // depends on report_axis.
    double value;
};

// The region lies between two spheres around the apex, passing through p1 and p2, and within the
// angle of the axis towards p2, which must differ from the apex. For apex (0, 0, 0), p2 (10, 0, 0)
// and x (3, 3.99, 0), d2 is 24.92 and c is 3, so the cosine is about 0.601. The reported value is
// 24.92 from the apex, or 24.92 - 9 = 15.92 from the axis.
Membership in_cone(const Point &x, const Point &apex, const Point &p1, const Point &p2, double angle,
                   bool report_axis) {
    const Point d = minus(x, apex);
    const Point w = minus(p2, apex);
    const double d2 = dot(d, d);
    const double lo = dot(minus(p1, apex), minus(p1, apex));
    const double hi = dot(w, w);
    const double c = dot(d, w) / std::sqrt(hi);
    // At the apex there is no direction to measure. The value -2 lies below every real cosine, so
    // the point fails the angle test without a division by zero.
    const double cosine = d2 > 0 ? c / std::sqrt(d2) : -2.0;
    const double eps = 1e-5;
    Membership m;
    m.inside = d2 >= lo && d2 <= hi && d2 > 0 && cosine > std::cos(angle);
    // Adding 1 to the scale keeps the band from vanishing near zero and lets it grow with large
    // distances. Cosines are bounded, so their band is fixed.
    m.borderline = std::abs(d2 - lo) <= eps * (1 + lo) || std::abs(d2 - hi) <= eps * (1 + hi) ||
                   std::abs(cosine - std::cos(angle)) <= eps;
    m.value = report_axis ? d2 - c * c : d2;
    return m;
}

// Splits the offset from p1 into t, the signed distance along the axis, and perp2, the squared
// distance from it. With p1 (0, 0, 0), p2 (4, 0, 0) and radius 1, the point (2, 1, 0) has t = 2
// and perp2 = 5 - 4 = 1, which is not below 1, so it is outside.
Membership in_cylinder(const Point &x, const Point &p1, const Point &p2, double radius, bool report_axis) {
    const Point d = minus(x, p1);
    const Point w = minus(p2, p1);
    const double length2 = dot(w, w);
    // When both ends coincide there is no axis direction. With t fixed at 0, perp2 is the full
    // squared distance, and the region becomes a ball around p1.
    const double t = length2 > 0 ? dot(d, w) / std::sqrt(length2) : 0.0;
    const double perp2 = dot(d, d) - t * t;
    const double eps = 1e-5;
    Membership m;
    // Squaring loses the sign, so t >= 0 needs its own test: t = -0.5 would pass t * t <= 16
    // although the point lies behind p1. The end planes belong to the region, the curved surface
    // does not.
    m.inside = t >= 0 && t * t <= length2 && perp2 < radius * radius;
    m.borderline = std::abs(t) <= eps * (1 + std::sqrt(length2)) || std::abs(t * t - length2) <= eps * (1 + length2) ||
                   std::abs(perp2 - radius * radius) <= eps * (1 + radius * radius);
    m.value = report_axis ? perp2 : t * t;
    return m;
}

// Compares a cone or cylinder answer with the reference over every point of the cloud.
template <class Reference>
void expect_region_answer(const std::vector<Point> &cloud, const std::vector<int> &indices,
                          const std::vector<float> &values, int returned, Reference reference) {
    ASSERT_EQ(indices.size(), values.size());
    EXPECT_EQ(static_cast<std::size_t>(returned), indices.size());
    // Marks the points already returned. It catches an index reported twice here, and the second
    // loop uses it to find points left out.
    std::vector<char> reported(cloud.size(), 0);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        ASSERT_TRUE(indices[i] >= 0 && static_cast<std::size_t>(indices[i]) < cloud.size());
        const std::size_t index = static_cast<std::size_t>(indices[i]);
        EXPECT_FALSE(reported[index]);
        reported[index] = 1;
        const Membership m = reference(cloud[index]);
        // The tolerance is relative for large values and absolute near zero, since the engine
        // returns floats and the reference is in double.
        EXPECT_NEAR(values[i], m.value, 1e-4 * (1 + std::abs(m.value))) << "point " << index;
        if (i > 0) {
            EXPECT_LE(values[i - 1], values[i]) << "results run by increasing value";
        }
    }
    // The loop above sees only what was returned, so a missed point shows up only by going over
    // the whole cloud. Borderline points may be reported or not.
    for (std::size_t i = 0; i < cloud.size(); ++i) {
        const Membership m = reference(cloud[i]);
        if (!m.borderline) {
            EXPECT_EQ(static_cast<bool>(reported[i]), m.inside) << "point " << i << " " << cloud[i];
        }
    }
}

} // namespace

TEST(KdTreeSearchBrok, ConeAndCylinderAgreeWithBruteForce) {
    const std::uint32_t seed = 1234567u;
    std::cout << "[ seed     ] cone and cylinder: " << seed << std::endl;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const std::vector<Point> cloud = tq_test::random_cloud(CloudKind::Cube, 4000, seed);
    const tq::KdTreeSearch_Brok search(cloud);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-0.2f, 1.2f);
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    auto random_point = [&] { return Point(unit(rng), unit(rng), unit(rng)); };

    std::vector<int> indices;
    std::vector<float> values;
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        // Even trials ask for distances to the axis, odd ones for the other measure.
        const bool report_axis = trial % 2 == 0;

        const Point apex = random_point();
        const Point far_end = random_point();
        // Places p1 on the segment from the apex to far_end, at most 0.3 of the way along, so the
        // inner sphere is never larger than the outer one. With s1 = 0.15 and ends 1 apart, the
        // radii are 0.15 and 1.
        const float s1 = 0.3f * fraction(rng);
        const Point p1(apex[0] + s1 * (far_end[0] - apex[0]), apex[1] + s1 * (far_end[1] - apex[1]),
                       apex[2] + s1 * (far_end[2] - apex[2]));
        // Gives angles from 0.05 to 1.25, below the right angle from which the engine refuses a
        // cone.
        const float angle = 0.05f + 1.2f * fraction(rng);
        int n = search.find_points_in_cone(apex, p1, far_end, angle, indices, values, report_axis);
        expect_region_answer(cloud, indices, values, n,
                             [&](const Point &x) { return in_cone(x, apex, p1, far_end, angle, report_axis); });

        const Point c1 = random_point();
        // Trials 1, 11, 21 and 31 use the same point for both ends, to include cylinders of zero
        // length.
        const Point c2 = trial % 10 == 1 ? c1 : random_point();
        const float radius = 0.02f + 0.3f * fraction(rng);
        n = search.find_points_in_cylinder(c1, c2, radius, indices, values, report_axis);
        expect_region_answer(cloud, indices, values, n,
                             [&](const Point &x) { return in_cylinder(x, c1, c2, radius, report_axis); });

        // The overload without values must return the same indices in the same order. The vector
        // indices still holds the cylinder answer from just above.
        std::vector<int> indices_only;
        search.find_points_in_cylinder(c1, c2, radius, indices_only, report_axis);
        EXPECT_EQ(indices_only, indices);
    }
}

TEST(KdTreeSearchBrok, ConeBoundaries) {
    const float angle = std::acos(0.6f);
    // The point (3, 4, 0) has cosine 3/5. If acos and cos did not return exactly 0.6f, rounding
    // would decide whether it is inside, so the test stops here.
    ASSERT_EQ(std::cos(angle), 0.6f) << "the surface point below needs an exact cosine";
    const std::vector<Point> cloud = {
        {1, 0, 0},       // on the inner sphere: inside
        {10, 0, 0},      // on the outer sphere: inside
        {0.999f, 0, 0},  // before the inner sphere
        {10.001f, 0, 0}, // beyond the outer sphere
        {3, 4, 0},       // on the surface (cosine exactly 0.6): outside
        {3, 3.99f, 0},   // just inside the surface
        {0, 0, 0},       // the apex
        {-3, 0, 0},      // behind the apex
    };
    const tq::KdTreeSearch_Brok search(cloud);
    std::vector<int> indices;
    std::vector<float> values;
    const Point apex(0, 0, 0), p1(1, 0, 0), p2(10, 0, 0);

    EXPECT_EQ(search.find_points_in_cone(apex, p1, p2, angle, indices, values, false), 3);
    EXPECT_EQ(indices, (std::vector<int>{0, 5, 1})); // by squared distance to the apex: 1, 24.92, 100
    // Switching the reported distance changes the order but not the members. Points 0 and 1 both
    // lie on the axis and tie at 0, and the expected list fixes their order too.
    EXPECT_EQ(search.find_points_in_cone(apex, p1, p2, angle, indices, values, true), 3);
    EXPECT_EQ(indices, (std::vector<int>{0, 1, 5})); // by squared distance to the axis: 0, 0, 15.92
}

TEST(KdTreeSearchBrok, CylinderBoundaries) {
    const std::vector<Point> cloud = {
        {0, 0, 0},     // p1: inside, t = 0
        {4, 0, 0},     // p2: inside
        {-0.5f, 0, 0}, // behind p1
        {4.5f, 0, 0},  // beyond p2
        {2, 1, 0},     // exactly at the radius: outside
        {2, 0, 0.5f},  // inside
        {0, 0.5f, 0},  // inside, in the plane through p1
    };
    const tq::KdTreeSearch_Brok search(cloud);
    std::vector<int> indices;
    std::vector<float> values;
    EXPECT_EQ(search.find_points_in_cylinder(Point(0, 0, 0), Point(4, 0, 0), 1.0f, indices, values, false), 4);
    // Points 0 and 6 both have t = 0, so their order is left open here, while the values below are
    // compared in sequence.
    EXPECT_THAT(indices, testing::UnorderedElementsAre(0, 6, 5, 1));
    EXPECT_EQ(values, (std::vector<float>{0, 0, 4, 16})); // squared distance along the axis from p1

    // A cylinder of zero length finds the points within the radius of p1, all with t^2 = 0.
    EXPECT_EQ(search.find_points_in_cylinder(Point(0, 0, 0), Point(0, 0, 0), 0.6f, indices, values, false), 3);
    // Point 2, behind p1 in the query above, now belongs: without an axis only the distance
    // counts, and 0.25 is below 0.6 squared, 0.36.
    EXPECT_THAT(indices, testing::UnorderedElementsAre(0, 6, 2));
    EXPECT_EQ(values, (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(search.find_points_in_cylinder(Point(0, 0, 0), Point(0, 0, 0), 0.6f, indices, values, true), 3);
    // The same three points, now with their full squared distances from p1, because nothing is
    // subtracted along an axis.
    EXPECT_EQ(values, (std::vector<float>{0, 0.25f, 0.25f}));
}

TEST(KdTreeSearchBrok, RefusesBadConeAndCylinderParameters) {
    const std::vector<Point> cloud = tq_test::random_cloud(CloudKind::Cube, 100, 3u);
    const tq::KdTreeSearch_Brok search(cloud);
    std::vector<int> indices{1};
    std::vector<float> values{1.0f};
    // 1.5708 is just above a right angle. NaN needs its own case because comparisons such as angle
    // < 0 are false for it.
    for (const float angle : {-0.1f, 1.5708f, 2.0f, std::nanf("")}) {
        // Filled again before each call, so an empty list afterwards proves that the refusal
        // cleared it and not an earlier round.
        indices = {1};
        EXPECT_EQ(search.find_points_in_cone(Point(0, 0, 0), Point(0.1f, 0, 0), Point(1, 1, 1), angle, indices, values,
                                             false),
                  0);
        EXPECT_TRUE(indices.empty());
    }
    // A negative radius has to be refused by its sign, since its square looks valid: -0.5 would
    // otherwise select the same points as 0.5.
    for (const float radius : {-0.5f, std::nanf("")}) {
        indices = {1};
        EXPECT_EQ(search.find_points_in_cylinder(Point(0, 0, 0), Point(1, 1, 1), radius, indices, values, false), 0);
        EXPECT_TRUE(indices.empty());
    }
}

// The tree reuses its heap and result storage; a query must not see what earlier ones left.
TEST(KdTreeSearchBrok, KNearestIsExactAfterAnyEarlierQuery) {
    const std::uint32_t seed = 8080u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const std::vector<Point> cloud = tq_test::random_cloud(CloudKind::Cube, 600, seed);
    const tq::KdTreeSearch_Brok search(cloud);
    std::vector<int> indices;
    std::vector<float> distances;
    int round = 0;
    for (const Point &q : tq_test::random_queries(cloud, 30, seed)) {
        // Four kinds of earlier query take turns, so the 5-nearest query below follows a range, a
        // cone, a cylinder and a larger k-nearest query.
        switch (round++ % 4) {
        case 0:
            search.find_points_in_range(q, 0.2f, indices, distances);
            break;
        case 1:
            // Passing q as both apex and p1 makes the inner sphere's radius 0, so the cone starts
            // right at its apex.
            search.find_points_in_cone(q, q, Point(0.5f, 0.5f, 0.5f), 1.0f, indices, distances, false);
            break;
        case 2:
            search.find_points_in_cylinder(q, Point(0.5f, 0.5f, 0.5f), 0.3f, indices, distances, true);
            break;
        default:
            search.find_closest_k_points(q, 50, indices, distances);
            break;
        }
        search.find_closest_k_points(q, 5, indices, distances);
        tq_test::expect_nearest_answer(cloud, q, 5, indices, distances, 0.0f);
        search.find_points_in_range(q, 10.0f, indices, distances); // covers every point
        // With every point in range, the answer must equal the one for k = 600, which lets the
        // nearest-point check serve for range queries too.
        tq_test::expect_nearest_answer(cloud, q, cloud.size(), indices, distances, 0.0f);
    }
}

// One engine queried from four threads at once answers every query exactly as when queried in turn
// (the grid cloud's ties make the answers depend on the heap's state).
TEST(KdTreeSearchBrok, ConcurrentQueriesGiveTheSerialAnswers) {
    const std::uint32_t seed = 9191u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const std::vector<Point> cloud = tq_test::random_cloud(CloudKind::Grid, 3000, seed);
    const std::vector<Point> queries = tq_test::random_queries(cloud, 400, seed);
    const tq::KdTreeSearch_Brok search(cloud);
    struct Answer {
        std::vector<int> knn, range, cone;
        std::vector<float> knn_d, range_d, cone_d;
    };
    // Each call mixes three kinds of query on the shared engine, so threads can meet in different
    // kinds at the same moment.
    const auto ask = [&](const Point &q, Answer &a) {
        search.find_closest_k_points(q, 12, a.knn, a.knn_d);
        search.find_points_in_range(q, 2.5f, a.range, a.range_d);
        search.find_points_in_cone(q, q, Point(2.5f, 2.5f, 2.5f), 0.6f, a.cone, a.cone_d, true);
    };
    // The serial answers are collected before any thread starts and serve as the reference.
    std::vector<Answer> serial(queries.size());
    for (std::size_t i = 0; i < queries.size(); ++i)
        ask(queries[i], serial[i]);

    // Sized in advance so that no thread causes a reallocation while others write to their
    // elements.
    std::vector<Answer> concurrent(queries.size());
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop goes on changing it. Thread 1 takes
    // queries 1, 5, 9 and so on, so each answer has a single writer and needs no lock.
    for (std::size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Repeating the queries makes the threads overlap for longer. Each round overwrites
            // the answers, so the comparison below sees those of the last one.
            for (int round = 0; round < 5; ++round)
                for (std::size_t i = t; i < queries.size(); i += 4)
                    ask(queries[i], concurrent[i]);
        });
    // Every thread must have finished before its answers are read, and a std::thread destroyed
    // while joinable would end the program.
    for (std::thread &thread : threads)
        thread.join();
    for (std::size_t i = 0; i < queries.size(); ++i) {
        EXPECT_EQ(concurrent[i].knn, serial[i].knn) << i;
        EXPECT_EQ(concurrent[i].knn_d, serial[i].knn_d) << i;
        EXPECT_EQ(concurrent[i].range, serial[i].range) << i;
        EXPECT_EQ(concurrent[i].cone, serial[i].cone) << i;
        EXPECT_EQ(concurrent[i].cone_d, serial[i].cone_d) << i;
    }
}

// A cloud large enough for its cells to be split by several threads answers like brute force.
TEST(KdTreeSearchBrok, LargeCloudBuiltInParallelIsExact) {
    const std::uint32_t seed = 2468u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const std::vector<Point> cloud = tq_test::random_cloud(CloudKind::Slab, 270000, seed);
    const tq::KdTreeSearch_Brok search(cloud);
    std::vector<int> indices;
    std::vector<float> distances;
    // Each answer is checked against the whole cloud of 270000 points, which makes a query costly
    // to verify, so 40 of them are used.
    for (const Point &q : tq_test::random_queries(cloud, 40, seed)) {
        search.find_closest_k_points(q, 7, indices, distances);
        tq_test::expect_nearest_answer(cloud, q, 7, indices, distances, 0.0f);
    }
}
