#ifndef TAVMAR_ALGORITHM_CLUSTERING_CLUSTERING_LGC_H
#define TAVMAR_ALGORITHM_CLUSTERING_CLUSTERING_LGC_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <tavmar/algorithm/clustering/clustering.h>

namespace tq {

class KdTreeSearch;

// The per-point quantities of local gravitation clustering (LGC): a mass from the distances to the
// neighbours, the local resultant force (LRF) of the neighbours, and the centrality values ce and co.
// No cluster numbers are assigned (labels stay -1). Neighbourhoods are the k nearest other points, or
// the points strictly within a radius (metres), from a KdTreeSearch_Brok built per operation. A point
// whose query returns fewer than 2 entries is marked isolated and keeps its values. Coincident points
// exert no force on each other. Runs on the calling thread.
class TAV_ALGORITHM_EXPORT ClusteringLgc : public Clustering {
public:
    struct LgcPt {
        float x, y, z;
        float mass;       // 0 until computed
        float lrf[3];     // (0, 0, 0) until computed
        float ce;         // the largest float until computed
        float co;         // the largest float until computed
        int label;        // -1
        uint8_t flags[4]; // flags[1]: isolated
    };

    // Holds no cloud: every operation logs "The [PointCloud] object is not initialized.".
    explicit ClusteringLgc(std::vector<Vec<3, float>> &&points);
    // One LgcPt per stored position of the cloud.
    explicit ClusteringLgc(std::shared_ptr<PointCloud> cloud);

    // Appends one fresh LgcPt per point.
    void set_lgc_points(std::vector<Vec<3, float>> &points);
    // A copy of the per-point records.
    std::vector<LgcPt> get_lgc_points() const { return lgc_pts_; }

    // mass = 1 / (sum of the distances to the neighbours); a point whose neighbours all coincide with it
    // gets an infinite mass.
    void compute_mass_knn(int k);
    void compute_mass_radius(float radius);
    // mass = 1 / sqrt(sum of the squared distances); isolated points get mass 0.
    void compute_mass_radius_1(float radius);

    // lrf = count · mass_i · sum over neighbours j of mass_j / d2_j · (unit vector towards j), count = k
    // or the number of neighbours. Computes the mass first when not done.
    void compute_lrf_knn(int k);
    void compute_lrf_radius(float radius);

    // ce = mean over neighbours of (unit vector from j to i) · (unit lrf_i); co = sum of lrf_i · lrf_j.
    // Computes the mass and the LRF first when not done.
    void compute_ce_co_knn(int k);
    void compute_ce_co_radius(float radius);

    // The mean over sampled points (every (m / samples)-th) of sqrt(sum of the squared neighbour
    // distances) / neighbour count; 0 when no point has a neighbour. Without a cloud: 0, silently.
    double compute_average_distance_knn(int k, int samples);
    // The same over every point; logs a warning when no point has a neighbour. Without a cloud: logs
    // and throws std::runtime_error.
    double compute_average_distance_knn_1(int k, int samples);
    // As compute_average_distance_knn with the points within the radius. Without a cloud: logs and throws
    // std::runtime_error.
    double compute_average_distance_radius(float radius, int samples);
    // The mean over sampled points of (sum of the neighbour distances) / neighbour count. Without a cloud:
    // logs and throws std::runtime_error.
    double compute_average_distance_radius_1(float radius, int samples);

private:
    enum class Kind { knn, radius };
    enum class Quantity { mass, mass_1, lrf, ce_co };

    // The common frame: checks the cloud, fills the list, runs the missing earlier quantities, queries
    // every point and computes `quantity` for it.
    void compute(Quantity quantity, Kind kind, int k, float radius);
    void compute_point(Quantity quantity, Kind kind, int k, std::size_t i, const std::vector<int> &neighbors,
                       const std::vector<float> &dist2s);
    // Sums the per-point average distances over every step-th point; counts the points with a neighbour.
    void sum_average_distances(Kind kind, int k, float radius, std::size_t step, bool sum_of_roots, double &total,
                               std::size_t &counted) const;

    std::vector<LgcPt> lgc_pts_;
    bool mass_done_ = false;
    bool lrf_done_ = false;
    bool ce_co_done_ = false;
};

} // namespace tq

#endif
