#ifndef TAVMAR_ALGORITHM_POINT_CLOUD_CLEAN_H
#define TAVMAR_ALGORITHM_POINT_CLOUD_CLEAN_H

#include <vector>

#include <tavmar/algorithm/export.h>
#include <tavmar/core/point_cloud.h>

namespace tq {

class KdTreeSearch;

// Statistical outlier removal. The cloud is not changed: the outliers are returned for the caller to
// delete. The per-point queries run on every core (OMP_NUM_THREADS) when the engine allows concurrent
// queries (KdTreeSearch_Brok, KdTreeSearch_NanoFLANN), else on the calling thread; either way the call
// returns when all are done and the results do not depend on the thread count. A given kd-tree must index this cloud's
// points in vertex order; when none is given a KdTreeSearch_Brok is built for the call. A cloud that holds deleted
// points not yet collected is refused (logged; NaN or an empty result), since its indices would not match.
class TAV_ALGORITHM_EXPORT PointCloudClean {
public:
    // The mean over the visited points of each point's mean distance (metres) to its k nearest other
    // points. Every point is visited when accurate is set or the cloud holds at most `samples` points,
    // else every (n / samples)-th. NaN for an empty cloud, a cloud of at most k points, k < 1, or samples
    // < 1 without accurate.
    static float average_dist(const PointCloud *cloud, KdTreeSearch *kdtree, int k, bool accurate, int samples);

    // The points whose mean distance d to their k nearest other points satisfies d >= mean + std_ratio ·
    // deviation (over all points; inclusive), in increasing index order. A point with fewer than k other
    // points around it (the cloud holds at most k points) has d = 0. k < 1 is refused (logged, empty).
    static std::vector<PointCloud::Vertex> sor_filter(const PointCloud *cloud, int k, float std_ratio,
                                                      KdTreeSearch *kdtree);
};

} // namespace tq

#endif
