#ifndef TAVMAR_TOOLS_KDTREE_KDTREE_SEARCH_ANN_H
#define TAVMAR_TOOLS_KDTREE_KDTREE_SEARCH_ANN_H

#include <tavmar/tools/kdtree/kdtree_search.h>

class ANNkd_tree;

namespace tq {

// Kd-tree search on the ANN library's kd-tree (buckets of 1 point, the library's suggested split rule),
// exact (error bound 0).
//
// ANN computes in double: the points are copied into the library's own array at construction, so the
// caller's data may change afterwards; distances are narrowed to float. Over a point cloud the first
// n_vertices() stored positions are indexed. Results come nearest first. A k-nearest query on fewer than
// k points returns all of them. A range query returns at most the 32 nearest points inside the radius.
//
// ANN keeps its search state in process-wide variables: no two queries on any ANN engines may overlap.
// Any number of engines may live at once; the library is closed when the last one goes.
class TAV_TOOLS_EXPORT KdTreeSearch_ANN : public KdTreeSearch {
public:
    explicit KdTreeSearch_ANN(const std::vector<Vec<3, float>> &points);
    explicit KdTreeSearch_ANN(const PointCloud *cloud);
    ~KdTreeSearch_ANN() override;

    int find_closest_point(const Vec<3, float> &p) const override;
    int find_closest_point(const Vec<3, float> &p, float &squared_distance) const override;

    void find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors) const override;
    void find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors,
                               std::vector<float> &squared_distances) const override;

    void find_points_in_range(const Vec<3, float> &p, float squared_radius, std::vector<int> &neighbors) const override;
    void find_points_in_range(const Vec<3, float> &p, float squared_radius, std::vector<int> &neighbors,
                              std::vector<float> &squared_distances) const override;

private:
    void build(const Vec<3, float> *points, int count);

    int points_num_;
    double **points_; // the library's point array (owned), three doubles per point
    ANNkd_tree *tree_;
    int k_for_radius_search_;
};

} // namespace tq

#endif
