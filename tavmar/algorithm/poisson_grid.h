#ifndef TAVMAR_ALGORITHM_POISSON_GRID_H
#define TAVMAR_ALGORITHM_POISSON_GRID_H

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tq {
namespace internal {

// Interleaves the low 21 bits of x, y and z (x in the lowest bit).
std::uint64_t morton_code(int x, int y, int z);
// The inverse of morton_code.
void morton_decode(std::uint64_t code, int &x, int &y, int &z);

// The nodes of one octree depth that are in use, stored as a sparse set of 4 x 4 x 4 blocks. A node is
// addressed by its integer coordinates (0 ... 2^depth - 1 per axis); per-node data lives in arrays that
// the owner sizes to node_count() and indexes with node().
//
// Blocks are added first; finalize() then puts them in Morton order (so results never depend on insertion
// order) and builds each block's table of its 26 neighbours. Adding blocks after finalize() is not allowed.
class BlockGrid {
public:
    static constexpr int log_side = 2;
    static constexpr int side = 1 << log_side;
    static constexpr int volume = side * side * side;

    explicit BlockGrid(int depth = 0);

    int depth() const { return depth_; }
    int resolution() const { return resolution_; }
    int block_resolution() const { return block_resolution_; }
    int block_count() const { return static_cast<int>(coords_.size()); }
    std::size_t node_count() const { return coords_.size() * static_cast<std::size_t>(volume); }

    // The block at block coordinates (bx, by, bz), or -1.
    int find(int bx, int by, int bz) const;
    // The block's index, adding it when missing. Coordinates must lie in [0, block_resolution()).
    int insert(int bx, int by, int bz);
    // Adds every block that holds a node of the box [lo, hi] (node coordinates, clipped to the depth).
    void insert_box(const int lo[3], const int hi[3]);

    // Morton order and neighbour tables.
    void finalize();
    // After finalize(): adds the block at the end (when missing) and links it with its neighbours. The
    // owner grows its per-node arrays to node_count().
    int append(int bx, int by, int bz);

    const std::array<int, 3> &block_coord(int block) const { return coords_[static_cast<std::size_t>(block)]; }
    // The 27 blocks around `block` (itself in the middle), -1 where missing; entry (dz+1)*9 + (dy+1)*3 + dx+1.
    const int *neighbours(int block) const { return &neighbours_[static_cast<std::size_t>(block) * 27]; }

    // The node's index in the per-node arrays, or -1 when its block is missing or it is out of range.
    std::int64_t node(int x, int y, int z) const;
    static int local_index(int lx, int ly, int lz) { return lx + side * (ly + side * lz); }
    // node() for a node within the 27 blocks around `block`, without a hash look-up.
    std::int64_t node_near(int block, int x, int y, int z) const {
        if (x < 0 || y < 0 || z < 0 || x >= resolution_ || y >= resolution_ || z >= resolution_)
            return -1;
        const std::array<int, 3> &b = block_coord(block);
        const int nb = neighbours(
            block)[((z >> log_side) - b[2] + 1) * 9 + ((y >> log_side) - b[1] + 1) * 3 + (x >> log_side) - b[0] + 1];
        return nb < 0 ? -1
                      : static_cast<std::int64_t>(nb) * volume +
                            local_index(x & (side - 1), y & (side - 1), z & (side - 1));
    }
    // The nodes (x + dx, y + dy, z + dz) for dx, dy, dz in {-1, 0, 1}, entry (dz+1)*9 + (dy+1)*3 + dx+1; -1
    // where missing.
    void neighbourhood(int x, int y, int z, std::int64_t out[27]) const;

    // Copies data[] at the nodes of the window [lo, lo + size) into out (x fastest), `missing` where a node
    // is missing or out of range. The window must lie within the 27 blocks around `block`.
    template <class T>
    void gather(int block, const T *data, const int lo[3], const int size[3], T *out, T missing) const {
        const int *around = neighbours(block);
        const std::array<int, 3> &b = block_coord(block);
        for (int k = 0; k < size[2]; ++k) {
            const int z = lo[2] + k;
            const bool z_in = z >= 0 && z < resolution_;
            const int oz = (z >> log_side) - b[2] + 1;
            for (int j = 0; j < size[1]; ++j) {
                const int y = lo[1] + j;
                const bool yz_in = z_in && y >= 0 && y < resolution_;
                const int oy = (y >> log_side) - b[1] + 1;
                for (int i = 0; i < size[0]; ++i, ++out) {
                    const int x = lo[0] + i;
                    if (!yz_in || x < 0 || x >= resolution_) {
                        *out = missing;
                        continue;
                    }
                    const int ox = (x >> log_side) - b[0] + 1;
                    const int nb = around[oz * 9 + oy * 3 + ox];
                    *out = nb < 0 ? missing
                                  : data[static_cast<std::size_t>(nb) * volume +
                                         static_cast<std::size_t>(
                                             local_index(x & (side - 1), y & (side - 1), z & (side - 1)))];
                }
            }
        }
    }

private:
    static std::uint64_t key(int bx, int by, int bz) {
        return (static_cast<std::uint64_t>(bx) << 42) | (static_cast<std::uint64_t>(by) << 21) |
               static_cast<std::uint64_t>(bz);
    }

    int depth_;
    int resolution_;
    int block_resolution_;
    std::unordered_map<std::uint64_t, int> map_;
    std::vector<std::array<int, 3>> coords_;
    std::vector<int> neighbours_;
};

} // namespace internal
} // namespace tq

#endif
