#ifndef TAVMAR_ALGORITHM_CLUSTERING_CLUSTERING_OPTICS_H
#define TAVMAR_ALGORITHM_CLUSTERING_CLUSTERING_OPTICS_H

#include <memory>
#include <queue>
#include <vector>

#include <tavmar/algorithm/clustering/clustering.h>

namespace tq {

// OPTICS ordering (Ankerst et al. 1999) of the points of a cloud, labelling clusters in the same pass:
// a core point not yet processed opens cluster c; every point whose reachability distance from it
// (metres) is at most eps_prime gets c, a point reached only farther away gets 0. Departs from the
// published method in that no reachability plot is kept; the labels are the result. Runs on the
// calling thread.
class TAV_ALGORITHM_EXPORT ClusteringOptics : public Clustering {
public:
    struct OpticsPt {
        float x, y, z;
        int label;           // -1 until reached, then 0 or the cluster number 1, 2, ...
        double reachability; // the largest double while undefined
        bool processed;
    };

    // A seed of the queue: the point's index and its reachability when it was queued. A point whose
    // reachability drops is queued again; its older entries are skipped once it is processed.
    struct Seed {
        double reachability;
        int index;
    };

    // Queue order: the least reachability on top, ties by lower index.
    struct CompareReachability {
        bool operator()(const Seed &a, const Seed &b) const {
            return a.reachability > b.reachability || (a.reachability == b.reachability && a.index > b.index);
        }
    };
    using SeedQueue = std::priority_queue<Seed, std::vector<Seed>, CompareReachability>;

    // Holds no cloud and no points: a run logs an error and does nothing.
    ClusteringOptics(std::vector<Vec<3, float>> &&points, float eps, float eps_prime, int min_pts);
    // One fresh OpticsPt per stored position of the cloud; parameters 0.
    explicit ClusteringOptics(std::shared_ptr<PointCloud> cloud);
    ClusteringOptics(std::shared_ptr<PointCloud> cloud, float eps, float eps_prime, int min_pts);

    void set_parameters(float eps, float eps_prime, int min_pts);
    // Appends one fresh OpticsPt per point.
    void set_points(std::vector<Vec<3, float>> &points);

    // Orders and labels the points not yet processed. eps: neighbourhood radius (strict); eps_prime: the
    // largest reachability of a cluster member (inclusive); min_pts: the least neighbourhood size, the
    // point itself included, of a core point. min_pts below 1 is refused (logged, nothing changes).
    void run_optics(float eps, float eps_prime, int min_pts);
    // The same run, on the calling thread.
    void run_optics_omp(float eps, float eps_prime, int min_pts);

    // The indices of the points of each nonzero label, in increasing label order; indices ascending.
    std::vector<std::vector<int>> extract_cluster_by_id() const;

private:
    // The min_pts-th smallest distance from point `center` to its neighbourhood (itself at 0), or the
    // largest double when the neighbourhood holds fewer than min_pts points.
    double compute_core_distance(int center, const std::vector<int> &neighbors, int min_pts);
    // Lowers the reachability of the unprocessed neighbours of point `center` (core distance
    // core_distance) and queues them; labels them `cluster` or 0 by eps_prime.
    void update(int center, const std::vector<int> &neighbors, double core_distance, int cluster, SeedQueue &seeds);

    std::vector<OpticsPt> optics_pts_;
    double eps_ = 0.0;
    double eps_prime_ = 0.0;
    int min_pts_ = 0;
    bool done_ = false;
    std::vector<double> distances_; // compute_core_distance's scratch
};

} // namespace tq

#endif
