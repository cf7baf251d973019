#ifndef TAVMAR_ALGORITHM_POINT_CLOUD_CLEAN_SUPPORT_H
#define TAVMAR_ALGORITHM_POINT_CLOUD_CLEAN_SUPPORT_H

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include <tavmar/core/point_cloud.h>
#include <tavmar/tools/kdtree/kdtree_search_brok.h>
#include <tavmar/util/logging.h>

// Shared by the point-cloud cleaning and thinning algorithms.
namespace tq {
namespace internal {

// True, with an error logged under `operation`, for a missing cloud or one that still holds deleted points;
// `purpose` ends the message ("collect garbage before <purpose>").
inline bool refuse_cloud(const PointCloud *cloud, const char *operation, const char *purpose) {
    if (cloud == nullptr) {
        LOG(ERROR) << operation << ": no point cloud given";
        return true;
    }
    if (cloud->has_garbage() && cloud->n_vertices() != cloud->vertices_size()) {
        LOG(ERROR) << operation << ": " << cloud->name() << ": holds " << cloud->vertices_size() - cloud->n_vertices()
                   << " deleted points; collect garbage before " << purpose;
        return true;
    }
    return false;
}

// The kd-tree given by the caller or one built here and owned by the holder.
inline const KdTreeSearch &tree_for(const PointCloud *cloud, KdTreeSearch *given,
                                    std::unique_ptr<KdTreeSearch> &holder) {
    if (given != nullptr)
        return *given;
    holder = std::make_unique<KdTreeSearch_Brok>(cloud);
    return *holder;
}

// The summed distances from p to its k nearest other points, and the number of points the tree returned for
// k + 1 (p itself first among them); false when that number is below 2.
inline bool neighbor_distance_sum(const KdTreeSearch &tree, const Vec<3, float> &p, int k, std::vector<int> &indices,
                                  std::vector<float> &dist2s, double &sum, std::size_t &found) {
    indices.clear();
    dist2s.clear();
    tree.find_closest_k_points(p, k + 1, indices, dist2s);
    if (indices.size() < 2)
        return false;
    sum = 0.0;
    for (std::size_t j = 1; j < dist2s.size(); ++j)
        sum += std::sqrt(dist2s[j]);
    found = indices.size();
    return true;
}

// The average of mean_of(sum, found) (see neighbor_distance_sum) over every point, or over every
// (n / samples)-th point when not accurate and the cloud has more than `samples` points. Points without
// another neighbour are passed over.
template <class MeanOf>
float average_neighbor_distance(const PointCloud &cloud, const KdTreeSearch &tree, int k, bool accurate, int samples,
                                MeanOf mean_of) {
    const std::size_t n = cloud.n_vertices();
    const std::vector<Vec<3, float>> &points = cloud.points();
    const std::size_t step = (accurate || n <= static_cast<std::size_t>(samples)) ? 1 : n / samples;
    std::vector<int> indices;
    std::vector<float> dist2s;
    double total = 0.0;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < n; i += step) {
        double sum = 0.0;
        std::size_t found = 0;
        if (neighbor_distance_sum(tree, points[i], k, indices, dist2s, sum, found)) {
            total += mean_of(sum, found);
            ++counted;
        }
    }
    return static_cast<float>(total / static_cast<double>(counted));
}

} // namespace internal
} // namespace tq

#endif
