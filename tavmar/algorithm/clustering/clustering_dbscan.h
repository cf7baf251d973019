#ifndef TAVMAR_ALGORITHM_CLUSTERING_CLUSTERING_DBSCAN_H
#define TAVMAR_ALGORITHM_CLUSTERING_CLUSTERING_DBSCAN_H

#include <memory>
#include <vector>

#include <tavmar/algorithm/clustering/clustering.h>

namespace tq {

class KdTreeSearch;

// DBSCAN (Ester et al. 1996) over the points of a cloud. Departs from the published method in one
// place: a point labelled noise keeps label 0 even when a later cluster reaches it. A border point
// reached by two clusters belongs to the first; the result depends on the point order.
class TAV_ALGORITHM_EXPORT ClusteringDbscan : public Clustering {
public:
    // label: -1 not visited, 0 noise, 1, 2, ... the cluster number.
    struct DbscanPt {
        float x, y, z;
        int label;
    };

    // Holds no cloud: dbscan() cannot run on it.
    ClusteringDbscan(std::vector<Vec<3, float>> &&points, float eps, int min_pts);
    // One DbscanPt per stored position of the cloud (label -1); eps and min_pts 0.
    explicit ClusteringDbscan(std::shared_ptr<PointCloud> cloud);
    ClusteringDbscan(std::shared_ptr<PointCloud> cloud, float eps, int min_pts);

    void set_parameters(float eps, int min_pts);
    // Appends one unvisited DbscanPt per point.
    void set_dbscan_points(std::vector<Vec<3, float>> points);
    std::vector<DbscanPt> get_dbscan_points() const { return dbscan_pts_; }

    // Labels the points. eps is a radius (metres; neighbours strictly closer count); min_pts the least
    // neighbourhood size, the point itself included, of a core point. Logs "The input points is empty."
    // and labels nothing when the object holds no cloud. Runs on the calling thread.
    void dbscan(double eps, int min_pts);

private:
    // Labels `seed`, a core point with the neighbourhood seed_neighbors, and every unvisited point
    // density-reachable from it with `cluster`. `seeds` and `queued` are scratch kept across clusters.
    void expand_cluster(std::size_t seed, const std::vector<int> &seed_neighbors, int cluster, std::vector<int> &seeds,
                        std::vector<bool> &queued, const KdTreeSearch &kdtree, float squared_eps);

    std::vector<DbscanPt> dbscan_pts_;
    float eps_ = 0.0f;
    int min_pts_ = 0;
};

} // namespace tq

#endif
