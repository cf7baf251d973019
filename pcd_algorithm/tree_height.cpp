/*
 * Measures each tree from its highest point down to the terrain below it, then summarises the
 * heights. compute takes the trees grouped by PointCloudVoxelizer, checks that cloud and terrain
 * share an origin, and skips tops without terrain data. Failure returns false with a message in
 * error.
 */
#include <pcd_algorithm/tree_height.h>

#include <pcd_algorithm/point_cloud_voxelizer.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>

#include <algorithm>

namespace tq {

namespace {

Vec<3, double> cloud_translation(const PointCloud *cloud) {
    Vec3d offset;
    translation_of(*cloud, offset);
    return offset;
}

// Exact equality is intended: any offset between the two origins would go straight into the
// heights.
bool same_translation(const Vec<3, double> &a, const Vec<3, double> &b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The first point with the largest z; a later point replaces it only when strictly higher.
Vec<3, float> tree_top(const std::vector<Vec<3, float>> &points) {
    // Needs at least one point; tree_points creates a tree only together with its first point.
    Vec<3, float> top = points.front();
    for (const Vec<3, float> &p : points)
        if (p.z > top.z)
            top = p;
    return top;
}

} // namespace

bool TreeHeight::compute(const PointCloud *cloud, const DtmGrid &dtm, std::vector<Tree> &trees, Report &report,
                         std::string &error) {
    report = Report();
    trees.clear();
    // This must come before the translation check, which dereferences cloud: a null cloud gives an
    // empty list here and returns early.
    const std::vector<PointCloudVoxelizer::TreePoints> tree_points = PointCloudVoxelizer::tree_points(cloud);
    if (tree_points.empty()) {
        error = "The point cloud has no tree points (class 3).";
        return false;
    }
    if (!same_translation(cloud_translation(cloud), dtm.translation)) {
        error = "The point cloud and the DTM do not share one origin (their translations differ).";
        return false;
    }

    double sum = 0.0;
    for (const PointCloudVoxelizer::TreePoints &tree : tree_points) {
        const Vec<3, float> top = tree_top(tree.points);
        if (!dtm.has_height_at(top.x, top.y)) {
            ++report.above_holes;
            continue;
        }
        Tree measured;
        measured.color = tree.color;
        measured.top = top;
        measured.ground = dtm.height_at(top.x, top.y);
        measured.height = top.z - measured.ground;
        trees.push_back(measured);
        sum += measured.height;
    }
    // Also protects the statistics below, which dereference the extremes and divide by the count.
    // On this failure report.above_holes still holds the number skipped.
    if (trees.empty()) {
        error = "All the trees are above holes of the DTM.";
        return false;
    }

    const auto range = std::minmax_element(trees.begin(), trees.end(),
                                           [](const Tree &a, const Tree &b) { return a.height < b.height; });
    report.min_height = range.first->height;
    report.max_height = range.second->height;
    report.mean_height = static_cast<float>(sum / static_cast<double>(trees.size()));
    return true;
}

} // namespace tq
