#ifndef TAVMAR_ALGORITHM_POINT_CLOUD_SIMPLIFICATION_H
#define TAVMAR_ALGORITHM_POINT_CLOUD_SIMPLIFICATION_H

#include <vector>

#include <tavmar/algorithm/export.h>
#include <tavmar/core/point_cloud.h>

namespace tq {

class KdTreeSearch;

// Thinning of a point cloud. No operation changes the cloud: each returns the vertices to delete, none
// repeated. The per-point queries of average_space (when the engine allows concurrent queries:
// KdTreeSearch_Brok, KdTreeSearch_NanoFLANN) and of the count-driven simplification run on every core
// (OMP_NUM_THREADS), the rest on the calling thread; every call returns when all is done and the results
// do not depend on the thread count. A given kd-tree must index this cloud's live points in
// vertex order; when none is given a KdTreeSearch_Brok is built for the call.
//
// Apart from grid_simplification, the operations refuse a cloud that holds deleted points not yet
// collected (logged; NaN or an empty result), since their indices would not match the cloud's.
class TAV_ALGORITHM_EXPORT PointCloudSimplification {
public:
    // Per visited point: the sum of the distances (metres) to its k nearest other points divided by
    // k + 1 (the number of points returned, the point itself included), averaged over the visited
    // points. Every point is visited when accurate is set or the cloud holds at most `samples` points,
    // else every (n / samples)-th. NaN for an empty cloud, a cloud of at most k points, k < 1, or samples
    // < 1 without accurate.
    static float average_space(PointCloud *cloud, KdTreeSearch *kdtree, int k, bool accurate, int samples);

    // Every point whose cubic grid cell (side cell_size; a cell holds [i·s, (i+1)·s) on each axis) already
    // holds a live point of lower index; increasing index order. Deleted points are skipped. A cell size
    // that is not positive and finite is refused (logged, empty result).
    static std::vector<PointCloud::Vertex> grid_simplification(PointCloud *cloud, float cell_size);

    // Greedily in index order: each point still kept removes every other point closer than epsilon
    // (metres, strict). The kept points are pairwise at least epsilon apart. Increasing index order.
    static std::vector<PointCloud::Vertex> uniform_simplification(PointCloud *cloud, float epsilon,
                                                                  KdTreeSearch *kdtree);

    // Removes points until num remain by repeated passes over the closest pairs: of each pair the point
    // with the smaller nearest-neighbour distance goes (on a tie the higher index). In removal order.
    // num not below the point count gives a warning and an empty result. Stops early, with a warning,
    // when a pass finds no pair to thin (num = 0 leaves one point).
    static std::vector<PointCloud::Vertex> uniform_simplification(PointCloud *cloud, unsigned int num);
};

} // namespace tq

#endif
