#ifndef TAVMAR_TOOLS_KDTREE_KDTREE_SEARCH_NANOFLANN_H
#define TAVMAR_TOOLS_KDTREE_KDTREE_SEARCH_NANOFLANN_H

#include <tavmar/tools/kdtree/kdtree_search.h>

namespace tq {

class KdTree;

// Kd-tree search on nanoflann's single kd-tree (leaves of at most 10 points), exact.
//
// The caller's vector is referenced, not copied: it must outlive this object, its size and contents
// unchanged (a query on a vector shrunk since the build throws std::out_of_range). Over a point cloud
// every stored position is indexed, deleted points included. An empty point set gives an engine whose
// queries find nothing (nearest point -1).
// k-nearest results come nearest first, equal distances in the order the tree walk meets them; with
// fewer than k points all of them are returned. Range results are in tree-walk order, not sorted.
// Queries are const and may run concurrently on one object.
class TAV_TOOLS_EXPORT KdTreeSearch_NanoFLANN : public KdTreeSearch {
public:
    explicit KdTreeSearch_NanoFLANN(const std::vector<Vec<3, float>> &points);
    explicit KdTreeSearch_NanoFLANN(const PointCloud *cloud);
    ~KdTreeSearch_NanoFLANN() override;

    int find_closest_point(const Vec<3, float> &p) const override;
    int find_closest_point(const Vec<3, float> &p, float &squared_distance) const override;

    void find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors) const override;
    void find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors,
                               std::vector<float> &squared_distances) const override;

    void find_points_in_range(const Vec<3, float> &p, float squared_radius, std::vector<int> &neighbors) const override;
    void find_points_in_range(const Vec<3, float> &p, float squared_radius, std::vector<int> &neighbors,
                              std::vector<float> &squared_distances) const override;

private:
    const std::vector<Vec<3, float>> *points_;
    KdTree *index_;
};

} // namespace tq

#endif
