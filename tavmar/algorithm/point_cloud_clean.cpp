#include <tavmar/algorithm/point_cloud_clean.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>

#include <tavmar/tools/kdtree/kdtree_search_brok.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

using Point = Vec<3, float>;

bool refuse_cloud(const PointCloud *cloud, const char *operation) {
    if (cloud == nullptr) {
        LOG(ERROR) << operation << ": no point cloud given";
        return true;
    }
    if (cloud->has_garbage() && cloud->n_vertices() != cloud->vertices_size()) {
        LOG(ERROR) << operation << ": " << cloud->name() << ": holds " << cloud->vertices_size() - cloud->n_vertices()
                   << " deleted points; collect garbage before cleaning";
        return true;
    }
    return false;
}

// The mean distance of point i to its k nearest other points; false when the tree returns fewer than 2.
bool mean_neighbor_distance(const KdTreeSearch &tree, const Point &p, int k, std::vector<int> &indices,
                            std::vector<float> &dist2s, double &mean) {
    indices.clear();
    dist2s.clear();
    tree.find_closest_k_points(p, k + 1, indices, dist2s);
    if (indices.size() < 2)
        return false;
    double sum = 0.0;
    for (std::size_t j = 1; j < dist2s.size(); ++j)
        sum += std::sqrt(dist2s[j]);
    mean = sum / static_cast<double>(indices.size() - 1);
    return true;
}

} // namespace

float PointCloudClean::average_dist(const PointCloud *cloud, KdTreeSearch *kdtree, int k, bool accurate, int samples) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (refuse_cloud(cloud, "average_dist"))
        return nan;
    if (k < 1 || (!accurate && samples < 1)) {
        LOG(ERROR) << "average_dist: k = " << k << ", samples = " << samples << " refused, both must be at least 1";
        return nan;
    }
    std::unique_ptr<KdTreeSearch> holder;
    if (kdtree == nullptr)
        holder = std::make_unique<KdTreeSearch_Brok>(cloud);
    const KdTreeSearch &tree = kdtree != nullptr ? *kdtree : *holder;

    const std::size_t n = cloud->n_vertices();
    const std::vector<Point> &points = cloud->points();
    const std::size_t step = (accurate || n <= static_cast<std::size_t>(samples)) ? 1 : n / samples;
    std::vector<int> indices;
    std::vector<float> dist2s;
    double total = 0.0;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < n; i += step) {
        double mean = 0.0;
        if (mean_neighbor_distance(tree, points[i], k, indices, dist2s, mean)) {
            total += mean;
            ++counted;
        }
    }
    LOG(INFO) << "Average distance of the points is obtained.";
    return static_cast<float>(total / static_cast<double>(counted));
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
        d.assign(n, 0.0);
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "No enough memory!";
        return outliers;
    }
    std::unique_ptr<KdTreeSearch> holder;
    if (kdtree == nullptr)
        holder = std::make_unique<KdTreeSearch_Brok>(cloud);
    const KdTreeSearch &tree = kdtree != nullptr ? *kdtree : *holder;

    const std::vector<Point> &points = cloud->points();
    std::vector<int> indices;
    std::vector<float> dist2s;
    for (std::size_t i = 0; i < n; ++i)
        mean_neighbor_distance(tree, points[i], k, indices, dist2s, d[i]);
    holder.reset();

    double sum = 0.0;
    double sum2 = 0.0;
    for (const double value : d) {
        sum += value;
        sum2 += value * value;
    }
    const double mean = sum / static_cast<double>(n);
    const double variance = sum2 / static_cast<double>(n) - mean * mean;
    const double threshold = std::sqrt(variance) * static_cast<double>(std_ratio) + mean;
    for (std::size_t i = 0; i < n; ++i) {
        if (d[i] >= threshold)
            outliers.emplace_back(static_cast<int>(i));
    }
    LOG(INFO) << "SOR filter performed.";
    return outliers;
}

} // namespace tq
