/*
 * Answers the search interface's queries with the ANN library. The constructors copy the points
 * into ANN's double arrays and build a tree over them; each query widens its point to double, runs
 * an exact ANN search and narrows the squared distances back to float. An engine without points
 * has no tree, so each query checks for that case first. All engines share one count of live
 * objects, which decides when ANN's global data is released.
 */
#include <tavmar/tools/kdtree/kdtree_search_ann.h>

#include <algorithm>
#include <limits>
#include <type_traits>

#include <ANN/ANN.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

// Result vectors of int and coordinate arrays of double are handed to ANN directly, without
// conversion.
static_assert(std::is_same<ANNcoord, double>::value && std::is_same<ANNidx, int>::value,
              "the engine copies points as double and writes indices as int");

// Sizes the stack arrays in find_points_in_range and is the starting value of
// k_for_radius_search_, which must not exceed it or ANN would write past them.
constexpr int radius_search_k = 32;
constexpr float largest_float = std::numeric_limits<float>::max();

// ANN's close-down frees a leaf shared by all its trees; close only when no engine is left.
// Not thread-safe, like the rest of ANN.
int live_engines = 0;

void query_point(const Vec<3, float> &p, double *q) {
    q[0] = p[0];
    q[1] = p[1];
    q[2] = p[2];
}

} // namespace

KdTreeSearch_ANN::KdTreeSearch_ANN(const std::vector<Vec<3, float>> &points)
    : points_num_(0), points_(nullptr), tree_(nullptr), k_for_radius_search_(radius_search_k) {
    build(points.data(), static_cast<int>(points.size()));
}

KdTreeSearch_ANN::KdTreeSearch_ANN(const PointCloud *cloud)
    : points_num_(0), points_(nullptr), tree_(nullptr), k_for_radius_search_(radius_search_k) {
    // The cloud must not be null. Its points are copied during the build.
    build(cloud->points().data(), static_cast<int>(cloud->n_vertices()));
}

void KdTreeSearch_ANN::build(const Vec<3, float> *points, int count) {
    LOG(INFO) << "KdTreeSearch_ANN: k = " << k_for_radius_search_ << " for radius search";
    // Counted before the early return, because the destructor counts down for empty engines too.
    ++live_engines;
    points_num_ = count;
    if (count == 0)
        return;
    points_ = annAllocPts(count, 3);
    for (int i = 0; i < count; ++i)
        query_point(points[i], points_[i]);
    // ANN keeps the pointer to the point array instead of copying it, so points_ has to outlive
    // the tree. The tree uses 3 dimensions, buckets of one point and the library's suggested
    // splitting rule.
    tree_ = new ANNkd_tree(points_, count, 3, 1, ANN_KD_SUGGEST);
}

KdTreeSearch_ANN::~KdTreeSearch_ANN() {
    // The tree goes first, as it refers to the points; ANN's shared data goes last, once no engine
    // is left.
    delete tree_;
    if (points_ != nullptr)
        annDeallocPts(points_);
    if (--live_engines == 0)
        annClose();
}

int KdTreeSearch_ANN::find_closest_point(const Vec<3, float> &p) const {
    float squared_distance = 0.0f;
    return find_closest_point(p, squared_distance);
}

int KdTreeSearch_ANN::find_closest_point(const Vec<3, float> &p, float &squared_distance) const {
    // Set before the empty check, so the caller gets a defined distance along with index -1.
    squared_distance = largest_float;
    if (points_num_ == 0)
        return -1;
    double q[3];
    query_point(p, q);
    ANNidx index = -1;
    ANNdist distance = 0.0;
    // An error bound of 0 makes the search exact. ANN reports squared distances, so no conversion
    // is needed beyond the narrowing.
    tree_->annkSearch(q, 1, &index, &distance, 0.0);
    squared_distance = static_cast<float>(distance);
    return index;
}

void KdTreeSearch_ANN::find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors) const {
    // Scratch space kept per thread, so repeated calls need not allocate it anew.
    thread_local std::vector<float> squared_distances;
    find_closest_k_points(p, k, neighbors, squared_distances);
}

void KdTreeSearch_ANN::find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors,
                                             std::vector<float> &squared_distances) const {
    if (k < 1)
        LOG_FIRST_N(3, ERROR, "KdTreeSearch_ANN: k = " << k << " refused, k must be at least 1. ");
    // The library ends the process when asked for more neighbours than it holds points.
    const int count = std::max(0, std::min(k, points_num_));
    neighbors.resize(static_cast<std::size_t>(count));
    squared_distances.resize(static_cast<std::size_t>(count));
    if (count == 0)
        return;
    thread_local std::vector<ANNdist> distances;
    distances.resize(static_cast<std::size_t>(count));
    double q[3];
    query_point(p, q);
    tree_->annkSearch(q, count, neighbors.data(), distances.data(), 0.0);
    for (int i = 0; i < count; ++i)
        squared_distances[static_cast<std::size_t>(i)] = static_cast<float>(distances[static_cast<std::size_t>(i)]);
}

void KdTreeSearch_ANN::find_points_in_range(const Vec<3, float> &p, float squared_radius,
                                            std::vector<int> &neighbors) const {
    thread_local std::vector<float> squared_distances;
    find_points_in_range(p, squared_radius, neighbors, squared_distances);
}

void KdTreeSearch_ANN::find_points_in_range(const Vec<3, float> &p, float squared_radius, std::vector<int> &neighbors,
                                            std::vector<float> &squared_distances) const {
    neighbors.clear();
    squared_distances.clear();
    // At most k_for_radius_search_ points are returned, the nearest ones. For an empty engine k is
    // 0, which also avoids the null tree.
    const int k = std::min(k_for_radius_search_, points_num_);
    if (k == 0)
        return;
    ANNidx indices[radius_search_k];
    ANNdist distances[radius_search_k];
    double q[3];
    query_point(p, q);
    // ANN returns how many points lie in the radius, which can exceed the k entries it fills: 50
    // in range with k = 32 must be read as 32.
    const int found = std::min(tree_->annkFRSearch(q, squared_radius, k, indices, distances, 0.0), k);
    for (int i = 0; i < found; ++i) {
        // Distances are narrowed to float; keep the bound strict in the reported values.
        const float squared_distance = static_cast<float>(distances[i]);
        // Entries come nearest first, so the first one at or beyond the bound ends the list.
        if (!(squared_distance < squared_radius))
            break;
        neighbors.push_back(indices[i]);
        squared_distances.push_back(squared_distance);
    }
}

} // namespace tq
