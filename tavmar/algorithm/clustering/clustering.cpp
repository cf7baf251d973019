/*
 * Stores what a clustering works on, either a copied point vector or a shared cloud, and leaves
 * the other member empty.
 */
#include <tavmar/algorithm/clustering/clustering.h>

#include <utility>

#include <tavmar/core/point_cloud.h>

namespace tq {

Clustering::Clustering(const std::vector<Vec<3, float>> &&points) : points_(points) {}

Clustering::Clustering(std::shared_ptr<PointCloud> cloud) : cloud_(std::move(cloud)) {}

Clustering::~Clustering() = default;

} // namespace tq
