/*
 * Compares DBSCAN and OPTICS from the library with slow reference versions written here, and with
 * clouds whose grouping is known in advance. The references search neighbours by brute force and
 * visit points in index order, so labels can be compared number by number and not just up to
 * renaming. Both algorithms are reduced to one label list per cloud, with 0 for noise and clusters
 * counted from 1, which lets one parameterised test serve both. Random clouds come from fixed
 * seeds, and small hand-made lines cover the limits of eps, eps' and min_pts.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/clustering/clustering_dbscan.h>
#include <tavmar/algorithm/clustering/clustering_optics.h>
#include <tavmar/core/point_cloud.h>

namespace {

using Point = tq::Vec<3, float>;

std::shared_ptr<tq::PointCloud> shared_cloud(const std::vector<Point> &points) {
    auto cloud = std::make_shared<tq::PointCloud>();
    for (const Point &p : points)
        cloud->add_vertex(p);
    return cloud;
}

// Brute-force neighbourhood: the points strictly closer than eps, in index order.
std::vector<int> neighbours(const std::vector<Point> &p, std::size_t i, float eps) {
    // A point is its own neighbour as long as eps is above 0, so counts compared with min_pts
    // include it. With eps 0 the test 0 < 0 fails and the list is empty.
    std::vector<int> result;
    for (std::size_t j = 0; j < p.size(); ++j)
        if (tq::distance2(p[i], p[j]) < eps * eps)
            result.push_back(static_cast<int>(j));
    return result;
}

// DBSCAN as documented, with brute-force neighbourhoods and seed lists that keep duplicates.
std::vector<int> reference_dbscan(const std::vector<Point> &p, float eps, int min_pts) {
    // -1 means not visited yet, 0 noise, and 1 upwards a cluster. Once a label has left -1 it does
    // not change again.
    std::vector<int> label(p.size(), -1);
    int cluster = 1;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (label[i] != -1)
            continue;
        std::vector<int> seeds = neighbours(p, i, eps);
        if (static_cast<int>(seeds.size()) < min_pts) {
            label[i] = 0;
            continue;
        }
        label[i] = cluster;
        // The list grows inside the loop, so it is walked by position: an insert may reallocate
        // and would invalidate iterators, and size() has to be read again on each pass.
        for (std::size_t pos = 0; pos < seeds.size(); ++pos) {
            const std::size_t j = static_cast<std::size_t>(seeds[pos]);
            // Skips duplicates in the seed list and also points already marked as noise, so an
            // early noise point is not taken in later as a border point.
            if (label[j] != -1)
                continue;
            label[j] = cluster;
            const std::vector<int> more = neighbours(p, j, eps);
            // Only a core point passes its neighbours on. A border point gets the label but ends
            // the growth there.
            if (static_cast<int>(more.size()) >= min_pts)
                seeds.insert(seeds.end(), more.begin(), more.end());
        }
        ++cluster;
    }
    return label;
}

// The coordinates are subtracted as floats and widened afterwards, so the squares, the sum and the
// root run in double.
double distance(const Point &a, const Point &b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// OPTICS labelling as documented, with brute-force neighbourhoods and the next seed chosen by a full
// scan: least reachability, ties by lower index.
std::vector<int> reference_optics(const std::vector<Point> &p, float eps, float eps_prime, int min_pts) {
    // Serves as the mark for "no reachability yet" and for "not a core point", and is compared by
    // equality, so it must be passed on unchanged.
    const double undefined = std::numeric_limits<double>::max();
    const std::size_t n = p.size();
    std::vector<int> label(n, -1);
    std::vector<double> reach(n, undefined);
    std::vector<bool> processed(n, false), queued(n, false);
    // Distance to the min_pts-th nearest neighbour, the point itself counted as the first at 0. On
    // points at 0, 1 and 2 with eps 1.5 and min_pts 2, point 0 has distances {0, 1} and core
    // distance 1. min_pts has to be at least 1 here, since min_pts - 1 is used as an index.
    const auto core_distance = [&](std::size_t o, const std::vector<int> &nb) {
        if (static_cast<int>(nb.size()) < min_pts)
            return undefined;
        std::vector<double> d;
        for (const int j : nb)
            d.push_back(distance(p[o], p[static_cast<std::size_t>(j)]));
        std::sort(d.begin(), d.end());
        return d[static_cast<std::size_t>(min_pts - 1)];
    };
    // Offers the neighbours of a core point a shorter reachability. A value can only fall, and the
    // label is decided anew each time it does; processed points keep theirs.
    const auto update = [&](std::size_t o, const std::vector<int> &nb, double cd, int c) {
        for (const int jj : nb) {
            const std::size_t j = static_cast<std::size_t>(jj);
            if (processed[j])
                continue;
            const double r = std::max(distance(p[o], p[j]), cd);
            if (reach[j] == undefined || r < reach[j]) {
                reach[j] = r;
                // A point reached from farther than eps_prime is labelled noise but still queued,
                // so it can later be expanded and hand the current cluster number to its own
                // neighbours.
                label[j] = r <= eps_prime ? c : 0;
                queued[j] = true;
            }
        }
    };
    int cluster = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (processed[i])
            continue;
        processed[i] = true;
        const std::vector<int> nb = neighbours(p, i, eps);
        const double core = core_distance(i, nb);
        // A start point that is no core point is final as noise: it is already marked processed,
        // so no later update can claim it.
        if (core == undefined) {
            label[i] = 0;
            continue;
        }
        // The start point gets the new number directly, since its own reachability is still
        // undefined and could not pass the eps_prime test.
        label[i] = ++cluster;
        update(i, nb, core, cluster);
        while (true) {
            std::size_t next = n;
            // The strict comparison keeps the first index found, so equal reachabilities go to the
            // lower index. A different tie rule could change the order of expansion and with it
            // the labels.
            for (std::size_t j = 0; j < n; ++j)
                if (queued[j] && !processed[j] && (next == n || reach[j] < reach[next]))
                    next = j;
            if (next == n)
                break;
            processed[next] = true;
            const std::vector<int> nb_q = neighbours(p, next, eps);
            const double core_q = core_distance(next, nb_q);
            if (core_q != undefined)
                update(next, nb_q, core_q, cluster);
        }
    }
    return label;
}

std::vector<int> dbscan_labels(const std::vector<Point> &points, float eps, int min_pts) {
    tq::ClusteringDbscan dbscan(shared_cloud(points));
    dbscan.dbscan(eps, min_pts);
    std::vector<int> labels;
    for (const tq::ClusteringDbscan::DbscanPt &pt : dbscan.get_dbscan_points())
        labels.push_back(pt.label);
    return labels;
}

// Labels from the extracted groups: group g has label g + 1 (groups come in label order), others 0.
std::vector<int> optics_labels(const std::vector<Point> &points, float eps, float eps_prime, int min_pts) {
    tq::ClusteringOptics optics(shared_cloud(points));
    optics.run_optics(eps, eps_prime, min_pts);
    std::vector<int> labels(points.size(), 0);
    const std::vector<std::vector<int>> groups = optics.extract_cluster_by_id();
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (const int i : groups[g])
            labels[static_cast<std::size_t>(i)] = static_cast<int>(g) + 1;
    return labels;
}

// The two lists run in parallel: group[i] belongs to points[i].
struct Blobs {
    std::vector<Point> points;
    std::vector<int> group; // blob number 0, 1, 2 ..., or -1 for an isolated point
};

// Three dense balls of radius 1, 12 apart, and isolated points far from them and from each other, all
// in a shuffled order.
Blobs blobs(std::uint32_t seed) {
    // The standard fixes the output of mt19937 for a seed but not that of the distributions or of
    // shuffle, so the cloud may differ between standard libraries. The tests rely on its shape,
    // not on exact coordinates.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    struct Item {
        Point p;
        int group;
    };
    std::vector<Item> items;
    const Point centres[3] = {Point(0.0f, 0.0f, 0.0f), Point(12.0f, 0.0f, 0.0f), Point(0.0f, 12.0f, 3.0f)};
    for (int g = 0; g < 3; ++g) {
        int made = 0;
        while (made < 300) {
            const Point offset(unit(rng), unit(rng), unit(rng));
            // Draws from the cube around the ball and drops what falls outside, which spreads the
            // points evenly over the ball. Only kept points count towards the 300.
            if (offset.length2() > 1.0f)
                continue;
            items.push_back({centres[g] + offset, g});
            ++made;
        }
    }
    // x runs from 30 to 55 in steps of 5, so with eps 0.5 each of these points has no neighbour
    // but itself.
    for (int i = 0; i < 6; ++i)
        items.push_back({Point(30.0f + 5.0f * static_cast<float>(i), -20.0f, 7.0f), -1});
    // Each point travels with its blob number, so the shuffle mixes the blobs without losing the
    // expected grouping.
    std::shuffle(items.begin(), items.end(), rng);
    Blobs result;
    for (const Item &item : items) {
        result.points.push_back(item.p);
        result.group.push_back(item.group);
    }
    return result;
}

struct Algorithm {
    std::string name;
    std::function<std::vector<int>(const std::vector<Point> &)> labels; // 0 for noise
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter by
// name in its messages.
void PrintTo(const Algorithm &a, std::ostream *os) {
    *os << a.name;
}

class ClusteringRecovers : public ::testing::TestWithParam<Algorithm> {};

// Each blob is one cluster, numbered in the order the list first meets it; isolated points are noise.
TEST_P(ClusteringRecovers, WellSeparatedBlobs) {
    const std::uint32_t seed = 4711u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Blobs data = blobs(seed);
    const std::vector<int> labels = GetParam().labels(data.points);
    ASSERT_EQ(labels.size(), data.points.size());
    std::vector<int> blob_label(3, -1);
    int next_label = 1;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (data.group[i] < 0) {
            EXPECT_EQ(labels[i], 0) << "isolated point " << i;
            continue;
        }
        // Taken by reference so that the number given on first sight is kept for the blob. If the
        // first clustered point in the list is from blob 2, blob 2 must carry label 1.
        int &expected = blob_label[static_cast<std::size_t>(data.group[i])];
        if (expected == -1)
            expected = next_label++;
        ASSERT_EQ(labels[i], expected) << "point " << i << " of blob " << data.group[i];
    }
}

// Well inside a ball, a neighbourhood of radius 0.5 holds about 300 · 0.5³, or 37 points, far
// above min_pts 4, while the gap between balls is at least 10. Equal eps and eps' keep OPTICS from
// marking reached points as noise.
INSTANTIATE_TEST_SUITE_P(
    Clustering, ClusteringRecovers,
    ::testing::Values(Algorithm{"Dbscan", [](const std::vector<Point> &p) { return dbscan_labels(p, 0.5f, 4); }},
                      Algorithm{"Optics", [](const std::vector<Point> &p) { return optics_labels(p, 0.5f, 0.5f, 4); }}),
    [](const ::testing::TestParamInfo<Algorithm> &info) { return info.param.name; });

// Squaring x and dividing by 10 keeps the range 0 to 10 but crowds the low end: draws below 5,
// about half of them, land below 2.5. One eps then meets dense and thin regions in the same cloud.
std::vector<Point> mixed_density_cloud(std::uint32_t seed, int n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> xy(0.0f, 10.0f);
    std::uniform_real_distribution<float> z(0.0f, 1.0f);
    std::vector<Point> points;
    for (int i = 0; i < n; ++i) {
        // Denser towards x = 0.
        const float x = xy(rng);
        points.emplace_back(x * x / 10.0f, xy(rng), z(rng));
    }
    return points;
}

TEST(ClusteringDbscan, MatchesTheReferenceOnMixedDensity) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<Point> points = mixed_density_cloud(seed, 700);
        for (const int min_pts : {3, 6}) {
            const std::vector<int> expected = reference_dbscan(points, 0.7f, min_pts);
            EXPECT_EQ(dbscan_labels(points, 0.7f, min_pts), expected) << "min_pts " << min_pts;
            // This and the next check look at the reference, not at the library: an input with a
            // single cluster or without noise would make the comparison above prove little.
            EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 1) << "too easy a case";
            EXPECT_NE(std::find(expected.begin(), expected.end(), 0), expected.end()) << "no noise in the case";
        }
    }
}

TEST(ClusteringDbscan, EdgeCases) {
    // Point 0 is visited first as noise; the cluster that later reaches it leaves it noise.
    const std::vector<Point> line = {Point(0.0f, 0.0f, 0.0f), Point(0.6f, 0.0f, 0.0f), Point(0.7f, 0.0f, 0.0f),
                                     Point(0.8f, 0.0f, 0.0f), Point(0.9f, 0.0f, 0.0f)};
    // Point 0 sees only itself and the point at 0.6, two of the three needed. The point at 0.6
    // sees all five and starts cluster 1, but point 0 is settled by then.
    EXPECT_EQ(dbscan_labels(line, 0.65f, 3), std::vector<int>({0, 1, 1, 1, 1}));
    EXPECT_EQ(dbscan_labels(line, 0.05f, 2), std::vector<int>({0, 0, 0, 0, 0})) << "isolated points";
    EXPECT_EQ(dbscan_labels(line, 0.0f, 1), std::vector<int>({0, 0, 0, 0, 0})) << "eps 0 finds nothing";
    // An empty neighbourhood has 0 members, which meets a min_pts of 0, so each point opens a
    // cluster that cannot grow.
    EXPECT_EQ(dbscan_labels(line, 0.0f, 0), std::vector<int>({1, 2, 3, 4, 5})) << "every point its own core";
    // Point 0 has nobody within 0.15 and forms cluster 1 alone; the others are 0.1 apart and link
    // up as cluster 2.
    EXPECT_EQ(dbscan_labels(line, 0.15f, 0), std::vector<int>({1, 2, 2, 2, 2}));
}

TEST(ClusteringDbscan, PointListAndMissingCloud) {
    tq::ClusteringDbscan from_cloud(shared_cloud({Point(0, 0, 0), Point(1, 0, 0)}));
    for (const auto &pt : from_cloud.get_dbscan_points())
        EXPECT_EQ(pt.label, -1);
    // The call appends: two points from the cloud plus one make three.
    from_cloud.set_dbscan_points({Point(5, 5, 5)});
    EXPECT_EQ(from_cloud.get_dbscan_points().size(), 3u);

    tq::ClusteringDbscan from_vector(std::vector<Point>{Point(0, 0, 0), Point(0.1f, 0, 0)}, 1.0f, 1);
    from_vector.dbscan(1.0, 1);
    ASSERT_EQ(from_vector.get_dbscan_points().size(), 2u);
    for (const auto &pt : from_vector.get_dbscan_points())
        EXPECT_EQ(pt.label, -1) << "an object without a cloud labels nothing";
}

TEST(ClusteringOptics, MatchesTheReferenceOnMixedDensity) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::vector<Point> points = mixed_density_cloud(seed, 500);
        tq::ClusteringOptics optics(shared_cloud(points));
        // With eps' well below eps, points reached at a distance between the two are queued yet
        // labelled noise, a case the blob test does not produce.
        optics.run_optics(1.0f, 0.45f, 5);
        const std::vector<int> expected = reference_optics(points, 1.0f, 0.45f, 5);
        // Group the reference labels the same way.
        std::vector<std::vector<int>> expected_groups(
            static_cast<std::size_t>(*std::max_element(expected.begin(), expected.end())));
        // Walking the indices upwards makes each group ascending and puts the groups in label
        // order, which the exact comparison with the extracted groups depends on.
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (expected[i] != 0)
                expected_groups[static_cast<std::size_t>(expected[i] - 1)].push_back(static_cast<int>(i));
        expected_groups.erase(std::remove_if(expected_groups.begin(), expected_groups.end(),
                                             [](const std::vector<int> &g) { return g.empty(); }),
                              expected_groups.end());
        EXPECT_EQ(optics.extract_cluster_by_id(), expected_groups);
        EXPECT_NE(std::find(expected.begin(), expected.end(), 0), expected.end()) << "no point beyond eps'";
    }
}

TEST(ClusteringOptics, ReachabilityBoundIsInclusive) {
    const std::vector<Point> line = {Point(0.0f, 0.0f, 0.0f), Point(1.0f, 0.0f, 0.0f), Point(2.0f, 0.0f, 0.0f)};
    // Points 1 and 2 are each reached at exactly 1.0. An eps' of 1.0 takes them in, 0.999 leaves
    // only the start point in the cluster.
    EXPECT_EQ(optics_labels(line, 1.5f, 1.0f, 2), std::vector<int>({1, 1, 1}));
    EXPECT_EQ(optics_labels(line, 1.5f, 0.999f, 2), std::vector<int>({1, 0, 0}));
    EXPECT_EQ(optics_labels(line, 0.5f, 1.0f, 2), std::vector<int>({0, 0, 0})) << "no core point";
}

TEST(ClusteringOptics, RefusedAndRepeatedRuns) {
    const std::vector<Point> line = {Point(0.0f, 0.0f, 0.0f), Point(1.0f, 0.0f, 0.0f), Point(5.0f, 0.0f, 0.0f)};
    tq::ClusteringOptics optics(shared_cloud(line));
    // min_pts 0 is turned down and the labels stay at -1, yet extraction still returns one group
    // holding the three untouched points.
    optics.run_optics(1.5f, 1.0f, 0);
    EXPECT_EQ(optics.extract_cluster_by_id(), std::vector<std::vector<int>>({{0, 1, 2}})) << "refused: all -1";
    // The refused call has not marked points as processed, so this one does the real work: 0 and 1
    // join, and the point at 5 is noise.
    optics.run_optics(1.5f, 1.0f, 2);
    const std::vector<std::vector<int>> first = optics.extract_cluster_by_id();
    EXPECT_EQ(first, std::vector<std::vector<int>>({{0, 1}}));
    optics.run_optics(10.0f, 10.0f, 1);
    EXPECT_EQ(optics.extract_cluster_by_id(), first) << "a second run finds every point processed";

    tq::ClusteringOptics from_vector(std::vector<Point>{Point(0, 0, 0), Point(0.1f, 0, 0)}, 1.0f, 1.0f, 1);
    // Without a cloud no labels are produced, and here extraction returns no group at all.
    from_vector.run_optics_omp(1.0f, 1.0f, 1);
    EXPECT_TRUE(from_vector.extract_cluster_by_id().empty());
}

} // namespace
