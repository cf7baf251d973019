/*
 * Exercises the thinning of point clouds by grid cell, by minimum spacing and by target count,
 * along with the average spacing figure. The thinning calls return the vertices to remove and
 * leave the cloud as it is, so one cloud can serve several calls. The tests turn those vertices
 * into indices and compare them with hand-made lists, a plain reference computation or the spacing
 * rule itself. The distance filter is run with its built-in search, which a null pointer selects,
 * and with searches passed in, whose result order must not matter. Refused input shows as an empty
 * list or as NaN.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/point_cloud_simplification.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/tools/kdtree/kdtree_search_brok.h>
#include <tavmar/tools/kdtree/kdtree_search_nanoflann.h>

namespace {

using Point = tq::Vec<3, float>;
using Simplification = tq::PointCloudSimplification;

// C++ leaves open the order in which the three coord calls are evaluated, so one seed can give
// other coordinates under another compiler. Tests on this cloud should check properties, not fixed
// positions.
tq::PointCloud random_cloud(std::uint32_t seed, int n, float extent) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(0.0f, extent);
    tq::PointCloud cloud;
    for (int i = 0; i < n; ++i)
        cloud.add_vertex(Point(coord(rng), coord(rng), coord(rng)));
    return cloud;
}

// The position in the list becomes the vertex index, which is what the expected index lists refer
// to.
tq::PointCloud cloud_of(const std::vector<Point> &points) {
    tq::PointCloud cloud;
    for (const Point &p : points)
        cloud.add_vertex(p);
    return cloud;
}

// The order is kept, so comparing with an expected list also checks that the removals come in that
// order.
std::vector<int> indices_of(const std::vector<tq::PointCloud::Vertex> &vertices) {
    std::vector<int> indices;
    for (const tq::PointCloud::Vertex v : vertices)
        indices.push_back(v.idx());
    return indices;
}

// n must be the size of the cloud that the vertices come from, since their indices are used
// unchecked. A vertex listed twice leaves no trace here, so callers test for duplicates
// themselves.
std::vector<bool> kept_flags(std::size_t n, const std::vector<tq::PointCloud::Vertex> &removed) {
    std::vector<bool> kept(n, true);
    for (const tq::PointCloud::Vertex v : removed)
        kept[static_cast<std::size_t>(v.idx())] = false;
    return kept;
}

TEST(PointCloudSimplification, GridKeepsTheFirstPointOfEachCell) {
    struct Case {
        std::string name;
        std::vector<Point> points;
        float cell_size;
        std::vector<int> expected;
    };
    // The expected lists hold the removed points. In the second case y = -0.5 floors to cell -1;
    // truncation would give 0 and merge it with point 0. In the third 0.999 floors to 0, the cell
    // of point 1, while 1.0 opens cell 1. In the last 2.1 / 0.5 = 4.2 and 2.4 / 0.5 = 4.8 both
    // fall into cell 4, although a point of another cell lies between them in the list.
    const std::vector<Case> cases = {
        {"all in one cell",
         {Point(0.1f, 0.1f, 0.1f), Point(0.5f, 0.2f, 0.9f), Point(0.9f, 0.9f, 0.9f), Point(0.0f, 0.0f, 0.0f)},
         1.0f,
         {1, 2, 3}},
        {"each in its own cell",
         {Point(0.5f, 0.5f, 0.5f), Point(1.5f, 0.5f, 0.5f), Point(0.5f, -0.5f, 0.5f)},
         1.0f,
         {}},
        {"cell boundaries floor",
         {Point(1.0f, 0.0f, 0.0f), Point(0.0f, 0.0f, 0.0f), Point(0.999f, 0.0f, 0.0f)},
         1.0f,
         {2}},
        {"higher index repeats a cell",
         {Point(2.1f, 0.0f, 0.0f), Point(0.1f, 0.0f, 0.0f), Point(2.4f, 0.1f, 0.1f)},
         0.5f,
         {2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tq::PointCloud cloud = cloud_of(c.points);
        EXPECT_EQ(indices_of(Simplification::grid_simplification(&cloud, c.cell_size)), c.expected);
    }
}

// Against an ordered set of cell keys, on clouds with tens of thousands of cells around the origin
// (negative coordinates, -0 and 0 in one cell): dense cells, sparse cells, and coordinates so large
// against the cell that neighbouring cells round to one key.
TEST(PointCloudSimplification, GridMatchesAnOrderedCellSet) {
    const std::uint32_t seed = 4711;
    SCOPED_TRACE(seed);
    struct Case {
        std::string name;
        float offset;
        float cell_size;
    };
    // In the far case floats near 3e7 are 2 apart, and quotients near 7.5e7 are held to multiples
    // of 8. So x = 30000000 and x = 30000002, five cells apart by exact arithmetic, both give the
    // quotient 75000000.
    for (const Case &c : {Case{"dense", 0.0f, 0.5f}, Case{"sparse", 0.0f, 0.01f}, Case{"far", 3.0e7f, 0.4f}}) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> coord(-20.0f, 20.0f);
        std::vector<Point> points;
        // The z range is a tenth of the others, a slab 4 thick. With cell size 0.5 that makes 80 *
        // 80 * 8 = 51200 cells for 60000 points, so many cells are hit more than once.
        for (int i = 0; i < 60000; ++i)
            points.emplace_back(c.offset + coord(rng), coord(rng), coord(rng) * 0.1f);
        // These two differ just in the signs of their zeros. The set orders keys with <, which
        // treats -0 and 0 as equal, so the second is expected among the removed; a lookup by bit
        // pattern would keep both.
        points.emplace_back(-0.0f, 0.0f, 0.0f);
        points.emplace_back(0.0f, -0.0f, 0.0f);
        tq::PointCloud cloud = cloud_of(points);

        std::set<std::vector<float>> cells;
        std::vector<int> expected;
        for (std::size_t i = 0; i < points.size(); ++i) {
            std::vector<float> key;
            // The reference works in float throughout, as wider arithmetic would separate cells
            // that coincide in the far case.
            for (int a = 0; a < 3; ++a)
                key.push_back(std::floor(points[i][a] / c.cell_size) * c.cell_size);
            // A failed insert means that an earlier point holds the cell. Indices are visited
            // upwards, so the expected list is ascending.
            if (!cells.insert(key).second)
                expected.push_back(static_cast<int>(i));
        }
        // Guards the setup: with few cells the comparison would say little about a large table.
        EXPECT_GT(cells.size(), 10000u);
        EXPECT_EQ(indices_of(Simplification::grid_simplification(&cloud, c.cell_size)), expected);
    }
}

// Point 0 is flagged as deleted but keeps its slot, so the others keep their indices. It neither
// claims the cell nor gets listed: point 1 becomes the first of the cell and just 2 is removed.
TEST(PointCloudSimplification, GridSkipsDeletedPoints) {
    tq::PointCloud cloud = cloud_of({Point(0.1f, 0.1f, 0.1f), Point(0.2f, 0.2f, 0.2f), Point(0.3f, 0.3f, 0.3f)});
    cloud.delete_vertex(tq::PointCloud::Vertex(0));
    EXPECT_EQ(indices_of(Simplification::grid_simplification(&cloud, 1.0f)), std::vector<int>({2}));
}

// Both points share a cell, also with size -1, where 0.1 and 0.2 both floor to -1. A size used
// unchecked would therefore list point 1, and the empty result does show a refusal.
TEST(PointCloudSimplification, GridRefusesBadCellSizes) {
    tq::PointCloud cloud = cloud_of({Point(0.1f, 0.1f, 0.1f), Point(0.2f, 0.2f, 0.2f)});
    for (const float size : {0.0f, -1.0f, std::nanf("")})
        EXPECT_TRUE(Simplification::grid_simplification(&cloud, size).empty()) << size;
    EXPECT_TRUE(Simplification::grid_simplification(nullptr, 1.0f).empty());
}

// The greedy spacing filter with each kind of search: the kept points are pairwise at least epsilon
// apart, and every removed point lies within epsilon of a kept point of lower index.
TEST(PointCloudSimplification, UniformByDistanceKeepsTheMinimumSpacing) {
    const std::uint32_t seed = 77u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    tq::PointCloud cloud = random_cloud(seed, 1500, 1.0f);
    const float epsilon = 0.08f;
    const std::vector<Point> &p = cloud.points();
    const std::size_t n = p.size();

    tq::KdTreeSearch_NanoFLANN nanoflann(&cloud);
    // A null pointer selects the filter's own search. Both rounds must satisfy the same rules on
    // the same points.
    for (tq::KdTreeSearch *tree :
         {static_cast<tq::KdTreeSearch *>(nullptr), static_cast<tq::KdTreeSearch *>(&nanoflann)}) {
        SCOPED_TRACE(tree == nullptr ? "built-in search" : "nanoflann search");
        const std::vector<tq::PointCloud::Vertex> removed =
            Simplification::uniform_simplification(&cloud, epsilon, tree);
        // is_sorted accepts equal neighbours, so the set below is needed to rule out a vertex
        // listed twice.
        ASSERT_TRUE(std::is_sorted(removed.begin(), removed.end()));
        const std::vector<bool> kept = kept_flags(n, removed);
        const std::vector<int> removed_indices = indices_of(removed);
        ASSERT_EQ(std::set<int>(removed_indices.begin(), removed_indices.end()).size(), removed.size());
        ASSERT_GT(removed.size(), 0u);
        for (std::size_t i = 0; i < n; ++i) {
            // A kept point needs no cover; a removed one must find a kept neighbour of lower index
            // in the inner loop.
            bool covered = kept[i];
            for (std::size_t j = 0; j < n; ++j) {
                if (j == i || !kept[j])
                    continue;
                // The two limits complement each other: points exactly epsilon apart may both
                // stay, while removal needs a squared distance strictly below 0.08 * 0.08 =
                // 0.0064.
                if (kept[i])
                    ASSERT_GE(tq::distance(p[i], p[j]), epsilon) << i << " and " << j;
                else if (j < i && tq::distance2(p[i], p[j]) < epsilon * epsilon)
                    covered = true;
            }
            ASSERT_TRUE(covered) << "removed point " << i << " has no kept point of lower index near it";
        }
    }
}

// A search whose results come by decreasing index, as an unsorted engine may give them.
class ReversedBruteForce : public tq::KdTreeSearch {
public:
    // Holds its own copy of the points, so the list must be in the vertex order of the cloud for
    // the returned indices to fit.
    explicit ReversedBruteForce(const std::vector<Point> &points) : points_(points) {}
    int find_closest_point(const Point &p) const override {
        float d2 = 0.0f;
        return find_closest_point(p, d2);
    }
    // Without points the result is index -1 and distance 0, so callers have to look at the index,
    // not the distance.
    int find_closest_point(const Point &p, float &d2) const override {
        std::vector<int> k;
        std::vector<float> d;
        find_closest_k_points(p, 1, k, d);
        d2 = d.empty() ? 0.0f : d[0];
        return k.empty() ? -1 : k[0];
    }
    void find_closest_k_points(const Point &p, int k, std::vector<int> &neighbors) const override {
        std::vector<float> d;
        find_closest_k_points(p, k, neighbors, d);
    }
    // Takes all points through the range query and sorts positions by distance. The stable sort
    // keeps the decreasing index order among ties: with six coincident points 0 to 5 and k = 2 the
    // result is 5, 4, so a query for point 0 does not even return itself.
    void find_closest_k_points(const Point &p, int k, std::vector<int> &neighbors,
                               std::vector<float> &dist2s) const override {
        std::vector<int> all;
        std::vector<float> all_d2;
        find_points_in_range(p, std::numeric_limits<float>::max(), all, all_d2);
        std::vector<std::size_t> order(all.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return all_d2[a] < all_d2[b]; });
        // A negative k counts as 0, and a k above the number of points returns all of them.
        order.resize(std::min(order.size(), static_cast<std::size_t>(std::max(k, 0))));
        neighbors.clear();
        dist2s.clear();
        for (const std::size_t o : order) {
            neighbors.push_back(all[o]);
            dist2s.push_back(all_d2[o]);
        }
    }
    void find_points_in_range(const Point &p, float r2, std::vector<int> &neighbors) const override {
        std::vector<float> d;
        find_points_in_range(p, r2, neighbors, d);
    }
    // r2 is a squared radius and the limit is strict, so a point at exactly that distance is left
    // out. The query point itself is included if it is in the list.
    void find_points_in_range(const Point &p, float r2, std::vector<int> &neighbors,
                              std::vector<float> &dist2s) const override {
        neighbors.clear();
        dist2s.clear();
        // The test comes before the decrement takes effect in the body: size 3 visits 2, 1, 0, and
        // an empty list ends at once without the unsigned index wrapping round.
        for (std::size_t i = points_.size(); i-- > 0;) {
            const float d2 = tq::distance2(p, points_[i]);
            if (d2 < r2) {
                neighbors.push_back(static_cast<int>(i));
                dist2s.push_back(d2);
            }
        }
    }

private:
    std::vector<Point> points_;
};

// Coincident points: the query point must be recognised by its index, not by its place in the result.
TEST(PointCloudSimplification, UniformByDistanceKeepsTheLowestOfCoincidentPoints) {
    std::vector<Point> points(6, Point(1.0f, 2.0f, 3.0f));
    points.push_back(Point(5.0f, 5.0f, 5.0f));
    points.push_back(Point(5.01f, 5.0f, 5.0f));
    tq::PointCloud cloud = cloud_of(points);
    tq::KdTreeSearch_NanoFLANN nanoflann(&cloud);
    ReversedBruteForce reversed(points);
    // Points 0 to 5 coincide and 6 and 7 are 0.01 apart, so at 0.1 the lowest of each group stays.
    // The reversed search reports the group as 5 down to 0; a filter that skipped the first result
    // as the query point would go wrong there.
    const std::vector<int> expected = {1, 2, 3, 4, 5, 7};
    EXPECT_EQ(indices_of(Simplification::uniform_simplification(&cloud, 0.1f, nullptr)), expected);
    EXPECT_EQ(indices_of(Simplification::uniform_simplification(&cloud, 0.1f, &nanoflann)), expected);
    EXPECT_EQ(indices_of(Simplification::uniform_simplification(&cloud, 0.1f, &reversed)), expected);
    // At 0.001 the points 6 and 7 are far enough apart, which leaves the five duplicates.
    EXPECT_EQ(Simplification::uniform_simplification(&cloud, 0.001f, nullptr).size(), 5u);
    EXPECT_TRUE(Simplification::uniform_simplification(&cloud, -1.0f, nullptr).empty());
}

TEST(PointCloudSimplification, UniformByCountRemovesExactlyTheSurplus) {
    const std::uint32_t seed = 5u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    tq::PointCloud cloud = random_cloud(seed, 400, 1.0f);
    // The unsigned literals select the overload that takes a target count, not a spacing. Each
    // call starts again from 400 points, so 300 asks for 100 removals whatever the call before
    // returned.
    for (const unsigned int num : {399u, 300u, 100u, 1u}) {
        SCOPED_TRACE("num " + std::to_string(num));
        const std::vector<int> removed = indices_of(Simplification::uniform_simplification(&cloud, num));
        EXPECT_EQ(removed.size(), 400u - num);
        EXPECT_EQ(std::set<int>(removed.begin(), removed.end()).size(), removed.size());
    }
}

TEST(PointCloudSimplification, UniformByCountRemovesTheHigherPointOfTheClosestPair) {
    tq::PointCloud cloud = cloud_of({Point(0.0f, 0.0f, 0.0f), Point(3.0f, 0.0f, 0.0f), Point(10.0f, 0.0f, 0.0f),
                                     Point(3.5f, 0.0f, 0.0f), Point(20.0f, 0.0f, 0.0f)});
    // The closest pair is 3.0 and 3.5, at indices 1 and 3. One point is surplus, so the higher
    // index, 3, goes.
    EXPECT_EQ(indices_of(Simplification::uniform_simplification(&cloud, 4u)), std::vector<int>({3}));
}

TEST(PointCloudSimplification, UniformByCountEdgeCounts) {
    tq::PointCloud cloud = random_cloud(9u, 30, 1.0f);
    // A target equal to or above the number of points leaves no surplus; 30 - 31 must not wrap
    // round as an unsigned number.
    EXPECT_TRUE(Simplification::uniform_simplification(&cloud, 30u).empty());
    EXPECT_TRUE(Simplification::uniform_simplification(&cloud, 31u).empty());
    // No pass can thin a single remaining point: the call ends with one point left.
    EXPECT_EQ(Simplification::uniform_simplification(&cloud, 0u).size(), 29u);
}

TEST(PointCloudSimplification, AverageSpace) {
    tq::PointCloud pair = cloud_of({Point(0.0f, 0.0f, 0.0f), Point(0.0f, 3.0f, 4.0f)});
    // The points are 5 apart (a 3-4-5 triangle), yet 2.5 is expected: the figure is not the plain
    // distance to the nearest neighbour.
    EXPECT_FLOAT_EQ(Simplification::average_space(&pair, nullptr, 1, true, 1), 2.5f);

    const std::uint32_t seed = 31u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    tq::PointCloud cloud = random_cloud(seed, 200, 1.0f);
    // With the flag false, a last argument equal to the cloud's 200 points must give the same
    // figure as the flag true, where 0 is accepted. With the flag false, 0 yields NaN, as checked
    // below.
    EXPECT_FLOAT_EQ(Simplification::average_space(&cloud, nullptr, 6, false, 200),
                    Simplification::average_space(&cloud, nullptr, 6, true, 0));

    // NaN is unequal even to itself, hence isnan. The pair with k = 2 fails because three points
    // would be needed.
    tq::PointCloud empty;
    EXPECT_TRUE(std::isnan(Simplification::average_space(&empty, nullptr, 6, true, 1)));
    EXPECT_TRUE(std::isnan(Simplification::average_space(&pair, nullptr, 2, true, 1))) << "fewer than k + 1 points";
    EXPECT_TRUE(std::isnan(Simplification::average_space(&cloud, nullptr, 6, false, 0)));
}

// Unlike the grid filter, which skips deleted points, these calls refuse the whole cloud. A target
// of 5 would otherwise call for removals among the 19 points left, so the empty list is not what a
// normal run would give.
TEST(PointCloudSimplification, RefusesCloudsWithUncollectedDeletions) {
    tq::PointCloud cloud = random_cloud(3u, 20, 1.0f);
    cloud.delete_vertex(tq::PointCloud::Vertex(4));
    EXPECT_TRUE(Simplification::uniform_simplification(&cloud, 0.5f, nullptr).empty());
    EXPECT_TRUE(Simplification::uniform_simplification(&cloud, 5u).empty());
    EXPECT_TRUE(std::isnan(Simplification::average_space(&cloud, nullptr, 3, true, 1)));
}

} // namespace
