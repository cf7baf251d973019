#include <tavmar/algorithm/point_cloud_normals.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <parallel/algorithm>
#include <utility>
#include <vector>

#include <omp.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/principal_axes.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/tools/kdtree/kdtree_search_nanoflann.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/progress.h>
#include <tavmar/util/stop_watch.h>

namespace tq {

namespace {

using Point = Vec<3, float>;

// Points handed to a thread at a time.
constexpr std::int64_t block_size = 512;

// Below this many points the visiting order is computed on the calling thread: a team would spend more
// time starting and waiting than sorting.
constexpr std::size_t parallel_order_size = 1 << 20;

// The positions of the points not marked deleted and their vertex indices.
struct LivePoints {
    std::vector<Point> positions;
    std::vector<int> indices;
};

LivePoints collect_live_points(const PointCloud &cloud) {
    LivePoints live;
    live.positions.reserve(cloud.n_vertices());
    live.indices.reserve(cloud.n_vertices());
    const std::vector<Point> &points = cloud.points();
    for (const PointCloud::Vertex v : cloud.vertices()) {
        live.positions.push_back(points[static_cast<std::size_t>(v.idx())]);
        live.indices.push_back(v.idx());
    }
    return live;
}

// Spreads the low 21 bits of v to every third bit.
std::uint64_t spread_bits(std::uint64_t v) {
    v &= 0x1fffffu;
    v = (v | v << 32) & 0x1f00000000ffffu;
    v = (v | v << 16) & 0x1f0000ff0000ffu;
    v = (v | v << 8) & 0x100f00f00f00f00fu;
    v = (v | v << 4) & 0x10c30c30c30c30c3u;
    v = (v | v << 2) & 0x1249249249249249u;
    return v;
}

// The point indices in Morton (z-curve) order over the bounding box: consecutive queries then walk the
// same kd-tree leaves, which keeps them in cache. Empty when there is no memory for the order.
std::vector<std::uint32_t> spatial_order(const std::vector<Point> &positions) {
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX};
    float hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const Point &p : positions)
        for (int c = 0; c < 3; ++c)
            if (std::isfinite(p[c])) {
                lo[c] = std::min(lo[c], p[c]);
                hi[c] = std::max(hi[c], p[c]);
            }
    const float extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], FLT_MIN});
    const float scale = 2097151.0f / extent;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keys;
    std::vector<std::uint32_t> order;
    try {
        keys.resize(positions.size());
        order.resize(positions.size());
    } catch (const std::bad_alloc &) {
        return {};
    }
    const bool parallel = positions.size() >= parallel_order_size;
#pragma omp parallel for schedule(static) if (parallel)
    for (std::int64_t point = 0; point < static_cast<std::int64_t>(positions.size()); ++point) {
        const std::size_t i = static_cast<std::size_t>(point);
        std::uint64_t key = 0;
        for (int c = 0; c < 3; ++c) {
            const float t = (positions[i][c] - lo[c]) * scale;
            const float cell = t >= 0.0f ? std::min(t, 2097151.0f) : 0.0f; // NaN goes to 0 as well
            key |= spread_bits(static_cast<std::uint64_t>(cell)) << c;
        }
        keys[i] = {key, static_cast<std::uint32_t>(i)};
    }
    // Keys are distinct (the index is part of them), so the parallel sort gives the one sorted order.
    if (parallel)
        __gnu_parallel::sort(keys.begin(), keys.end());
    else
        std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].second;
    return order;
}

// Fits the neighbourhood and returns the normal with z >= 0; the eigenvalues go to `curvature` as
// smallest / sum.
Point fit_normal(const std::vector<Point> &positions, const std::vector<int> &neighbors, PrincipalAxes<3, double> &pca,
                 double &curvature) {
    pca.begin();
    for (const int j : neighbors)
        pca.add(positions[static_cast<std::size_t>(j)]);
    pca.end();
    Point normal(pca.axis(2));
    if (normal.z < 0.0f)
        normal = -normal;
    curvature = pca.eigen_value(2) / (pca.eigen_value(0) + pca.eigen_value(1) + pca.eigen_value(2));
    return normal;
}

} // namespace

bool PointCloudNormals::estimate(PointCloud *cloud, unsigned int k, bool compute_curvature) {
    if (cloud == nullptr) {
        LOG(ERROR) << "Empty input point cloud";
        return false;
    }
    if (k == 0) {
        LOG(ERROR) << "PointCloudNormals::estimate: " << cloud->name() << ": k = 0 refused, k must be at least 1";
        return false;
    }

    // Deleted points must neither be queried nor found: index a copy of the live points then.
    const bool compact = cloud->has_garbage();
    LivePoints live;
    if (compact)
        live = collect_live_points(*cloud);
    const std::vector<Point> &positions = compact ? live.positions : cloud->points();

    StopWatch watch;
    LOG(INFO) << "Building kd_tree...";
    const KdTreeSearch_NanoFLANN kdtree(positions);
    LOG(INFO) << "Done. " << watch.time_string(1);

    auto normals = property(*cloud, prop::normal, Point(0.0f, 0.0f, 0.0f));
    PointCloud::VertexProperty<float> curvatures;
    if (compute_curvature)
        curvatures = property(*cloud, prop::curvature, 0.0f);
    std::vector<Point> &normal_array = normals.vector();
    float *curvature_array = compute_curvature ? curvatures.vector().data() : nullptr;

    watch.restart();
    LOG(INFO) << "Estimating normals...";
    const std::size_t count = positions.size();
    // The visiting order only affects speed.
    const std::vector<std::uint32_t> order = spatial_order(positions);
    ProgressLogger progress(count, false);
    // One team for the whole loop. Each normal depends on its point alone: the threads write disjoint
    // entries. The calling thread (thread 0 of the team) sends progress and reads the cancel flag after
    // each of its blocks; once cancelled, every thread passes over the blocks left.
    const std::int64_t block_count = static_cast<std::int64_t>((count + block_size - 1) / block_size);
    std::atomic<std::size_t> finished{0};
    std::atomic<bool> cancelled{progress.is_canceled()};
#pragma omp parallel if (block_count > 1)
    {
        const bool calling_thread = omp_get_thread_num() == 0;
        std::vector<int> neighbors;
        neighbors.reserve(k);
        PrincipalAxes<3, double> pca;
#pragma omp for schedule(dynamic, 1)
        for (std::int64_t block = 0; block < block_count; ++block) {
            if (cancelled.load(std::memory_order_relaxed))
                continue;
            const std::int64_t first = block * block_size;
            const std::int64_t last = std::min(first + block_size, static_cast<std::int64_t>(count));
            for (std::int64_t visit = first; visit < last; ++visit) {
                const std::size_t i = order.empty() ? static_cast<std::size_t>(visit) : order[visit];
                kdtree.find_closest_k_points(positions[i], static_cast<int>(k), neighbors);
                double curvature = 0.0;
                const Point normal = fit_normal(positions, neighbors, pca, curvature);
                const std::size_t v = compact ? static_cast<std::size_t>(live.indices[i]) : i;
                normal_array[v] = normal;
                if (curvature_array != nullptr)
                    curvature_array[v] = static_cast<float>(curvature);
            }
            const std::size_t done =
                finished.fetch_add(static_cast<std::size_t>(last - first), std::memory_order_relaxed) +
                static_cast<std::size_t>(last - first);
            if (calling_thread) {
                if (progress.is_canceled())
                    cancelled.store(true, std::memory_order_relaxed);
                else
                    progress.notify(done);
            }
        }
    }
    if (finished.load() < count) {
        LOG(WARNING) << "PointCloudNormals::estimate: " << cloud->name() << ": cancelled";
        return false;
    }
    LOG(INFO) << "Done. " << watch.time_string(1);
    return true;
}

bool PointCloudNormals::reorient(PointCloud *, unsigned int) {
    LOG(ERROR) << "Reorient point cloud normals requires boost";
    return false;
}

} // namespace tq
