#ifndef TAVMAR_TOOLS_KDTREE_KDTREE_SEARCH_BROK_H
#define TAVMAR_TOOLS_KDTREE_KDTREE_SEARCH_BROK_H

#include <tavmar/tools/kdtree/kdtree_search.h>

namespace kdtree {
class KdTree;
}

namespace tq {

// Kd-tree search on the library's own kd-tree (sliding-midpoint splits, buckets of at most 16 points),
// exact, with cone and cylinder queries besides the common ones.
//
// The points are copied at construction: the caller's data may change or go away afterwards. Over a
// point cloud the first n_vertices() stored positions are indexed. Every result comes sorted by its
// value, nearest first; equal values in heap order. An empty point set gives an engine whose queries
// find nothing (nearest point -1). A k-nearest query on fewer than k points gives an empty result.
//
// Thread-safe: queries only read the tree and work in buffers of the calling thread, so one engine may
// be queried from several threads at once, with the same answers as queried in turn.
class TAV_TOOLS_EXPORT KdTreeSearch_Brok : public KdTreeSearch {
public:
    explicit KdTreeSearch_Brok(const std::vector<Vec<3, float>> &points);
    explicit KdTreeSearch_Brok(const PointCloud *cloud);
    ~KdTreeSearch_Brok() override;

    int find_closest_point(const Vec<3, float> &p) const override;
    // Logs "No point found" and leaves squared_distance unchanged when the engine holds no point.
    int find_closest_point(const Vec<3, float> &p, float &squared_distance) const override;

    void find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors) const override;
    void find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors,
                               std::vector<float> &squared_distances) const override;

    void find_points_in_range(const Vec<3, float> &p, float squared_radius, std::vector<int> &neighbors) const override;
    void find_points_in_range(const Vec<3, float> &p, float squared_radius, std::vector<int> &neighbors,
                              std::vector<float> &squared_distances) const override;

    // Points inside the cone with its apex at `apex`, its axis towards p2 and the half-angle `angle`
    // (radians, in [0, pi/2)), cut by the spheres around the apex through p1 and p2 (both included; p1
    // and p2 on the axis, p1 nearer the apex). A point on the cone's surface is outside. The value is the
    // squared distance to the axis when report_axis is true, else the squared distance to the apex;
    // results run by increasing value. Returns the number of points; an angle outside the range is
    // refused (logged, 0 points).
    int find_points_in_cone(const Vec<3, float> &apex, const Vec<3, float> &p1, const Vec<3, float> &p2, float angle,
                            std::vector<int> &neighbors, std::vector<float> &squared_distances, bool report_axis) const;
    int find_points_in_cone(const Vec<3, float> &apex, const Vec<3, float> &p1, const Vec<3, float> &p2, float angle,
                            std::vector<int> &neighbors, bool report_axis) const;

    // Points between the planes through p1 and p2 square to the axis p1-p2 (both included) and strictly
    // closer to the axis than radius. The value is the squared distance to the axis when report_axis is
    // true, else the squared distance along the axis from p1; results run by increasing value. Returns
    // the number of points; a negative radius is refused (logged, 0 points).
    int find_points_in_cylinder(const Vec<3, float> &p1, const Vec<3, float> &p2, float radius,
                                std::vector<int> &neighbors, std::vector<float> &squared_distances,
                                bool report_axis) const;
    int find_points_in_cylinder(const Vec<3, float> &p1, const Vec<3, float> &p2, float radius,
                                std::vector<int> &neighbors, bool report_axis) const;

private:
    int points_num_;
    const float *points_; // the caller's coordinates, read during construction only
    kdtree::KdTree *tree_;
};

} // namespace tq

#endif
