/*
 * Answers nearest, k-nearest and range queries through a FLANN kd-tree index. Both constructors
 * record where the caller's coordinates lie and call build, which makes the index unless the set
 * is empty; a null index then stands for an empty engine. Nearest-point queries are k-nearest
 * queries with k = 1, and overloads without distances use scratch vectors of the calling thread.
 */
#include <tavmar/tools/kdtree/kdtree_search_flann.h>

#include <algorithm>
#include <cstddef>
#include <limits>

#include <flann/flann.hpp>

#include <tavmar/core/point_cloud.h>
#include <tavmar/util/logging.h>

namespace tq {

class KdTreeSearch_FLANN::Index : public flann::Index<flann::L2<float>> {
public:
    using flann::Index<flann::L2<float>>::Index;
};

namespace {

flann::SearchParams search_parameters(int checks) {
    // Error bound 0 asks for exact results and true for sorted ones; max_neighbors -1 puts no
    // limit on a radius search, and cores 1 keeps the search on one thread.
    flann::SearchParams parameters(checks, 0.0f, true);
    parameters.max_neighbors = -1;
    parameters.cores = 1;
    return parameters;
}

// A one-row view of p, not a copy, so p must outlive it. FLANN's matrix takes a non-const pointer,
// hence the cast.
flann::Matrix<float> query_matrix(const Vec<3, float> &p) {
    return flann::Matrix<float>(const_cast<float *>(p.data()), 1, 3);
}

} // namespace

KdTreeSearch_FLANN::KdTreeSearch_FLANN(const std::vector<Vec<3, float>> &points)
    : points_num_(static_cast<int>(points.size())), points_(points.empty() ? nullptr : points.data()->data()),
      index_(nullptr), checks_(-2) {
    build();
}

KdTreeSearch_FLANN::KdTreeSearch_FLANN(const PointCloud *cloud)
    : points_num_(static_cast<int>(cloud->n_vertices())),
      points_(cloud->points().empty() ? nullptr : cloud->points().data()->data()), index_(nullptr), checks_(-2) {
    build();
}

void KdTreeSearch_FLANN::build() {
    if (points_num_ == 0)
        return;
    // The stride of 3 * 4 = 12 bytes says that the points lie back to back.
    const flann::Matrix<float> dataset(const_cast<float *>(points_), static_cast<std::size_t>(points_num_), 3,
                                       3 * sizeof(float));
    index_ = new Index(dataset, flann::KDTreeSingleIndexParams(10, true));
    index_->buildIndex();
}

KdTreeSearch_FLANN::~KdTreeSearch_FLANN() {
    delete index_;
}

int KdTreeSearch_FLANN::find_closest_point(const Vec<3, float> &p) const {
    float squared_distance = 0.0f;
    return find_closest_point(p, squared_distance);
}

int KdTreeSearch_FLANN::find_closest_point(const Vec<3, float> &p, float &squared_distance) const {
    thread_local std::vector<int> neighbors;
    thread_local std::vector<float> squared_distances;
    find_closest_k_points(p, 1, neighbors, squared_distances);
    if (neighbors.empty()) {
        squared_distance = std::numeric_limits<float>::max();
        return -1;
    }
    squared_distance = squared_distances[0];
    return neighbors[0];
}

void KdTreeSearch_FLANN::find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors) const {
    thread_local std::vector<float> squared_distances;
    find_closest_k_points(p, k, neighbors, squared_distances);
}

void KdTreeSearch_FLANN::find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors,
                                               std::vector<float> &squared_distances) const {
    if (k < 1)
        LOG_FIRST_N(3, ERROR, "KdTreeSearch_FLANN: k = " << k << " refused, k must be at least 1. ");
    // Clamped while still signed, since a negative k cast to size_t would turn huge: k = -4 gives
    // 0, k = 5 over 3 points gives 3. A count of 0 also covers the empty engine, so the null
    // index_ is not touched.
    const std::size_t count = static_cast<std::size_t>(std::max(0, std::min(k, points_num_)));
    neighbors.resize(count);
    squared_distances.resize(count);
    if (count == 0)
        return;
    thread_local std::vector<std::size_t> indices;
    indices.resize(count);
    // The views hold raw pointers, so they are made after the resizes. Distances land in the
    // caller's vector directly, while indices arrive as size_t and are narrowed below.
    flann::Matrix<std::size_t> index_matrix(indices.data(), 1, count);
    flann::Matrix<float> distance_matrix(squared_distances.data(), 1, count);
    index_->knnSearch(query_matrix(p), index_matrix, distance_matrix, count, search_parameters(checks_));
    for (std::size_t i = 0; i < count; ++i)
        neighbors[i] = static_cast<int>(indices[i]);
}

void KdTreeSearch_FLANN::find_points_in_range(const Vec<3, float> &p, float squared_radius,
                                              std::vector<int> &neighbors) const {
    thread_local std::vector<float> squared_distances;
    find_points_in_range(p, squared_radius, neighbors, squared_distances);
}

void KdTreeSearch_FLANN::find_points_in_range(const Vec<3, float> &p, float squared_radius, std::vector<int> &neighbors,
                                              std::vector<float> &squared_distances) const {
    // Cleared before the early return, so an empty engine leaves no earlier answer behind.
    neighbors.clear();
    squared_distances.clear();
    if (index_ == nullptr)
        return;
    thread_local std::vector<std::vector<int>> indices;
    thread_local std::vector<std::vector<float>> distances;
    // flann::L2 measures squared distances, so the radius goes in squared. The results hold one
    // row per query, here row 0 alone.
    index_->radiusSearch(query_matrix(p), indices, distances, squared_radius, search_parameters(checks_));
    neighbors.assign(indices[0].begin(), indices[0].end());
    squared_distances.assign(distances[0].begin(), distances[0].end());
}

} // namespace tq
