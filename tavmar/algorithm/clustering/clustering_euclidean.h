#ifndef TAVMAR_ALGORITHM_CLUSTERING_CLUSTERING_EUCLIDEAN_H
#define TAVMAR_ALGORITHM_CLUSTERING_CLUSTERING_EUCLIDEAN_H

#include <memory>

#include <tavmar/algorithm/clustering/clustering.h>

namespace tq {

// Holds the input of a Euclidean clustering and its parameters; it offers no clustering operation.
class TAV_ALGORITHM_EXPORT ClusteringEuclidean : public Clustering {
public:
    explicit ClusteringEuclidean(std::shared_ptr<PointCloud> cloud);
    // radius in metres; min_count the least number of points of a cluster.
    ClusteringEuclidean(std::shared_ptr<PointCloud> cloud, float radius, int min_count);

private:
    float radius_ = 0.0f;
    int min_count_ = 0;
};

} // namespace tq

#endif
