/*
 * Copies 3D points into one record array, splits that array in place into a binary tree, and
 * answers nearest-neighbour and range queries by walking it. Leaves point into the array, so it
 * must not be resized or reordered once the tree stands. A query first checks its buffers, puts a
 * sentinel into the candidate heap, lets the walk offer records to it, then empties the heap into
 * sorted results. The heap's largest distance is also the pruning bound, so the sentinel must go
 * in before the walk. Splitting may run as OpenMP tasks; the boxes are fitted afterwards on one
 * thread.
 */
#include <tavmar/tools/kdtree/kd_tree.h>

#include <algorithm>
#include <limits>
#include <utility>

#include <omp.h>

#include <tavmar/tools/kdtree/kd_tree_node.h>

namespace kdtree {

namespace {

constexpr float largest_float = std::numeric_limits<float>::max();

// Cells of more records are split by a task of their own.
constexpr unsigned int parallel_split_size = 32768;

// Threads for splitting `count` records: about one per four task-sized cells (the top levels keep few
// threads busy), one (no team) for smaller trees. Idle team members only wait, and on a busy machine
// waiting threads take time from the working ones.
int split_threads(unsigned int count) {
    // 1,000,000 records give 1,000,000 / 131,072 = 7 threads if OpenMP allows that many; fewer
    // than 262,144 records give 1.
    const unsigned int useful = count / (4 * parallel_split_size);
    return static_cast<int>(std::clamp<unsigned int>(useful, 1, static_cast<unsigned int>(omp_get_max_threads())));
}

float coordinate(const PointRecord &r, int axis) {
    return axis == 0 ? r.x : (axis == 1 ? r.y : r.z);
}

// Moves the records for which `below` holds to the front by swaps from both ends; returns their number.
template <class Predicate> unsigned int partition_records(PointRecord *records, unsigned int n, Predicate below) {
    // Records before left satisfy the predicate and records from right on do not. The order within
    // each side is not kept.
    unsigned int left = 0;
    unsigned int right = n; // [left, right) is still unsorted
    while (true) {
        while (left < right && below(records[left]))
            ++left;
        while (left < right && !below(records[right - 1]))
            --right;
        if (left >= right)
            return left;
        std::swap(records[left], records[right - 1]);
        ++left;
        --right;
    }
}

// The axis of greatest extent; ties go to the later axis.
int widest_axis(const float *cell_min, const float *cell_max) {
    const float ex = cell_max[0] - cell_min[0];
    const float ey = cell_max[1] - cell_min[1];
    const float ez = cell_max[2] - cell_min[2];
    if (ex > ey && ex > ez)
        return 0;
    if (ey > ez)
        return 1;
    return 2;
}

// Sliding-midpoint split of n >= 1 records in the cell into node.
void split_cell(KdNode *node, PointRecord *records, unsigned int n, const float *cell_min, const float *cell_max,
                int bucket_size) {
    const int axis = widest_axis(cell_min, cell_max);
    // The sum is taken in double so that two large float bounds cannot overflow.
    const double ideal = (static_cast<double>(cell_min[axis]) + static_cast<double>(cell_max[axis])) * 0.5;
    float lo_v = coordinate(records[0], axis);
    float hi_v = lo_v;
    for (unsigned int i = 1; i < n; ++i) {
        lo_v = std::min(lo_v, coordinate(records[i], axis));
        hi_v = std::max(hi_v, coordinate(records[i], axis));
    }
    // If the midpoint misses all records, the cut slides to the nearest one. With coordinates 6 to
    // 9 in a cell from 0 to 10, the midpoint 5 becomes cut 6, and one record at 6 goes to the low
    // side.
    const bool below_all = ideal < lo_v;
    const bool above_all = ideal > hi_v;
    const float cut = below_all ? lo_v : (above_all ? hi_v : static_cast<float>(ideal));
    node->cut = cut;
    node->axis = static_cast<unsigned char>(axis);

    // Two passes order the records as below, equal to and above the cut: [0, br1), [br1, br2) and
    // [br2, n). The second pass starts at br1 and so leaves the first group alone.
    const unsigned int br1 =
        partition_records(records, n, [&](const PointRecord &r) { return coordinate(r, axis) < cut; });
    const unsigned int br2 = br1 + partition_records(records + br1, n - br1,
                                                     [&](const PointRecord &r) { return coordinate(r, axis) <= cut; });
    // Records equal to the cut may go to either side, which lets the split move towards the
    // middle. With n = 10, br1 = 2 and br2 = 7 the low side gets 5; with br1 = 7 it gets 7, since
    // all of those lie below the cut.
    unsigned int n_lo = n / 2;
    if (below_all)
        n_lo = 1;
    else if (above_all)
        n_lo = n - 1;
    else if (br1 > n * 0.5)
        n_lo = br1;
    else if (br2 < n * 0.5)
        n_lo = br2;
    if (n >= 2) // guards against records that compare false both ways (NaN coordinates)
        n_lo = std::min(std::max(n_lo, 1u), n - 1);

    // Both sides keep the cell's bounds except at the cut plane. These arrays live in this call's
    // frame and the child tasks read them through pointers, so the call must wait for its tasks
    // before it returns.
    float low_max[3] = {cell_max[0], cell_max[1], cell_max[2]};
    low_max[axis] = cut;
    float high_min[3] = {cell_min[0], cell_min[1], cell_min[2]};
    high_min[axis] = cut;
    const struct {
        PointRecord *records;
        unsigned int count;
        const float *min;
        const float *max;
    } sides[2] = {{records, n_lo, cell_min, low_max}, {records + n_lo, n - n_lo, high_min, cell_max}};
    for (int side = 0; side < 2; ++side) {
        // A side without records arises only when n is 1: the low side then becomes an empty leaf
        // and the high side holds the record.
        if (sides[side].count <= static_cast<unsigned int>(bucket_size)) {
            node->children[side] = new KdLeaf(sides[side].records, sides[side].count, sides[side].min, sides[side].max);
        } else {
            KdNode *child = new KdNode();
            node->children[side] = child;
            // The two sides own disjoint records, so large ones are split by other threads; the tree is
            // the same whatever thread splits which side.
            const auto cell = sides[side];
#pragma omp task default(none) firstprivate(child, cell, bucket_size) if (cell.count > parallel_split_size)
            split_cell(child, cell.records, cell.count, cell.min, cell.max, bucket_size);
        }
    }
#pragma omp taskwait
}

} // namespace

// -- candidate heap

void CandidateHeap::reset(int capacity) {
    capacity_ = std::max(capacity, 0);
    // One slot more than the capacity, because the heap counts positions from 1: the children of
    // position i are 2i and 2i + 1.
    items_.resize(static_cast<std::size_t>(capacity_) + 1);
    size_ = 0;
}

// A full heap that may not grow drops its largest pair without comparing it to the new one, so
// callers must offer only smaller distances, as QueryState::offer does. Growth takes a capacity of
// 32 to 48, and 1 to 2.
void CandidateHeap::push(int index, float squared_distance, bool grow) {
    if (grow && size_ == capacity_) {
        capacity_ += std::max(capacity_ / 2, 1);
        items_.resize(static_cast<std::size_t>(capacity_) + 1);
    }
    const Neighbor item{index, squared_distance};
    if (size_ < capacity_) {
        int pos = ++size_;
        // Larger distances rise: smaller parents move down one level until the free position suits
        // the new item, which is written once at the end.
        while (pos > 1 && item.squared_distance > items_[pos / 2].squared_distance) {
            items_[pos] = items_[pos / 2];
            pos /= 2;
        }
        items_[pos] = item;
    } else if (capacity_ > 0) {
        sift_down(item);
    }
}

void CandidateHeap::pop() {
    if (size_ == 0)
        return;
    // The last pair is copied out before the heap shrinks, then sinks from the top into the gap
    // left by the largest.
    const Neighbor last = items_[size_];
    --size_;
    if (size_ > 0)
        sift_down(last);
}

// Places item at position 1 and lets it sink below every strictly larger child.
void CandidateHeap::sift_down(Neighbor item) {
    int pos = 1;
    while (true) {
        int child = 2 * pos;
        if (child > size_)
            break;
        if (child + 1 <= size_ && items_[child + 1].squared_distance > items_[child].squared_distance)
            ++child;
        if (!(items_[child].squared_distance > item.squared_distance))
            break;
        items_[pos] = items_[child];
        pos = child;
    }
    items_[pos] = item;
}

// -- nodes

KdNode::~KdNode() {
    // Deleting a child frees its whole subtree. The records stay, since leaves only point to them.
    delete children[0];
    delete children[1];
}

void KdNode::fit_box(float *min_corner, float *max_corner) {
    float low_min[3], low_max[3], high_min[3], high_max[3];
    // Children come first, as this box is the union of theirs. The region queries prune with these
    // tight boxes, not with the looser cells from splitting.
    children[0]->fit_box(low_min, low_max);
    children[1]->fit_box(high_min, high_max);
    for (int a = 0; a < 3; ++a) {
        box_min[a] = std::min(low_min[a], high_min[a]);
        box_max[a] = std::max(low_max[a], high_max[a]);
        min_corner[a] = box_min[a];
        max_corner[a] = box_max[a];
    }
}

void KdNode::search_nearest(QueryState &state, float box_distance) const {
    const int a = axis;
    const float offset = state.offsets[a];
    const float diff = state.query[a] - cut;
    // Only the cut axis changes for the far side, so its old squared offset is swapped for the new
    // one. With the query at x = 1 inside the box and a cut at 4, the far side is at 0 - 0 + 9 =
    // 9; a further cut at 6 in there gives 9 - 9 + 25 = 25.
    const float far_distance = box_distance - offset * offset + diff * diff;
    const BaseKdNode *near_child = diff < 0 ? children[0] : children[1];
    const BaseKdNode *far_child = diff < 0 ? children[1] : children[0];
    near_child->search_nearest(state, box_distance);
    // Tested after the near side, whose finds may have lowered the bound. A far side exactly at
    // the bound is skipped too, since offers must be strictly smaller.
    if (state.heap->top().squared_distance > far_distance) {
        state.offsets[a] = diff;
        far_child->search_nearest(state, far_distance);
        // The state is shared by the whole walk, so the offset is put back before the caller goes
        // on to other subtrees.
        state.offsets[a] = offset;
    }
}

KdLeaf::KdLeaf(const PointRecord *first_record, unsigned int record_count, const float *cell_min, const float *cell_max)
    : first(first_record), count(record_count) {
    for (int a = 0; a < 3; ++a) {
        box_min[a] = cell_min[a];
        box_max[a] = cell_max[a];
    }
}

void KdLeaf::fit_box(float *min_corner, float *max_corner) {
    // An empty leaf keeps the cell given to its constructor. In a one-point tree that cell is the
    // point itself, so the parent's box stays tight.
    if (count > 0) {
        box_min[0] = box_max[0] = first[0].x;
        box_min[1] = box_max[1] = first[0].y;
        box_min[2] = box_max[2] = first[0].z;
        for (unsigned int i = 1; i < count; ++i) {
            const float c[3] = {first[i].x, first[i].y, first[i].z};
            for (int a = 0; a < 3; ++a) {
                box_min[a] = std::min(box_min[a], c[a]);
                box_max[a] = std::max(box_max[a], c[a]);
            }
        }
    }
    for (int a = 0; a < 3; ++a) {
        min_corner[a] = box_min[a];
        max_corner[a] = box_max[a];
    }
}

void KdLeaf::search_nearest(QueryState &state, float) const {
    for (unsigned int i = 0; i < count; ++i) {
        const PointRecord &r = first[i];
        const float dx = r.x - state.query[0];
        const float dy = r.y - state.query[1];
        const float dz = r.z - state.query[2];
        // The same scan serves nearest and range queries; only the sentinel already in the heap
        // sets them apart.
        state.offer(r.index, dx * dx + dy * dy + dz * dz);
    }
}

// -- tree

KdTree::KdTree(const float *xyz, unsigned int count, int bucket_size)
    : bucket_size_(std::max(bucket_size, 1)), root_(nullptr),
      point_count_(count), box_min_{0, 0, 0}, box_max_{0, 0, 0} {
    // Sized once here, before any leaf takes a pointer into the array. With count 0 the root stays
    // null, which queries test before walking.
    records_.resize(count);
    for (unsigned int i = 0; i < count; ++i)
        records_[i] = PointRecord{xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], static_cast<int>(i)};
    if (count > 0) {
        float cell_min[3] = {records_[0].x, records_[0].y, records_[0].z};
        float cell_max[3] = {cell_min[0], cell_min[1], cell_min[2]};
        for (const PointRecord &r : records_) {
            const float c[3] = {r.x, r.y, r.z};
            for (int a = 0; a < 3; ++a) {
                cell_min[a] = std::min(cell_min[a], c[a]);
                cell_max[a] = std::max(cell_max[a], c[a]);
            }
        }
        root_ = new KdNode();
        // Data members cannot be named in OpenMP's shared clause, so the parallel region works on
        // local copies.
        KdNode *const root = root_;
        PointRecord *const records = records_.data();
        const int bucket_size_copy = bucket_size_;
        const int threads = split_threads(count);
#pragma omp parallel if (threads > 1) num_threads(threads) default(none)                                               \
    shared(root, records, count, cell_min, cell_max, bucket_size_copy)
#pragma omp single
        // One thread starts the recursion; the rest of the team picks up the tasks it creates.
        split_cell(root, records, count, cell_min, cell_max, bucket_size_copy);
        // Runs after the parallel region has ended, when every child is in place, and also yields
        // the tree's own box.
        root_->fit_box(box_min_, box_max_);
    }
    // The tree's own buffers start with k = 1, so a nearest query works without an earlier set_k.
    set_k(1);
}

KdTree::~KdTree() {
    delete root_;
}

void KdTree::set_k(int k, QueryBuffers &buffers) {
    // Results storage and heap capacity are set together. Empty results storage is how the queries
    // recognise k = 0.
    buffers.k = std::max(k, 0);
    buffers.heap.reset(buffers.k);
    buffers.results.resize(static_cast<std::size_t>(buffers.k));
    buffers.result_count = 0;
}

void KdTree::start_query(float sentinel, QueryBuffers &buffers) {
    // Clearing keeps the capacity. The sentinel's index -1 cannot clash with a record, whose index
    // starts at 0.
    buffers.heap.clear();
    buffers.heap.push(-1, sentinel, false);
}

void KdTree::finish_query(QueryBuffers &buffers) {
    CandidateHeap &heap = buffers.heap;
    // Accepted candidates are strictly smaller than the sentinel, so if it is still in the heap it
    // is on top. It is gone once a heap that may not grow has taken k candidates.
    if (heap.size() > 0 && heap.top().index == -1)
        heap.pop();
    buffers.result_count = heap.size();
    // A growing query can find more than k points, so the storage follows the count.
    if (static_cast<std::size_t>(buffers.result_count) > buffers.results.size()) {
        buffers.results.resize(static_cast<std::size_t>(buffers.result_count));
        buffers.k = buffers.result_count;
    }
    // The heap gives up its largest pair first, so filling from the back sorts the answer:
    // distances 9, 4, 1 go to slots 2, 1, 0.
    for (int i = buffers.result_count - 1; i >= 0; --i) {
        buffers.results[static_cast<std::size_t>(i)] = heap.top();
        heap.pop();
    }
}

// Stores the query point and its per-axis offsets outside the tree's box; returns the squared box distance.
float KdTree::start_nearest_walk(const tq::Vec<3, float> &p, QueryState &state) const {
    // The offsets of a fresh state are zero and stay so on axes where the point lies within the
    // box. For a box from 0 to 10 and p at 13 on one axis only, the offset is 3 and the result 9.
    float box_distance = 0;
    for (int a = 0; a < 3; ++a) {
        state.query[a] = p[a];
        if (p[a] < box_min_[a])
            state.offsets[a] = box_min_[a] - p[a];
        else if (p[a] > box_max_[a])
            state.offsets[a] = p[a] - box_max_[a];
        box_distance += state.offsets[a] * state.offsets[a];
    }
    return box_distance;
}

void KdTree::query_nearest(const tq::Vec<3, float> &p, QueryBuffers &buffers) const {
    buffers.result_count = 0;
    // Also keeps the walk from reading the top of a heap that has no slot for it.
    if (buffers.results.empty() || root_ == nullptr)
        return;
    QueryState state;
    state.heap = &buffers.heap;
    state.grow = false;
    const float box_distance = start_nearest_walk(p, state);
    start_query(largest_float, buffers);
    root_->search_nearest(state, box_distance);
    finish_query(buffers);
}

bool KdTree::prepare_region_query(bool grow, QueryBuffers &buffers) const {
    buffers.result_count = 0;
    if (buffers.results.empty()) {
        // Without growth, k = 0 means no answer. With growth, the heap starts at 32 slots and
        // enlarges as needed.
        if (!grow)
            return false;
        set_k(32, buffers);
    }
    return root_ != nullptr;
}

void KdTree::query_range(const tq::Vec<3, float> &p, float squared_radius, bool grow, QueryBuffers &buffers) const {
    if (!prepare_region_query(grow, buffers))
        return;
    QueryState state;
    state.heap = &buffers.heap;
    state.grow = grow;
    const float box_distance = start_nearest_walk(p, state);
    // With the squared radius as sentinel, the heap's bound starts at the radius: it prunes
    // subtrees and rejects points exactly on the sphere. A radius of zero or less finds nothing.
    start_query(squared_radius, buffers);
    root_->search_nearest(state, box_distance);
    finish_query(buffers);
}

} // namespace kdtree
