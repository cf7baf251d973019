#ifndef TAVMAR_TOOLS_KDTREE_KD_TREE_H
#define TAVMAR_TOOLS_KDTREE_KD_TREE_H

#include <vector>

#include <tavmar/basic/vec.h>

namespace kdtree {

// One indexed point: its coordinates and its position in the input.
struct PointRecord {
    float x, y, z;
    int index;
};

// One query result: the input index and the value it is sorted by (a squared distance).
struct Neighbor {
    int index;
    float squared_distance;
};

// Max-heap on the squared distance, used from position 1; position 1 holds the largest.
class CandidateHeap {
public:
    // Capacity for exactly `capacity` pairs; empties the heap.
    void reset(int capacity);
    void clear() { size_ = 0; }
    // With grow on, a full heap first grows by half (at least one slot); otherwise a full heap replaces
    // its largest pair.
    void push(int index, float squared_distance, bool grow);
    // Removes the largest pair.
    void pop();
    const Neighbor &top() const { return items_[1]; }
    int size() const { return size_; }

private:
    void sift_down(Neighbor item);

    std::vector<Neighbor> items_; // items_[0] is never used
    int capacity_ = 0;
    int size_ = 0;
};

// The mutable side of queries: the candidate heap, the answer and the neighbour count last set. A tree
// keeps one for its own query functions; a caller that queries one tree from several threads gives each
// thread its own.
struct QueryBuffers {
    CandidateHeap heap;
    std::vector<Neighbor> results;
    int result_count = 0;
    int k = 0;
};

class KdNode;
struct QueryState;

// A kd-tree over 3D float points that copies the points, splits cells by the sliding-midpoint rule down
// to buckets of at most bucket_size points and answers exact k-nearest, range, cone and cylinder queries.
// Results are input indices with their squared distances, nearest first; pairs of equal distance come in
// heap order. An empty point set gives a tree whose queries find nothing.
//
// A query overwrites the buffers it is given (the tree's own ones for the forms without buffers): no
// two queries may share buffers at the same time. The tree itself is only read by a query, so queries
// with separate buffers may run concurrently.
class KdTree {
public:
    // Copies count points from xyz (three consecutive floats per point).
    KdTree(const float *xyz, unsigned int count, int bucket_size);
    virtual ~KdTree();

    KdTree(const KdTree &) = delete;
    KdTree &operator=(const KdTree &) = delete;

    // Sizes the heap for k candidates for the next k-nearest query; k <= 0 makes it find nothing.
    void set_k(int k) { set_k(k, own_); }
    static void set_k(int k, QueryBuffers &buffers);
    // The k nearest points of p (k as last set); fewer only when the tree holds fewer points.
    void query_nearest(const tq::Vec<3, float> &p) { query_nearest(p, own_); }
    void query_nearest(const tq::Vec<3, float> &p, QueryBuffers &buffers) const;
    // Points with squared distance strictly below squared_radius. With grow off only the k nearest of
    // them are kept (k as last set, the sentinel filling one slot until pushed out).
    void query_range(const tq::Vec<3, float> &p, float squared_radius, bool grow) {
        query_range(p, squared_radius, grow, own_);
    }
    void query_range(const tq::Vec<3, float> &p, float squared_radius, bool grow, QueryBuffers &buffers) const;
    // Points inside the cone with apex `apex`, axis towards p2 and half-angle `angle` (radians, in
    // [0, pi/2)), between the spheres around the apex through p1 and p2 (both included). The value is the
    // squared distance to the axis when report_axis is on, else the squared distance to the apex.
    void query_cone(const tq::Vec<3, float> &apex, const tq::Vec<3, float> &p1, const tq::Vec<3, float> &p2,
                    float angle, bool report_axis, bool grow) {
        query_cone(apex, p1, p2, angle, report_axis, grow, own_);
    }
    void query_cone(const tq::Vec<3, float> &apex, const tq::Vec<3, float> &p1, const tq::Vec<3, float> &p2,
                    float angle, bool report_axis, bool grow, QueryBuffers &buffers) const;
    // Points between the planes through p1 and p2 square to p2 - p1 (both included) and strictly closer
    // than radius (>= 0) to the axis. The value is the squared distance to the axis when report_axis is on,
    // else the squared distance along the axis from p1.
    void query_cylinder(const tq::Vec<3, float> &p1, const tq::Vec<3, float> &p2, float radius, bool report_axis,
                        bool grow) {
        query_cylinder(p1, p2, radius, report_axis, grow, own_);
    }
    void query_cylinder(const tq::Vec<3, float> &p1, const tq::Vec<3, float> &p2, float radius, bool report_axis,
                        bool grow, QueryBuffers &buffers) const;

    // The last answer in the tree's own buffers: result_count() pairs, nearest first.
    int result_count() const { return own_.result_count; }
    const Neighbor *results() const { return own_.results.data(); }

private:
    // Returns false (result count 0) when the results storage is empty and grow is off.
    bool prepare_region_query(bool grow, QueryBuffers &buffers) const;
    float start_nearest_walk(const tq::Vec<3, float> &p, QueryState &state) const;
    static void start_query(float sentinel, QueryBuffers &buffers);
    static void finish_query(QueryBuffers &buffers);

    std::vector<PointRecord> records_;
    int bucket_size_;
    KdNode *root_;
    unsigned int point_count_;
    QueryBuffers own_;
    float box_min_[3];
    float box_max_[3];
};

} // namespace kdtree

#endif
