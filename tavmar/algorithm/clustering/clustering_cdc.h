#ifndef TAVMAR_ALGORITHM_CLUSTERING_CLUSTERING_CDC_H
#define TAVMAR_ALGORITHM_CLUSTERING_CLUSTERING_CDC_H

#include <cstdint>
#include <memory>
#include <vector>

#include <tavmar/algorithm/clustering/clustering.h>

namespace tq {

// Holds the per-point records of a clustering by local direction centrality (CDC); it offers no
// clustering operation.
class TAV_ALGORITHM_EXPORT ClusteringCdc : public Clustering {
public:
    struct CdcPt {
        float x, y, z;
        int label;        // -1: none
        float value;      // 3.4028235e38 (the largest float) when not computed
        uint8_t flags[2]; // 0
    };

    // One CdcPt per stored position of the cloud.
    explicit ClusteringCdc(std::shared_ptr<PointCloud> cloud);

    // Appends one fresh CdcPt per point.
    void set_cdc_points(std::vector<Vec<3, float>> &points);

private:
    std::vector<CdcPt> cdc_pts_;
};

} // namespace tq

#endif
