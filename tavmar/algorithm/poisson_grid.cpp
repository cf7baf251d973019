/*
 * Maintains a sparse set of node blocks and turns node coordinates into array indices. A hash map
 * takes packed block coordinates to a block's position in coords_, and the two must always agree.
 * Blocks enter through insert or insert_box; finalize then sorts and renumbers them and fills the
 * neighbour tables, which append later extends without moving existing blocks. A look-up shifts a
 * coordinate to get its block and masks it to get the place inside, through the hash in node and
 * mostly through the neighbour table in neighbourhood.
 */
#include <tavmar/algorithm/poisson_grid.h>

#include <algorithm>
#include <numeric>

namespace tq {
namespace internal {

namespace {

// Moves bit i to bit 3i, leaving two free bits for the other axes: 5 (binary 101) becomes 65
// (binary 1000001). Each step copies the upper part of every group upwards and the mask removes
// what was left behind. Only 21 bits are kept, as three times 21 fills 63 of the 64 bits.
std::uint64_t spread_bits(std::uint64_t v) {
    v &= 0x1fffffu;
    v = (v | v << 32) & 0x1f00000000ffffu;
    v = (v | v << 16) & 0x1f0000ff0000ffu;
    v = (v | v << 8) & 0x100f00f00f00f00fu;
    v = (v | v << 4) & 0x10c30c30c30c30c3u;
    v = (v | v << 2) & 0x1249249249249249u;
    return v;
}

int compact_bits(std::uint64_t v) {
    // This first mask discards the bits of the other two axes, so morton_decode only has to shift
    // the wanted axis down to bit 0. The remaining steps undo spread_bits in reverse order.
    v &= 0x1249249249249249u;
    v = (v ^ (v >> 2)) & 0x10c30c30c30c30c3u;
    v = (v ^ (v >> 4)) & 0x100f00f00f00f00fu;
    v = (v ^ (v >> 8)) & 0x1f0000ff0000ffu;
    v = (v ^ (v >> 16)) & 0x1f00000000ffffu;
    v = (v ^ (v >> 32)) & 0x1fffffu;
    return static_cast<int>(v);
}

std::uint64_t morton(const std::array<int, 3> &c) {
    return morton_code(c[0], c[1], c[2]);
}

} // namespace

// For (1, 2, 3) the parts are 1, 16 and 36, giving the code 53.
std::uint64_t morton_code(int x, int y, int z) {
    return spread_bits(static_cast<std::uint64_t>(x)) | spread_bits(static_cast<std::uint64_t>(y)) << 1 |
           spread_bits(static_cast<std::uint64_t>(z)) << 2;
}

void morton_decode(std::uint64_t code, int &x, int &y, int &z) {
    x = compact_bits(code);
    y = compact_bits(code >> 1);
    z = compact_bits(code >> 2);
}

// Depths 0 and 1 have fewer than four nodes per axis, so the shift gives 0 and the maximum makes
// it one block. Depth 5 has 32 nodes and 8 blocks per axis.
BlockGrid::BlockGrid(int depth)
    : depth_(depth), resolution_(1 << depth), block_resolution_(std::max(1, (1 << depth) >> log_side)) {}

int BlockGrid::find(int bx, int by, int bz) const {
    // Must come before key(): a negative coordinate converted to unsigned would spill over the
    // bits of the other axes.
    if (bx < 0 || by < 0 || bz < 0 || bx >= block_resolution_ || by >= block_resolution_ || bz >= block_resolution_)
        return -1;
    const auto it = map_.find(key(bx, by, bz));
    return it == map_.end() ? -1 : it->second;
}

int BlockGrid::insert(int bx, int by, int bz) {
    // emplace leaves an existing entry alone, so a repeated block returns its old index and
    // coords_ does not grow.
    const auto result = map_.emplace(key(bx, by, bz), static_cast<int>(coords_.size()));
    if (result.second)
        coords_.push_back({bx, by, bz});
    return result.first->second;
}

void BlockGrid::insert_box(const int lo[3], const int hi[3]) {
    int blo[3], bhi[3];
    for (int a = 0; a < 3; ++a) {
        // Clipping comes before the shift: at resolution 16 a range from -3 to 5 becomes blocks 0
        // to 1. A box wholly outside ends up with its upper block below its lower one and adds
        // nothing.
        blo[a] = std::max(0, lo[a]) >> log_side;
        bhi[a] = std::min(resolution_ - 1, hi[a]) >> log_side;
        if (bhi[a] < blo[a])
            return;
    }
    for (int bz = blo[2]; bz <= bhi[2]; ++bz)
        for (int by = blo[1]; by <= bhi[1]; ++by)
            for (int bx = blo[0]; bx <= bhi[0]; ++bx)
                insert(bx, by, bz);
}

void BlockGrid::finalize() {
    std::vector<std::uint64_t> codes(coords_.size());
    for (std::size_t i = 0; i < coords_.size(); ++i)
        codes[i] = morton(coords_[i]);
    std::vector<int> order(coords_.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices by codes computed once. Blocks are distinct, so there are no ties to make the
    // order ambiguous.
    std::sort(order.begin(), order.end(), [&codes](int a, int b) {
        return codes[static_cast<std::size_t>(a)] < codes[static_cast<std::size_t>(b)];
    });
    std::vector<std::array<int, 3>> sorted(coords_.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        sorted[i] = coords_[static_cast<std::size_t>(order[i])];
        // Points the map at the new position. Indices handed out by insert before this are no
        // longer valid, and the neighbour loop below relies on these updated entries through find.
        map_[key(sorted[i][0], sorted[i][1], sorted[i][2])] = static_cast<int>(i);
    }
    coords_.swap(sorted);
    neighbours_.assign(coords_.size() * 27, -1);
    for (std::size_t b = 0; b < coords_.size(); ++b) {
        const std::array<int, 3> &c = coords_[b];
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    neighbours_[b * 27 + static_cast<std::size_t>((dz + 1) * 9 + (dy + 1) * 3 + dx + 1)] =
                        find(c[0] + dx, c[1] + dy, c[2] + dz);
    }
}

int BlockGrid::append(int bx, int by, int bz) {
    const int existing = find(bx, by, bz);
    if (existing >= 0)
        return existing;
    const int block = insert(bx, by, bz);
    // Growing the table can move it, so a pointer obtained earlier from neighbours() must not be
    // used after an append.
    neighbours_.resize(coords_.size() * 27, -1);
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int other = find(bx + dx, by + dy, bz + dz);
                neighbours_[static_cast<std::size_t>(block) * 27 +
                            static_cast<std::size_t>((dz + 1) * 9 + (dy + 1) * 3 + dx + 1)] = other;
                // Links the other way as well: seen from the neighbour, this block lies at the
                // opposite offset. For dx = 1 alone, entry 14 here pairs with entry 12 there.
                if (other >= 0)
                    neighbours_[static_cast<std::size_t>(other) * 27 +
                                static_cast<std::size_t>((1 - dz) * 9 + (1 - dy) * 3 + 1 - dx)] = block;
            }
    return block;
}

std::int64_t BlockGrid::node(int x, int y, int z) const {
    if (x < 0 || y < 0 || z < 0 || x >= resolution_ || y >= resolution_ || z >= resolution_)
        return -1;
    const int block = find(x >> log_side, y >> log_side, z >> log_side);
    if (block < 0)
        return -1;
    // Node (5, 2, 9) lies in block (1, 0, 2) at local place (1, 2, 1), which is 25; if that block
    // has index 3, the result is 3 * 64 + 25 = 217.
    return static_cast<std::int64_t>(block) * volume + local_index(x & (side - 1), y & (side - 1), z & (side - 1));
}

void BlockGrid::neighbourhood(int x, int y, int z, std::int64_t out[27]) const {
    const int block = find(x >> log_side, y >> log_side, z >> log_side);
    // A missing centre block has no neighbour table, yet nodes around it may exist in adjacent
    // blocks, so each one is looked up through the hash.
    if (block < 0) {
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    out[(dz + 1) * 9 + (dy + 1) * 3 + dx + 1] = node(x + dx, y + dy, z + dz);
        return;
    }
    const int *around = neighbours(block);
    const std::array<int, 3> &b = block_coord(block);
    for (int dz = -1; dz <= 1; ++dz) {
        const int nz = z + dz;
        for (int dy = -1; dy <= 1; ++dy) {
            const int ny = y + dy;
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx;
                std::int64_t &o = out[(dz + 1) * 9 + (dy + 1) * 3 + dx + 1];
                if (nx < 0 || ny < 0 || nz < 0 || nx >= resolution_ || ny >= resolution_ || nz >= resolution_) {
                    o = -1;
                    continue;
                }
                // One step from the centre node crosses at most one block border, so each term is
                // 0, 1 or 2. From x = 3 in block 0, nx = 4 is in block 1 and gives 2.
                const int nb = around[((nz >> log_side) - b[2] + 1) * 9 + ((ny >> log_side) - b[1] + 1) * 3 +
                                      (nx >> log_side) - b[0] + 1];
                o = nb < 0 ? -1
                           : static_cast<std::int64_t>(nb) * volume +
                                 local_index(nx & (side - 1), ny & (side - 1), nz & (side - 1));
            }
        }
    }
}

} // namespace internal
} // namespace tq
