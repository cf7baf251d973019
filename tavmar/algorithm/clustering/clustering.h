#ifndef TAVMAR_ALGORITHM_CLUSTERING_CLUSTERING_H
#define TAVMAR_ALGORITHM_CLUSTERING_CLUSTERING_H

#include <memory>
#include <vector>

#include <tavmar/algorithm/export.h>
#include <tavmar/basic/vec.h>

namespace tq {

class PointCloud;

// The input of a clustering: a shared point cloud, or a copy of a point vector (then the cloud is
// empty, and the clusterings that search the cloud cannot run). Not thread-safe.
class TAV_ALGORITHM_EXPORT Clustering {
public:
    explicit Clustering(const std::vector<Vec<3, float>> &&points);
    explicit Clustering(std::shared_ptr<PointCloud> cloud);
    virtual ~Clustering() = 0;

protected:
    std::shared_ptr<PointCloud> cloud_;
    std::vector<Vec<3, float>> points_;
};

} // namespace tq

#endif
