#ifndef TAVMAR_ALGORITHM_POINT_CLOUD_CLEAN_SUPPORT_H
#define TAVMAR_ALGORITHM_POINT_CLOUD_CLEAN_SUPPORT_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include <tavmar/core/point_cloud.h>
#include <tavmar/tools/kdtree/kdtree_search_batch.h>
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

// Keeps the first exception thrown by a query inside a parallel loop (where it may not escape) and
// throws it again on the calling thread once the loop is done.
class QueryFailure {
public:
    template <class Query> void run(Query query) {
        try {
            query();
        } catch (...) {
#pragma omp critical(tav_query_failure)
            if (!failure_)
                failure_ = std::current_exception();
        }
    }
    void rethrow() const {
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    std::exception_ptr failure_;
};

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
    const std::int64_t visits = static_cast<std::int64_t>((n + step - 1) / step);
    // Per visited point its mean and whether it counts; summed in visiting order afterwards, so the
    // result does not depend on the thread count.
    std::vector<double> means(static_cast<std::size_t>(visits), 0.0);
    std::vector<unsigned char> counts(static_cast<std::size_t>(visits), 0);
    QueryFailure failure;
#pragma omp parallel if (kdtree_batch::allows_concurrent_queries(tree))
    {
        std::vector<int> indices;
        std::vector<float> dist2s;
#pragma omp for schedule(dynamic, 1024)
        for (std::int64_t visit = 0; visit < visits; ++visit)
            failure.run([&] {
                double sum = 0.0;
                std::size_t found = 0;
                if (neighbor_distance_sum(tree, points[static_cast<std::size_t>(visit) * step], k, indices, dist2s, sum,
                                          found)) {
                    means[static_cast<std::size_t>(visit)] = mean_of(sum, found);
                    counts[static_cast<std::size_t>(visit)] = 1;
                }
            });
    }
    failure.rethrow();
    double total = 0.0;
    std::size_t counted = 0;
    for (std::size_t visit = 0; visit < means.size(); ++visit) {
        if (counts[visit] != 0) {
            total += means[visit];
            ++counted;
        }
    }
    return static_cast<float>(total / static_cast<double>(counted));
}

} // namespace internal
} // namespace tq

#endif
