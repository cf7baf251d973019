// Cone and cylinder queries of kdtree::KdTree: subtrees are pruned with a segment-against-box test.

#include <tavmar/tools/kdtree/kd_tree.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <tavmar/tools/kdtree/kd_tree_node.h>

namespace kdtree {

namespace {

float dot3(const float *a, const float *b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Unit vector along `to - from`; zero when the two coincide.
void unit_direction(const float *from, const float *to, float *axis) {
    const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const float length = std::sqrt(dot3(d, d));
    // The zero vector avoids a division by zero and has a meaning for the callers: each projection
    // on it is 0.
    for (int a = 0; a < 3; ++a)
        axis[a] = length > 0 ? d[a] / length : 0.0f;
}

void copy3(const tq::Vec<3, float> &v, float *out) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}

// Bit 2a: below the grown box on axis a; bit 2a + 1: above it.
int outside_code(const float *p, const float *lo, const float *hi) {
    // A point on the box's surface counts as inside. Being below on axis 1 and above on axis 2
    // sets bits 2 and 5, which gives 4 + 32 = 36.
    int code = 0;
    for (int a = 0; a < 3; ++a) {
        if (p[a] < lo[a])
            code |= 1 << (2 * a);
        if (p[a] > hi[a])
            code |= 1 << (2 * a + 1);
    }
    return code;
}

// Whether the segment p1-p2 crosses the face of the box [lo, hi] that lies in the plane x[a] = value.
bool crosses_face(const float *p1, const float *p2, const float *lo, const float *hi, int a, float value) {
    // Ends strictly on the same side of the plane cannot cross it.
    const float e1 = p1[a] - value;
    const float e2 = p2[a] - value;
    if ((e1 > 0 && e2 > 0) || (e1 < 0 && e2 < 0))
        return false;
    const float denominator = p2[a] - p1[a];
    // A segment parallel to the plane is left to the faces of the other axes: if it lies in this
    // face but ends outside the box, it must cross one of those.
    if (denominator == 0)
        return false;
    // The fraction of the way from p1 to p2 at which the plane is met: from 0 to 4 with the plane
    // at 1 it is 0.25. The other two coordinates at that fraction must fall within the face.
    const float t = (value - p1[a]) / denominator;
    if (t < 0 || t > 1)
        return false;
    const int b = (a + 1) % 3;
    const int c = (a + 2) % 3;
    const float xb = p1[b] + t * (p2[b] - p1[b]);
    const float xc = p1[c] + t * (p2[c] - p1[c]);
    return xb >= lo[b] && xb <= hi[b] && xc >= lo[c] && xc <= hi[c];
}

} // namespace

// A yes is only a hint, since the grown box has square corners and may reach further than the
// margin there; the leaves still test each point.
bool BaseKdNode::segment_may_touch(const QueryState &state, float margin) const {
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = box_min[a] - margin;
        hi[a] = box_max[a] + margin;
    }
    const int code1 = outside_code(state.p1, lo, hi);
    const int code2 = outside_code(state.p2, lo, hi);
    if (code1 == 0 || code2 == 0)
        return true;
    // A shared bit means both ends lie beyond the same side of the box, and so does everything
    // between them.
    if ((code1 & code2) != 0)
        return false;
    // Both ends are outside here, so a segment that enters the box has to pass through one of its
    // six faces.
    for (int a = 0; a < 3; ++a) {
        if (crosses_face(state.p1, state.p2, lo, hi, a, lo[a]) || crosses_face(state.p1, state.p2, lo, hi, a, hi[a]))
            return true;
    }
    return false;
}

// The cone's radius at the box corner farthest from the apex.
float BaseKdNode::cone_margin(const QueryState &state) const {
    // On each axis the farther of the two box sides counts. The cone widens with distance, so its
    // radius at the farthest corner covers the whole box: offsets 3, 4 and 0 give distance 5, and
    // with a tangent of 0.5 a margin of 2.5.
    float far2 = 0;
    for (int a = 0; a < 3; ++a) {
        const float to_min = state.apex[a] - box_min[a];
        const float to_max = state.apex[a] - box_max[a];
        far2 += std::max(to_min * to_min, to_max * to_max);
    }
    return std::sqrt(far2) * state.tan_angle;
}

void KdNode::search_cone(QueryState &state) const {
    if (!segment_may_touch(state, cone_margin(state)))
        return;
    // The heap's bound plays no part in pruning here, so the order of the children saves no work.
    children[0]->search_cone(state);
    children[1]->search_cone(state);
}

void KdNode::search_cylinder(QueryState &state) const {
    if (!segment_may_touch(state, state.radius))
        return;
    children[0]->search_cylinder(state);
    children[1]->search_cylinder(state);
}

void KdLeaf::search_cone(QueryState &state) const {
    if (!segment_may_touch(state, cone_margin(state)))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        const float d[3] = {first[i].x - state.apex[0], first[i].y - state.apex[1], first[i].z - state.apex[2]};
        const float d2 = dot3(d, d);
        // Points on either sphere stay in. A point at the apex is left out, as it has no direction
        // and would divide by zero below.
        if (d2 < state.min_squared_distance || d2 > state.max_squared_distance || d2 == 0)
            continue;
        // c is the distance along the axis, and c / sqrt(d2) the cosine of the angle to it. For d
        // = (3, 4, 0) and the x axis, c = 3, d2 = 25 and the cosine is 0.6.
        const float c = dot3(d, state.axis);
        if (!(c / std::sqrt(d2) > state.cos_angle))
            continue;
        // By Pythagoras the squared distance to the axis is d2 - c * c, 25 - 9 = 16 for that
        // point; rounding can push it just below zero, hence the clamp.
        state.offer(first[i].index, state.report_axis ? std::max(d2 - c * c, 0.0f) : d2);
    }
}

void KdLeaf::search_cylinder(QueryState &state) const {
    if (!segment_may_touch(state, state.radius))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        const float d[3] = {first[i].x - state.p1[0], first[i].y - state.p1[1], first[i].z - state.p1[2]};
        const float t = dot3(d, state.axis);
        // The sign must be tested as well, because squaring would let points behind p1 through.
        // With the planes 10 apart the limit is 100, so t = 10 still passes.
        if (!(t >= 0 && t * t <= state.max_squared_distance))
            continue;
        const float perp2 = dot3(d, d) - t * t;
        if (!(perp2 < state.squared_radius))
            continue;
        // Without growth the heap keeps the k smallest of the offered values, so report_axis
        // decides which points survive, not just what is reported.
        state.offer(first[i].index, state.report_axis ? std::max(perp2, 0.0f) : t * t);
    }
}

void KdTree::query_cone(const tq::Vec<3, float> &apex, const tq::Vec<3, float> &p1, const tq::Vec<3, float> &p2,
                        float angle, bool report_axis, bool grow, QueryBuffers &buffers) const {
    if (!prepare_region_query(grow, buffers))
        return;
    QueryState state;
    state.heap = &buffers.heap;
    state.grow = grow;
    state.report_axis = report_axis;
    copy3(apex, state.apex);
    copy3(p1, state.p1);
    copy3(p2, state.p2);
    // The axis runs from the apex to p2; p1 sets the inner sphere and one end of the segment used
    // for pruning. If p2 equals the apex the axis is zero, every cosine is 0 and no point passes.
    unit_direction(state.apex, state.p2, state.axis);
    const float to_p1[3] = {state.p1[0] - state.apex[0], state.p1[1] - state.apex[1], state.p1[2] - state.apex[2]};
    const float to_p2[3] = {state.p2[0] - state.apex[0], state.p2[1] - state.apex[1], state.p2[2] - state.apex[2]};
    state.min_squared_distance = dot3(to_p1, to_p1);
    state.max_squared_distance = dot3(to_p2, to_p2);
    state.cos_angle = std::cos(angle);
    // Needs an angle below pi/2, where the tangent is finite and not negative; a negative one
    // would shrink the boxes instead of growing them.
    state.tan_angle = std::tan(angle);
    // The largest float as sentinel sets no limit of its own: the leaf tests choose the points.
    start_query(std::numeric_limits<float>::max(), buffers);
    root_->search_cone(state);
    finish_query(buffers);
}

void KdTree::query_cylinder(const tq::Vec<3, float> &p1, const tq::Vec<3, float> &p2, float radius, bool report_axis,
                            bool grow, QueryBuffers &buffers) const {
    if (!prepare_region_query(grow, buffers))
        return;
    QueryState state;
    state.heap = &buffers.heap;
    state.grow = grow;
    state.report_axis = report_axis;
    copy3(p1, state.p1);
    copy3(p2, state.p2);
    unit_direction(state.p1, state.p2, state.axis);
    const float along[3] = {state.p2[0] - state.p1[0], state.p2[1] - state.p1[1], state.p2[2] - state.p1[2]};
    // If p1 equals p2, this and each t are 0, so the query returns the points within the radius
    // around p1.
    state.max_squared_distance = dot3(along, along);
    state.radius = radius;
    state.squared_radius = radius * radius;
    start_query(std::numeric_limits<float>::max(), buffers);
    root_->search_cylinder(state);
    finish_query(buffers);
}

} // namespace kdtree
