/*
 * Runs four kd-tree engines through one set of tests and compares their nearest, k-nearest and
 * range answers with a brute-force scan of the same points. A table says how to build each engine
 * and where its answers may differ; the parameterised fixture looks up a row by index, and the
 * checks from the support header take the row's cap, order and tolerance. Further tests cover
 * single engines: whether points are copied or referenced, several instances alive together, and
 * the limit on range results. Distances and radii are squared throughout.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <tavmar/tools/kdtree/kdtree_search_ann.h>
#include <tavmar/tools/kdtree/kdtree_search_brok.h>
#include <tavmar/tools/kdtree/kdtree_search_flann.h>
#include <tavmar/tools/kdtree/kdtree_search_nanoflann.h>

#include "kdtree_test_support.h"

namespace {

using tq_test::CloudKind;
using tq_test::Point;

// What the engines are allowed to differ in.
struct Engine {
    std::string name;
    // The vector passed in must outlive the returned engine, because the NanoFLANN engine keeps a
    // reference to it.
    std::function<std::unique_ptr<tq::KdTreeSearch>(const std::vector<Point> &)> make;
    bool k_above_count_gives_all; // else an empty result
    std::size_t range_cap;        // most range results
    // When false, only the order check on range results is skipped; k-nearest results must be
    // ascending for every engine.
    bool range_sorted;
    // Scaled by max(1, |a|, |b|) in tq_test::close, so it acts as an absolute bound below 1: with
    // 1e-6, a distance of 0.003 may be off by 1e-6 and one of 400 by 4e-4. Zero demands exact
    // equality, which relies on the brute-force sum adding its terms in the engines' order.
    float tolerance; // relative, on squared distances
};

template <class T> std::unique_ptr<tq::KdTreeSearch> make_engine(const std::vector<Point> &points) {
    return std::make_unique<T>(points);
}

// As a cap this can't be exceeded by any count of points, so expect_range_answer then compares the
// full set of points inside the radius.
const std::size_t unlimited = std::numeric_limits<std::size_t>::max();

// The table is built on the first call and shared afterwards. Tests address rows by position, so
// the number of rows has to match the range given to INSTANTIATE_TEST_SUITE_P below.
const std::vector<Engine> &engines() {
    static const std::vector<Engine> all = {
        {"NanoFLANN", make_engine<tq::KdTreeSearch_NanoFLANN>, true, unlimited, false, 0.0f},
        {"Brok", make_engine<tq::KdTreeSearch_Brok>, false, unlimited, true, 0.0f},
        // ANN measures in double; its distances are narrowed to float.
        {"ANN", make_engine<tq::KdTreeSearch_ANN>, true, 32, true, 1e-6f},
        {"FLANN", make_engine<tq::KdTreeSearch_FLANN>, true, unlimited, true, 0.0f},
    };
    return all;
}

class KdTreeSearchEngines : public testing::TestWithParam<std::size_t> {
protected:
    const Engine &engine() const { return engines()[GetParam()]; }
};

// The name becomes the suffix of the test name, so GoogleTest needs it to be unique and free of
// spaces and punctuation.
std::string engine_name(const testing::TestParamInfo<std::size_t> &info) {
    return engines()[info.param].name;
}

struct CloudCase {
    const char *name;
    CloudKind kind;
    int count;
    std::uint32_t seed;
    float squared_radius; // about a dozen neighbours
};

// The grid case also reaches the ANN cap: 1500 points on 216 cells give about 7 per cell, and a
// squared radius of 1.5 around an interior cell takes in that cell and its 6 face neighbours,
// about 49 points against a cap of 32.
const CloudCase cloud_cases[] = {
    {"cube", CloudKind::Cube, 3000, 20261217u, 0.003f},
    {"slab", CloudKind::Slab, 3000, 4711u, 12.0f},
    {"grid with duplicates", CloudKind::Grid, 1500, 99u, 1.5f},
};

} // namespace

TEST_P(KdTreeSearchEngines, AgreesWithBruteForce) {
    for (const CloudCase &c : cloud_cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", seed " << c.seed);
        std::cout << "[ seed     ] " << engine().name << " " << c.name << ": " << c.seed << std::endl;
        const std::vector<Point> cloud = tq_test::random_cloud(c.kind, c.count, c.seed);
        const std::unique_ptr<tq::KdTreeSearch> search = engine().make(cloud);
        const float tolerance = engine().tolerance;

        std::vector<int> indices, indices_only;
        std::vector<float> distances;
        for (const Point &q : tq_test::random_queries(cloud, 120, c.seed)) {
            SCOPED_TRACE(testing::Message() << "query " << q);
            const std::vector<float> truth = tq_test::sorted_distances(cloud, q);

            // No squared distance is negative, so a value left unwritten by the query fails the
            // comparison below.
            float d = -1.0f;
            const int nearest = search->find_closest_point(q, d);
            // Stops the test before a -1 is cast to std::size_t and used as an index into the
            // cloud.
            ASSERT_GE(nearest, 0);
            EXPECT_PRED3(tq_test::close, d, truth[0], tolerance);
            // The reported distance was checked above; this measures the returned index itself, so
            // a right distance paired with a wrong point also fails.
            EXPECT_PRED3(tq_test::close, tq_test::squared_distance(cloud[static_cast<std::size_t>(nearest)], q),
                         truth[0], tolerance);
            // With a tie for first place either index is a correct answer, so the two overloads
            // are compared only when the nearest point is unique.
            if (truth[0] < truth[1]) {
                EXPECT_EQ(search->find_closest_point(q), nearest);
            }

            for (const int k : {1, 7, 16}) {
                SCOPED_TRACE(testing::Message() << "k = " << k);
                search->find_closest_k_points(q, k, indices, distances);
                tq_test::expect_nearest_answer(cloud, q, static_cast<std::size_t>(k), indices, distances, tolerance);
                // The overload without distances has to return the same indices in the same order,
                // even among tied points.
                search->find_closest_k_points(q, k, indices_only);
                EXPECT_EQ(indices_only, indices);
            }

            search->find_points_in_range(q, c.squared_radius, indices, distances);
            tq_test::expect_range_answer(cloud, q, c.squared_radius, engine().range_cap, engine().range_sorted, indices,
                                         distances, tolerance);
            search->find_points_in_range(q, c.squared_radius, indices_only);
            EXPECT_EQ(indices_only, indices);
        }
    }
}

// On a 5 x 5 x 5 integer grid every squared distance is an exact integer: the bound must be strict.
TEST_P(KdTreeSearchEngines, RangeBoundIsStrict) {
    std::vector<Point> grid;
    for (int x = 0; x < 5; ++x) {
        for (int y = 0; y < 5; ++y) {
            for (int z = 0; z < 5; ++z)
                grid.emplace_back(x, y, z);
        }
    }
    const std::unique_ptr<tq::KdTreeSearch> search = engine().make(grid);
    const Point centre(2, 2, 2);
    // Around the centre lie 1 point at squared distance 0, 6 at 1, 12 at 2, 8 at 3 and 6 at 4. A
    // bound of 3 therefore gives 1 + 6 + 12 = 19, and a bound of 4 gives 27, still below the ANN
    // cap of 32. A bound of 0 excludes even the point at the centre itself.
    const struct {
        float squared_radius;
        std::size_t count;
    } cases[] = {{-1.0f, 0}, {0.0f, 0}, {1.0f, 1}, {1.000001f, 7}, {2.0f, 7}, {3.0f, 19}, {4.0f, 27}};
    std::vector<int> indices;
    std::vector<float> distances;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "r2 = " << c.squared_radius);
        search->find_points_in_range(centre, c.squared_radius, indices, distances);
        EXPECT_EQ(indices.size(), c.count);
        // Tolerance 0 is usable for ANN too, since these small integers are exact in both float
        // and double.
        tq_test::expect_range_answer(grid, centre, c.squared_radius, engine().range_cap, engine().range_sorted, indices,
                                     distances, 0.0f);
    }
}

TEST_P(KdTreeSearchEngines, KAboveTheCountAndKBelowOne) {
    const std::vector<Point> cloud = tq_test::random_cloud(CloudKind::Cube, 5, 7u);
    const std::unique_ptr<tq::KdTreeSearch> search = engine().make(cloud);
    const Point q(0.5f, 0.5f, 0.5f);
    std::vector<int> indices{42};
    std::vector<float> distances{42.0f};

    // k equal to the count is the last value that all engines must answer in full; the split in
    // behaviour starts at 6.
    search->find_closest_k_points(q, 5, indices, distances);
    tq_test::expect_nearest_answer(cloud, q, 5, indices, distances, engine().tolerance);

    for (const int k : {6, 100}) {
        SCOPED_TRACE(testing::Message() << "k = " << k);
        // Three stale entries match neither expected size, 5 or 0, so an engine that leaves the
        // vectors untouched fails.
        indices.assign(3, 42);
        distances.assign(3, 42.0f);
        search->find_closest_k_points(q, k, indices, distances);
        tq_test::expect_nearest_answer(cloud, q, engine().k_above_count_gives_all ? 5 : 0, indices, distances,
                                       engine().tolerance);
    }
    // The smallest int can't be negated within int, and a negative k converted to an unsigned type
    // would turn into a huge count, so k has to be tested while still signed.
    for (const int k : {0, -1, std::numeric_limits<int>::min()}) {
        SCOPED_TRACE(testing::Message() << "k = " << k);
        indices.assign(3, 42);
        distances.assign(3, 42.0f);
        search->find_closest_k_points(q, k, indices, distances);
        EXPECT_TRUE(indices.empty());
        EXPECT_TRUE(distances.empty());
    }
}

TEST_P(KdTreeSearchEngines, EmptyCloudFindsNothing) {
    const std::vector<Point> none;
    const std::unique_ptr<tq::KdTreeSearch> search = engine().make(none);
    const Point q(1, 2, 3);
    EXPECT_EQ(search->find_closest_point(q), -1);
    float d = 0.0f;
    EXPECT_EQ(search->find_closest_point(q, d), -1);

    std::vector<int> indices{1, 2};
    std::vector<float> distances{1.0f, 2.0f};
    search->find_closest_k_points(q, 3, indices, distances);
    EXPECT_TRUE(indices.empty());
    EXPECT_TRUE(distances.empty());
    // Refilled because the previous query has emptied both vectors; otherwise the range query
    // could pass without clearing anything.
    indices = {1, 2};
    distances = {1.0f, 2.0f};
    search->find_points_in_range(q, 100.0f, indices, distances);
    EXPECT_TRUE(indices.empty());
    EXPECT_TRUE(distances.empty());
}

TEST_P(KdTreeSearchEngines, OnePointAndIdenticalPoints) {
    const Point q(0.25f, 0, 0);
    // No splitting plane can separate identical points, so a tree build that divides until its
    // leaves are small must still come to an end here.
    for (const int count : {1, 2, 17, 100}) {
        SCOPED_TRACE(testing::Message() << count << " identical points");
        const std::vector<Point> cloud(static_cast<std::size_t>(count), Point(1, 2, 3));
        const std::unique_ptr<tq::KdTreeSearch> search = engine().make(cloud);
        float d = 0.0f;
        const int nearest = search->find_closest_point(q, d);
        EXPECT_TRUE(nearest >= 0 && nearest < count);
        // The expected value is 0.75 * 0.75 + 2 * 2 + 3 * 3 = 13.5625.
        EXPECT_PRED3(tq_test::close, d, tq_test::squared_distance(cloud[0], q), engine().tolerance);

        std::vector<int> indices;
        std::vector<float> distances;
        search->find_closest_k_points(q, count, indices, distances);
        tq_test::expect_nearest_answer(cloud, q, static_cast<std::size_t>(count), indices, distances,
                                       engine().tolerance);
        // Every point is at distance 0, so all are inside; with 100 of them ANN must return 32 and
        // the other engines 100.
        search->find_points_in_range(Point(1, 2, 3), 0.5f, indices, distances);
        tq_test::expect_range_answer(cloud, Point(1, 2, 3), 0.5f, engine().range_cap, engine().range_sorted, indices,
                                     distances, engine().tolerance);
    }
}

// The range is half-open and yields rows 0 to 3. A row added to engines() isn't tested until the
// upper end is raised.
INSTANTIATE_TEST_SUITE_P(AllEngines, KdTreeSearchEngines, testing::Range<std::size_t>(0, 4), engine_name);

TEST(KdTreeSearchCopies, EnginesThatCopyIgnoreLaterChangesToThePoints) {
    const std::vector<Point> original = tq_test::random_cloud(CloudKind::Cube, 500, 31u);
    std::vector<Point> points = original;
    const tq::KdTreeSearch_Brok brok(points);
    const tq::KdTreeSearch_ANN ann(points);
    // Overwriting comes before the release so that an engine still reading this memory would see
    // points far outside the unit cube, even if the storage isn't returned.
    for (Point &p : points)
        p = Point(100, 100, 100);
    points.clear();
    points.shrink_to_fit();

    std::vector<int> indices;
    std::vector<float> distances;
    for (const tq::KdTreeSearch *search :
         {static_cast<const tq::KdTreeSearch *>(&brok), static_cast<const tq::KdTreeSearch *>(&ann)}) {
        for (const Point &q : tq_test::random_queries(original, 20, 31u)) {
            search->find_closest_k_points(q, 8, indices, distances);
            tq_test::expect_nearest_answer(original, q, 8, indices, distances, 1e-6f);
        }
    }
}

// The NanoFLANN engine references the caller's vector; a vector shrunk after the build is refused
// rather than read past its end.
TEST(KdTreeSearchNanoflann, ShrunkVectorThrowsInsteadOfReadingPastItsEnd) {
    std::vector<Point> points = tq_test::random_cloud(CloudKind::Cube, 200, 17u);
    const tq::KdTreeSearch_NanoFLANN search(points);
    // The tree was built over 200 points, so 180 of the positions it knows no longer exist in the
    // vector.
    points.resize(20);
    points.shrink_to_fit();
    std::vector<int> indices;
    std::vector<float> distances;
    EXPECT_THROW(search.find_closest_point(Point(0.5f, 0.5f, 0.5f)), std::out_of_range);
    EXPECT_THROW(search.find_closest_k_points(Point(0.5f, 0.5f, 0.5f), 3, indices, distances), std::out_of_range);
    EXPECT_THROW(search.find_points_in_range(Point(0.5f, 0.5f, 0.5f), 0.1f, indices, distances), std::out_of_range);
}

TEST(KdTreeSearchAnn, EnginesMayLiveAtOnceAndComeAgainAfterClosing) {
    const std::vector<Point> cloud = tq_test::random_cloud(CloudKind::Slab, 400, 5u);
    const Point q(50, 50, 1);
    std::vector<int> indices;
    std::vector<float> distances;
    for (int round = 0; round < 2; ++round) {
        auto first = std::make_unique<tq::KdTreeSearch_ANN>(cloud);
        // The three-point vector is a temporary that is gone after this statement, which is fine
        // only because this engine copies its points.
        auto second = std::make_unique<tq::KdTreeSearch_ANN>(std::vector<Point>(cloud.begin(), cloud.begin() + 3));
        second.reset(); // must not free what the first engine still uses
        first->find_closest_k_points(q, 10, indices, distances);
        tq_test::expect_nearest_answer(cloud, q, 10, indices, distances, 1e-6f);
        // The radius is 20, and 400 points spread over 100 x 100 put about 50 inside it, so the
        // capped branch of the check is normally the one taken. At the end of the round the first
        // engine goes too, and the second round starts with none alive.
        first->find_points_in_range(q, 400.0f, indices, distances);
        tq_test::expect_range_answer(cloud, q, 400.0f, 32, true, indices, distances, 1e-6f);
    }
}

TEST(KdTreeSearchAnn, RangeReturnsAtMostThe32Nearest) {
    std::vector<Point> cloud;
    for (int i = 1; i <= 40; ++i) // 40 points inside a radius of 5, at distinct distances
        cloud.emplace_back(0.1f * static_cast<float>(i), 0.0f, 0.0f);
    for (int i = 0; i < 10; ++i)
        cloud.emplace_back(10.0f + static_cast<float>(i), 0.0f, 0.0f);
    const tq::KdTreeSearch_ANN search(cloud);
    std::vector<int> indices;
    std::vector<float> distances;
    // The 40 near points reach squared distance 16, the others start at 100. Point i sits at 0.1 *
    // (i + 1), so the 32 nearest in ascending order are exactly indices 0 to 31.
    search.find_points_in_range(Point(0, 0, 0), 25.0f, indices, distances);
    ASSERT_EQ(indices.size(), 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(indices[static_cast<std::size_t>(i)], i);

    // 0.1f * 10.0f rounds to exactly 1.0f, so the tenth point's squared distance equals the bound
    // and the strict comparison leaves it out.
    search.find_points_in_range(Point(0, 0, 0), 1.0f, indices, distances);
    EXPECT_EQ(indices.size(), 9u); // 0.1 ... 0.9; 1.0 lies on the bound
}
