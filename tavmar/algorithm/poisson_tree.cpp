// Samples, density estimate and the graded octree of the Poisson solver.

#include <tavmar/algorithm/poisson_solver.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tq {
namespace internal {

namespace {

using Point = Vec<3, float>;

// Mean over a unit-spaced phase of the sum of squared quadratic B-splines across a plane: the factor
// between a surface's sample density and the kernel estimate at the kernel depth.
constexpr float kernel_plane_factor = 0.55f;

// Maps a cube coordinate to a cell index. The clamp puts the upper face into the last cell: at
// resolution 8, x = 1.0 gives 8, which becomes 7.
int cell_of(float x, int resolution) {
    return std::min(resolution - 1, std::max(0, static_cast<int>(std::floor(x * static_cast<float>(resolution)))));
}

// Sets `bit` on the existing nodes of the box [lo, hi] (clipped).
void mark_box(const BlockGrid &grid, std::vector<std::uint8_t> &flags, const int lo[3], const int hi[3],
              std::uint8_t bit) {
    int clo[3], chi[3];
    for (int a = 0; a < 3; ++a) {
        clo[a] = std::max(0, lo[a]);
        chi[a] = std::min(grid.resolution() - 1, hi[a]);
        if (chi[a] < clo[a])
            return;
    }
    constexpr int s = BlockGrid::side;
    for (int bz = clo[2] / s; bz <= chi[2] / s; ++bz)
        for (int by = clo[1] / s; by <= chi[1] / s; ++by)
            for (int bx = clo[0] / s; bx <= chi[0] / s; ++bx) {
                const int block = grid.find(bx, by, bz);
                if (block < 0)
                    continue;
                std::uint8_t *f = &flags[static_cast<std::size_t>(block) * BlockGrid::volume];
                for (int z = std::max(clo[2], bz * s); z <= std::min(chi[2], bz * s + s - 1); ++z)
                    for (int y = std::max(clo[1], by * s); y <= std::min(chi[1], by * s + s - 1); ++y)
                        for (int x = std::max(clo[0], bx * s); x <= std::min(chi[0], bx * s + s - 1); ++x)
                            f[BlockGrid::local_index(x - bx * s, y - by * s, z - bz * s)] |= bit;
            }
}

} // namespace

// Keeps full_depth within [0, depth] and the thread count at one or more. The density kernel sits
// two depths above the finest one: depth 8 gives kernel depth 6, with cells four finest cells
// wide, and depth 1 gives 0.
PoissonSolver::PoissonSolver(const PoissonParameters &parameters) : parameters_(parameters) {
    parameters_.full_depth = std::max(0, std::min(parameters_.full_depth, parameters_.depth));
    parameters_.threads = std::max(1, parameters_.threads);
    kernel_depth_ = std::max(0, parameters_.depth - 2);
}

// Filters the points and merges those that share a cell of the finest depth into one sample. The
// samples come out sorted by Morton key, which finalize_tree and aggregate_level_samples need to
// find the samples of a coarser cell as one contiguous run. Results are appended, so the sample
// arrays must be empty on entry.
PoissonLoadReport PoissonSolver::load(std::size_t count, const Point *points, const Point *normals, const Point *colors,
                                      const std::uint32_t *indices, const Vec<3, double> &origin, double scale) {
    PoissonLoadReport report;
    const int resolution = 1 << parameters_.depth;
    auto cube_position = [&](std::size_t i) {
        const Point &p = points[i];
        return Point(static_cast<float>((p[0] - origin[0]) * scale), static_cast<float>((p[1] - origin[1]) * scale),
                     static_cast<float>((p[2] - origin[2]) * scale));
    };
    std::vector<std::pair<std::uint64_t, std::uint32_t>> binned;
    binned.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t i = indices ? indices[n] : n;
        const Point p = cube_position(i);
        // Written as a negated conjunction so that a NaN coordinate fails it too and is counted as
        // out of bound.
        if (!(p[0] >= 0.0f && p[0] <= 1.0f && p[1] >= 0.0f && p[1] <= 1.0f && p[2] >= 0.0f && p[2] <= 1.0f)) {
            ++report.out_of_bound;
            continue;
        }
        const Vec<3, double> normal(normals[i]);
        const double length = std::sqrt(dot(normal, normal));
        if (length == 0.0) {
            ++report.zero_normals;
            continue;
        }
        if (!std::isfinite(length)) {
            ++report.undefined_normals;
            continue;
        }
        const std::uint64_t key =
            morton_code(cell_of(p[0], resolution), cell_of(p[1], resolution), cell_of(p[2], resolution));
        binned.emplace_back(key, static_cast<std::uint32_t>(i));
    }
    // Sorting on the pair brings the points of one cell together and orders them by index, so the
    // float sums below do not depend on the order of the input.
    std::sort(binned.begin(), binned.end());
    report.accepted = static_cast<int>(binned.size());

    for (std::size_t first = 0; first < binned.size();) {
        std::size_t last = first;
        Point position(0.0f, 0.0f, 0.0f), normal(0.0f, 0.0f, 0.0f), color(0.0f, 0.0f, 0.0f);
        for (; last < binned.size() && binned[last].first == binned[first].first; ++last) {
            const std::size_t i = binned[last].second;
            position += cube_position(i);
            const Vec<3, double> n(normals[i]);
            // Inward normals: the indicator rises into the solid.
            normal -= Point(n / std::sqrt(dot(n, n)));
            if (colors)
                color += colors[i] * 255.0f;
        }
        // The weight is the number of merged points. Position and colour become means, while the
        // normal stays a sum of unit vectors: four equal normals give length 4.
        const float weight = static_cast<float>(last - first);
        sample_keys_.push_back(binned[first].first);
        sample_positions_.push_back(position / weight);
        sample_normals_.push_back(normal);
        sample_weights_.push_back(weight);
        if (colors)
            sample_colors_.push_back(color / weight);
        first = last;
    }
    return report;
}

// Splats the samples onto a sparse grid at the kernel depth. It runs after load and before
// density_at. The nodes around all samples are inserted first, because density_ is sized and
// indexed by the finalized grid.
void PoissonSolver::estimate_density() {
    density_grid_ = BlockGrid(kernel_depth_);
    const int resolution = density_grid_.resolution();
    for (const Point &p : sample_positions_) {
        int lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            const int c = cell_of(p[a], resolution);
            lo[a] = c - 1;
            hi[a] = c + 1;
        }
        density_grid_.insert_box(lo, hi);
    }
    density_grid_.finalize();
    density_.assign(density_grid_.node_count(), 0.0f);
    std::int64_t around[27];
    for (std::size_t s = 0; s < sample_positions_.size(); ++s) {
        const Point &p = sample_positions_[s];
        float w[3][3];
        int c[3];
        for (int a = 0; a < 3; ++a)
            c[a] = bspline_weights(p[a], resolution, w[a]);
        // The 27 neighbours run x fastest, then y, then z: k = 14 takes w[0][2], w[1][1] and
        // w[2][1]. Negative entries are nodes the grid lacks, and their share of the sample is
        // dropped.
        density_grid_.neighbourhood(c[0], c[1], c[2], around);
        for (int k = 0; k < 27; ++k)
            if (around[k] >= 0)
                density_[static_cast<std::size_t>(around[k])] +=
                    sample_weights_[s] * w[0][k % 3] * w[1][(k / 3) % 3] * w[2][k / 9];
    }
}

// Evaluates the density with the same spline weights that estimate_density used. A point outside
// the cube is read at the nearest point of the cube, and missing nodes count as zero.
float PoissonSolver::density_at(const Point &p) const {
    const int resolution = density_grid_.resolution();
    float w[3][3];
    int c[3];
    for (int a = 0; a < 3; ++a)
        c[a] = bspline_weights(std::min(1.0f, std::max(0.0f, p[a])), resolution, w[a]);
    std::int64_t around[27];
    density_grid_.neighbourhood(c[0], c[1], c[2], around);
    float sum = 0.0f;
    for (int k = 0; k < 27; ++k)
        if (around[k] >= 0)
            sum += density_[static_cast<std::size_t>(around[k])] * w[0][k % 3] * w[1][(k / 3) % 3] * w[2][k / 9];
    return sum;
}

// Turns the density into a fractional depth, the one whose cells would hold about one sample each
// on a surface. One depth more quarters the area of a cell, hence half the base-2 logarithm. With
// kernel depth 6 and a density 16 times kernel_plane_factor the result is 6 + 0.5 * 4 = 8.
float PoissonSolver::density_value(const Point &p) const {
    const float density = density_at(p);
    if (!(density > 0.0f))
        return 0.0f;
    return std::max(0.0f, static_cast<float>(kernel_depth_) + 0.5f * std::log2(density / kernel_plane_factor));
}

// Expects colours to have been loaded and finalize_tree to have run. When no depth has a sample
// near p, the colour is black.
void PoissonSolver::color_at(const Point &p, std::array<unsigned char, 3> &color) const {
    // The finest depth with averaged samples near p decides; each sample weighs by its spline at p.
    for (int d = max_level(); d >= 0; --d) {
        const Level &level = levels_[static_cast<std::size_t>(d)];
        const int resolution = level.grid.resolution();
        int c[3];
        for (int a = 0; a < 3; ++a)
            c[a] = cell_of(p[a], resolution);
        std::int64_t around[27];
        level.grid.neighbourhood(c[0], c[1], c[2], around);
        Point sum(0.0f, 0.0f, 0.0f);
        float weight = 0.0f;
        for (const std::int64_t node : around) {
            if (node < 0 || level.sample[static_cast<std::size_t>(node)] < 0)
                continue;
            const std::size_t q = static_cast<std::size_t>(level.sample[static_cast<std::size_t>(node)]);
            const Point &position = level.samples.positions[q];
            const float w = bspline2((position[0] - p[0]) * static_cast<float>(resolution)) *
                            bspline2((position[1] - p[1]) * static_cast<float>(resolution)) *
                            bspline2((position[2] - p[2]) * static_cast<float>(resolution));
            sum += level.samples.colors[q] * w;
            weight += w;
        }
        // A neighbour may hold a sample that lies outside the spline's support at p, so the summed
        // weight decides, not the presence of a sample.
        if (weight > 0.0f) {
            for (int a = 0; a < 3; ++a)
                color[static_cast<std::size_t>(a)] =
                    static_cast<unsigned char>(std::min(255.0f, std::max(0.0f, std::round(sum[a] / weight))));
            return;
        }
    }
    color = {0, 0, 0};
}

// Derives a splat depth and a surface area for each sample from the density, then the screening
// factor. It needs the density grid, and finalize_tree needs its depths and screening_.
void PoissonSolver::set_normal_field() {
    const double kernel_width = 1.0 / static_cast<double>(1 << kernel_depth_);
    // On a surface the estimate is about kernel_plane_factor times the sample weight per kernel
    // cell, so dividing this constant by the density gives the area that one unit of weight stands
    // for. A density of 2.2 gives 0.55 / 2.2, a quarter of a kernel cell's area.
    const float cell_area = static_cast<float>(kernel_plane_factor * kernel_width * kernel_width);
    const std::size_t count = sample_positions_.size();
    sample_depths_.assign(count, 0.0f);
    sample_areas_.assign(count, 0.0f);
    area_sum_ = 0.0;
    weight_sum_ = 0.0;
    for (std::size_t s = 0; s < count; ++s) {
        // The sample itself is part of the estimate, so it is positive.
        const float density = std::max(density_at(sample_positions_[s]), 1e-6f);
        sample_areas_[s] = cell_area / density;
        // Same formula as in density_value, with samples_per_node as the target. At kernel depth 6
        // and density 8.8, one sample per node gives 6 + 0.5 * log2(16) = 8, and four per node
        // give 7.
        const float depth = static_cast<float>(kernel_depth_) +
                            0.5f * std::log2(density / (kernel_plane_factor * parameters_.samples_per_node));
        // One splat depth per sample (the method splits a sample between two depths).
        sample_depths_[s] = std::round(std::min(static_cast<float>(parameters_.depth), std::max(0.0f, depth)));
        area_sum_ += static_cast<double>(sample_areas_[s]) * sample_weights_[s];
        weight_sum_ += sample_weights_[s];
    }
    // Mean area per unit of weight, times point_weight. The test on weight_sum_ avoids a division
    // by zero when there are no samples.
    screening_ = parameters_.point_weight > 0.0f && weight_sum_ > 0.0
                     ? static_cast<float>(parameters_.point_weight * area_sum_ / weight_sum_)
                     : 0.0f;
}

// Builds the levels from the finest used depth down to 0, since build_level reads the flags of the
// next finer level, then attaches averaged samples. The tree may end above parameters_.depth when
// no sample is splatted that deep.
void PoissonSolver::finalize_tree() {
    int top = parameters_.full_depth;
    for (const float d : sample_depths_)
        top = std::max(top, static_cast<int>(std::ceil(d)));
    top = std::min(top, parameters_.depth);
    levels_.clear();
    levels_.resize(static_cast<std::size_t>(top) + 1);
    tables_.clear();
    for (int d = 0; d <= top; ++d)
        tables_.emplace_back(d);

    const int finest_shift = 3 * parameters_.depth;
    for (int d = top; d >= 0; --d) {
        // Cells around which this depth holds the normal field: those of samples splatted here.
        std::vector<std::array<int, 3>> cells;
        // Each depth adds three bits to a Morton key, so dropping the low 3 * (depth - d) bits
        // gives the ancestor cell at depth d. The shifted keys stay sorted, so samples of one cell
        // remain adjacent.
        const int shift = finest_shift - 3 * d;
        for (std::size_t first = 0; first < sample_keys_.size();) {
            const std::uint64_t cell_key = sample_keys_[first] >> shift;
            bool splats_here = false;
            std::size_t last = first;
            for (; last < sample_keys_.size() && (sample_keys_[last] >> shift) == cell_key; ++last) {
                const float depth = sample_depths_[last];
                // A whole-number depth, which is what set_normal_field stores, marks one depth. A
                // fractional one would mark the two around it: 6.4 marks 6 and 7.
                const int low = static_cast<int>(std::floor(depth));
                splats_here = splats_here || low == d || (low + 1 == d && depth > static_cast<float>(low));
            }
            if (splats_here) {
                std::array<int, 3> c;
                morton_decode(cell_key, c[0], c[1], c[2]);
                cells.push_back(c);
            }
            first = last;
        }
        build_level(d, cells);
    }
    for (int d = 0; d <= top; ++d)
        aggregate_level_samples(d);
}

// Decides which nodes of a level are unknowns (node_free) and which merely exist as their margin.
// Boxes are collected first because the grid must be complete before the flags can be sized.
void PoissonSolver::build_level(int depth, const std::vector<std::array<int, 3>> &sample_cells) {
    Level &level = levels_[static_cast<std::size_t>(depth)];
    level.grid = BlockGrid(depth);
    const int resolution = level.grid.resolution();

    // Boxes of unknowns: the sample cells with the reach of their normal field, the parents (with one node
    // on each side) of every unknown of the next finer depth, and everything down to the full depth.
    std::vector<std::array<int, 6>> boxes;
    boxes.reserve(sample_cells.size() + 1);
    for (const std::array<int, 3> &c : sample_cells)
        boxes.push_back({c[0] - 2, c[1] - 2, c[2] - 2, c[0] + 2, c[1] + 2, c[2] + 2});
    if (depth < max_level()) {
        const Level &finer = levels_[static_cast<std::size_t>(depth) + 1];
        for (int b = 0; b < finer.grid.block_count(); ++b) {
            const std::size_t base = static_cast<std::size_t>(b) * BlockGrid::volume;
            if (std::none_of(finer.flags.begin() + static_cast<std::ptrdiff_t>(base),
                             finer.flags.begin() + static_cast<std::ptrdiff_t>(base + BlockGrid::volume),
                             [](std::uint8_t f) { return (f & node_free) != 0; }))
                continue;
            // A finer block's nodes k have k / 2 in [2b, 2b + 1].
            const std::array<int, 3> &c = finer.grid.block_coord(b);
            std::array<int, 6> box;
            for (std::size_t a = 0; a < 3; ++a) {
                // The whole finer block counts as soon as one of its nodes is an unknown. With a
                // side of 4, finer block 3 holds nodes 12 to 15, whose parents are 6 and 7; one
                // more on each side makes the box 5 to 8.
                box[a] = BlockGrid::side / 2 * c[a] - 1;
                box[a + 3] = BlockGrid::side / 2 * c[a] + BlockGrid::side / 2;
            }
            boxes.push_back(box);
        }
    }
    if (depth <= parameters_.full_depth)
        boxes.push_back({0, 0, 0, resolution - 1, resolution - 1, resolution - 1});

    // Every unknown reads its neighbours two nodes away: those exist (fixed when not unknowns). Blocks are
    // only storage; nodes of a block outside that margin do not exist.
    for (const std::array<int, 6> &box : boxes) {
        const int lo[3] = {box[0] - 2, box[1] - 2, box[2] - 2};
        const int hi[3] = {box[3] + 2, box[4] + 2, box[5] + 2};
        level.grid.insert_box(lo, hi);
    }
    level.grid.finalize();
    level.flags.assign(level.grid.node_count(), 0);
    // Bits are added and not cleared, so overlapping boxes may come in any order: a node in the
    // margin of one box and inside another ends up free.
    for (const std::array<int, 6> &box : boxes) {
        const int lo[3] = {box[0] - 2, box[1] - 2, box[2] - 2};
        const int hi[3] = {box[3] + 2, box[4] + 2, box[5] + 2};
        mark_box(level.grid, level.flags, lo, hi, node_exists);
        mark_box(level.grid, level.flags, &box[0], &box[3], node_free | node_exists);
    }
}

// Averages the samples of each cell of this depth into one and links it to the cell's node through
// level.sample, where -1 means none. Cells whose node is not an unknown get no sample.
void PoissonSolver::aggregate_level_samples(int depth) {
    Level &level = levels_[static_cast<std::size_t>(depth)];
    level.sample.assign(level.grid.node_count(), -1);
    LevelSamples &samples = level.samples;
    samples = LevelSamples();
    const int shift = 3 * (parameters_.depth - depth);
    for (std::size_t first = 0; first < sample_keys_.size();) {
        const std::uint64_t cell_key = sample_keys_[first] >> shift;
        Point position(0.0f, 0.0f, 0.0f), color(0.0f, 0.0f, 0.0f);
        float weight = 0.0f;
        std::size_t last = first;
        for (; last < sample_keys_.size() && (sample_keys_[last] >> shift) == cell_key; ++last) {
            // Weighting by point counts gives the mean over the original points: weights 1 and 3
            // at x = 0.2 and 0.4 give 1.4 / 4 = 0.35.
            position += sample_positions_[last] * sample_weights_[last];
            if (has_colors())
                color += sample_colors_[last] * sample_weights_[last];
            weight += sample_weights_[last];
        }
        first = last;
        int c[3];
        morton_decode(cell_key, c[0], c[1], c[2]);
        const std::int64_t node = level.grid.node(c[0], c[1], c[2]);
        if (node < 0 || !(level.flags[static_cast<std::size_t>(node)] & node_free))
            continue;
        level.sample[static_cast<std::size_t>(node)] = static_cast<int>(samples.positions.size());
        samples.positions.push_back(position / weight);
        // Stored with the screening factor applied, so set_normal_field must have run. The means
        // use the plain weight, which stays positive even when screening_ is 0.
        samples.weights.push_back(screening_ * weight);
        if (has_colors())
            samples.colors.push_back(color / weight);
    }
    samples.values.assign(samples.positions.size(), 0.0f);
}

std::size_t PoissonSolver::free_count() const {
    std::size_t count = 0;
    for (const Level &level : levels_)
        for (const std::uint8_t f : level.flags)
            count += (f & node_free) ? 1 : 0;
    return count;
}

std::size_t PoissonSolver::ghost_count() const {
    std::size_t count = 0;
    for (const Level &level : levels_)
        for (const std::uint8_t f : level.flags)
            count += (f & node_exists) && !(f & node_free) ? 1 : 0;
    return count;
}

// Counts unknowns without an unknown below them. The child at (2x, 2y, 2z) is the one tested; the
// finest level has no children, so each unknown there is a leaf.
std::size_t PoissonSolver::leaf_count() const {
    std::size_t count = 0;
    for (std::size_t d = 0; d < levels_.size(); ++d) {
        const Level &level = levels_[d];
        for (int b = 0; b < level.grid.block_count(); ++b) {
            const std::array<int, 3> &c = level.grid.block_coord(b);
            for (int i = 0; i < BlockGrid::volume; ++i) {
                if (!(level.flags[static_cast<std::size_t>(b) * BlockGrid::volume + static_cast<std::size_t>(i)] &
                      node_free))
                    continue;
                // Undoes the x-fastest numbering within a block: with a side of 4, i = 27 is x 3,
                // y 2, z 1.
                const int x = c[0] * BlockGrid::side + i % BlockGrid::side;
                const int y = c[1] * BlockGrid::side + (i / BlockGrid::side) % BlockGrid::side;
                const int z = c[2] * BlockGrid::side + i / (BlockGrid::side * BlockGrid::side);
                const std::int64_t child =
                    d + 1 < levels_.size() ? levels_[d + 1].grid.node(2 * x, 2 * y, 2 * z) : std::int64_t(-1);
                if (child < 0 || !(levels_[d + 1].flags[static_cast<std::size_t>(child)] & node_free))
                    ++count;
            }
        }
    }
    return count;
}

} // namespace internal
} // namespace tq
