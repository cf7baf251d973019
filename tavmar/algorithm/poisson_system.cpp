// Constraints and the cascadic solve of the Poisson solver.

#include <tavmar/algorithm/poisson_solver.h>

#include <algorithm>
#include <cmath>

namespace tq {
namespace internal {

namespace {

using Point = Vec<3, float>;

constexpr int side = BlockGrid::side;
// Rows of the system couple a node with neighbours up to two away on each axis. With this margin
// every row of a block can be computed from one gathered array, with no bounds check per
// neighbour.
constexpr int padded = side + 4; // a block with two nodes of margin on each side
constexpr int padded_volume = padded * padded * padded;
// A node's spline reaches one cell past its own cell on each side, so the samples that can enter a
// block's rows lie in the block or in a margin of one cell.
constexpr int window = side + 2; // a block's cells with one cell of margin
constexpr int window_volume = window * window * window;

// Depths solved to convergence stop when the largest update falls below this share of the largest
// coefficient, or after this many sweeps.
constexpr float convergence_accuracy = 0.001f;
constexpr int max_convergence_sweeps = 200;

// Packs the parities of the three coordinates into a number from 0 to 7: block (3, 2, 5) gives 1 +
// 0 + 4 = 5. Two distinct blocks of one colour differ by at least 2 on some axis.
int block_colour(const std::array<int, 3> &c) {
    return (c[0] & 1) | (c[1] & 1) << 1 | (c[2] & 1) << 2;
}

// Blocks grouped by the parity of their coordinates: blocks of one group are a block apart, so work on
// one block never touches the nodes or cells that work on another block of its group reads.
std::vector<std::vector<int>> colour_groups(const BlockGrid &grid) {
    // Groups may be empty: a grid with a single block fills one and leaves seven without work.
    std::vector<std::vector<int>> groups(8);
    for (int b = 0; b < grid.block_count(); ++b)
        groups[static_cast<std::size_t>(block_colour(grid.block_coord(b)))].push_back(b);
    return groups;
}

// The 125 operator entries between node (x, y, z) and its neighbours (dx + 2) + 5 (dy + 2) + 25 (dz + 2).
void laplacian_stencil(const BSplineTables &tables, int x, int y, int z, float stencil[125]) {
    // The integral of a product of gradients splits into one term per axis, with the stiffness on
    // that axis and the mass on the other two. The tables are read per node because rows near the
    // boundary of the cube differ from those inside.
    const float *mx = tables.mass(x), *my = tables.mass(y), *mz = tables.mass(z);
    const float *sx = tables.stiffness(x), *sy = tables.stiffness(y), *sz = tables.stiffness(z);
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i)
                stencil[i + 5 * (j + 5 * k)] = sx[i] * my[j] * mz[k] + mx[i] * sy[j] * mz[k] + mx[i] * my[j] * sz[k];
}

// True when the first and the last node of the block are interior on every axis, so one shared
// stencil can serve all its nodes. relax uses this to avoid building 125 entries for each node.
bool interior_block(const BSplineTables &tables, const std::array<int, 3> &c) {
    for (int a = 0; a < 3; ++a)
        if (!tables.interior(side * c[static_cast<std::size_t>(a)]) ||
            !tables.interior(side * c[static_cast<std::size_t>(a)] + side - 1))
            return false;
    return true;
}

// Offsets into a padded block of the 125 stencil neighbours.
struct StencilOffsets {
    // Uses the same order as laplacian_stencil, so entry k of both arrays means the same
    // neighbour. Entry 62 = 2 + 5 * (2 + 5 * 2) is the node itself and has offset 0.
    int offset[125];
    StencilOffsets() {
        for (int k = 0; k < 5; ++k)
            for (int j = 0; j < 5; ++j)
                for (int i = 0; i < 5; ++i)
                    offset[i + 5 * (j + 5 * k)] = (i - 2) + padded * ((j - 2) + padded * (k - 2));
    }
};
const StencilOffsets stencil_offsets;

// Accepts local coordinates from -2 to side + 1; the shift by 2 maps the lowest margin node to
// index 0.
int padded_index(int lx, int ly, int lz) {
    return (lx + 2) + padded * ((ly + 2) + padded * (lz + 2));
}

// The averaged samples in the cells around one block with their spline weights.
struct BlockSamples {
    // First holds sample indices as gathered from the level, then is rewritten in place to slots
    // of the arrays below; -1 marks a cell without a sample throughout. A cell has at most one
    // averaged sample, so window_volume slots are enough.
    int slot_of_cell[window_volume];
    int index[window_volume];
    float weight[window_volume];
    float spline[window_volume][9];
    int count = 0;

    // (cx, cy, cz) is the sample's cell less the node's cell, each from -1 to 1. The nine weights
    // are three per axis for the nodes at -1, 0 and 1 from the sample's cell: with cx = 1 the node
    // lies at -1, which is weight 0.
    float value_at(int slot, int cx, int cy, int cz) const {
        // The node sits at offset -c from the sample's cell.
        return spline[slot][1 - cx] * spline[slot][4 - cy] * spline[slot][7 - cz];
    }
};

} // namespace

// Builds each depth's right-hand side from the normal fields of all depths in two passes. The
// fine-to-coarse pass must come first: it needs each depth's own field, and the second pass
// overwrites the fields with sums over the coarser depths.
void PoissonSolver::set_fem_constraints() {
    const int top = max_level();
    for (Level &level : levels_) {
        level.constraints.assign(level.grid.node_count(), 0.0f);
        for (std::vector<float> &f : level.field)
            f.assign(level.grid.node_count(), 0.0f);
    }

    // Splat each sample's normal, scaled by its area, at its splat depth(s).
    for (std::size_t s = 0; s < sample_positions_.size(); ++s) {
        // A fractional depth is shared linearly between two depths: 6.25 gives 0.75 to depth 6 and
        // 0.25 to depth 7. A whole depth puts everything on itself, as the second share is then 0
        // and is skipped.
        const float depth = sample_depths_[s];
        const int low = static_cast<int>(std::floor(depth));
        const float fraction = depth - static_cast<float>(low);
        for (int part = 0; part < 2; ++part) {
            const int d = low + part;
            const float share = part == 0 ? 1.0f - fraction : fraction;
            if (share <= 0.0f || d > top)
                continue;
            Level &level = levels_[static_cast<std::size_t>(d)];
            const int resolution = level.grid.resolution();
            const double width = 1.0 / resolution;
            // Dividing by the cell volume turns the area-weighted normal into a density, so that a
            // sample contributes the same total whatever depth it is splatted at. At resolution 64
            // the factor is 64^3 = 262144.
            const float scale = static_cast<float>(share * sample_areas_[s] / (width * width * width));
            float w[3][3];
            int c[3];
            for (int a = 0; a < 3; ++a)
                c[a] = bspline_weights(sample_positions_[s][a], resolution, w[a]);
            std::int64_t around[27];
            level.grid.neighbourhood(c[0], c[1], c[2], around);
            const Point normal = sample_normals_[s] * scale;
            // k counts x fastest, then y, then z, each over the offsets -1, 0 and 1. A negative
            // entry is a node that is not in the grid, and its part of the splat is dropped.
            for (int k = 0; k < 27; ++k) {
                if (around[k] < 0)
                    continue;
                const float b = w[0][k % 3] * w[1][(k / 3) % 3] * w[2][k / 9];
                for (int a = 0; a < 3; ++a)
                    level.field[a][static_cast<std::size_t>(around[k])] += b * normal[a];
            }
        }
    }

    // Finer fields reach coarser functions through the two-scale relation: restrict their constraints.
    std::vector<float> sum;
    for (int d = top; d >= 1; --d) {
        Level &level = levels_[static_cast<std::size_t>(d)];
        // Works on a copy, because level.constraints must hold just what finer depths restricted
        // onto it. The second pass adds this depth's own field together with the coarser ones;
        // adding it here as well would count it twice.
        sum = level.constraints;
        // Only blocks next to a splat see a divergence of this depth's own field.
        std::vector<char> splat(static_cast<std::size_t>(level.grid.block_count()), 0);
        // The test against exactly 0 works because the fields were filled with 0 and changed only
        // by the splats above. The scan of a block stops at its first non-zero node.
        for (int b = 0; b < level.grid.block_count(); ++b)
            for (int i = 0; i < BlockGrid::volume && !splat[static_cast<std::size_t>(b)]; ++i) {
                const std::size_t node = static_cast<std::size_t>(b) * BlockGrid::volume + static_cast<std::size_t>(i);
                splat[static_cast<std::size_t>(b)] =
                    level.field[0][node] != 0.0f || level.field[1][node] != 0.0f || level.field[2][node] != 0.0f;
            }
        // The divergence at a node reads fields up to two nodes away, so a block can get a
        // non-zero result from a splat in an adjacent block. Marking only the blocks that hold
        // splats would lose those contributions.
        std::vector<char> near_splat(splat.size(), 0);
        for (int b = 0; b < level.grid.block_count(); ++b)
            for (int k = 0; k < 27; ++k) {
                const int other = level.grid.neighbours(b)[k];
                if (other >= 0 && splat[static_cast<std::size_t>(other)])
                    near_splat[static_cast<std::size_t>(b)] = 1;
            }
        add_divergence(d, sum, &near_splat);
        // By now sum holds the fields of this depth and of all finer ones, so one step down per
        // depth carries every finer field to every coarser depth.
        restrict_to_coarser(d, sum, levels_[static_cast<std::size_t>(d) - 1].constraints);
    }
    // Coarser fields reach finer functions by prolonging the field itself.
    for (int d = 0; d <= top; ++d) {
        Level &level = levels_[static_cast<std::size_t>(d)];
        if (d > 0) {
            Level &coarser = levels_[static_cast<std::size_t>(d) - 1];
            for (int a = 0; a < 3; ++a) {
                // After this the field at depth d is the sum of the fields at depths 0 ... d
                // expressed in this depth's functions. The coarser field has been used for the
                // last time and is released to limit peak memory.
                prolong_from_coarser(d, coarser.field[a], level.field[a], true);
                std::vector<float>().swap(coarser.field[a]);
            }
        }
        add_divergence(d, level.constraints, nullptr);
    }
    for (std::vector<float> &f : levels_.back().field)
        std::vector<float>().swap(f);
}

// Adds, for each unknown, the integral of the vector field against the gradient of the node's
// function. Each block reads the shared field and writes only its own nodes, so blocks run in
// parallel without colouring and the outcome does not depend on their order.
void PoissonSolver::add_divergence(int depth, std::vector<float> &target, const std::vector<char> *blocks) const {
    const Level &level = levels_[static_cast<std::size_t>(depth)];
    const BSplineTables &tables = tables_[static_cast<std::size_t>(depth)];
    const int resolution = level.grid.resolution();
#pragma omp parallel for schedule(dynamic, 8) num_threads(parameters_.threads) if (level.grid.block_count() > 64)
    for (int b = 0; b < level.grid.block_count(); ++b) {
        if (blocks && !(*blocks)[static_cast<std::size_t>(b)])
            continue;
        const std::size_t base = static_cast<std::size_t>(b) * BlockGrid::volume;
        bool any_free = false;
        for (int i = 0; i < BlockGrid::volume && !any_free; ++i)
            any_free = (level.flags[base + static_cast<std::size_t>(i)] & node_free) != 0;
        if (!any_free)
            continue;
        const std::array<int, 3> &c = level.grid.block_coord(b);
        // Per axis and local node: weights of the neighbours -2 ... 2 for the mass and for the
        // value-derivative integral (neighbour's value times this node's derivative).
        float mass[3][side][5], derivative[3][side][5];
        for (int a = 0; a < 3; ++a)
            for (int l = 0; l < side; ++l) {
                const int i = side * c[static_cast<std::size_t>(a)] + l;
                for (int off = -2; off <= 2; ++off) {
                    const int o = i + off;
                    // A block can stick out of the grid at coarse depths, where the resolution may
                    // be smaller than side, and neighbours can lie outside the cube. Both get
                    // weight 0 and the tables are not read there.
                    const bool in = i < resolution && o >= 0 && o < resolution;
                    mass[a][l][off + 2] = in ? tables.mass(i)[off + 2] : 0.0f;
                    // The table row belongs to the function that keeps its value, here the
                    // neighbour o, so this node is found at the mirrored offset. For off = 1, row
                    // i + 1 is read at entry 1, its neighbour at -1, which is node i.
                    derivative[a][l][off + 2] = in ? tables.value_derivative(o)[2 - off] : 0.0f;
                }
            }
        const int lo[3] = {side * c[0] - 2, side * c[1] - 2, side * c[2] - 2};
        const int size[3] = {padded, padded, padded};
        float values[padded_volume];
        // The 125-term sum is a product of three axis kernels, so it is taken one axis at a time:
        // z, then y, then x. That needs 15 multiplications per node and component plus some for
        // the margins. Each pass shrinks one axis from padded to side.
        float along_z[padded * padded * side];
        float along_y[padded * side * side];
        float result[side * side * side] = {};
        for (int component = 0; component < 3; ++component) {
            level.grid.gather(b, level.field[component].data(), lo, size, values, 0.0f);
            // The component's own axis takes the derivative kernel and the other two the mass
            // kernel; the three components add up in result.
            const auto &kz = component == 2 ? derivative[2] : mass[2];
            const auto &ky = component == 1 ? derivative[1] : mass[1];
            const auto &kx = component == 0 ? derivative[0] : mass[0];
            for (int z = 0; z < side; ++z)
                for (int y = 0; y < padded; ++y)
                    for (int x = 0; x < padded; ++x) {
                        float s = 0.0f;
                        for (int k = 0; k < 5; ++k)
                            s += kz[z][k] * values[x + padded * (y + padded * (z + k))];
                        along_z[x + padded * (y + padded * z)] = s;
                    }
            for (int z = 0; z < side; ++z)
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < padded; ++x) {
                        float s = 0.0f;
                        for (int k = 0; k < 5; ++k)
                            s += ky[y][k] * along_z[x + padded * ((y + k) + padded * z)];
                        along_y[x + padded * (y + side * z)] = s;
                    }
            for (int z = 0; z < side; ++z)
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x) {
                        float s = 0.0f;
                        for (int k = 0; k < 5; ++k)
                            s += kx[x][k] * along_y[(x + k) + padded * (y + side * z)];
                        result[x + side * (y + side * z)] += s;
                    }
        }
        for (int i = 0; i < BlockGrid::volume; ++i)
            if (level.flags[base + static_cast<std::size_t>(i)] & node_free)
                target[base + static_cast<std::size_t>(i)] += result[i];
    }
}

// Adds each unknown's value to its coarse parents with the two-scale weights, the transpose of
// prolong_from_coarser. Neighbouring blocks share parents, so blocks run in parallel within one
// colour only and the colours run one after another. This also fixes the order of the additions
// for any thread count.
void PoissonSolver::restrict_to_coarser(int depth, const std::vector<float> &fine, std::vector<float> &coarse) const {
    const Level &level = levels_[static_cast<std::size_t>(depth)];
    const BlockGrid &coarse_grid = levels_[static_cast<std::size_t>(depth) - 1].grid;
    const int coarse_resolution = coarse_grid.resolution();
    const std::vector<std::vector<int>> groups = colour_groups(level.grid);
    for (const std::vector<int> &group : groups) {
#pragma omp parallel for schedule(dynamic, 8) num_threads(parameters_.threads) if (group.size() > 64)
        for (std::size_t g = 0; g < group.size(); ++g) {
            const int b = group[g];
            const std::array<int, 3> &c = level.grid.block_coord(b);
            // The coarse block that holds the parent of this block's first node, used as the
            // starting point for finding nearby parents. Block coordinate 5 maps to 2, whatever
            // the block side.
            const int reference =
                coarse_grid.find((side * c[0] / 2) / side, (side * c[1] / 2) / side, (side * c[2] / 2) / side);
            if (reference < 0)
                continue;
            for (int i = 0; i < BlockGrid::volume; ++i) {
                const std::size_t node = static_cast<std::size_t>(b) * BlockGrid::volume + static_cast<std::size_t>(i);
                if (!(level.flags[node] & node_free) || fine[node] == 0.0f)
                    continue;
                const int x = side * c[0] + i % side, y = side * c[1] + (i / side) % side,
                          z = side * c[2] + i / (side * side);
                int px[2], py[2], pz[2];
                float wx[2], wy[2], wz[2];
                const int nx = bspline_parents(x, coarse_resolution, px, wx);
                const int ny = bspline_parents(y, coarse_resolution, py, wy);
                const int nz = bspline_parents(z, coarse_resolution, pz, wz);
                for (int k = 0; k < nz; ++k)
                    for (int j = 0; j < ny; ++j)
                        for (int l = 0; l < nx; ++l) {
                            const std::int64_t target = coarse_grid.node_near(reference, px[l], py[j], pz[k]);
                            if (target >= 0)
                                coarse[static_cast<std::size_t>(target)] += fine[node] * wx[l] * wy[j] * wz[k];
                        }
            }
        }
    }
}

// Each node gathers from its parents and writes only itself, so no colouring is needed. Unlike the
// restriction, it also fills nodes that exist without being unknowns, because the finer rows read
// them as fixed neighbours.
void PoissonSolver::prolong_from_coarser(int depth, const std::vector<float> &coarse, std::vector<float> &fine,
                                         bool add) const {
    const Level &level = levels_[static_cast<std::size_t>(depth)];
    const BlockGrid &coarse_grid = levels_[static_cast<std::size_t>(depth) - 1].grid;
    const int coarse_resolution = coarse_grid.resolution();
#pragma omp parallel for schedule(dynamic, 8) num_threads(parameters_.threads) if (level.grid.block_count() > 64)
    for (int b = 0; b < level.grid.block_count(); ++b) {
        const std::array<int, 3> &c = level.grid.block_coord(b);
        const int reference =
            coarse_grid.find((side * c[0] / 2) / side, (side * c[1] / 2) / side, (side * c[2] / 2) / side);
        for (int i = 0; i < BlockGrid::volume; ++i) {
            const std::size_t node = static_cast<std::size_t>(b) * BlockGrid::volume + static_cast<std::size_t>(i);
            if (!(level.flags[node] & node_exists))
                continue;
            // Parents that are not in the coarse grid count as 0. With add unset, a node without
            // any parent is therefore set to 0 rather than left as it was.
            float value = 0.0f;
            if (reference >= 0) {
                const int x = side * c[0] + i % side, y = side * c[1] + (i / side) % side,
                          z = side * c[2] + i / (side * side);
                int px[2], py[2], pz[2];
                float wx[2], wy[2], wz[2];
                const int nx = bspline_parents(x, coarse_resolution, px, wx);
                const int ny = bspline_parents(y, coarse_resolution, py, wy);
                const int nz = bspline_parents(z, coarse_resolution, pz, wz);
                for (int k = 0; k < nz; ++k)
                    for (int j = 0; j < ny; ++j)
                        for (int l = 0; l < nx; ++l) {
                            const std::int64_t source = coarse_grid.node_near(reference, px[l], py[j], pz[k]);
                            if (source >= 0)
                                value += coarse[static_cast<std::size_t>(source)] * wx[l] * wy[j] * wz[k];
                        }
            }
            fine[node] = add ? fine[node] + value : value;
        }
    }
}

void PoissonSolver::set_point_constraints() {
    // The screening enters each depth's rows through its averaged samples (relax_block); nothing is stored.
}

// Solves each depth once, from coarse to fine, and does not return to a coarser one. The
// constraints are released on the way, so a second call needs set_fem_constraints again; the
// solutions stay for evaluate.
void PoissonSolver::solve() {
    for (int d = 0; d <= max_level(); ++d) {
        Level &level = levels_[static_cast<std::size_t>(d)];
        // Nodes that are not unknowns keep the prolonged value during the sweeps and act as
        // boundary values for the unknowns beside them.
        level.solution.assign(level.grid.node_count(), 0.0f);
        if (d > 0)
            prolong_from_coarser(d, levels_[static_cast<std::size_t>(d) - 1].solution, level.solution, false);
        LevelSamples &samples = level.samples;
        const int resolution = level.grid.resolution();
#pragma omp parallel for schedule(static) num_threads(parameters_.threads) if (samples.positions.size() > 4096)
        // Sets each value to the prolonged solution at the sample. This must come after the
        // prolongation and before the first sweep, since relax_block only adds its changes to
        // these values. The array must already have one entry per position.
        for (std::size_t q = 0; q < samples.positions.size(); ++q) {
            float w[3][3];
            int c[3];
            for (int a = 0; a < 3; ++a)
                c[a] = bspline_weights(samples.positions[q][a], resolution, w[a]);
            std::int64_t around[27];
            level.grid.neighbourhood(c[0], c[1], c[2], around);
            float value = 0.0f;
            for (int k = 0; k < 27; ++k)
                if (around[k] >= 0)
                    value += level.solution[static_cast<std::size_t>(around[k])] * w[0][k % 3] * w[1][(k / 3) % 3] *
                             w[2][k / 9];
            samples.values[q] = value;
        }
        if (d <= parameters_.cg_depth) {
            // Relaxed until the largest update is below 0.001 of the largest coefficient.
            for (int i = 0; i < max_convergence_sweeps; ++i) {
                const float change = relax(d);
                float largest = 0.0f;
                for (const float t : level.solution)
                    largest = std::max(largest, std::fabs(t));
                // At least `iterations` sweeps are made, up to the cap. With 8 iterations the
                // earliest stop is after the eighth sweep; with a largest coefficient of 0.5 it
                // needs a change of at most 0.0005. An all-zero solution stops too, as 0 <= 0.
                if (i + 1 >= parameters_.iterations && change <= convergence_accuracy * largest)
                    break;
            }
        } else {
            for (int i = 0; i < parameters_.iterations; ++i)
                relax(d);
        }
        std::vector<float>().swap(level.constraints);
        std::vector<float>().swap(samples.values);
    }
}

// One sweep goes through the eight colours in turn, so later colours see the updates of earlier
// ones while the blocks of one colour are independent. The returned change is what solve tests for
// convergence.
float PoissonSolver::relax(int depth) {
    Level &level = levels_[static_cast<std::size_t>(depth)];
    const BSplineTables &tables = tables_[static_cast<std::size_t>(depth)];
    float interior[125];
    // The row of the middle node stands for all interior rows. At coarse depths the middle may
    // itself be near the boundary, but the stencil is handed only to blocks that pass
    // interior_block.
    const int middle = tables.resolution() / 2;
    laplacian_stencil(tables, middle, middle, middle, interior);
    const std::vector<std::vector<int>> groups = colour_groups(level.grid);
    float change = 0.0f;
    for (const std::vector<int> &group : groups) {
#pragma omp parallel for schedule(dynamic, 4) reduction(max                                                            \
                                                        : change)                                                      \
    num_threads(parameters_.threads) if (group.size() > 16)
        for (std::size_t g = 0; g < group.size(); ++g)
            change = std::max(
                change, relax_block(depth, group[g],
                                    interior_block(tables, level.grid.block_coord(group[g])) ? interior : nullptr));
    }
    return change;
}

// Updates the block's unknowns one after another on a local copy of the solution, then writes them
// back. `interior` is the shared stencil, or null when each node needs its own row. Returns 0 for
// a block without unknowns.
float PoissonSolver::relax_block(int depth, int block, const float *interior) {
    Level &level = levels_[static_cast<std::size_t>(depth)];
    const BSplineTables &tables = tables_[static_cast<std::size_t>(depth)];
    const BlockGrid &grid = level.grid;
    const std::array<int, 3> &c = grid.block_coord(block);
    const std::size_t base = static_cast<std::size_t>(block) * BlockGrid::volume;
    bool any_free = false;
    for (int i = 0; i < BlockGrid::volume && !any_free; ++i)
        any_free = (level.flags[base + static_cast<std::size_t>(i)] & node_free) != 0;
    if (!any_free)
        return 0.0f;

    float solution[padded_volume];
    const int lo[3] = {side * c[0] - 2, side * c[1] - 2, side * c[2] - 2};
    const int size[3] = {padded, padded, padded};
    grid.gather(block, level.solution.data(), lo, size, solution, 0.0f);

    BlockSamples samples;
    const int cell_lo[3] = {side * c[0] - 1, side * c[1] - 1, side * c[2] - 1};
    const int cell_size[3] = {window, window, window};
    grid.gather(block, level.sample.data(), cell_lo, cell_size, samples.slot_of_cell, -1);
    const int resolution = grid.resolution();
    for (int cell = 0; cell < window_volume; ++cell) {
        const int q = samples.slot_of_cell[cell];
        if (q < 0)
            continue;
        const int slot = samples.count++;
        samples.slot_of_cell[cell] = slot;
        samples.index[slot] = q;
        samples.weight[slot] = level.samples.weights[static_cast<std::size_t>(q)];
        // The weights are relative to the cell that contains the position, so an averaged sample
        // must lie in the cell that lists it; otherwise value_at would pair weights with the wrong
        // nodes.
        for (int a = 0; a < 3; ++a)
            bspline_weights(level.samples.positions[static_cast<std::size_t>(q)][a], resolution,
                            &samples.spline[slot][3 * a]);
    }

    float stencil[125];
    float change = 0.0f;
    float *values = level.samples.values.data();
    int touched[27];
    float touched_spline[27];
    for (int lz = 0; lz < side; ++lz)
        for (int ly = 0; ly < side; ++ly)
            for (int lx = 0; lx < side; ++lx) {
                const int local = BlockGrid::local_index(lx, ly, lz);
                if (!(level.flags[base + static_cast<std::size_t>(local)] & node_free))
                    continue;
                const float *st = interior;
                if (!st) {
                    laplacian_stencil(tables, side * c[0] + lx, side * c[1] + ly, side * c[2] + lz, stencil);
                    st = stencil;
                }
                // The product includes the node's own current coefficient, so the residual is the
                // full row's error and dividing it by the diagonal gives a change, not a new
                // value. Earlier updates in this block are already in the local copy.
                const int centre = padded_index(lx, ly, lz);
                float product = 0.0f;
                for (int k = 0; k < 125; ++k)
                    product += st[k] * solution[centre + stencil_offsets.offset[k]];
                float residual = level.constraints[base + static_cast<std::size_t>(local)] - product;
                float diagonal = st[62];
                int touched_count = 0;
                for (int cz = -1; cz <= 1; ++cz)
                    for (int cy = -1; cy <= 1; ++cy)
                        for (int cx = -1; cx <= 1; ++cx) {
                            const int slot =
                                samples.slot_of_cell[(lx + 1 + cx) + window * ((ly + 1 + cy) + window * (lz + 1 + cz))];
                            if (slot < 0)
                                continue;
                            const float spline = samples.value_at(slot, cx, cy, cz);
                            if (spline == 0.0f)
                                continue;
                            const float weight = samples.weight[slot];
                            // Screening pulls the solution towards 0.5 at the samples. With weight
                            // 2, spline 0.25 and value 0.3 a sample adds 2 * 0.25 * 0.2 = 0.1 to
                            // the residual and 2 * 0.0625 = 0.125 to the diagonal.
                            residual += weight * spline * (0.5f - values[samples.index[slot]]);
                            diagonal += weight * spline * spline;
                            touched[touched_count] = samples.index[slot];
                            touched_spline[touched_count] = spline;
                            ++touched_count;
                        }
                // Written as a negation so that a NaN diagonal is skipped as well as zero or a
                // negative one.
                if (!(diagonal > 0.0f))
                    continue;
                const float delta = residual / diagonal;
                change = std::max(change, std::fabs(delta));
                solution[centre] += delta;
                // Keeps each value equal to the solution at its sample, so the next node sees this
                // update without a new sum over 27 nodes. A change of 0.04 with spline 0.25 raises
                // the value by 0.01.
                for (int k = 0; k < touched_count; ++k)
                    values[touched[k]] += delta * touched_spline[k];
            }
    for (int lz = 0; lz < side; ++lz)
        for (int ly = 0; ly < side; ++ly)
            for (int lx = 0; lx < side; ++lx) {
                const std::size_t node = base + static_cast<std::size_t>(BlockGrid::local_index(lx, ly, lz));
                // The margin belongs to other blocks and the fixed nodes did not change, so only
                // this block's unknowns are stored.
                if (level.flags[node] & node_free)
                    level.solution[node] = solution[padded_index(lx, ly, lz)];
            }
    return change;
}

// Sums the complete solution at one depth and the corrections of the next. It needs the solutions
// left by solve and changes nothing, so iso_value can call it from several threads.
float PoissonSolver::evaluate(const Point &p) const {
    // Deepest depth whose cell at p is an unknown: every coarser one is too, and its solution holds all
    // coarser depths. Only the next depth can still have unknowns near p.
    int last = 0;
    int cell[3];
    for (int d = 1; d <= max_level(); ++d) {
        const Level &level = levels_[static_cast<std::size_t>(d)];
        // Clamping keeps the upper face in the last cell: at resolution 256, p = 1 gives 256,
        // which becomes 255.
        for (int a = 0; a < 3; ++a)
            cell[a] =
                std::min(level.grid.resolution() - 1,
                         std::max(0, static_cast<int>(std::floor(p[a] * static_cast<float>(level.grid.resolution())))));
        const std::int64_t node = level.grid.node(cell[0], cell[1], cell[2]);
        if (node < 0 || !(level.flags[static_cast<std::size_t>(node)] & node_free))
            break;
        last = d;
    }
    float value = 0.0f;
    for (int d = last; d <= std::min(last + 1, max_level()); ++d) {
        const Level &level = levels_[static_cast<std::size_t>(d)];
        const int resolution = level.grid.resolution();
        float w[3][3];
        int c[3];
        for (int a = 0; a < 3; ++a)
            c[a] = bspline_weights(std::min(1.0f, std::max(0.0f, p[a])), resolution, w[a]);
        std::int64_t around[27];
        level.grid.neighbourhood(c[0], c[1], c[2], around);
        for (int k = 0; k < 27; ++k) {
            if (around[k] < 0)
                continue;
            const std::size_t node = static_cast<std::size_t>(around[k]);
            const float b = w[0][k % 3] * w[1][(k / 3) % 3] * w[2][k / 9];
            if (b == 0.0f)
                continue;
            // At this depth the stored coefficients already contain all coarser depths, so every
            // node found counts in full, whether it is an unknown or a fixed neighbour.
            if (d == last) {
                value += level.solution[node] * b;
                continue;
            }
            if (!(level.flags[node] & node_free))
                continue;
            // This depth's own coefficient: the solution less what the coarser depths give here.
            const int x = c[0] + k % 3 - 1, y = c[1] + (k / 3) % 3 - 1, z = c[2] + k / 9 - 1;
            // Adding the stored coefficient in full would count the coarser solution twice. If it
            // is 0.7 and the parents give 0.6, only 0.1 times the spline weight is added. The
            // parent weights must match those of prolong_from_coarser for this difference to be
            // exact.
            const Level &coarser = levels_[static_cast<std::size_t>(d) - 1];
            int px[2], py[2], pz[2];
            float wx[2], wy[2], wz[2];
            const int nx = bspline_parents(x, coarser.grid.resolution(), px, wx);
            const int ny = bspline_parents(y, coarser.grid.resolution(), py, wy);
            const int nz = bspline_parents(z, coarser.grid.resolution(), pz, wz);
            float inherited = 0.0f;
            for (int kz = 0; kz < nz; ++kz)
                for (int ky = 0; ky < ny; ++ky)
                    for (int kx = 0; kx < nx; ++kx) {
                        const std::int64_t parent = coarser.grid.node(px[kx], py[ky], pz[kz]);
                        if (parent >= 0)
                            inherited += coarser.solution[static_cast<std::size_t>(parent)] * wx[kx] * wy[ky] * wz[kz];
                    }
            value += (level.solution[node] - inherited) * b;
        }
    }
    return value;
}

float PoissonSolver::iso_value() const {
    // Values in parallel, the sum in sample order: the same iso-value for any thread count.
    const std::int64_t count = static_cast<std::int64_t>(sample_positions_.size());
    std::vector<float> values(sample_positions_.size());
#pragma omp parallel for schedule(static) num_threads(parameters_.threads) if (count > 4096)
    for (std::int64_t s = 0; s < count; ++s)
        values[static_cast<std::size_t>(s)] = evaluate(sample_positions_[static_cast<std::size_t>(s)]);
    double value_sum = 0.0, weight_sum = 0.0;
    for (std::size_t s = 0; s < values.size(); ++s) {
        value_sum += static_cast<double>(sample_weights_[s]) * values[s];
        weight_sum += sample_weights_[s];
    }
    // Without any sample weight there is no mean, and the value the screening aims for is returned
    // instead.
    return weight_sum > 0.0 ? static_cast<float>(value_sum / weight_sum) : 0.5f;
}

} // namespace internal
} // namespace tq
