#ifndef TAVMAR_TOOLS_KDTREE_KDTREE_SEARCH_H
#define TAVMAR_TOOLS_KDTREE_KDTREE_SEARCH_H

#include <vector>

#include <tavmar/basic/vec.h>
#include <tavmar/tools/kdtree/export.h>

namespace tq {

class PointCloud;

// Nearest-neighbour queries over a fixed set of 3D points; a point's index is its position in the
// indexed sequence. Each engine builds its whole index in its constructor; a changed point set needs a
// new search object.
//
// Every distance is a squared Euclidean distance in float and every radius argument a squared radius.
// Range queries return the points strictly closer than the radius. The output vectors are replaced by
// the result. k below 1 gives an empty result; where an engine can return fewer than k entries is said
// in its header. Engines are not thread-safe unless their header says otherwise.
class TAV_TOOLS_EXPORT KdTreeSearch {
public:
    KdTreeSearch() = default;
    // Frees the engine's index, never the caller's points.
    virtual ~KdTreeSearch();

    KdTreeSearch(const KdTreeSearch &) = delete;
    KdTreeSearch &operator=(const KdTreeSearch &) = delete;

    // Index of the nearest point; -1 when the engine holds no point.
    virtual int find_closest_point(const Vec<3, float> &p) const = 0;
    // Also its squared distance (when no point is found: the largest float, or left unchanged where the
    // engine's header says so).
    virtual int find_closest_point(const Vec<3, float> &p, float &squared_distance) const = 0;

    // The k nearest points, nearest first.
    virtual void find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors) const = 0;
    virtual void find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors,
                                       std::vector<float> &squared_distances) const = 0;

    // The points with squared distance strictly below squared_radius.
    virtual void find_points_in_range(const Vec<3, float> &p, float squared_radius,
                                      std::vector<int> &neighbors) const = 0;
    virtual void find_points_in_range(const Vec<3, float> &p, float squared_radius, std::vector<int> &neighbors,
                                      std::vector<float> &squared_distances) const = 0;
};

} // namespace tq

#endif
