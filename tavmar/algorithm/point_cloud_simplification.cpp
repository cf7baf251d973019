#include <tavmar/algorithm/point_cloud_simplification.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <set>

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

// The bits of a cell key coordinate; -0 and 0 are one value, as are all NaNs.
std::uint32_t key_bits(float c) {
    if (std::isnan(c))
        return 0x7fc00000u;
    const float canonical = c + 0.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &canonical, sizeof bits);
    return bits;
}

// The set of occupied grid cells, for keys of any magnitude. Open addressing with linear probing; a
// slot holds the key and the representative (first) point's index + 1. Lookups only: the order of the
// slots is never observed.
class CellSet {
public:
    explicit CellSet(float cell_size) : cell_size_(cell_size) { slots_.resize(1024); }

    // False when p's cell already has a representative; otherwise `index` becomes it.
    bool insert(std::uint32_t index, const Point &p) {
        const Point k = cell_key(p, cell_size_);
        const Slot entry{key_bits(k.x), key_bits(k.y), key_bits(k.z), index + 1};
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash(entry) & mask;; slot = (slot + 1) & mask) {
            if (slots_[slot].entry == 0) {
                slots_[slot] = entry;
                break;
            }
            if (slots_[slot].same_key(entry))
                return false;
        }
        if (++size_ * 2 > slots_.size())
            grow();
        return true;
    }

private:
    struct Slot {
        std::uint32_t x = 0, y = 0, z = 0;
        std::uint32_t entry = 0; // representative index + 1; 0 for an empty slot
        bool same_key(const Slot &o) const { return x == o.x && y == o.y && z == o.z; }
    };

    static std::size_t hash(const Slot &key) {
        std::uint64_t h = (static_cast<std::uint64_t>(key.x) << 32 | key.y) ^
                          (static_cast<std::uint64_t>(key.z) * 0x9e3779b97f4a7c15ull);
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        h ^= h >> 33;
        return static_cast<std::size_t>(h);
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot &entry : old) {
            if (entry.entry == 0)
                continue;
            std::size_t slot = hash(entry) & mask;
            while (slots_[slot].entry != 0)
                slot = (slot + 1) & mask;
            slots_[slot] = entry;
        }
    }

    float cell_size_;
    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

// Integer cell coordinates floor(p / s) of a point; they stand for the float cell key one to one while
// every |floor| <= 2^22 and s is a normal float: the keys of two neighbouring integers then differ by at
// least s / 2 after rounding.
constexpr float exact_floor_limit = 4194304.0f;

// The grid filter over a bitmap of the cells in the points' integer box, used when the box holds at
// most 64 cells per point (8 bytes a point, less than the positions take) or 2^27 cells (16 MB). False,
// with `removed` untouched, when the cloud does not qualify.
bool grid_by_bitmap(const PointCloud &cloud, float cell_size, std::vector<PointCloud::Vertex> &removed) {
    if (!(cell_size >= std::numeric_limits<float>::min()))
        return false;
    const std::vector<Point> &points = cloud.points();
    float lo[3] = {exact_floor_limit, exact_floor_limit, exact_floor_limit};
    float hi[3] = {-exact_floor_limit, -exact_floor_limit, -exact_floor_limit};
    for (const PointCloud::Vertex v : cloud.vertices()) {
        const Point &p = points[static_cast<std::size_t>(v.idx())];
        for (int c = 0; c < 3; ++c) {
            const float f = std::floor(p[c] / cell_size);
            if (!(std::fabs(f) <= exact_floor_limit))
                return false; // NaN, infinite or beyond the exact range
            lo[c] = std::min(lo[c], f);
            hi[c] = std::max(hi[c], f);
        }
    }
    if (lo[0] > hi[0])
        return true; // no live point
    std::uint64_t extent[3];
    for (int c = 0; c < 3; ++c)
        extent[c] = static_cast<std::uint64_t>(hi[c] - lo[c]) + 1;
    const std::uint64_t cells = extent[0] * extent[1] * extent[2];
    const std::uint64_t most_cells =
        std::max<std::uint64_t>(64 * static_cast<std::uint64_t>(cloud.n_vertices()), std::uint64_t(1) << 27);
    if (cells > most_cells)
        return false;
    std::vector<std::uint64_t> occupied(static_cast<std::size_t>((cells + 63) / 64), 0);
    for (const PointCloud::Vertex v : cloud.vertices()) {
        const Point &p = points[static_cast<std::size_t>(v.idx())];
        std::uint64_t cell = 0;
        for (int c = 2; c >= 0; --c)
            cell = cell * extent[c] + static_cast<std::uint64_t>(std::floor(p[c] / cell_size) - lo[c]);
        std::uint64_t &word = occupied[static_cast<std::size_t>(cell / 64)];
        const std::uint64_t bit = std::uint64_t(1) << (cell % 64);
        if (word & bit)
            removed.push_back(v);
        else
            word |= bit;
    }
    return true;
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
    // Per point its nearest other point, or -1; the pairs then enter the set in point order, so the
    // result does not depend on the thread count.
    std::vector<int> nearest(m, -1);
#pragma omp parallel
    {
        std::vector<int> indices;
        std::vector<float> dist2s;
#pragma omp for schedule(dynamic, 1024)
        for (std::int64_t j = 0; j < static_cast<std::int64_t>(m); ++j) {
            kdtree.find_closest_k_points(working[static_cast<std::size_t>(j)], 2, indices, dist2s);
            if (indices.size() != 2)
                continue;
            // The nearest other point, found by index: with coincident points j need not come first.
            const std::size_t other = indices[0] == j ? 1 : 0;
            nearest[static_cast<std::size_t>(j)] = indices[other];
            nn[static_cast<std::size_t>(j)] = dist2s[other];
        }
    }
    std::set<internal::PointPair, internal::LessDistPointPair> pairs;
    for (std::size_t j = 0; j < m; ++j) {
        if (nearest[j] < 0)
            continue;
        const unsigned int q = static_cast<unsigned int>(nearest[j]);
        const unsigned int self = static_cast<unsigned int>(j);
        pairs.insert({std::min(self, q), std::max(self, q), nn[j]});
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
    try {
        if (grid_by_bitmap(*cloud, cell_size, removed))
            return removed;
        CellSet cells(cell_size);
        const std::vector<Point> &points = cloud->points();
        for (const PointCloud::Vertex v : cloud->vertices()) {
            if (!cells.insert(static_cast<std::uint32_t>(v.idx()), points[static_cast<std::size_t>(v.idx())]))
                removed.push_back(v);
        }
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "grid_simplification: " << cloud->name() << ": not enough memory for the cell table";
        removed.clear();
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
