#include <pcd_algorithm/point_cloud_voxelizer.h>

#include <pcd_algorithm/frame_bins.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

namespace tq {

namespace {

constexpr int kMaxLevel = 16;

// A box in absolute coordinates (stored + translation, in double).
struct AbsoluteBox {
    double low[3] = {0.0, 0.0, 0.0};
    double high[3] = {0.0, 0.0, 0.0};
};

// The box of a tree's finite coordinates, absolute; an axis without any is collapsed to 0.
AbsoluteBox absolute_box(const std::vector<Vec<3, float>> &points, const Vec<3, double> &translation) {
    AbsoluteBox box;
    for (int axis = 0; axis < 3; ++axis) {
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (const Vec<3, float> &p : points)
            if (!std::isnan(p[axis])) {
                low = std::min(low, p[axis] + translation[axis]);
                high = std::max(high, p[axis] + translation[axis]);
            }
        if (low <= high) {
            box.low[axis] = low;
            box.high[axis] = high;
        }
    }
    return box;
}

// The largest box side over all trees, times 1.0001 (0 when every tree is a single place).
double common_cube_side(const std::vector<AbsoluteBox> &boxes) {
    double side = 0.0;
    for (const AbsoluteBox &box : boxes)
        for (int axis = 0; axis < 3; ++axis)
            side = std::max(side, box.high[axis] - box.low[axis]);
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

// The cells at depth `level` of a tree's octree: its cube of side `side` centred on the tree's box, cut into
// 2^level cells a side, in absolute coordinates. Points are binned into them directly, which gives the
// octree's leaves without the rounding of float cell centres that would move with the frame: a point on a
// dividing plane belongs to the lower cell, as the octree splits.
struct Lattice {
    double low[3] = {0.0, 0.0, 0.0};
    double step = 0.0;
    int cells = 1;

    Lattice(const AbsoluteBox &box, double side, int level) : step(std::ldexp(side, -level)), cells(1 << level) {
        for (int axis = 0; axis < 3; ++axis)
            low[axis] = (box.low[axis] + box.high[axis]) / 2.0 - side / 2.0;
    }

    // The cell along an axis of absolute a; within tolerance of a plane, a lies on it.
    int cell(int axis, double a, double tolerance) const {
        const double k = frame_bins::closing_edge(a, low[axis], step, tolerance) - 1.0;
        if (!(k > 0.0))
            return 0;
        return k >= cells - 1 ? cells - 1 : static_cast<int>(k);
    }
};

// The depth-first position of a cell in the octree: its octant at each depth from the root, three bits each
// (bit 0 x, bit 1 y, bit 2 z), so that ascending keys visit the children in octant order.
std::uint64_t octant_key(const int cell[3], int level) {
    std::uint64_t key = 0;
    for (int depth = level - 1; depth >= 0; --depth)
        key = (key << 3) | static_cast<std::uint64_t>(((cell[0] >> depth) & 1) | (((cell[1] >> depth) & 1) << 1) |
                                                      (((cell[2] >> depth) & 1) << 2));
    return key;
}

void cell_of_key(std::uint64_t key, int level, int cell[3]) {
    cell[0] = cell[1] = cell[2] = 0;
    for (int depth = 0; depth < level; ++depth)
        for (int axis = 0; axis < 3; ++axis)
            cell[axis] |= static_cast<int>((key >> (3 * depth + axis)) & 1u) << depth;
}

// How far a point may lie from a dividing plane and still be on it, along an axis: its own band, and twice
// the band of the tree boxes, from which the planes are laid (the box centre and the common side each carry
// up to one band).
struct Tolerances {
    frame_bins::Bands bands;
    double box_band[3] = {0.0, 0.0, 0.0};

    double operator()(int axis, float local) const { return bands(axis, local) + 2.0 * box_band[axis]; }
};

Tolerances tolerances(const PointCloud *cloud, const std::vector<PointCloudVoxelizer::TreePoints> &trees) {
    Tolerances tolerance{frame_bins::Bands(cloud->points())};
    for (int axis = 0; axis < 3; ++axis) {
        float largest = 0.0f;
        for (const PointCloudVoxelizer::TreePoints &tree : trees)
            for (const Vec<3, float> &p : tree.points)
                if (std::isfinite(p[axis]))
                    largest = std::max(largest, std::abs(p[axis]));
        tolerance.box_band[axis] = tolerance.bands(axis, largest);
    }
    return tolerance;
}

// One tree's voxels, the non-empty cells of its lattice in depth-first octant order; returns its info, the
// box of its voxel cubes. keys: scratch.
PointCloudVoxelizer::TreeInfo voxelize_tree(const PointCloudVoxelizer::TreePoints &tree, int tree_index,
                                            const Lattice &lattice, int level, const Vec<3, double> &translation,
                                            const Tolerances &tolerance,
                                            std::vector<PointCloudVoxelizer::Voxel> &voxels,
                                            std::vector<std::uint64_t> &keys) {
    keys.clear();
    for (const Vec<3, float> &p : tree.points) {
        int cell[3];
        for (int axis = 0; axis < 3; ++axis)
            cell[axis] = lattice.cell(axis, p[axis] + translation[axis], tolerance(axis, p[axis]));
        keys.push_back(octant_key(cell, level));
    }
    std::sort(keys.begin(), keys.end());

    int lowest[3] = {lattice.cells, lattice.cells, lattice.cells};
    int highest[3] = {-1, -1, -1};
    for (std::size_t begin = 0; begin < keys.size();) {
        std::size_t end = begin;
        while (end < keys.size() && keys[end] == keys[begin])
            ++end;
        int cell[3];
        cell_of_key(keys[begin], level, cell);
        PointCloudVoxelizer::Voxel voxel;
        for (int axis = 0; axis < 3; ++axis) {
            voxel.center[axis] =
                static_cast<float>(lattice.low[axis] + (cell[axis] + 0.5) * lattice.step - translation[axis]);
            lowest[axis] = std::min(lowest[axis], cell[axis]);
            highest[axis] = std::max(highest[axis], cell[axis]);
        }
        voxel.color = tree.color;
        voxel.points = end - begin;
        voxel.tree = tree_index;
        voxels.push_back(voxel);
        begin = end;
    }

    PointCloudVoxelizer::TreeInfo info;
    if (keys.empty())
        return info;
    double low[3], high[3];
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = lattice.low[axis] + lowest[axis] * lattice.step;
        high[axis] = lattice.low[axis] + (highest[axis] + 1) * lattice.step;
    }
    info.x = static_cast<float>((low[0] + high[0]) / 2.0 - translation.x);
    info.y = static_cast<float>((low[1] + high[1]) / 2.0 - translation.y);
    info.base = static_cast<float>(low[2] - translation.z);
    info.height = static_cast<float>(high[2] - low[2]);
    info.radius = static_cast<float>(0.5 * std::max(high[0] - low[0], high[1] - low[1]));
    return info;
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

    Vec<3, double> translation;
    translation_of(*cloud, translation);
    std::vector<AbsoluteBox> boxes;
    boxes.reserve(trees.size());
    for (const TreePoints &tree : trees)
        boxes.push_back(absolute_box(tree.points, translation));
    const double cube_side = common_cube_side(boxes);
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
    const Tolerances tolerance = tolerances(cloud, trees);
    std::vector<std::uint64_t> keys;
    for (std::size_t t = 0; t < trees.size(); ++t)
        report.tree_info.push_back(voxelize_tree(trees[t], static_cast<int>(t), Lattice(boxes[t], cube_side, level),
                                                 level, translation, tolerance, voxels, keys));
    return true;
}

} // namespace tq
