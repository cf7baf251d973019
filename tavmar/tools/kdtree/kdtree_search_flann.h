#ifndef TAVMAR_TOOLS_KDTREE_KDTREE_SEARCH_FLANN_H
#define TAVMAR_TOOLS_KDTREE_KDTREE_SEARCH_FLANN_H

#include <tavmar/tools/kdtree/kdtree_search.h>

namespace tq {

// Kd-tree search on FLANN's single kd-tree index (leaves of at most 10 points, reordered), searched
// with error bound 0.
//
// The caller's coordinates are handed to the library, which keeps its own reordered copy; keep them
// alive and unchanged for the object's lifetime all the same. Over a point cloud the first n_vertices()
// stored positions are indexed. Results come nearest first. A k-nearest query on fewer than k points
// returns all of them. An empty point set gives an engine whose queries find nothing (nearest point -1).
// Queries are const and use per-thread scratch buffers.
class TAV_TOOLS_EXPORT KdTreeSearch_FLANN : public KdTreeSearch {
public:
    explicit KdTreeSearch_FLANN(const std::vector<Vec<3, float>> &points);
    explicit KdTreeSearch_FLANN(const PointCloud *cloud);
    ~KdTreeSearch_FLANN() override;

    // The checks value passed to later searches (-2, the library's automatic value, at first).
    void set_checks(int checks) { checks_ = checks; }

    int find_closest_point(const Vec<3, float> &p) const override;
    int find_closest_point(const Vec<3, float> &p, float &squared_distance) const override;

    void find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors) const override;
    void find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors,
                               std::vector<float> &squared_distances) const override;

    void find_points_in_range(const Vec<3, float> &p, float squared_radius, std::vector<int> &neighbors) const override;
    void find_points_in_range(const Vec<3, float> &p, float squared_radius, std::vector<int> &neighbors,
                              std::vector<float> &squared_distances) const override;

private:
    class Index;

    void build();

    int points_num_;
    const float *points_;
    Index *index_;
    int checks_;
};

} // namespace tq

#endif
