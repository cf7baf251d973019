/*
 * Checks the statistical outlier filter and the mean neighbour distance of a point cloud against
 * known answers. The vertices the filter returns become index lists, compared with the indices
 * recorded while the cloud was built or with a direct quadratic computation. Random clouds come
 * from fixed seeds, which SCOPED_TRACE prints when a check fails. Small hand-made clouds cover
 * ties, refused arguments and NaN results.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/point_cloud_clean.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/tools/kdtree/kdtree_search_nanoflann.h>

namespace {

using Point = tq::Vec<3, float>;

// Keeps the order of the vertices, so comparing with an ascending list also checks the order in
// which the filter reports them.
std::vector<int> indices_of(const std::vector<tq::PointCloud::Vertex> &vertices) {
    std::vector<int> indices;
    for (const tq::PointCloud::Vertex v : vertices)
        indices.push_back(v.idx());
    return indices;
}

// The statistical outlier test by brute force.
std::vector<int> brute_force_sor(const std::vector<Point> &p, std::size_t k, double std_ratio) {
    const std::size_t n = p.size();
    std::vector<double> d(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<float> dist2;
        for (std::size_t j = 0; j < n; ++j)
            if (j != i)
                dist2.push_back(tq::distance2(p[i], p[j]));
        std::sort(dist2.begin(), dist2.end());
        double sum = 0.0;
        // Reads dist2[0] to dist2[k - 1] out of n - 1 entries, so k must be at most n - 1; the
        // caller asks for 6 among 400 points.
        for (std::size_t j = 0; j < k; ++j)
            sum += std::sqrt(dist2[j]);
        d[i] = sum / static_cast<double>(k);
    }
    double sum = 0.0, sum2 = 0.0;
    for (const double v : d) {
        sum += v;
        sum2 += v * v;
    }
    const double mean = sum / static_cast<double>(n);
    // Mean plus std_ratio population standard deviations. For d = {1, 1, 1, 5} and ratio 1: mean
    // 2, variance 28 / 4 - 4 = 3, threshold 1.73 + 2 = 3.73, so index 3 alone is listed.
    const double threshold = std::sqrt(sum2 / static_cast<double>(n) - mean * mean) * std_ratio + mean;
    std::vector<int> outliers;
    for (std::size_t i = 0; i < n; ++i)
        if (d[i] >= threshold)
            outliers.push_back(static_cast<int>(i));
    return outliers;
}

struct PlantedCloud {
    tq::PointCloud cloud;
    std::vector<int> outliers;
};

// A dense slab of points with isolated points planted far from it and from each other.
PlantedCloud planted_cloud(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    PlantedCloud planted;
    for (int i = 0; i < 3000; ++i) {
        // Ten indices match: 150, 450 and so on up to 2850. They lie 0.6 radians apart on a circle
        // of radius 4 at z = 2, so two neighbours on it are at least 2 * 4 * sin(0.3) = 2.36
        // apart, far more than the spacing in the slab.
        if (i % 300 == 150) {
            planted.outliers.push_back(i);
            const float angle = 0.6f * static_cast<float>(i / 300);
            planted.cloud.add_vertex(Point(0.5f + 4.0f * std::cos(angle), 0.5f + 4.0f * std::sin(angle), 2.0f));
        } else {
            planted.cloud.add_vertex(Point(unit(rng), unit(rng), 0.05f * unit(rng)));
        }
    }
    return planted;
}

TEST(PointCloudClean, SorRemovesPlantedOutliersAndKeepsTheRest) {
    const std::uint32_t seed = 2026u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    PlantedCloud planted = planted_cloud(seed);
    tq::KdTreeSearch_NanoFLANN nanoflann(&planted.cloud);
    for (const float std_ratio : {1.0f, 2.0f}) {
        SCOPED_TRACE("std_ratio " + std::to_string(std_ratio));
        EXPECT_EQ(indices_of(tq::PointCloudClean::sor_filter(&planted.cloud, 8, std_ratio, nullptr)), planted.outliers);
        EXPECT_EQ(indices_of(tq::PointCloudClean::sor_filter(&planted.cloud, 8, std_ratio, &nanoflann)),
                  planted.outliers);
    }
}

TEST(PointCloudClean, SorMatchesBruteForceForAnyRatio) {
    const std::uint32_t seed = 11u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    tq::PointCloud cloud;
    for (int i = 0; i < 400; ++i)
        cloud.add_vertex(Point(gauss(rng), gauss(rng), gauss(rng)));
    // Ratio 0 puts the threshold at the mean and -0.5 puts it below, so the comparison also covers
    // long lists, not just the fringe of the cloud.
    for (const double std_ratio : {-0.5, 0.0, 1.0, 1.5}) {
        SCOPED_TRACE("std_ratio " + std::to_string(std_ratio));
        EXPECT_EQ(indices_of(tq::PointCloudClean::sor_filter(&cloud, 6, static_cast<float>(std_ratio), nullptr)),
                  brute_force_sor(cloud.points(), 6, std_ratio));
    }
}

TEST(PointCloudClean, SorEdgeCases) {
    // Equal values and zero variance: the inclusive test lists every point.
    tq::PointCloud square;
    for (const Point &p : {Point(0, 0, 0), Point(1, 0, 0), Point(1, 1, 0), Point(0, 1, 0)})
        square.add_vertex(p);
    EXPECT_EQ(indices_of(tq::PointCloudClean::sor_filter(&square, 1, 1.0f, nullptr)), std::vector<int>({0, 1, 2, 3}));
    // Too few points for k: every value is 0 and so is the threshold.
    EXPECT_EQ(indices_of(tq::PointCloudClean::sor_filter(&square, 4, 1.0f, nullptr)), std::vector<int>({0, 1, 2, 3}));

    tq::PointCloud empty;
    EXPECT_TRUE(tq::PointCloudClean::sor_filter(&empty, 4, 1.0f, nullptr).empty());
    EXPECT_TRUE(tq::PointCloudClean::sor_filter(nullptr, 4, 1.0f, nullptr).empty());
    // A valid call on this square lists its four points, so an empty list here shows the refusal.
    EXPECT_TRUE(tq::PointCloudClean::sor_filter(&square, 0, 1.0f, nullptr).empty()) << "k = 0 refused";
    square.delete_vertex(tq::PointCloud::Vertex(1));
    EXPECT_TRUE(tq::PointCloudClean::sor_filter(&square, 1, 1.0f, nullptr).empty()) << "uncollected deletion";
}

TEST(PointCloudClean, AverageDist) {
    tq::PointCloud pair;
    pair.add_vertex(Point(0.0f, 0.0f, 0.0f));
    pair.add_vertex(Point(0.0f, 3.0f, 4.0f));
    EXPECT_FLOAT_EQ(tq::PointCloudClean::average_dist(&pair, nullptr, 1, true, 1), 5.0f);
    EXPECT_FLOAT_EQ(tq::PointCloudClean::average_dist(&pair, nullptr, 1, false, 2), 5.0f);
    // Two points leave one neighbour each, fewer than the 2 asked for. NaN compares unequal even
    // to itself, hence isnan.
    EXPECT_TRUE(std::isnan(tq::PointCloudClean::average_dist(&pair, nullptr, 2, true, 1)));
    tq::PointCloud empty;
    EXPECT_TRUE(std::isnan(tq::PointCloudClean::average_dist(&empty, nullptr, 1, true, 1)));
    EXPECT_TRUE(std::isnan(tq::PointCloudClean::average_dist(&pair, nullptr, 1, false, 0)));
}

} // namespace
