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

// Flat batch answers equal the single queries, query by query, over several blocks of queries; the
// grid cloud's ties make the order of equal distances count.
TEST(KdTreeSearchBatch, AnswersEqualTheSingleQueries) {
    const std::uint32_t seed = 5150u;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const std::vector<Point> cloud = tq_test::random_cloud(CloudKind::Grid, 4000, seed);
    const std::vector<Point> queries = tq_test::random_queries(cloud, 9000, seed);
    struct Engine {
        std::string name;
        std::unique_ptr<tq::KdTreeSearch> search;
        bool concurrent;
    };
    std::vector<Engine> engines;
    engines.push_back({"nanoflann", std::make_unique<tq::KdTreeSearch_NanoFLANN>(cloud), true});
    engines.push_back({"brok", std::make_unique<tq::KdTreeSearch_Brok>(cloud), true});
    engines.push_back({"ann", std::make_unique<tq::KdTreeSearch_ANN>(cloud), false});
    for (const Engine &engine : engines) {
        SCOPED_TRACE(engine.name);
        EXPECT_EQ(tq::kdtree_batch::allows_concurrent_queries(*engine.search), engine.concurrent);
        for (const bool range : {false, true}) {
            std::vector<int> neighbors, one;
            std::vector<float> distances, one_distances;
            std::vector<std::size_t> offsets;
            if (range)
                tq::kdtree_batch::find_points_in_range(*engine.search, queries, 1.1f, neighbors, distances, offsets);
            else
                tq::kdtree_batch::find_closest_k_points(*engine.search, queries, 9, neighbors, distances, offsets);
            ASSERT_EQ(offsets.size(), queries.size() + 1);
            ASSERT_EQ(neighbors.size(), offsets.back());
            ASSERT_EQ(distances.size(), offsets.back());
            for (std::size_t i = 0; i < queries.size(); ++i) {
                if (range)
                    engine.search->find_points_in_range(queries[i], 1.1f, one, one_distances);
                else
                    engine.search->find_closest_k_points(queries[i], 9, one, one_distances);
                const auto first = static_cast<std::ptrdiff_t>(offsets[i]);
                const auto last = static_cast<std::ptrdiff_t>(offsets[i + 1]);
                ASSERT_EQ(std::vector<int>(neighbors.begin() + first, neighbors.begin() + last), one) << i;
                ASSERT_EQ(std::vector<float>(distances.begin() + first, distances.begin() + last), one_distances) << i;
            }
        }
    }
}

TEST(KdTreeSearchBatch, NoQueriesGiveOneOffset) {
    const std::vector<Point> cloud = tq_test::random_cloud(CloudKind::Cube, 10, 1u);
    const tq::KdTreeSearch_NanoFLANN search(cloud);
    std::vector<int> neighbors{1, 2};
    std::vector<float> distances{1.0f};
    std::vector<std::size_t> offsets{7};
    tq::kdtree_batch::find_closest_k_points(search, {}, 3, neighbors, distances, offsets);
    EXPECT_TRUE(neighbors.empty());
    EXPECT_TRUE(distances.empty());
    EXPECT_EQ(offsets, std::vector<std::size_t>{0});
}

} // namespace

namespace {

// A query that throws on a worker thread hands its exception to the caller.
TEST(KdTreeSearchBatch, PassesAQueryExceptionToTheCaller) {
    std::vector<Point> cloud = tq_test::random_cloud(CloudKind::Cube, 10000, 3u);
    const tq::KdTreeSearch_NanoFLANN search(cloud);
    const std::vector<Point> queries(cloud.begin(), cloud.end());
    cloud.resize(10); // breaks the engine's rule: its points must keep their size
    std::vector<int> neighbors;
    std::vector<float> distances;
    std::vector<std::size_t> offsets;
    EXPECT_THROW(tq::kdtree_batch::find_closest_k_points(search, queries, 4, neighbors, distances, offsets),
                 std::out_of_range);
}

} // namespace
