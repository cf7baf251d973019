#ifndef TAVMAR_ALGORITHM_POINT_CLOUD_NORMALS_H
#define TAVMAR_ALGORITHM_POINT_CLOUD_NORMALS_H

#include <tavmar/algorithm/export.h>

namespace tq {

class PointCloud;

// Per-point normals (and surface variation) of a point cloud by principal component analysis of each
// point's k nearest neighbours. The per-point fits run on every core (OMP_NUM_THREADS); the call returns
// when all are done, progress and log records come from the calling thread, and the results do not
// depend on the thread count. The cloud must not change meanwhile.
class TAV_ALGORITHM_EXPORT PointCloudNormals {
public:
    // Writes "v:normal" (Vec<3,float>, default (0,0,0)) for every point that is not marked deleted: the
    // unit eigenvector of the smallest eigenvalue of the covariance of the point's k nearest neighbours
    // (the point itself included; deleted points are never neighbours), flipped so that z >= 0. With
    // fewer than 4 neighbours the normal is (0, 0, 1). With compute_curvature also writes "v:curvature"
    // (float, default 0): smallest eigenvalue / sum of eigenvalues, in [0, 1/3]. Existing properties of
    // these names and types are overwritten entry by entry; entries of deleted points keep their values.
    // A cloud with fewer than k points uses all of its points. An empty cloud gives true.
    // False for a null cloud, for k = 0 and when cancelled through the progress relay.
    static bool estimate(PointCloud *cloud, unsigned int k, bool compute_curvature);

    // Not available: logs an error and returns false; the cloud is not touched.
    static bool reorient(PointCloud *cloud, unsigned int k);
};

} // namespace tq

#endif
