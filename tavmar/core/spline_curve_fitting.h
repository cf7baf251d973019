#ifndef TAVMAR_CORE_SPLINE_CURVE_FITTING_H
#define TAVMAR_CORE_SPLINE_CURVE_FITTING_H

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tq {

// An approximating B-spline curve of order k (degree k - 1) over control points, evaluated by the de Boor
// recursion over u in [0, 1]. OPEN_UNIFORM nodes make the curve start at the first and end at the last control
// point; UNIFORM nodes spread evenly, with [0, 1] between node k - 1 and node n.
template <class Point> class SplineCurveFitting {
public:
    using FT = typename Point::value_type;
    enum Node_e { UNIFORM = 0, OPEN_UNIFORM = 1 };

    // k zero control points and a zero nodal vector of 2k entries.
    explicit SplineCurveFitting(int k = 2, Node_e node_type = OPEN_UNIFORM)
        : node_type_(node_type), k_(std::max(k, 1)), points_(static_cast<std::size_t>(k_)),
          nodes_(static_cast<std::size_t>(2 * k_), FT(0)) {}

    // Copies the points and rebuilds the nodal vector.
    void set_ctrl_points(const std::vector<Point> &points) {
        points_ = points;
        set_nodal_vector();
    }

    const std::vector<Point> &get_ctrl_points() const { return points_; }
    const std::vector<FT> &get_nodal_vector() const { return nodes_; }
    int get_order() const { return k_; }

    // u is clamped to [0, 1]. With fewer control points than the order the curve is its first control point
    // (the zero point without any).
    Point eval_f(FT u) const {
        if (points_.empty())
            return Point();
        if (static_cast<int>(points_.size()) < k_)
            return points_.front();
        u = std::max(FT(0), std::min(FT(1), u));
        return eval(u, points_, k_, nodes_, 0);
    }

    // steps parameters with equal arc-length spacing along the curve (measured on the polyline of steps samples
    // at equal parameter steps); {0} for one step, empty for none.
    std::vector<FT> get_equally_spaced_parameters(std::size_t steps) const {
        if (steps == 0)
            return {};
        if (steps == 1)
            return {FT(0)};
        std::vector<FT> t(steps), len(steps);
        Point prev;
        for (std::size_t i = 0; i < steps; ++i) {
            t[i] = FT(i) / FT(steps - 1);
            const Point p = eval_f(t[i]);
            len[i] = i == 0 ? FT(0) : len[i - 1] + (p - prev).length();
            prev = p;
        }
        std::vector<FT> result(steps);
        const FT total = len[steps - 1];
        for (std::size_t i = 0; i < steps; ++i) {
            const FT target = FT(i) / FT(steps - 1) * total;
            std::size_t j = i;
            while (j + 1 < steps && target > len[j])
                ++j;
            while (j > 0 && target < len[j])
                --j;
            const std::size_t m = (len[j] == target || j + 1 >= steps) ? j : j + 1;
            if (len[m] != len[j]) {
                const FT w = (target - len[j]) / (len[m] - len[j]);
                result[i] = (FT(1) - w) * t[j] + w * t[m];
            } else {
                result[i] = t[j];
            }
        }
        return result;
    }

private:
    void set_nodal_vector() {
        if (node_type_ == OPEN_UNIFORM || node_type_ == UNIFORM)
            set_nodes(node_type_ == OPEN_UNIFORM);
    }

    // node_i = (i - k + 1) / (n - k + 1); open: clamped to 0 below index k and to 1 above index n, so the curve
    // runs from the first to the last control point.
    void set_nodes(bool open) {
        const int n = static_cast<int>(points_.size());
        nodes_.assign(static_cast<std::size_t>(n + k_), FT(0));
        if (n < k_)
            return;
        const FT step = FT(1) / FT(n - k_ + 1);
        for (int i = 0; i < n + k_; ++i) {
            FT node = FT(i - k_ + 1) * step;
            if (open)
                node = i < k_ ? FT(0) : (i > n ? FT(1) : node);
            nodes_[static_cast<std::size_t>(i)] = node;
        }
    }

    // The span s is the first with u <= node[k + offset + s] (at most n - k, so the k local points exist).
    static Point eval(FT u, const std::vector<Point> &points, int k, const std::vector<FT> &nodes, int offset) {
        const int n = static_cast<int>(points.size());
        int s = 0;
        while (s < n - k && u > nodes[static_cast<std::size_t>(k + offset + s)])
            ++s;
        std::vector<Point> local(points.begin() + s, points.begin() + s + k);
        std::vector<FT> local_nodes(nodes.begin() + s + 1 + offset, nodes.begin() + s + 2 * k - 1 + offset);
        return eval_rec(u, std::move(local), k, std::move(local_nodes));
    }

    // de Boor: k points and 2k - 2 nodes reduce to k - 1 points and 2k - 4 nodes until one point is left.
    static Point eval_rec(FT u, std::vector<Point> points, int k, std::vector<FT> nodes) {
        while (points.size() > 1) {
            for (int j = 0; j + 1 < k; ++j) {
                const FT lo = nodes[static_cast<std::size_t>(j)];
                const FT hi = nodes[static_cast<std::size_t>(j + k - 1)];
                const FT alpha = hi != lo ? (u - lo) / (hi - lo) : FT(0);
                points[static_cast<std::size_t>(j)] = points[static_cast<std::size_t>(j + 1)] * alpha +
                                                      points[static_cast<std::size_t>(j)] * (FT(1) - alpha);
            }
            points.pop_back();
            nodes.erase(nodes.begin());
            nodes.pop_back();
            --k;
        }
        return points.front();
    }

    Node_e node_type_;
    int k_;
    std::vector<Point> points_;
    std::vector<FT> nodes_;
};

} // namespace tq

#endif
