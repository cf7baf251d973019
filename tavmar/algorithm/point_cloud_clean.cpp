/*
 * Measures how far each point lies from its k nearest neighbours, either as one average for the
 * cloud or as a test that picks out isolated points. Both entry points refuse unusable input
 * first, then take the caller's kd-tree or build one that lives in a local holder. sor_filter
 * makes two passes: a parallel one fills one mean distance per point, and a serial one derives the
 * threshold from all of them.
 */
#include <tavmar/algorithm/point_cloud_clean.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include <tavmar/algorithm/point_cloud_clean_support.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

using Point = Vec<3, float>;

bool refuse_cloud(const PointCloud *cloud, const char *operation) {
    return internal::refuse_cloud(cloud, operation, "cleaning");
}

// The mean distance of p to its k nearest other points; false when the tree returns fewer than 2.
bool mean_neighbor_distance(const KdTreeSearch &tree, const Point &p, int k, std::vector<int> &indices,
                            std::vector<float> &dist2s, double &mean) {
    double sum = 0.0;
    std::size_t found = 0;
    // On false, mean keeps the caller's value; sor_filter relies on this, as it ignores the result
    // and leaves such a point at 0.
    if (!internal::neighbor_distance_sum(tree, p, k, indices, dist2s, sum, found))
        return false;
    // The point itself is among those found, at distance 0, so 7 found points give a sum over 6
    // neighbours.
    mean = sum / static_cast<double>(found - 1);
    return true;
}

} // namespace

float PointCloudClean::average_dist(const PointCloud *cloud, KdTreeSearch *kdtree, int k, bool accurate, int samples) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (refuse_cloud(cloud, "average_dist"))
        return nan;
    // samples matters only without accurate, where it divides the point count: 1000 points and 300
    // samples give a step of 3 and 334 visits.
    if (k < 1 || (!accurate && samples < 1)) {
        LOG(ERROR) << "average_dist: k = " << k << ", samples = " << samples << " refused, both must be at least 1";
        return nan;
    }
    std::unique_ptr<KdTreeSearch> holder;
    const KdTreeSearch &tree = internal::tree_for(cloud, kdtree, holder);

    const float average =
        internal::average_neighbor_distance(*cloud, tree, k, accurate, samples, [](double sum, std::size_t found) {
            return sum / static_cast<double>(found - 1);
        });
    LOG(INFO) << "Average distance of the points is obtained.";
    return average;
}

std::vector<PointCloud::Vertex> PointCloudClean::sor_filter(const PointCloud *cloud, int k, float std_ratio,
                                                            KdTreeSearch *kdtree) {
    std::vector<PointCloud::Vertex> outliers;
    if (refuse_cloud(cloud, "sor_filter"))
        return outliers;
    if (k < 1) {
        LOG(ERROR) << "sor_filter: " << cloud->name() << ": k = " << k << " refused, k must be at least 1";
        return outliers;
    }
    const std::size_t n = cloud->n_vertices();
    std::vector<double> d;
    try {
        // Allocated before the tree is built, so a shortage here costs no indexing work.
        d.assign(n, 0.0);
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "No enough memory!";
        return outliers;
    }
    std::unique_ptr<KdTreeSearch> holder;
    const KdTreeSearch &tree = internal::tree_for(cloud, kdtree, holder);

    const std::vector<Point> &points = cloud->points();
    // Each d[i] depends on its point alone: the threads write disjoint entries.
    internal::QueryFailure failure;
#pragma omp parallel if (kdtree_batch::allows_concurrent_queries(tree))
    {
        // Scratch buffers per thread: sharing them would mix the results of concurrent queries.
        std::vector<int> indices;
        std::vector<float> dist2s;
#pragma omp for schedule(dynamic, 1024)
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(n); ++i)
            failure.run([&] {
                mean_neighbor_distance(tree, points[static_cast<std::size_t>(i)], k, indices, dist2s,
                                       d[static_cast<std::size_t>(i)]);
            });
    }
    // Must come before the statistics, which would otherwise use the unfilled zeros of failed
    // queries.
    failure.rethrow();
    holder.reset();

    double sum = 0.0;
    double sum2 = 0.0;
    // Summed serially in index order, since floating-point sums depend on their order.
    for (const double value : d) {
        sum += value;
        sum2 += value * value;
    }
    const double mean = sum / static_cast<double>(n);
    const double variance = sum2 / static_cast<double>(n) - mean * mean;
    // Distances 1, 1, 1, 5 give mean 2, variance 28 / 4 - 4 = 3 and, for a ratio of 1, a threshold
    // of about 3.73: only the last point is returned.
    const double threshold = std::sqrt(variance) * static_cast<double>(std_ratio) + mean;
    for (std::size_t i = 0; i < n; ++i) {
        if (d[i] >= threshold)
            outliers.emplace_back(static_cast<int>(i));
    }
    LOG(INFO) << "SOR filter performed.";
    return outliers;
}

} // namespace tq
