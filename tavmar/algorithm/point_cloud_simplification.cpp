#include <tavmar/algorithm/point_cloud_simplification.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <set>
#include <tuple>

#include <tavmar/algorithm/point_cloud_clean_support.h>
#include <tavmar/tools/kdtree/kdtree_search_brok.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace internal {

// Two vertex indices of a working point set (the smaller first) and their squared distance.
struct PointPair {
    unsigned int first;
    unsigned int second;
    float dist2;
};

// Orders pairs by squared distance alone: a set keeps one pair per distance value.
struct LessDistPointPair {
    bool operator()(const PointPair &a, const PointPair &b) const { return a.dist2 < b.dist2; }
};

} // namespace internal

namespace {

using Point = Vec<3, float>;

bool refuse_cloud(const PointCloud *cloud, const char *operation) {
    return internal::refuse_cloud(cloud, operation, "thinning");
}

// The cell key of p: each coordinate floored to a multiple of the cell size, in float.
Point cell_key(const Point &p, float cell_size) {
    return Point(std::floor(p.x / cell_size) * cell_size, std::floor(p.y / cell_size) * cell_size,
                 std::floor(p.z / cell_size) * cell_size);
}

// One pairing pass: the points of the closest pairs to remove from `working` so that at most `num`
// remain; working indices in walking order, possibly repeated.
std::vector<std::size_t> pairing_pass(const std::vector<Point> &working, unsigned int num) {
    std::vector<std::size_t> candidates;
    const std::size_t m = working.size();
    if (num >= m)
        return candidates;
    const KdTreeSearch_Brok kdtree(working);
    std::vector<float> nn(m, 0.0f);
    std::set<internal::PointPair, internal::LessDistPointPair> pairs;
    std::vector<int> indices;
    std::vector<float> dist2s;
    for (std::size_t j = 0; j < m; ++j) {
        kdtree.find_closest_k_points(working[j], 2, indices, dist2s);
        if (indices.size() != 2)
            continue;
        // The nearest other point, found by index: with coincident points j need not come first.
        const std::size_t other = static_cast<std::size_t>(indices[0]) == j ? 1 : 0;
        const unsigned int q = static_cast<unsigned int>(indices[other]);
        const unsigned int self = static_cast<unsigned int>(j);
        nn[j] = dist2s[other];
        pairs.insert({std::min(self, q), std::max(self, q), dist2s[other]});
    }
    std::size_t remaining = m;
    for (const internal::PointPair &pair : pairs) {
        if (remaining == num)
            break;
        candidates.push_back(nn[pair.second] > nn[pair.first] ? pair.first : pair.second);
        --remaining;
    }
    return candidates;
}

} // namespace

float PointCloudSimplification::average_space(PointCloud *cloud, KdTreeSearch *kdtree, int k, bool accurate,
                                              int samples) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    if (refuse_cloud(cloud, "average_space"))
        return nan;
    if (k < 1 || (!accurate && samples < 1)) {
        LOG(ERROR) << "average_space: k = " << k << ", samples = " << samples << " refused, both must be at least 1";
        return nan;
    }
    std::unique_ptr<KdTreeSearch> holder;
    const KdTreeSearch &tree = internal::tree_for(cloud, kdtree, holder);

    return internal::average_neighbor_distance(*cloud, tree, k, accurate, samples, [](double sum, std::size_t found) {
        return sum / static_cast<double>(found);
    });
}

std::vector<PointCloud::Vertex> PointCloudSimplification::grid_simplification(PointCloud *cloud, float cell_size) {
    std::vector<PointCloud::Vertex> removed;
    if (cloud == nullptr) {
        LOG(ERROR) << "grid_simplification: no point cloud given";
        return removed;
    }
    if (!(cell_size > 0.0f) || !std::isfinite(cell_size)) {
        LOG(ERROR) << "grid_simplification: " << cloud->name() << ": cell size " << cell_size
                   << " refused, it must be positive";
        return removed;
    }
    const auto less_cell = [cell_size](const Point &a, const Point &b) {
        const Point ka = cell_key(a, cell_size);
        const Point kb = cell_key(b, cell_size);
        return std::tie(ka.x, ka.y, ka.z) < std::tie(kb.x, kb.y, kb.z);
    };
    std::set<Point, decltype(less_cell)> cells(less_cell);
    const std::vector<Point> &points = cloud->points();
    for (const PointCloud::Vertex v : cloud->vertices()) {
        if (!cells.insert(points[static_cast<std::size_t>(v.idx())]).second)
            removed.push_back(v);
    }
    return removed;
}

std::vector<PointCloud::Vertex> PointCloudSimplification::uniform_simplification(PointCloud *cloud, float epsilon,
                                                                                 KdTreeSearch *kdtree) {
    std::vector<PointCloud::Vertex> removed;
    if (refuse_cloud(cloud, "uniform_simplification"))
        return removed;
    if (!(epsilon >= 0.0f)) {
        LOG(ERROR) << "uniform_simplification: " << cloud->name() << ": distance " << epsilon
                   << " refused, it must not be negative";
        return removed;
    }
    std::unique_ptr<KdTreeSearch> holder;
    const KdTreeSearch &tree = internal::tree_for(cloud, kdtree, holder);

    const std::size_t n = cloud->n_vertices();
    const std::vector<Point> &points = cloud->points();
    std::vector<bool> keep(n, true);
    std::vector<int> neighbors;
    for (std::size_t i = 0; i < n; ++i) {
        if (!keep[i])
            continue;
        tree.find_points_in_range(points[i], epsilon * epsilon, neighbors);
        for (const int j : neighbors) {
            if (static_cast<std::size_t>(j) != i && static_cast<std::size_t>(j) < n)
                keep[static_cast<std::size_t>(j)] = false;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!keep[i])
            removed.emplace_back(static_cast<int>(i));
    }
    return removed;
}

std::vector<PointCloud::Vertex> PointCloudSimplification::uniform_simplification(PointCloud *cloud, unsigned int num) {
    std::vector<PointCloud::Vertex> removed;
    if (refuse_cloud(cloud, "uniform_simplification"))
        return removed;
    const std::size_t n = cloud->n_vertices();
    if (num >= n) {
        LOG(WARNING) << "Expected point number (" << num << ") must be smaller than the number of points (" << n
                     << ") in the point cloud";
        return removed;
    }

    const std::size_t target = n - num;
    removed.reserve(target);
    std::vector<bool> keep(n, true);
    std::vector<Point> working = cloud->points();
    std::vector<std::size_t> to_cloud(n);
    for (std::size_t i = 0; i < n; ++i)
        to_cloud[i] = i;

    while (removed.size() < target) {
        const std::size_t before = removed.size();
        for (const std::size_t c : pairing_pass(working, num)) {
            const std::size_t o = to_cloud[c];
            if (keep[o]) {
                removed.emplace_back(static_cast<int>(o));
                keep[o] = false;
            }
        }
        if (removed.size() == before) {
            LOG(WARNING) << "uniform_simplification: " << cloud->name() << ": no pair left to thin; "
                         << n - removed.size() << " points remain instead of " << num;
            break;
        }
        if (removed.size() < target) {
            working.clear();
            to_cloud.clear();
            const std::vector<Point> &points = cloud->points();
            for (std::size_t i = 0; i < n; ++i) {
                if (keep[i]) {
                    working.push_back(points[i]);
                    to_cloud.push_back(i);
                }
            }
        }
    }
    return removed;
}

} // namespace tq
