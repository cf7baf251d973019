#include <pcd_algorithm/point_cloud_voxelizer.h>

#include <tavmar/core/octree.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace tq {

namespace {

constexpr int kMaxLevel = 16;

// The largest bounding-box side over all trees, times 1.0001 (0 when every tree is a single place).
double common_cube_side(const std::vector<PointCloudVoxelizer::TreePoints> &trees) {
    double side = 0.0;
    for (const PointCloudVoxelizer::TreePoints &tree : trees) {
        GenericBox<3, float> box;
        for (const Vec<3, float> &p : tree.points)
            box.grow(p);
        side = std::max(side, static_cast<double>(box.max_range()));
    }
    return side * 1.0001;
}

// Depth from the options, clamped to 0..16; computed in double so that no ratio overflows an int.
int octree_level(const PointCloudVoxelizer::Options &options, double cube_side) {
    double level = 0.0;
    if (options.use_level)
        level = static_cast<double>(options.level);
    else if (cube_side > options.voxel_size)
        level = std::ceil(std::log2(cube_side / options.voxel_size));
    return static_cast<int>(std::clamp(level, 0.0, static_cast<double>(kMaxLevel)));
}

// Leaves depth first in octant order; the root itself when it was not split.
void collect_leaves(const Octree::OctNode *node, std::vector<const Octree::OctNode *> &leaves) {
    if (node->isLeaf) {
        leaves.push_back(node);
        return;
    }
    for (const Octree::OctNode *child : node->children)
        if (child != nullptr)
            collect_leaves(child, leaves);
}

PointCloudVoxelizer::TreeInfo tree_info_of(const GenericBox<3, float> &box) {
    PointCloudVoxelizer::TreeInfo info;
    if (!box.is_valid())
        return info;
    const Vec<3, float> center = box.center();
    info.x = center.x;
    info.y = center.y;
    info.base = box.min_coord(2);
    info.height = box.range(2);
    info.radius = 0.5f * std::max(box.range(0), box.range(1));
    return info;
}

// One tree's octree over a cube of side cube_side down to level; appends its voxels, returns its info.
PointCloudVoxelizer::TreeInfo voxelize_tree(const PointCloudVoxelizer::TreePoints &tree, int tree_index,
                                            float cube_side, int level, std::vector<PointCloudVoxelizer::Voxel> &voxels,
                                            std::vector<const Octree::OctNode *> &leaves) {
    Octree octree;
    octree.initializePoints(tree.points);
    octree.setParameters(0.0f, static_cast<unsigned>(level), 0);
    octree.m_rootSize = cube_side;
    octree.m_checkLinearity = false;
    octree.initializeRootNode();
    if (octree.m_root == nullptr)
        return {};
    octree.buildOctreeDF(octree.m_root, octree.m_root->bound, 0);

    leaves.clear();
    collect_leaves(octree.m_root, leaves);
    GenericBox<3, float> extent;
    for (const Octree::OctNode *leaf : leaves) {
        PointCloudVoxelizer::Voxel voxel;
        voxel.center = leaf->bound.center();
        voxel.color = tree.color;
        voxel.points = leaf->points.size();
        voxel.tree = tree_index;
        voxels.push_back(voxel);
        if (leaf->bound.is_valid()) {
            extent.grow(leaf->bound.min_point());
            extent.grow(leaf->bound.max_point());
        }
    }
    return tree_info_of(extent);
}

} // namespace

bool PointCloudVoxelizer::voxelize(const PointCloud *cloud, const Options &options, std::vector<Voxel> &voxels,
                                   Report &report, std::string &error) {
    report = Report();
    voxels.clear();
    if (!options.use_level && !(options.voxel_size > 0.0 && std::isfinite(options.voxel_size))) {
        error = "The voxel size must be a positive number of metres.";
        return false;
    }

    const std::vector<TreePoints> trees = tree_points(cloud);
    report.trees = trees.size();
    if (trees.empty()) {
        error = "The point cloud has no tree points (class 3).";
        return false;
    }
    for (const TreePoints &tree : trees)
        report.points += tree.points.size();
    if (trees.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        error = "The point cloud has more trees than the voxels can number.";
        return false;
    }

    const double cube_side = common_cube_side(trees);
    if (!std::isfinite(cube_side)) {
        error = "The tree points have coordinates that are not finite numbers.";
        return false;
    }
    if (!(cube_side > 0.0)) {
        error = "The points of every tree coincide, so the voxels would have no size.";
        return false;
    }
    const int level = octree_level(options, cube_side);
    report.level = level;
    report.voxel_size = cube_side / std::ldexp(1.0, level);

    report.tree_info.reserve(trees.size());
    // A tree has at most one voxel per point and 8^level voxels: reserving that bound once avoids the
    // doubling copies of a list of millions of voxels.
    std::size_t voxel_bound = 0;
    const std::size_t cells_per_tree = static_cast<std::size_t>(1) << (3 * level);
    for (const TreePoints &tree : trees)
        voxel_bound += std::min(tree.points.size(), cells_per_tree);
    try {
        voxels.reserve(voxel_bound);
    } catch (const std::bad_alloc &) {
        error = "There is not enough memory for the voxels.";
        return false;
    }
    std::vector<const Octree::OctNode *> leaves;
    for (std::size_t t = 0; t < trees.size(); ++t)
        report.tree_info.push_back(
            voxelize_tree(trees[t], static_cast<int>(t), static_cast<float>(cube_side), level, voxels, leaves));
    return true;
}

} // namespace tq
