/*
 * Checks that running many kd-tree queries as one batch gives exactly what the same queries give
 * one at a time. A batch writes all answers end to end into one neighbour list and one distance
 * list, and the offsets tell where each query's answer starts and ends. A shared helper runs both
 * ways and compares them, for k-nearest and range queries, on three engines. A subclass of one
 * engine adds answers of uneven length and queries that throw, to cover the concurrent path.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <tavmar/tools/kdtree/kdtree_search_ann.h>
#include <tavmar/tools/kdtree/kdtree_search_batch.h>
#include <tavmar/tools/kdtree/kdtree_search_brok.h>
#include <tavmar/tools/kdtree/kdtree_search_nanoflann.h>

#include "kdtree_test_support.h"

namespace {

using tq_test::CloudKind;
using tq_test::Point;

// Runs the batch query and checks its flat answers against the engine's single queries, query by query.
void expect_batch_equals_single_queries(const tq::KdTreeSearch &search, const std::vector<Point> &queries, bool range,
                                        int k, float squared_radius) {
    // The range flag decides which parameter counts: k is ignored for range queries, and
    // squared_radius for k-nearest ones.
    std::vector<int> neighbors, one;
    std::vector<float> distances, one_distances;
    std::vector<std::size_t> offsets;
    if (range)
        tq::kdtree_batch::find_points_in_range(search, queries, squared_radius, neighbors, distances, offsets);
    else
        tq::kdtree_batch::find_closest_k_points(search, queries, k, neighbors, distances, offsets);
    // There is one offset more than there are queries, so the last answer has an end too. Answers
    // of lengths 2, 0 and 3 give offsets 0, 2, 2, 5. These checks come first because the slices
    // below rely on them; a failure leaves only this helper, and the calling test goes on.
    ASSERT_EQ(offsets.size(), queries.size() + 1);
    ASSERT_EQ(offsets.front(), 0u);
    ASSERT_EQ(neighbors.size(), offsets.back());
    ASSERT_EQ(distances.size(), offsets.back());
    for (std::size_t i = 0; i < queries.size(); ++i) {
        if (range)
            search.find_points_in_range(queries[i], squared_radius, one, one_distances);
        else
            search.find_closest_k_points(queries[i], k, one, one_distances);
        // Iterator arithmetic takes signed distances, hence the casts. An empty answer has first
        // equal to last and yields an empty slice.
        const auto first = static_cast<std::ptrdiff_t>(offsets[i]);
        const auto last = static_cast<std::ptrdiff_t>(offsets[i + 1]);
        // Both comparisons are exact, without tolerance: the batch must keep the single query's
        // order, even among equal distances, and the same float values.
        ASSERT_EQ(std::vector<int>(neighbors.begin() + first, neighbors.begin() + last), one) << i;
        ASSERT_EQ(std::vector<float>(distances.begin() + first, distances.begin() + last), one_distances) << i;
    }
}

struct Engine {
    std::string name;
    std::unique_ptr<tq::KdTreeSearch> search;
    // The answer expected from allows_concurrent_queries for this engine, not a setting passed to
    // it.
    bool concurrent;
};

std::vector<Engine> engines(const std::vector<Point> &cloud) {
    std::vector<Engine> all;
    all.push_back({"nanoflann", std::make_unique<tq::KdTreeSearch_NanoFLANN>(cloud), true});
    all.push_back({"brok", std::make_unique<tq::KdTreeSearch_Brok>(cloud), true});
    all.push_back({"ann", std::make_unique<tq::KdTreeSearch_ANN>(cloud), false});
    return all;
}

// Flat batch answers equal the single queries over many blocks of queries; the grid cloud's ties make the
// order of equal distances count.
TEST(KdTreeSearchBatch, AnswersEqualTheSingleQueries) {
    const std::uint32_t seed = 5150u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const std::vector<Point> cloud = tq_test::random_cloud(CloudKind::Grid, 4000, seed);
    const std::vector<Point> queries = tq_test::random_queries(cloud, 9000, seed);
    for (const Engine &engine : engines(cloud)) {
        SCOPED_TRACE(engine.name);
        EXPECT_EQ(tq::kdtree_batch::allows_concurrent_queries(*engine.search), engine.concurrent);
        // The zero in each of these two calls fills the parameter its query kind ignores.
        expect_batch_equals_single_queries(*engine.search, queries, false, 9, 0.0f);
        expect_batch_equals_single_queries(*engine.search, queries, true, 0, 1.1f);
    }
}

// k above the point count: every point (nanoflann, ANN) or nothing (brok) for every query; a radius that
// leaves most answers empty.
TEST(KdTreeSearchBatch, AnswersEqualTheSingleQueriesForShortAndEmptyAnswers) {
    const std::uint32_t seed = 77u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const std::vector<Point> cloud = tq_test::random_cloud(CloudKind::Cube, 20, seed);
    const std::vector<Point> queries = tq_test::random_queries(cloud, 3000, seed);
    for (const Engine &engine : engines(cloud)) {
        SCOPED_TRACE(engine.name);
        // Only 20 points exist for k = 30, so an answer's length can't be taken to be k.
        expect_batch_equals_single_queries(*engine.search, queries, false, 30, 0.0f);
        expect_batch_equals_single_queries(*engine.search, queries, true, 0, 0.001f);
    }
}

// A concurrent engine whose k-nearest answers differ in length from query to query (one neighbour fewer
// right of x = 0.5) and that throws for the queries marked with z = -7.
class UnevenSearch : public tq::KdTreeSearch_NanoFLANN {
public:
    using KdTreeSearch_NanoFLANN::find_closest_k_points;
    using KdTreeSearch_NanoFLANN::find_points_in_range;
    using KdTreeSearch_NanoFLANN::KdTreeSearch_NanoFLANN;

    // Overriding one overload hides the base class functions of that name, which the using
    // declarations bring back. The marked query throws before any output is touched. With k = 6, a
    // query at x = 0.7 gets 5 neighbours and one at x = 0.3 gets 6, so no fixed stride fits the
    // flat answer.
    void find_closest_k_points(const Point &p, int k, std::vector<int> &neighbors,
                               std::vector<float> &squared_distances) const override {
        check(p);
        // The qualified call is needed: an unqualified one would dispatch to this override again
        // and recurse.
        KdTreeSearch_NanoFLANN::find_closest_k_points(p, p[0] > 0.5f ? k - 1 : k, neighbors, squared_distances);
    }
    void find_points_in_range(const Point &p, float squared_radius, std::vector<int> &neighbors,
                              std::vector<float> &squared_distances) const override {
        check(p);
        KdTreeSearch_NanoFLANN::find_points_in_range(p, squared_radius, neighbors, squared_distances);
    }

private:
    static void check(const Point &p) {
        // Exact comparison works because -7 is representable as a float and the test stores the
        // same literal.
        if (p[2] == -7.0f)
            throw std::runtime_error("marked query");
    }
};

TEST(KdTreeSearchBatch, AnswersOfDifferentLengthsEqualTheSingleQueries) {
    const std::vector<Point> cloud = tq_test::random_cloud(CloudKind::Cube, 3000, 11u);
    const std::vector<Point> queries = tq_test::random_queries(cloud, 5000, 11u);
    const UnevenSearch search(cloud);
    // The subclass has to count as concurrent like its base, otherwise the uneven answers would
    // not be exercised on the concurrent path.
    ASSERT_TRUE(tq::kdtree_batch::allows_concurrent_queries(search));
    expect_batch_equals_single_queries(search, queries, false, 6, 0.0f);
}

// A query that throws on a worker thread, first or amid the others, hands its exception to the caller.
TEST(KdTreeSearchBatch, PassesAQueryExceptionToTheCaller) {
    const std::vector<Point> cloud = tq_test::random_cloud(CloudKind::Cube, 10000, 3u);
    const UnevenSearch search(cloud);
    for (const std::size_t marked : {std::size_t(0), std::size_t(6123)}) {
        SCOPED_TRACE(marked);
        // The cloud's own points serve as the 10000 queries, and one of them is replaced by the
        // marked point.
        std::vector<Point> queries(cloud.begin(), cloud.end());
        queries[marked] = Point(0.2f, 0.2f, -7.0f);
        std::vector<int> neighbors;
        std::vector<float> distances;
        std::vector<std::size_t> offsets;
        // An exception that escapes a thread's function ends the program, so a worker's exception
        // has to be carried over and rethrown in the calling thread.
        EXPECT_THROW(tq::kdtree_batch::find_closest_k_points(search, queries, 4, neighbors, distances, offsets),
                     std::runtime_error);
        EXPECT_THROW(tq::kdtree_batch::find_points_in_range(search, queries, 0.01f, neighbors, distances, offsets),
                     std::runtime_error);
    }
}

TEST(KdTreeSearchBatch, NoQueriesGiveOneOffset) {
    const std::vector<Point> cloud = tq_test::random_cloud(CloudKind::Cube, 10, 1u);
    const tq::KdTreeSearch_NanoFLANN search(cloud);
    // The outputs start with stale contents to show that an empty batch still resets them. Zero
    // queries follow the same rule of one offset more than queries, which leaves the single 0.
    std::vector<int> neighbors{1, 2};
    std::vector<float> distances{1.0f};
    std::vector<std::size_t> offsets{7};
    tq::kdtree_batch::find_closest_k_points(search, {}, 3, neighbors, distances, offsets);
    EXPECT_TRUE(neighbors.empty());
    EXPECT_TRUE(distances.empty());
    EXPECT_EQ(offsets, std::vector<std::size_t>{0});
}

} // namespace
