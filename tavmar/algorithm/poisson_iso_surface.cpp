// Iso-surface extraction of the Poisson solver.

#include <tavmar/algorithm/poisson_marching.h>
#include <tavmar/algorithm/poisson_solver.h>

#include <algorithm>
#include <cmath>

namespace tq {
namespace internal {

namespace {

using Point = Vec<3, float>;
constexpr int side = BlockGrid::side;

} // namespace

// Walks the octree from the root to the finest depth, keeping the cells the surface may pass through (a
// sign change at their corners, or finer unknowns inside), then runs the cube tracer on the finest cells
// with a sign change. The solution of all depths is carried down on the way (two-scale prolongation), so
// the finest corner values are exact wherever the surface goes, also where the octree is coarse.
class PoissonIsoSurface {
public:
    // There is one entry per depth from 0 to top_, and z_ keeps this size. References to one
    // depth's values therefore stay good while blocks are added at another depth.
    PoissonIsoSurface(const PoissonSolver &solver, float iso)
        : solver_(solver), iso_(iso), top_(solver.max_level()), z_(static_cast<std::size_t>(top_) + 1) {}

    void run(PoissonMesh &mesh);

private:
    // The solution at one depth, with value holding BlockGrid::volume floats for each block of
    // grid. Whoever appends a block must resize value to match.
    struct Values {
        BlockGrid grid;
        std::vector<float> value;
    };

    const PoissonSolver::Level &level(int depth) const { return solver_.levels_[static_cast<std::size_t>(depth)]; }
    void fill_block(int depth, int block);
    int ensure_block(int depth, int bx, int by, int bz);
    void ensure_parents(int depth, const std::array<int, 3> &block);
    float node_value(int depth, int x, int y, int z);
    float corner_from_nodes(int depth, int reference, int x, int y, int z) const;
    std::vector<std::array<int, 3>> descend();
    void build_corners(const std::vector<std::array<int, 3>> &cells);
    int ensure_corner_block(int bx, int by, int bz);
    // The cell's corner values less the iso-value and their nodes in the corner grid; the first makes
    // missing corner blocks, the second (safe on several threads) fails on them.
    void corners_of(const std::array<int, 3> &cell, float values[8], std::int64_t nodes[8]);
    bool corners_present(const std::array<int, 3> &cell, float values[8], std::int64_t nodes[8]) const;
    bool is_surface_cell(const std::array<int, 3> &cell) const;
    std::vector<std::array<int, 3>> close_surface(const std::vector<std::array<int, 3>> &cells);
    void emit(const std::vector<std::array<int, 3>> &cells, PoissonMesh &mesh);
    void finish_vertices(PoissonMesh &mesh) const;

    const PoissonSolver &solver_;
    const float iso_;
    const int top_;
    // Indexed by depth. Each depth is filled from the one before it, so the entries have to be
    // built from 0 upwards.
    std::vector<Values> z_;
    // Cell corners at the finest depth, numbered 0 to resolution inclusive, which is one more per
    // axis than there are cells.
    BlockGrid corners_;
    // The solution at each corner with the iso-value still in it. It is subtracted when a cell's
    // corners are read.
    std::vector<float> corner_value_;
    // Mesh vertex on the cell edge that starts at a corner and runs along +x, +y or +z, or -1
    // while there is none. Cells that share an edge find the same entry and so share the vertex.
    std::vector<std::array<int, 3>> corner_vertex_;
    std::vector<std::uint8_t> cell_flag_; // per node of z_[top_]: 1 candidate, 2 surface cell
};

// Values of the solution down to `depth` at the nodes of one block: the solver's own where it has the node,
// else the prolongation of the coarser values (whose blocks must be present).
void PoissonIsoSurface::fill_block(int depth, int block) {
    // Writes just this block's range and reads the solver and the next coarser depth, so different
    // blocks can be filled on several threads as long as nobody appends blocks meanwhile.
    Values &values = z_[static_cast<std::size_t>(depth)];
    const std::array<int, 3> c = values.grid.block_coord(block);
    const std::size_t base = static_cast<std::size_t>(block) * BlockGrid::volume;
    const PoissonSolver::Level &own = level(depth);
    const int own_block = own.grid.find(c[0], c[1], c[2]);
    // Without an own block the base becomes 0 and is not used, because the loop tests own_block
    // first.
    const std::size_t own_base = static_cast<std::size_t>(std::max(0, own_block)) * BlockGrid::volume;
    const Values *coarse = depth > 0 ? &z_[static_cast<std::size_t>(depth) - 1] : nullptr;
    // The coarse block that holds the parent of this block's first node, from which the lookups
    // below start. If side were 8, block 3 would start at node 24, whose parent 12 lies in coarse
    // block 1.
    const int reference =
        coarse ? coarse->grid.find((side * c[0] / 2) / side, (side * c[1] / 2) / side, (side * c[2] / 2) / side) : -1;
    const int resolution = values.grid.resolution();
    for (int i = 0; i < BlockGrid::volume; ++i) {
        if (own_block >= 0 && (own.flags[own_base + static_cast<std::size_t>(i)] & PoissonSolver::node_exists)) {
            values.value[base + static_cast<std::size_t>(i)] = own.solution[own_base + static_cast<std::size_t>(i)];
            continue;
        }
        // x runs fastest, then y, then z. If side were 8, i = 70 would be local (6, 0, 1).
        const int x = side * c[0] + i % side, y = side * c[1] + (i / side) % side, z = side * c[2] + i / (side * side);
        float value = 0.0f;
        // A block can reach past the end of the grid. Such nodes have no parents to read and get
        // 0.
        if (reference >= 0 && x < resolution && y < resolution && z < resolution) {
            const int coarse_resolution = coarse->grid.resolution();
            int px[2], py[2], pz[2];
            float wx[2], wy[2], wz[2];
            const int nx = bspline_parents(x, coarse_resolution, px, wx);
            const int ny = bspline_parents(y, coarse_resolution, py, wy);
            const int nz = bspline_parents(z, coarse_resolution, pz, wz);
            // The weight in space is the product of the three weights per axis, so a node gathers
            // nx * ny * nz coarse values.
            for (int k = 0; k < nz; ++k)
                for (int j = 0; j < ny; ++j)
                    for (int l = 0; l < nx; ++l) {
                        const std::int64_t parent = coarse->grid.node_near(reference, px[l], py[j], pz[k]);
                        if (parent >= 0)
                            value += coarse->value[static_cast<std::size_t>(parent)] * wx[l] * wy[j] * wz[k];
                    }
        }
        values.value[base + static_cast<std::size_t>(i)] = value;
    }
}

// Makes sure the coarser blocks that a block's prolongation reads are present.
void PoissonIsoSurface::ensure_parents(int depth, const std::array<int, 3> &block) {
    // Depth 0 has nothing coarser, which also ends the recursion through ensure_block.
    if (depth == 0)
        return;
    const PoissonSolver::Level &own = level(depth);
    const int own_block = own.grid.find(block[0], block[1], block[2]);
    // If the solver has each in-range node of the block, fill_block copies them all and reads no
    // coarse value, so the coarser blocks need not be made.
    if (own_block >= 0) {
        const int resolution = own.grid.resolution();
        bool complete = true;
        for (int i = 0; i < BlockGrid::volume && complete; ++i) {
            const int x = side * block[0] + i % side, y = side * block[1] + (i / side) % side,
                      z = side * block[2] + i / (side * side);
            complete =
                x >= resolution || y >= resolution || z >= resolution ||
                (own.flags[static_cast<std::size_t>(own_block) * BlockGrid::volume + static_cast<std::size_t>(i)] &
                 PoissonSolver::node_exists);
        }
        if (complete)
            return;
    }
    const int coarse_blocks = z_[static_cast<std::size_t>(depth) - 1].grid.block_resolution();
    int lo[3], hi[3];
    for (std::size_t a = 0; a < 3; ++a) {
        // The block's nodes have parents from side * block / 2 on, over half a block, and the
        // range is widened by one node at either end for the spline's reach. If side were 8, block
        // 2 (nodes 16 to 23) would have parents 8 to 11, widened to 7 to 12, which gives coarse
        // blocks 0 and 1.
        lo[a] = std::max(0, side * block[a] / 2 - 1) / side;
        hi[a] = std::min(coarse_blocks - 1, (side * block[a] / 2 + side / 2) / side);
    }
    for (int bz = lo[2]; bz <= hi[2]; ++bz)
        for (int by = lo[1]; by <= hi[1]; ++by)
            for (int bx = lo[0]; bx <= hi[0]; ++bx)
                ensure_block(depth - 1, bx, by, bz);
}

// Returns the index of a block, making and filling it if it is absent. This may grow the arrays of
// this depth and of coarser ones, so it must not run beside other readers, and element references
// into those arrays do not survive it.
int PoissonIsoSurface::ensure_block(int depth, int bx, int by, int bz) {
    Values &values = z_[static_cast<std::size_t>(depth)];
    int block = values.grid.find(bx, by, bz);
    if (block >= 0)
        return block;
    // The parents come first because fill_block reads them. The call goes to coarser depths only,
    // so the grid of this depth is unchanged when the block is appended.
    ensure_parents(depth, {bx, by, bz});
    block = values.grid.append(bx, by, bz);
    values.value.resize(values.grid.node_count(), 0.0f);
    // The flags are indexed like the finest nodes and must grow with them. A new block starts at
    // 0, so none of its cells counts as a surface cell yet.
    if (depth == top_)
        cell_flag_.resize(values.grid.node_count(), 0);
    fill_block(depth, block);
    return block;
}

// Value at a node inside the grid, with its block made on demand. Use it in serial code only,
// since a missing block changes the arrays.
float PoissonIsoSurface::node_value(int depth, int x, int y, int z) {
    const int block = ensure_block(depth, x / side, y / side, z / side);
    return z_[static_cast<std::size_t>(depth)]
        .value[static_cast<std::size_t>(block) * BlockGrid::volume +
               static_cast<std::size_t>(BlockGrid::local_index(x % side, y % side, z % side))];
}

// The solution at corner (x, y, z) (0 ... resolution) from the eight nodes around it, each at half weight
// per axis; nodes past the ends are their mirror.
float PoissonIsoSurface::corner_from_nodes(int depth, int reference, int x, int y, int z) const {
    const Values &values = z_[static_cast<std::size_t>(depth)];
    const int last = values.grid.resolution() - 1;
    float sum = 0.0f;
    for (int k = 0; k < 8; ++k) {
        // Corner x lies between nodes x - 1 and x, as nodes sit at the cell centres. With
        // resolution 64, corner 0 reads node 0 twice and corner 64 reads node 63 twice.
        const int nx = std::min(last, std::max(0, x - 1 + (k & 1)));
        const int ny = std::min(last, std::max(0, y - 1 + (k >> 1 & 1)));
        const int nz = std::min(last, std::max(0, z - 1 + (k >> 2)));
        const std::int64_t node = values.grid.node_near(reference, nx, ny, nz);
        if (node >= 0)
            sum += values.value[static_cast<std::size_t>(node)];
    }
    // Half a weight per axis gives 1/8 for each of the eight nodes.
    return 0.125f * sum;
}

// Goes down one depth at a time: builds the blocks around the candidate cells, fills them from the
// depth above, then picks the cells whose children become the next candidates. Returns the
// candidates of the finest depth and leaves z_ filled for all depths.
std::vector<std::array<int, 3>> PoissonIsoSurface::descend() {
    // Parents whose eight children are this depth's candidate cells.
    std::vector<std::array<int, 3>> parents;
    std::vector<std::array<int, 3>> cells{{0, 0, 0}};
    for (int d = 0; d <= top_; ++d) {
        Values &values = z_[static_cast<std::size_t>(d)];
        values.grid = BlockGrid(d);
        if (d == 0) {
            const int lo[3] = {0, 0, 0};
            values.grid.insert_box(lo, lo);
        }
        for (const std::array<int, 3> &p : parents) {
            // The children of p are 2p and 2p + 1 per axis, and the box adds two nodes on either
            // side, so that corner averages and the next prolongation find their neighbours. For p
            // = 5 the children are 10 and 11 and the box is 8 to 13. At the border the box reaches
            // past the grid, as p = 0 gives -2 to 3.
            const int lo[3] = {2 * p[0] - 2, 2 * p[1] - 2, 2 * p[2] - 2};
            const int hi[3] = {2 * p[0] + 3, 2 * p[1] + 3, 2 * p[2] + 3};
            values.grid.insert_box(lo, hi);
        }
        values.grid.finalize();
        values.value.assign(values.grid.node_count(), 0.0f);
        // Coarser blocks are added here, serially, because that resizes the coarser arrays. The
        // parallel fill below then only reads them.
        for (int b = 0; b < values.grid.block_count(); ++b)
            ensure_parents(d, values.grid.block_coord(b));
        const int block_count = values.grid.block_count();
#pragma omp parallel for schedule(dynamic, 16) num_threads(solver_.parameters_.threads) if (block_count > 64)
        for (int b = 0; b < block_count; ++b)
            fill_block(d, b);
        // The cells of the finest depth are the result, and there is no level below to look into.
        if (d == top_)
            break;

        // Which cells go on: a sign change at the corners, or unknowns of the next depth inside.
        const PoissonSolver::Level &finer = level(d + 1);
        // One byte per cell lets threads write neighbouring entries at once, which the packed bits
        // of std::vector<bool> would not allow.
        std::vector<std::uint8_t> refine(cells.size(), 0);
        const std::int64_t count = static_cast<std::int64_t>(cells.size());
#pragma omp parallel for schedule(dynamic, 256) num_threads(solver_.parameters_.threads) if (count > 4096)
        for (std::int64_t i = 0; i < count; ++i) {
            const std::array<int, 3> &c = cells[static_cast<std::size_t>(i)];
            const int reference = values.grid.find(c[0] / side, c[1] / side, c[2] / side);
            // A value equal to the iso-value counts as negative, the same rule as in the later
            // tests of value minus iso > 0.
            bool positive = false, negative = false;
            for (int k = 0; k < 8; ++k) {
                const float v = corner_from_nodes(d, reference, c[0] + (k & 1), c[1] + (k >> 1 & 1), c[2] + (k >> 2));
                (v > iso_ ? positive : negative) = true;
            }
            bool fine = false;
            // The first child's block serves for all eight children: 2c is even and so is side,
            // hence 2c and 2c + 1 never fall into different blocks.
            const int child_block = finer.grid.find(2 * c[0] / side, 2 * c[1] / side, 2 * c[2] / side);
            if (child_block >= 0)
                for (int k = 0; k < 8 && !fine; ++k) {
                    const std::size_t node = static_cast<std::size_t>(child_block) * BlockGrid::volume +
                                             static_cast<std::size_t>(BlockGrid::local_index(
                                                 (2 * c[0] + (k & 1)) % side, (2 * c[1] + (k >> 1 & 1)) % side,
                                                 (2 * c[2] + (k >> 2)) % side));
                    // A fine unknown can bend the surface inside a cell whose corners all have one
                    // sign, so such a cell goes on even without a sign change.
                    fine = (finer.flags[node] & PoissonSolver::node_free) != 0;
                }
            refine[static_cast<std::size_t>(i)] = (positive && negative) || fine;
        }
        parents.clear();
        std::vector<std::array<int, 3>> next;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (!refine[i])
                continue;
            // The refined cells are kept next to their children, because the next depth lays out
            // its blocks from the parents.
            parents.push_back(cells[i]);
            for (int k = 0; k < 8; ++k)
                next.push_back({2 * cells[i][0] + (k & 1), 2 * cells[i][1] + (k >> 1 & 1), 2 * cells[i][2] + (k >> 2)});
        }
        cells.swap(next);
    }
    return cells;
}

// Makes a corner block that build_corners did not lay out, needed when the surface is followed out
// of the candidates. It may also add finest node blocks through node_value, so it is for serial
// use.
int PoissonIsoSurface::ensure_corner_block(int bx, int by, int bz) {
    int block = corners_.find(bx, by, bz);
    if (block >= 0)
        return block;
    block = corners_.append(bx, by, bz);
    corner_value_.resize(corners_.node_count(), 0.0f);
    // The vertex entries grow together with the values, and -1 marks every edge of the new block
    // as having no vertex yet.
    corner_vertex_.resize(corners_.node_count(), {-1, -1, -1});
    const int resolution = z_[static_cast<std::size_t>(top_)].grid.resolution();
    const std::size_t base = static_cast<std::size_t>(block) * BlockGrid::volume;
    for (int i = 0; i < BlockGrid::volume; ++i) {
        const int x = side * bx + i % side, y = side * by + (i / side) % side, z = side * bz + i / (side * side);
        // Corner coordinates go up to and including the resolution. Slots beyond that keep the 0
        // from the resize.
        if (x > resolution || y > resolution || z > resolution)
            continue;
        float sum = 0.0f;
        // The same average and the same mirroring at the ends as corner_from_nodes, but node_value
        // makes the node blocks that are missing.
        for (int k = 0; k < 8; ++k)
            sum += node_value(top_, std::min(resolution - 1, std::max(0, x - 1 + (k & 1))),
                              std::min(resolution - 1, std::max(0, y - 1 + (k >> 1 & 1))),
                              std::min(resolution - 1, std::max(0, z - 1 + (k >> 2))));
        corner_value_[base + static_cast<std::size_t>(i)] = 0.125f * sum;
    }
    return block;
}

// Lays out the corner blocks of all candidate cells and computes their values in parallel. It
// needs the finest values from descend, and it has to run before close_surface, which reads the
// corners and the flags set here.
void PoissonIsoSurface::build_corners(const std::vector<std::array<int, 3>> &cells) {
    Values &values = z_[static_cast<std::size_t>(top_)];
    const int resolution = values.grid.resolution();
    // Corners run from 0 to the resolution: a grid one depth finer has room for them.
    corners_ = BlockGrid(top_ + 1);
    for (const std::array<int, 3> &c : cells) {
        const int lo[3] = {c[0], c[1], c[2]};
        const int hi[3] = {c[0] + 1, c[1] + 1, c[2] + 1};
        corners_.insert_box(lo, hi);
    }
    corners_.finalize();
    corner_value_.assign(corners_.node_count(), 0.0f);
    corner_vertex_.assign(corners_.node_count(), {-1, -1, -1});
    const int block_count = corners_.block_count();
#pragma omp parallel for schedule(dynamic, 16) num_threads(solver_.parameters_.threads) if (block_count > 64)
    for (int b = 0; b < block_count; ++b) {
        const std::array<int, 3> &c = corners_.block_coord(b);
        // Corner coordinate resolution falls one block past the last node block when the
        // resolution is a multiple of side, so the lookup is clamped. With resolution 64 and side
        // 8, corner 64 would be in block 8 while node blocks end at 7.
        const int reference = values.grid.find(std::min(c[0], values.grid.block_resolution() - 1),
                                               std::min(c[1], values.grid.block_resolution() - 1),
                                               std::min(c[2], values.grid.block_resolution() - 1));
        if (reference < 0)
            continue;
        for (int i = 0; i < BlockGrid::volume; ++i) {
            const int x = side * c[0] + i % side, y = side * c[1] + (i / side) % side,
                      z = side * c[2] + i / (side * side);
            if (x <= resolution && y <= resolution && z <= resolution)
                corner_value_[static_cast<std::size_t>(b) * BlockGrid::volume + static_cast<std::size_t>(i)] =
                    corner_from_nodes(top_, reference, x, y, z);
        }
    }
    cell_flag_.assign(values.grid.node_count(), 0);
    for (const std::array<int, 3> &c : cells)
        cell_flag_[static_cast<std::size_t>(values.grid.node(c[0], c[1], c[2]))] = 1;
}

// Fails as soon as one corner is missing, and values and nodes may then be partly written. They
// may be used only after it returns true.
bool PoissonIsoSurface::corners_present(const std::array<int, 3> &cell, float values[8], std::int64_t nodes[8]) const {
    const int reference = corners_.find(cell[0] / side, cell[1] / side, cell[2] / side);
    if (reference < 0)
        return false;
    for (int k = 0; k < 8; ++k) {
        // The reference is the block of the low corner. The others can lie in the next block along
        // an axis, which node_near resolves from there.
        nodes[k] = corners_.node_near(reference, cell[0] + (k & 1), cell[1] + (k >> 1 & 1), cell[2] + (k >> 2));
        if (nodes[k] < 0)
            return false;
        values[k] = corner_value_[static_cast<std::size_t>(nodes[k])] - iso_;
    }
    return true;
}

void PoissonIsoSurface::corners_of(const std::array<int, 3> &cell, float values[8], std::int64_t nodes[8]) {
    if (corners_present(cell, values, nodes))
        return;
    // Starts again with all eight corners. The nodes are kept as indices, since making a later
    // block may move the arrays that an earlier corner was read from.
    for (int k = 0; k < 8; ++k) {
        const int x = cell[0] + (k & 1), y = cell[1] + (k >> 1 & 1), z = cell[2] + (k >> 2);
        const int block = ensure_corner_block(x / side, y / side, z / side);
        nodes[k] =
            static_cast<std::int64_t>(block) * BlockGrid::volume + BlockGrid::local_index(x % side, y % side, z % side);
        values[k] = corner_value_[static_cast<std::size_t>(nodes[k])] - iso_;
    }
}

bool PoissonIsoSurface::is_surface_cell(const std::array<int, 3> &cell) const {
    const Values &values = z_[static_cast<std::size_t>(top_)];
    const std::int64_t node = values.grid.node(cell[0], cell[1], cell[2]);
    // A cell whose block does not exist has a negative node and is simply not a surface cell yet.
    return node >= 0 && (cell_flag_[static_cast<std::size_t>(node)] & 2);
}

// The candidate cells with a sign change, plus every cell reached across a face that the surface crosses
// (the surface may leave the candidate band by a little; following it keeps the mesh closed).
std::vector<std::array<int, 3>> PoissonIsoSurface::close_surface(const std::vector<std::array<int, 3>> &cells) {
    Values &values = z_[static_cast<std::size_t>(top_)];
    const int resolution = values.grid.resolution();
    const std::int64_t count = static_cast<std::int64_t>(cells.size());
    std::vector<std::uint8_t> crossing(cells.size(), 0);
#pragma omp parallel for schedule(dynamic, 1024) num_threads(solver_.parameters_.threads) if (count > 4096)
    for (std::int64_t i = 0; i < count; ++i) {
        float v[8];
        std::int64_t nodes[8];
        // The result need not be tested, because build_corners made the blocks for each corner of
        // these cells.
        corners_present(cells[static_cast<std::size_t>(i)], v, nodes);
        bool positive = false, negative = false;
        for (const float x : v)
            (x > 0.0f ? positive : negative) = true;
        crossing[static_cast<std::size_t>(i)] = positive && negative;
    }
    std::vector<std::array<int, 3>> surface;
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (crossing[i]) {
            // All candidates with a crossing are marked before any face is looked at, so that the
            // test below does not report neighbours already in the list.
            cell_flag_[static_cast<std::size_t>(values.grid.node(cells[i][0], cells[i][1], cells[i][2]))] |= 2;
            surface.push_back(cells[i]);
        }

    // Faces with a crossing towards a cell that is not yet a surface cell.
    auto escapes = [&](const std::array<int, 3> &c, const float v[8]) {
        std::uint8_t mask = 0;
        for (int axis = 0; axis < 3; ++axis)
            for (int s = 0; s < 2; ++s) {
                bool positive = false, negative = false;
                for (int k = 0; k < 8; ++k)
                    if ((k >> axis & 1) == s)
                        (v[k] > 0.0f ? positive : negative) = true;
                if (!(positive && negative))
                    continue;
                std::array<int, 3> n = c;
                n[static_cast<std::size_t>(axis)] += s ? 1 : -1;
                if (n[static_cast<std::size_t>(axis)] >= 0 && n[static_cast<std::size_t>(axis)] < resolution &&
                    !is_surface_cell(n))
                    mask |= static_cast<std::uint8_t>(1 << (2 * axis + s));
            }
        return mask;
    };
    // Masks for the cells known so far. They are computed before the walk because they need no new
    // blocks and can therefore run on several threads.
    std::vector<std::uint8_t> open(surface.size(), 0);
    const std::int64_t surface_count = static_cast<std::int64_t>(surface.size());
#pragma omp parallel for schedule(dynamic, 1024) num_threads(solver_.parameters_.threads) if (surface_count > 4096)
    for (std::int64_t i = 0; i < surface_count; ++i) {
        float v[8];
        std::int64_t nodes[8];
        corners_present(surface[static_cast<std::size_t>(i)], v, nodes);
        open[static_cast<std::size_t>(i)] = escapes(surface[static_cast<std::size_t>(i)], v);
    }
    // surface grows inside this loop, so the size is read anew each time and cells added here are
    // visited in turn. It ends because a cell is added only when its surface bit is first set.
    for (std::size_t i = 0; i < surface.size(); ++i) {
        std::uint8_t mask = i < open.size() ? open[i] : 0;
        // A copy, as push_back below may move the elements.
        const std::array<int, 3> c = surface[i];
        // Cells appended by the walk have no mask yet and may lack corner blocks, so corners_of
        // makes these first.
        if (i >= open.size()) {
            float v[8];
            std::int64_t nodes[8];
            corners_of(c, v, nodes);
            mask = escapes(c, v);
        }
        for (int f = 0; f < 6; ++f) {
            if (!(mask >> f & 1))
                continue;
            std::array<int, 3> n = c;
            // Undoes the numbering of the mask: f = 3 gives axis 1 and a step of +1.
            n[static_cast<std::size_t>(f / 2)] += (f & 1) ? 1 : -1;
            const int block = ensure_block(top_, n[0] / side, n[1] / side, n[2] / side);
            const std::size_t node =
                static_cast<std::size_t>(block) * BlockGrid::volume +
                static_cast<std::size_t>(BlockGrid::local_index(n[0] % side, n[1] % side, n[2] % side));
            // The masks can be out of date by now: two cells may both point to the same neighbour,
            // and the first one has already added it.
            if (cell_flag_[node] & 2)
                continue;
            cell_flag_[node] |= 2;
            surface.push_back(n);
        }
    }
    return surface;
}

// Turns each surface cell into polygons. Vertices are made when an edge is first met and looked up
// afterwards, so the loop is serial and the vertex order follows the cell order.
void PoissonIsoSurface::emit(const std::vector<std::array<int, 3>> &cells, PoissonMesh &mesh) {
    const float inverse_resolution = 1.0f / static_cast<float>(z_[static_cast<std::size_t>(top_)].grid.resolution());
    const bool triangulate = solver_.parameters_.triangulate;
    CubeLoop loops[4];
    std::vector<std::array<int, 3>> triangles;
    Point loop_positions[12];
    int loop_vertices[12];
    for (const std::array<int, 3> &c : cells) {
        float v[8];
        std::int64_t nodes[8];
        // close_surface has made the corners of each of these cells, so no block is added here.
        corners_of(c, v, nodes);
        int edge_vertex[12];
        const int loop_count = trace_cube(v, loops);
        for (int l = 0; l < loop_count; ++l)
            for (int j = 0; j < loops[l].count; ++j) {
                const int e = loops[l].edges[j];
                int axis, corner;
                cube_edge(e, axis, corner);
                const int x = c[0] + (corner & 1), y = c[1] + (corner >> 1 & 1), z = c[2] + (corner >> 2);
                // The edge is identified by its low corner and its axis, which is the same from
                // each cube around it. The reference holds because corner_vertex_ does not grow in
                // this loop.
                int &id = corner_vertex_[static_cast<std::size_t>(nodes[corner])][static_cast<std::size_t>(axis)];
                if (id < 0) {
                    const float f0 = v[corner], f1 = v[corner | 1 << axis];
                    // A traced edge has one end above 0 and the other at or below 0, so the
                    // difference is not zero and t lies in 0 to 1. With f0 = 0.3 and f1 = -0.1, t
                    // is 0.75.
                    const float t = f0 / (f0 - f1);
                    Point p(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
                    p[static_cast<std::size_t>(axis)] += t;
                    id = static_cast<int>(mesh.vertices.size());
                    // Dividing by the resolution brings grid coordinates 0 to resolution into 0 to
                    // 1. Colour and value stay zero until finish_vertices.
                    mesh.vertices.push_back({p * inverse_resolution, {0, 0, 0}, 0.0f});
                }
                edge_vertex[e] = id;
            }
        for (int l = 0; l < loop_count; ++l) {
            const CubeLoop &loop = loops[l];
            for (int j = 0; j < loop.count; ++j) {
                loop_vertices[j] = edge_vertex[loop.edges[j]];
                loop_positions[j] = mesh.vertices[static_cast<std::size_t>(loop_vertices[j])].position;
            }
            if (!triangulate || loop.count == 3) {
                mesh.polygon_vertices.insert(mesh.polygon_vertices.end(), loop_vertices, loop_vertices + loop.count);
                // The number pushed is the end of the polygon just written and thus the start of
                // the next one.
                mesh.polygon_start.push_back(mesh.polygon_vertices.size());
                continue;
            }
            // The triangles hold positions within the loop, not mesh vertices, and have to go
            // through loop_vertices.
            if (triangulate_loop(loop_positions, loop.edges, loop.count, triangles)) {
                for (const std::array<int, 3> &t : triangles) {
                    for (const int k : t)
                        mesh.polygon_vertices.push_back(loop_vertices[k]);
                    mesh.polygon_start.push_back(mesh.polygon_vertices.size());
                }
                continue;
            }
            // A fan around the centroid never repeats an edge of the neighbouring cubes.
            Point centre(0.0f, 0.0f, 0.0f);
            for (int j = 0; j < loop.count; ++j)
                centre += loop_positions[j];
            // The centre belongs to this loop alone and is not entered in corner_vertex_. A loop
            // of n points becomes n triangles, each running the same way round as the loop.
            const int centre_id = static_cast<int>(mesh.vertices.size());
            mesh.vertices.push_back({centre / static_cast<float>(loop.count), {0, 0, 0}, 0.0f});
            for (int j = 0; j < loop.count; ++j) {
                mesh.polygon_vertices.push_back(loop_vertices[j]);
                mesh.polygon_vertices.push_back(loop_vertices[(j + 1) % loop.count]);
                mesh.polygon_vertices.push_back(centre_id);
                mesh.polygon_start.push_back(mesh.polygon_vertices.size());
            }
        }
    }
}

// Samples the density, and the colour if the solver has any, at each final position. It runs after
// emit because the vertex list must no longer grow, and each thread writes only its own vertices.
void PoissonIsoSurface::finish_vertices(PoissonMesh &mesh) const {
    const std::int64_t count = static_cast<std::int64_t>(mesh.vertices.size());
    const bool colors = solver_.has_colors();
#pragma omp parallel for schedule(dynamic, 1024) num_threads(solver_.parameters_.threads) if (count > 4096)
    for (std::int64_t i = 0; i < count; ++i) {
        PoissonVertex &v = mesh.vertices[static_cast<std::size_t>(i)];
        v.value = solver_.density_value(v.position);
        if (colors)
            solver_.color_at(v.position, v.color);
    }
}

// The order is fixed: descend fills the node values, build_corners derives corners from them,
// close_surface completes the cell list and its corners, and emit needs both.
void PoissonIsoSurface::run(PoissonMesh &mesh) {
    const std::vector<std::array<int, 3>> candidates = descend();
    build_corners(candidates);
    const std::vector<std::array<int, 3>> surface = close_surface(candidates);
    emit(surface, mesh);
    finish_vertices(mesh);
}

void PoissonSolver::extract(float iso_value, PoissonMesh &mesh) const {
    // Clears what the caller's mesh held before, since the extraction only appends.
    mesh = PoissonMesh();
    PoissonIsoSurface surface(*this, iso_value);
    surface.run(mesh);
}

} // namespace internal
} // namespace tq
