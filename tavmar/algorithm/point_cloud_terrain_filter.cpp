#include <tavmar/algorithm/point_cloud_terrain_filter.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include <tavmar/algorithm/point_cloud_terrain_filter_grid.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/tools/kdtree/kdtree_search_nanoflann.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/progress.h>

namespace tq {

namespace {

using Point = Vec<3, float>;

// Points per progress report and cancel check.
constexpr std::size_t chunk_size = 65536;

// A compacted copy of the live points with their vertex indices, for a cloud that holds deleted ones
// (deleted points are never neighbours). Empty for a cloud without deleted points: its own array is searched.
struct LivePoints {
    std::vector<Point> positions;
    std::vector<std::size_t> vertex_of;
};

LivePoints live_points(const PointCloud &cloud) {
    LivePoints live;
    if (!cloud.has_garbage())
        return live;
    live.positions.reserve(cloud.n_vertices());
    live.vertex_of.reserve(cloud.n_vertices());
    for (const PointCloud::Vertex v : cloud.vertices()) {
        live.positions.push_back(cloud.points()[static_cast<std::size_t>(v.idx())]);
        live.vertex_of.push_back(static_cast<std::size_t>(v.idx()));
    }
    return live;
}

// The steepest slope from p down to the listed positions; a neighbour within 0.1 m in height or at the same
// x and y does not count. Starts at the smallest positive normal double.
double steepest_slope(const Point &p, const std::vector<Point> &positions, const std::vector<int> &neighbours) {
    double steepest = DBL_MIN;
    for (const int n : neighbours) {
        const Point &q = positions[static_cast<std::size_t>(n)];
        const float dz = p.z - q.z;
        if (std::fabs(dz) < 0.1)
            continue;
        const float dx = p.x - q.x;
        const float dy = p.y - q.y;
        if (dx == 0.0f && dy == 0.0f)
            continue;
        const double slope = dz / std::sqrt(static_cast<double>(dy) * dy + static_cast<double>(dx) * dx);
        if (slope > steepest)
            steepest = slope;
    }
    return steepest;
}

// Marks with code 1 every open point whose steepest slope towards the neighbours found by `query` is
// greater than limit.
template <class Query> void mark_steep_points(PointCloud &cloud, terrain::Codes &codes, double limit, Query query) {
    const LivePoints live = live_points(cloud);
    const bool compacted = cloud.has_garbage();
    const std::vector<Point> &positions = compacted ? live.positions : cloud.points();
    LOG(INFO) << "Building kdtree using nanoflann...";
    const KdTreeSearch_NanoFLANN tree(positions);
    LOG(INFO) << "Done";

    ProgressLogger progress(positions.size(), false);
    std::vector<int> neighbours;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i % chunk_size == 0) {
            progress.notify(i);
            if (progress.is_canceled())
                return;
        }
        const std::size_t vertex = compacted ? live.vertex_of[i] : i;
        if (!codes.open(vertex))
            continue;
        query(tree, positions[i], neighbours);
        if (!neighbours.empty() && steepest_slope(positions[i], positions, neighbours) > limit)
            codes.mark(vertex, 1);
    }
}

bool check_gradient_input(const PointCloud *cloud) {
    if (cloud == nullptr) {
        LOG(INFO) << "The point cloud is not instantiated.";
        return false;
    }
    if (!terrain::has_points(cloud)) {
        LOG(INFO) << "There is no points in the instantiated point cloud.";
        return false;
    }
    return true;
}

} // namespace

Filter::Filter() : cloud_(nullptr), height_threshold_(0.3) {}

Filter::Filter(PointCloud *cloud) : cloud_(cloud), height_threshold_(0.3) {}

Filter::~Filter() = default;

void Filter::filterGradient(int k) {
    if (!check_gradient_input(cloud_))
        return;
    terrain::Extent extent;
    if (!terrain::take_extent(*cloud_, "filterGradient", extent))
        return;
    if (k < 1) {
        LOG(INFO) << "filterGradient: k = " << k << " refused, it must be at least 1; nothing is filtered.";
        return;
    }
    terrain::Codes codes(*cloud_);
    const double limit = terrain::neighbourhood_length(extent, k) * height_threshold_;
    mark_steep_points(*cloud_, codes, limit,
                      [k](const KdTreeSearch &tree, const Point &p, std::vector<int> &neighbours) {
                          tree.find_closest_k_points(p, k, neighbours);
                      });
}

void Filter::filterGradient(double radius) {
    if (!check_gradient_input(cloud_))
        return;
    terrain::Extent extent;
    if (!terrain::take_extent(*cloud_, "filterGradient", extent))
        return;
    if (!(radius > 0.0) || !(radius <= FLT_MAX)) {
        LOG(INFO) << "filterGradient: radius " << radius
                  << " refused, it must be positive and finite; nothing is filtered.";
        return;
    }
    terrain::Codes codes(*cloud_);
    // More than 100 points per neighbourhood on average: left alone on purpose, silently.
    const double density = static_cast<double>(extent.point_count) * radius * radius / extent.dy / extent.dx;
    if (density >= 101.0)
        return;
    const double limit = radius * height_threshold_;
    const float squared_radius = static_cast<float>(radius * radius);
    mark_steep_points(*cloud_, codes, limit,
                      [squared_radius](const KdTreeSearch &tree, const Point &p, std::vector<int> &neighbours) {
                          tree.find_points_in_range(p, squared_radius, neighbours);
                      });
}

} // namespace tq
