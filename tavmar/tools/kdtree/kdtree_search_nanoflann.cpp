#include <tavmar/tools/kdtree/kdtree_search_nanoflann.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <stdexcept>

#include <nanoflann.hpp>

#include <tavmar/core/point_cloud.h>
#include <tavmar/util/logging.h>

namespace tq {

// The indexed points as nanoflann's data set. Reads are not range-checked: every query first checks
// that the vector still holds the points seen by the build (see KdTree::check_points).
class PointSet {
public:
    explicit PointSet(const std::vector<Vec<3, float>> *points) : points_(points) {}

    std::size_t kdtree_get_point_count() const { return points_->size(); }
    float kdtree_get_pt(std::size_t i, std::size_t d) const { return (*points_)[i][d]; }
    template <class Box> bool kdtree_get_bbox(Box &) const { return false; }

private:
    const std::vector<Vec<3, float>> *points_;
};

// nanoflann's single kd-tree over a point set it owns; built by the constructor.
class KdTree {
public:
    using Index =
        nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, PointSet, float, unsigned int>,
                                            PointSet, 3, int>;

    explicit KdTree(PointSet *set) : set_(set), index_(3, *set_, nanoflann::KDTreeSingleIndexAdaptorParams(10)) {}

    const Index &index() const { return index_; }
    // The number of points seen by the build.
    std::size_t size() const { return index_.size(index_); }

    // The walk reads indices below size() only; a vector shrunk since the build would make it read past
    // its end. Checked once per query instead of once per coordinate read.
    void check_points() const {
        if (set_->kdtree_get_point_count() < size())
            throw std::out_of_range("KdTreeSearch_NanoFLANN: the point vector shrank after the index was built");
    }

private:
    std::unique_ptr<PointSet> set_; // declared before index_, which keeps a reference to it
    Index index_;
};

namespace {

// Appends every point strictly inside the radius straight into the caller's outputs.
class RangeResult {
public:
    RangeResult(float squared_radius, std::vector<int> &neighbors, std::vector<float> &squared_distances)
        : squared_radius_(squared_radius), neighbors_(neighbors), squared_distances_(squared_distances) {}

    bool addPoint(float dist2, int index) {
        if (dist2 < squared_radius_) {
            neighbors_.push_back(index);
            squared_distances_.push_back(dist2);
        }
        return true;
    }
    float worstDist() const { return squared_radius_; }
    bool full() const { return true; }

private:
    float squared_radius_;
    std::vector<int> &neighbors_;
    std::vector<float> &squared_distances_;
};

const nanoflann::SearchParams exact_search(32, 0.0f, false);

} // namespace

KdTreeSearch_NanoFLANN::KdTreeSearch_NanoFLANN(const std::vector<Vec<3, float>> &points)
    : points_(&points), index_(new KdTree(new PointSet(points_))) {}

KdTreeSearch_NanoFLANN::KdTreeSearch_NanoFLANN(const PointCloud *cloud) : KdTreeSearch_NanoFLANN(cloud->points()) {}

KdTreeSearch_NanoFLANN::~KdTreeSearch_NanoFLANN() {
    delete index_;
}

int KdTreeSearch_NanoFLANN::find_closest_point(const Vec<3, float> &p) const {
    float squared_distance = 0.0f;
    return find_closest_point(p, squared_distance);
}

int KdTreeSearch_NanoFLANN::find_closest_point(const Vec<3, float> &p, float &squared_distance) const {
    squared_distance = std::numeric_limits<float>::max();
    int index = -1;
    if (index_->size() == 0)
        return index;
    nanoflann::KNNResultSet<float, int, std::size_t> result(1);
    result.init(&index, &squared_distance);
    index_->check_points();
    index_->index().findNeighbors(result, p.data(), exact_search);
    return index;
}

void KdTreeSearch_NanoFLANN::find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors) const {
    thread_local std::vector<float> squared_distances;
    find_closest_k_points(p, k, neighbors, squared_distances);
}

void KdTreeSearch_NanoFLANN::find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors,
                                                   std::vector<float> &squared_distances) const {
    if (k < 1) {
        LOG_FIRST_N(3, ERROR, "KdTreeSearch_NanoFLANN: k = " << k << " refused, k must be at least 1. ");
        neighbors.clear();
        squared_distances.clear();
        return;
    }
    const std::size_t count = std::min(static_cast<std::size_t>(k), index_->size());
    neighbors.resize(count);
    squared_distances.resize(count);
    if (count == 0)
        return;
    nanoflann::KNNResultSet<float, int, std::size_t> result(count);
    result.init(neighbors.data(), squared_distances.data());
    index_->check_points();
    index_->index().findNeighbors(result, p.data(), exact_search);
}

void KdTreeSearch_NanoFLANN::find_points_in_range(const Vec<3, float> &p, float squared_radius,
                                                  std::vector<int> &neighbors) const {
    thread_local std::vector<float> squared_distances;
    find_points_in_range(p, squared_radius, neighbors, squared_distances);
}

void KdTreeSearch_NanoFLANN::find_points_in_range(const Vec<3, float> &p, float squared_radius,
                                                  std::vector<int> &neighbors,
                                                  std::vector<float> &squared_distances) const {
    neighbors.clear();
    squared_distances.clear();
    if (index_->size() == 0)
        return;
    RangeResult result(squared_radius, neighbors, squared_distances);
    index_->check_points();
    index_->index().findNeighbors(result, p.data(), exact_search);
}

} // namespace tq
