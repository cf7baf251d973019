#ifndef TESTS_TOOLS_KDTREE_TEST_SUPPORT_H
#define TESTS_TOOLS_KDTREE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <tavmar/basic/vec.h>

namespace tq_test {

using Point = tq::Vec<3, float>;

// Squared distance in float, summed in the order the engines use.
inline float squared_distance(const Point &a, const Point &b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

enum class CloudKind { Cube, Slab, Grid };

// A seeded random cloud: points uniform in a unit cube, points in a thin 100 x 100 x 2 slab (forest
// plot-like), or points on a 6 x 6 x 6 integer grid with many exact duplicates and distance ties.
inline std::vector<Point> random_cloud(CloudKind kind, int count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> cell(0, 5);
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        switch (kind) {
        case CloudKind::Cube:
            points.emplace_back(unit(rng), unit(rng), unit(rng));
            break;
        case CloudKind::Slab:
            points.emplace_back(100.0f * unit(rng), 100.0f * unit(rng), 2.0f * unit(rng));
            break;
        case CloudKind::Grid:
            points.emplace_back(cell(rng), cell(rng), cell(rng));
            break;
        }
    }
    return points;
}

// Query points: some on cloud points, some inside the cloud's box, some well outside it.
inline std::vector<Point> random_queries(const std::vector<Point> &cloud, int count, std::uint32_t seed) {
    std::mt19937 rng(seed ^ 0x9e3779b9u);
    Point lo = cloud.front(), hi = cloud.front();
    for (const Point &p : cloud) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    std::uniform_real_distribution<float> unit(-0.25f, 1.25f);
    std::uniform_int_distribution<std::size_t> pick(0, cloud.size() - 1);
    std::vector<Point> queries;
    for (int i = 0; i < count; ++i) {
        if (i % 4 == 0) {
            queries.push_back(cloud[pick(rng)]);
        } else {
            Point q;
            for (int a = 0; a < 3; ++a)
                q[a] = lo[a] + unit(rng) * (hi[a] - lo[a]);
            queries.push_back(q);
        }
    }
    return queries;
}

// All squared distances from q, ascending.
inline std::vector<float> sorted_distances(const std::vector<Point> &cloud, const Point &q) {
    std::vector<float> d;
    d.reserve(cloud.size());
    for (const Point &p : cloud)
        d.push_back(squared_distance(p, q));
    std::sort(d.begin(), d.end());
    return d;
}

inline bool close(float a, float b, float tolerance) {
    return std::abs(a - b) <= tolerance * std::max(1.0f, std::max(std::abs(a), std::abs(b)));
}

// Checks a k-nearest answer against brute force: expected_count distinct valid indices whose reported
// distances are their true distances and equal, entry for entry, the expected_count smallest distances.
// Ties may be broken either way.
inline void expect_nearest_answer(const std::vector<Point> &cloud, const Point &q, std::size_t expected_count,
                                  const std::vector<int> &indices, const std::vector<float> &distances,
                                  float tolerance) {
    ASSERT_EQ(indices.size(), expected_count);
    ASSERT_EQ(distances.size(), expected_count);
    const std::vector<float> truth = sorted_distances(cloud, q);
    std::vector<int> seen(indices);
    std::sort(seen.begin(), seen.end());
    EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end()) == seen.end()) << "an index is reported twice";
    for (std::size_t i = 0; i < expected_count; ++i) {
        ASSERT_GE(indices[i], 0);
        ASSERT_LT(static_cast<std::size_t>(indices[i]), cloud.size());
        EXPECT_PRED3(close, distances[i], squared_distance(cloud[static_cast<std::size_t>(indices[i])], q), tolerance)
            << "entry " << i;
        EXPECT_PRED3(close, distances[i], truth[i], tolerance) << "entry " << i;
        if (i > 0) {
            EXPECT_LE(distances[i - 1], distances[i]) << "entry " << i;
        }
    }
}

// Checks a range answer: the points strictly inside squared_radius (those within tolerance of the
// bound may go either way), each with its true distance; when more than `cap` points are inside, exactly
// the cap nearest of them.
inline void expect_range_answer(const std::vector<Point> &cloud, const Point &q, float squared_radius, std::size_t cap,
                                bool sorted, const std::vector<int> &indices, const std::vector<float> &distances,
                                float tolerance) {
    ASSERT_EQ(indices.size(), distances.size());
    std::vector<char> reported(cloud.size(), 0);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        ASSERT_GE(indices[i], 0);
        ASSERT_LT(static_cast<std::size_t>(indices[i]), cloud.size());
        const std::size_t index = static_cast<std::size_t>(indices[i]);
        EXPECT_FALSE(reported[index]) << "index " << index << " reported twice";
        reported[index] = 1;
        EXPECT_PRED3(close, distances[i], squared_distance(cloud[index], q), tolerance);
        EXPECT_LT(distances[i], squared_radius) << "the bound is strict";
        if (sorted && i > 0) {
            EXPECT_LE(distances[i - 1], distances[i]);
        }
    }
    std::size_t inside = 0;
    for (const Point &p : cloud)
        inside += squared_distance(p, q) < squared_radius ? 1 : 0;
    if (inside > cap) {
        expect_nearest_answer(cloud, q, cap, indices, distances, tolerance);
        return;
    }
    for (std::size_t i = 0; i < cloud.size(); ++i) {
        const float d = squared_distance(cloud[i], q);
        if (close(d, squared_radius, tolerance))
            continue;
        EXPECT_EQ(static_cast<bool>(reported[i]), d < squared_radius) << "point " << i << " at " << d;
    }
}

} // namespace tq_test

#endif
