/*
 * Passes the cloud to the base and stores the radius and minimum count, which stay 0 with the
 * one-argument constructor.
 */
#include <tavmar/algorithm/clustering/clustering_euclidean.h>

#include <utility>

#include <tavmar/core/point_cloud.h>

namespace tq {

ClusteringEuclidean::ClusteringEuclidean(std::shared_ptr<PointCloud> cloud) : Clustering(std::move(cloud)) {}

ClusteringEuclidean::ClusteringEuclidean(std::shared_ptr<PointCloud> cloud, float radius, int min_count)
    : Clustering(std::move(cloud)), radius_(radius), min_count_(min_count) {}

} // namespace tq
