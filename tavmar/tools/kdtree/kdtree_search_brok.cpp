/*
 * Answers nearest, range, cone and cylinder queries on the library's own kd-tree. The query
 * methods forward to file-local helpers, which fetch the calling thread's buffers, run one tree
 * query into them and hand the answer back. Overloads without distances pass null for the distance
 * vector, so both kinds share one path. The buffers serve whichever engine the thread queries, so
 * an answer must be read before the thread's next query, even one on another engine.
 */
#include <tavmar/tools/kdtree/kdtree_search_brok.h>

#include <cmath>

#include <tavmar/core/point_cloud.h>
#include <tavmar/tools/kdtree/kd_tree.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

constexpr int bucket_size = 16;
// The nearest float lies just above the true pi/2, so the strict comparison in cone lets through
// only floats below pi/2, the largest about 1.57079625.
constexpr float half_pi = 1.57079632679489661923f;

// The query buffers of the calling thread: the tree is only read by a query, so each thread querying
// through its own buffers gives the same answers as one thread querying in turn. A query's answer is
// copied out before the thread's next query.
kdtree::QueryBuffers &buffers() {
    thread_local kdtree::QueryBuffers own;
    return own;
}

// Copies the last answer into the outputs.
void copy_results(const kdtree::QueryBuffers &answer, std::vector<int> &neighbors,
                  std::vector<float> *squared_distances) {
    // Sizes come from result_count, and resizing replaces whatever the caller's vectors held; a
    // count of 0 leaves them empty. Entry i of both outputs describes the same point.
    const int count = answer.result_count;
    const kdtree::Neighbor *results = answer.results.data();
    neighbors.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        neighbors[static_cast<std::size_t>(i)] = results[i].index;
    if (squared_distances != nullptr) {
        squared_distances->resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            (*squared_distances)[static_cast<std::size_t>(i)] = results[i].squared_distance;
    }
}

// Keeps a refused or incomplete query from leaving an earlier answer in the caller's vectors.
void clear_outputs(std::vector<int> &neighbors, std::vector<float> *squared_distances) {
    neighbors.clear();
    if (squared_distances != nullptr)
        squared_distances->clear();
}

// The k nearest points; an empty result when fewer than k exist.
void k_nearest(const kdtree::KdTree &tree, const Vec<3, float> &p, int k, std::vector<int> &neighbors,
               std::vector<float> *squared_distances) {
    kdtree::QueryBuffers &answer = buffers();
    // The thread's buffers may have last served a query with another k, so k is set before each
    // nearest query.
    kdtree::KdTree::set_k(k, answer);
    tree.query_nearest(p, answer);
    // All or nothing: with k = 5 over 3 points the count is 3, not 5, and the outputs are cleared.
    // With k = 0 a count of 0 would equal k, hence the second test.
    if (answer.result_count != k || k < 1) {
        clear_outputs(neighbors, squared_distances);
        return;
    }
    copy_results(answer, neighbors, squared_distances);
}

// The nearest point, or null when the tree holds none.
const kdtree::Neighbor *nearest(const kdtree::KdTree &tree, const Vec<3, float> &p) {
    // The returned pointer aims into the thread's buffers and holds good only until that thread's
    // next query, so callers read it at once.
    kdtree::QueryBuffers &answer = buffers();
    kdtree::KdTree::set_k(1, answer);
    tree.query_nearest(p, answer);
    return answer.result_count == 1 ? &answer.results[0] : nullptr;
}

void range(const kdtree::KdTree &tree, const Vec<3, float> &p, float squared_radius, std::vector<int> &neighbors,
           std::vector<float> *squared_distances) {
    kdtree::QueryBuffers &answer = buffers();
    tree.query_range(p, squared_radius, true, answer);
    copy_results(answer, neighbors, squared_distances);
}

int cone(const kdtree::KdTree &tree, const Vec<3, float> &apex, const Vec<3, float> &p1, const Vec<3, float> &p2,
         float angle, std::vector<int> &neighbors, std::vector<float> *squared_distances, bool report_axis) {
    // Written as a negated test so that NaN is refused too: comparisons with NaN are false, so
    // angle < 0 || angle >= half_pi would let it through.
    if (!(angle >= 0.0f && angle < half_pi)) {
        LOG(ERROR) << "KdTreeSearch_Brok: cone angle " << angle << " refused, it must lie in [0, pi/2) radians";
        clear_outputs(neighbors, squared_distances);
        return 0;
    }
    kdtree::QueryBuffers &answer = buffers();
    tree.query_cone(apex, p1, p2, angle, report_axis, true, answer);
    copy_results(answer, neighbors, squared_distances);
    return answer.result_count;
}

int cylinder(const kdtree::KdTree &tree, const Vec<3, float> &p1, const Vec<3, float> &p2, float radius,
             std::vector<int> &neighbors, std::vector<float> *squared_distances, bool report_axis) {
    // NaN is refused here as well. A radius of 0 passes but finds nothing, since points must lie
    // strictly closer to the axis than the radius.
    if (!(radius >= 0.0f)) {
        LOG(ERROR) << "KdTreeSearch_Brok: cylinder radius " << radius << " refused, it must not be negative";
        clear_outputs(neighbors, squared_distances);
        return 0;
    }
    kdtree::QueryBuffers &answer = buffers();
    tree.query_cylinder(p1, p2, radius, report_axis, true, answer);
    copy_results(answer, neighbors, squared_distances);
    return answer.result_count;
}

} // namespace

// Hands the tree a plain float pointer to the first vector, which relies on Vec<3, float> being
// three floats without padding. An empty set gives null and 0 points. tree_ is initialised from
// the two members before it, so they must stay declared ahead of it.
KdTreeSearch_Brok::KdTreeSearch_Brok(const std::vector<Vec<3, float>> &points)
    : points_num_(static_cast<int>(points.size())), points_(points.empty() ? nullptr : points.data()->data()),
      tree_(new kdtree::KdTree(points_, static_cast<unsigned int>(points_num_), bucket_size)) {}

// cloud must not be null and must store at least n_vertices() positions, as the count comes from
// the one and the pointer from the other.
KdTreeSearch_Brok::KdTreeSearch_Brok(const PointCloud *cloud)
    : points_num_(static_cast<int>(cloud->n_vertices())),
      points_(cloud->points().empty() ? nullptr : cloud->points().data()->data()),
      tree_(new kdtree::KdTree(points_, static_cast<unsigned int>(points_num_), bucket_size)) {}

// The engine owns the tree; the coordinates belong to the caller and are not freed.
KdTreeSearch_Brok::~KdTreeSearch_Brok() {
    delete tree_;
    points_ = nullptr;
}

// Reports an empty engine by -1 alone, without the log line of the overload that gives a distance.
int KdTreeSearch_Brok::find_closest_point(const Vec<3, float> &p) const {
    const kdtree::Neighbor *found = nearest(*tree_, p);
    return found != nullptr ? found->index : -1;
}

int KdTreeSearch_Brok::find_closest_point(const Vec<3, float> &p, float &squared_distance) const {
    const kdtree::Neighbor *found = nearest(*tree_, p);
    if (found == nullptr) {
        LOG(ERROR) << "No point found";
        return -1;
    }
    squared_distance = found->squared_distance;
    return found->index;
}

void KdTreeSearch_Brok::find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors) const {
    k_nearest(*tree_, p, k, neighbors, nullptr);
}

void KdTreeSearch_Brok::find_closest_k_points(const Vec<3, float> &p, int k, std::vector<int> &neighbors,
                                              std::vector<float> &squared_distances) const {
    k_nearest(*tree_, p, k, neighbors, &squared_distances);
}

void KdTreeSearch_Brok::find_points_in_range(const Vec<3, float> &p, float squared_radius,
                                             std::vector<int> &neighbors) const {
    range(*tree_, p, squared_radius, neighbors, nullptr);
}

void KdTreeSearch_Brok::find_points_in_range(const Vec<3, float> &p, float squared_radius, std::vector<int> &neighbors,
                                             std::vector<float> &squared_distances) const {
    range(*tree_, p, squared_radius, neighbors, &squared_distances);
}

// The returned count equals neighbors.size(), since cone takes both from the same answer; a
// refused angle gives 0 and empty outputs.
int KdTreeSearch_Brok::find_points_in_cone(const Vec<3, float> &apex, const Vec<3, float> &p1, const Vec<3, float> &p2,
                                           float angle, std::vector<int> &neighbors,
                                           std::vector<float> &squared_distances, bool report_axis) const {
    return cone(*tree_, apex, p1, p2, angle, neighbors, &squared_distances, report_axis);
}

int KdTreeSearch_Brok::find_points_in_cone(const Vec<3, float> &apex, const Vec<3, float> &p1, const Vec<3, float> &p2,
                                           float angle, std::vector<int> &neighbors, bool report_axis) const {
    return cone(*tree_, apex, p1, p2, angle, neighbors, nullptr, report_axis);
}

int KdTreeSearch_Brok::find_points_in_cylinder(const Vec<3, float> &p1, const Vec<3, float> &p2, float radius,
                                               std::vector<int> &neighbors, std::vector<float> &squared_distances,
                                               bool report_axis) const {
    return cylinder(*tree_, p1, p2, radius, neighbors, &squared_distances, report_axis);
}

int KdTreeSearch_Brok::find_points_in_cylinder(const Vec<3, float> &p1, const Vec<3, float> &p2, float radius,
                                               std::vector<int> &neighbors, bool report_axis) const {
    return cylinder(*tree_, p1, p2, radius, neighbors, nullptr, report_axis);
}

} // namespace tq
