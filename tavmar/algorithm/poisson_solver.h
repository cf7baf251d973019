#ifndef TAVMAR_ALGORITHM_POISSON_SOLVER_H
#define TAVMAR_ALGORITHM_POISSON_SOLVER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <tavmar/algorithm/poisson_bspline.h>
#include <tavmar/algorithm/poisson_grid.h>
#include <tavmar/algorithm/poisson_mesh.h>
#include <tavmar/basic/vec.h>

namespace tq {
namespace internal {

struct PoissonParameters {
    int depth = 8;              // finest depth; the unit cube has 2^depth cells per axis there
    int full_depth = 5;         // depths down to this one are complete
    float samples_per_node = 1; // sample count at which a node is fine enough for the normal field
    int cg_depth = 0;           // depths down to this one are relaxed to convergence
    float point_weight = 4;     // screening weight; no screening when not greater than 0
    int iterations = 8;         // Gauss-Seidel sweeps per depth
    int threads = 1;            // worker threads of the parallel phases
    bool triangulate = true;    // split the iso-surface polygons into triangles
};

struct PoissonLoadReport {
    int accepted = 0;
    int out_of_bound = 0;
    int zero_normals = 0;
    int undefined_normals = 0;
};

// Screened Poisson surface reconstruction (Kazhdan and Hoppe 2013, after Kazhdan, Bolitho and Hoppe 2006)
// over a graded octree of quadratic B-splines with Neumann boundaries on the unit cube.
//
// Samples are the finest-depth cells that received points. A kernel density estimate at depth - 2 gives
// each sample its area and the depth at which its normal is splatted (about samples_per_node samples per
// node there). The octree is refined around each sample to its splat depth; every unknown's parents (with
// one node on each side) are unknowns too, and every node within two of an unknown exists with the coarser
// solution prolonged onto it, so the constraints restrict exactly from fine to coarse and each depth sees
// the coarser solution exactly. Coarse to fine, each depth is relaxed by Gauss-Seidel (blocks of one colour
// in parallel) with the coarser solution fixed (cascadic multigrid); the screening term uses the samples
// averaged per node of that depth. The iso-value is the weighted mean of the solution at the samples. The
// iso-surface is extracted at the finest depth by marching cubes with face saddles resolved by the
// asymptotic decider, which makes it watertight and manifold; its polygons are oriented with the inside
// (the indicator's high side) behind them.
//
// Departures from the published method: a sample's normal goes to one depth (the rounded splat depth, not
// split between two); the normal field's constraints on functions three nodes from a splat are dropped;
// depths down to cg_depth are relaxed to convergence instead of solved by conjugate gradients; the surface
// is extracted on the uniform finest grid (not on the adaptive leaves), so coarse regions give small
// triangles too. Results do not depend on the thread count.
//
// Call the stages in the order declared. Memory failures surface as std::bad_alloc.
class PoissonSolver {
public:
    explicit PoissonSolver(const PoissonParameters &parameters);

    // Maps each point p to (p - origin) * scale and bins the points with finite, non-zero normals that fall
    // into [0, 1]^3 into the finest cells. `indices` (may be null) selects the points; `colors` may be null.
    PoissonLoadReport load(std::size_t count, const Vec<3, float> *points, const Vec<3, float> *normals,
                           const Vec<3, float> *colors, const std::uint32_t *indices, const Vec<3, double> &origin,
                           double scale);
    std::size_t sample_count() const { return sample_keys_.size(); }
    bool has_colors() const { return !sample_colors_.empty(); }

    void estimate_density();
    void set_normal_field();
    void finalize_tree();
    void set_fem_constraints();
    void set_point_constraints();
    void solve();
    // Weighted mean of the solution at the samples.
    float iso_value() const;
    void extract(float iso_value, PoissonMesh &mesh) const;

    // Node counts over all depths: nodes without finer nodes below, unknowns, and fixed neighbours.
    std::size_t leaf_count() const;
    std::size_t free_count() const;
    std::size_t ghost_count() const;

private:
    friend class PoissonIsoSurface;

    struct LevelSamples {
        std::vector<Vec<3, float>> positions;
        std::vector<float> weights;        // screening weight of each averaged sample
        std::vector<float> values;         // the solution at the sample while its depth is relaxed
        std::vector<Vec<3, float>> colors; // mean colour, 0 ... 255, when the points have colours
    };

    // One depth of the octree: the nodes in use, which of them are unknowns, and their data.
    struct Level {
        BlockGrid grid;
        std::vector<std::uint8_t> flags; // node_exists | node_free
        std::vector<float> solution;     // coefficients of the solution down to this depth
        std::vector<float> constraints;  // right-hand side of this depth's system
        std::vector<int> sample;         // averaged sample of the node's cell, or -1
        std::vector<float> field[3];     // normal field (then its prolongation) while constraints are set
        LevelSamples samples;
    };

    static constexpr std::uint8_t node_exists = 1;
    static constexpr std::uint8_t node_free = 2;

    int max_level() const { return static_cast<int>(levels_.size()) - 1; }
    float density_at(const Vec<3, float> &p) const;
    // The density as a depth: the octree depth at which a node would hold about one sample there.
    float density_value(const Vec<3, float> &p) const;
    void color_at(const Vec<3, float> &p, std::array<unsigned char, 3> &color) const;
    float evaluate(const Vec<3, float> &p) const;
    void build_level(int depth, const std::vector<std::array<int, 3>> &sample_cells);
    void aggregate_level_samples(int depth);
    // Adds the divergence of the depth's field to the unknowns' constraints; only `blocks` (all when null).
    void add_divergence(int depth, std::vector<float> &target, const std::vector<char> *blocks) const;
    void restrict_to_coarser(int depth, const std::vector<float> &fine, std::vector<float> &coarse) const;
    void prolong_from_coarser(int depth, const std::vector<float> &coarse, std::vector<float> &fine, bool add) const;
    // One Gauss-Seidel sweep over the depth's unknowns; the largest update.
    float relax(int depth);
    float relax_block(int depth, int block, const float *interior);

    PoissonParameters parameters_;
    int kernel_depth_ = 0;

    // Samples in Morton order of their finest cell.
    std::vector<std::uint64_t> sample_keys_;
    std::vector<Vec<3, float>> sample_positions_; // mean position
    std::vector<Vec<3, float>> sample_normals_;   // sum of the inward unit normals
    std::vector<float> sample_weights_;           // point count
    std::vector<Vec<3, float>> sample_colors_;    // mean colour, 0 ... 255
    std::vector<float> sample_depths_;            // splat depth
    std::vector<float> sample_areas_;             // area per unit of normal sum

    BlockGrid density_grid_;
    std::vector<float> density_;

    std::vector<BSplineTables> tables_;
    std::vector<Level> levels_;
    double area_sum_ = 0.0;
    double weight_sum_ = 0.0;
    float screening_ = 0.0f; // screening weight per unit of sample weight
};

} // namespace internal
} // namespace tq

#endif
