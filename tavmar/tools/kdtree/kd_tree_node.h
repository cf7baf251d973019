#ifndef TAVMAR_TOOLS_KDTREE_KD_TREE_NODE_H
#define TAVMAR_TOOLS_KDTREE_KD_TREE_NODE_H

// Nodes of kdtree::KdTree and the state of one query; used by the tree's sources only.

#include <tavmar/tools/kdtree/kd_tree.h>

namespace kdtree {

// Parameters of the running query, read by the node walks.
struct QueryState {
    CandidateHeap *heap = nullptr;
    bool grow = false;

    // k-nearest and range
    float query[3] = {0, 0, 0};
    float offsets[3] = {0, 0, 0};

    // cone and cylinder
    bool report_axis = false;
    float apex[3] = {0, 0, 0};
    float p1[3] = {0, 0, 0};
    float p2[3] = {0, 0, 0};
    float axis[3] = {0, 0, 0};      // unit length, zero when its defining vector is zero
    float min_squared_distance = 0; // cone: |p1 - apex|^2
    float max_squared_distance = 0; // cone: |p2 - apex|^2; cylinder: |p2 - p1|^2
    float cos_angle = 0;
    float tan_angle = 0;
    float radius = 0;
    float squared_radius = 0;

    // Offers a candidate when it is strictly below the heap's largest.
    void offer(int index, float value) {
        if (value < heap->top().squared_distance)
            heap->push(index, value, grow);
    }
};

class BaseKdNode {
public:
    virtual void search_nearest(QueryState &state, float box_distance) const = 0;
    // Computes the tight box, stores it and hands it up through the two corners.
    virtual void fit_box(float *min_corner, float *max_corner) = 0;
    virtual void search_cylinder(QueryState &state) const = 0;
    virtual void search_cone(QueryState &state) const = 0;
    virtual ~BaseKdNode() = default;

    float box_min[3] = {0, 0, 0};
    float box_max[3] = {0, 0, 0};

protected:
    // Whether the segment p1-p2 of the state may touch this box grown by margin.
    bool segment_may_touch(const QueryState &state, float margin) const;
    float cone_margin(const QueryState &state) const;
};

class KdNode : public BaseKdNode {
public:
    KdNode() = default;
    ~KdNode() override;
    KdNode(const KdNode &) = delete;
    KdNode &operator=(const KdNode &) = delete;

    void search_nearest(QueryState &state, float box_distance) const override;
    void fit_box(float *min_corner, float *max_corner) override;
    void search_cylinder(QueryState &state) const override;
    void search_cone(QueryState &state) const override;

    BaseKdNode *children[2] = {nullptr, nullptr}; // low, high; owned
    float cut = 0;
    unsigned char axis = 0;
};

class KdLeaf : public BaseKdNode {
public:
    // An empty leaf takes the given cell as its box.
    KdLeaf(const PointRecord *first, unsigned int count, const float *cell_min, const float *cell_max);

    void search_nearest(QueryState &state, float box_distance) const override;
    void fit_box(float *min_corner, float *max_corner) override;
    void search_cylinder(QueryState &state) const override;
    void search_cone(QueryState &state) const override;

    const PointRecord *first;
    unsigned int count;
};

} // namespace kdtree

#endif
