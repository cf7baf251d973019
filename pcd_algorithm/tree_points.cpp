#include <pcd_algorithm/point_cloud_voxelizer.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace tq {

namespace {

constexpr unsigned short kTreeClass = 3;

// A channel scaled to 16 bits, halves away from zero; out-of-range values stay out of range (sign-extended
// into the key) but are clamped to 32 bits so the conversion is defined, and NaN counts as 0.
std::int64_t channel_16(float value) {
    const double scaled = static_cast<double>(value) * 65535.0;
    if (std::isnan(scaled))
        return 0;
    const double limit = 2147483647.0;
    return std::llround(scaled > limit ? limit : (scaled < -limit ? -limit : scaled));
}

std::uint64_t tree_key(const Vec<3, float> &color) {
    return (static_cast<std::uint64_t>(channel_16(color[0])) << 32) |
           (static_cast<std::uint64_t>(channel_16(color[1])) << 16) | static_cast<std::uint64_t>(channel_16(color[2]));
}

} // namespace

std::vector<PointCloudVoxelizer::TreePoints> PointCloudVoxelizer::tree_points(const PointCloud *cloud) {
    if (cloud == nullptr)
        return {};
    const auto classification = get_property(*cloud, prop::classification);
    const auto colors = get_property(*cloud, prop::color);
    if (!classification || !colors)
        return {};

    const std::vector<Vec<3, float>> &points = cloud->points();
    const std::vector<unsigned short> &classes = classification.vector();
    const std::vector<Vec<3, float>> &color_values = colors.vector();
    const auto deleted = get_property(*cloud, prop::deleted);
    const bool skip_deleted = cloud->has_garbage() && deleted;

    // Trees in order of first appearance, found by key through a hash index; sorted by key at the end, so
    // the order never depends on the hash table.
    std::vector<std::pair<std::uint64_t, TreePoints>> trees;
    std::unordered_map<std::uint64_t, std::size_t> index_of;
    std::uint64_t last_key = 0;
    std::size_t last_tree = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (classes[i] != kTreeClass || (skip_deleted && deleted.vector()[i]))
            continue;
        const std::uint64_t key = tree_key(color_values[i]);
        if (trees.empty() || key != last_key) {
            const auto found = index_of.emplace(key, trees.size());
            if (found.second)
                trees.emplace_back(key, TreePoints());
            last_tree = found.first->second;
            last_key = key;
        }
        TreePoints &tree = trees[last_tree].second;
        tree.color = color_values[i];
        tree.points.push_back(points[i]);
    }

    std::sort(trees.begin(), trees.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<TreePoints> result;
    result.reserve(trees.size());
    for (auto &entry : trees)
        result.push_back(std::move(entry.second));
    return result;
}

} // namespace tq
