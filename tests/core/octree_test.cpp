/*
 * Checks the octree and the principal-axes fit against slower independent answers: a regular grid,
 * pairwise leaf comparison and an Eigen solver. Most octree tests go through build, which loads
 * the points, sets the limits, makes the root and splits it depth first; collect_leaves then
 * flattens the tree for comparison. Cells are addressed by a path code, 0 for the root followed by
 * one octant number from 0 to 7 per level. The principal-axes tests add points between begin and
 * end and read the results afterwards.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <tavmar/core/octree.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/principal_axes.h>

namespace tq {

// Reaches the octree's internal queries for the tests.
struct OctreeInspector {
    using Node = Octree::OctNode;
    // The code is a path from the root: {0} is the root itself and {0, 7, 0} is child 0 of the
    // root's child 7. An empty path, or one that starts with 1, gives null.
    static Node *node(const Octree &o, const std::vector<unsigned> &code) { return o.getOctNode(code); }
    // A true result does not promise that the cell exists: out may name a cell beyond the root, so
    // look it up with node before using it.
    static bool neighbour_cell(const Octree &o, unsigned dir, const std::vector<unsigned> &code,
                               std::vector<unsigned> &out) {
        return o.getNeighbourCell(dir, code, out);
    }
    static bool faces(const Octree &o, const std::vector<unsigned> &code, std::vector<Node *> &found) {
        return o.searchFaceNeighbours(code, found);
    }
    static bool edges(const Octree &o, const std::vector<unsigned> &code, std::vector<Node *> &found) {
        return o.searchEdgeNeighbours(code, found);
    }
    static bool vertices(const Octree &o, const std::vector<unsigned> &code, std::vector<Node *> &found) {
        return o.searchVertexNeighbours(code, found);
    }
    static bool linearity(Octree &o, Node *node, double &value) { return o.computeLinearity(node, value); }
    static const std::vector<Octree::OctPoint> &points(const Octree &o) { return o.m_points; }
};

} // namespace tq

namespace {

using tq::Octree;
using tq::OctreeInspector;
using tq::Vec3f;
using Node = Octree::OctNode;

std::vector<Vec3f> random_points(unsigned seed, int n) {
    // The seed fixes the generator's sequence, but the three draws inside emplace_back may be
    // evaluated in any order. Tests should rely on general properties of these points, not on
    // exact coordinates.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<Vec3f> points;
    for (int i = 0; i < n; ++i)
        points.emplace_back(u(rng), u(rng), u(rng));
    return points;
}

// Leaves in depth-first order, children in octant order.
void collect_leaves(const Node *node, std::vector<const Node *> &leaves, std::vector<const Node *> &inner) {
    if (node->isLeaf) {
        leaves.push_back(node);
        return;
    }
    // Leaves are stored as the walk reaches them, and the checks on getLeafVoxelBbox rely on its
    // output having the same order. An octant without a child is a null entry and is skipped.
    inner.push_back(node);
    for (const Node *child : node->children)
        if (child != nullptr)
            collect_leaves(child, leaves, inner);
}

void build(Octree &octree, const std::vector<Vec3f> &points, unsigned depth, unsigned leaf_points, bool linear) {
    // The order matters: the root cube is fitted to the points, so they are loaded first, and the
    // limits and the linearity switch must be in place before buildOctreeDF starts to split. A
    // test that needs m_rootSize sets it before calling build.
    octree.initializePoints(points);
    octree.setParameters(0.0f, depth, leaf_points);
    octree.m_checkLinearity = linear;
    octree.initializeRootNode();
    // ASSERT macros return from the enclosing function, which is why this helper returns void.
    // This one also keeps the next line from reading the bound of a null root.
    ASSERT_NE(octree.m_root, nullptr);
    ASSERT_TRUE(octree.buildOctreeDF(octree.m_root, octree.m_root->bound, 0));
}

TEST(Octree, LeavesMatchBruteForceCells) {
    const unsigned seed = 7001u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<Vec3f> points = random_points(seed, 1000);
    Octree octree;
    // Depth 3 with a leaf limit of 0 splits occupied cells down to the last level, so the leaves
    // share one size, 1/8 of the root's side, and can be compared with a regular grid.
    build(octree, points, 3, 0, false);

    const tq::Box3f &root = octree.m_root->bound;
    const float cell = root.range(0) / 8.0f;
    // Oracle: the occupied cells of an 8 x 8 x 8 grid over the root cube.
    std::set<std::vector<int>> occupied;
    for (const Vec3f &p : points) {
        std::vector<int> c(3);
        // A point exactly on a cell border belongs to the lower cell, hence ceil minus 1 and not
        // floor: an offset of 2 cells gives 2 - 1 = 1, and 2.3 cells gives 3 - 1 = 2. An offset of
        // 0 would give -1 and is clamped to 0; the upper clamp catches rounding at the far side.
        for (int a = 0; a < 3; ++a)
            c[a] = std::min(7, std::max(0, static_cast<int>(std::ceil((p[a] - root.min_coord(a)) / cell)) - 1));
        occupied.insert(c);
    }

    std::vector<const Node *> leaves, inner;
    collect_leaves(octree.m_root, leaves, inner);
    EXPECT_EQ(leaves.size(), occupied.size());
    EXPECT_EQ(octree.getLeafNodeProperty(), leaves.size());
    // Splitting hands the points down to the children, so a split node must hold none itself.
    for (const Node *node : inner)
        EXPECT_TRUE(node->points.empty());

    std::vector<int> seen(points.size(), 0);
    std::set<std::vector<int>> leaf_cells;
    for (const Node *leaf : leaves) {
        ASSERT_EQ(leaf->location.size(), 4u);
        EXPECT_EQ(leaf->location[0], 0u);
        ASSERT_FALSE(leaf->points.empty());
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(leaf->bound.range(a), cell);
        // Rounding is used instead of truncation because the division may land just under a whole
        // number: 2.9999 must become 3, not 2.
        std::vector<int> c(3);
        for (int a = 0; a < 3; ++a)
            c[a] = static_cast<int>(std::lround((leaf->bound.min_coord(a) - root.min_coord(a)) / cell));
        leaf_cells.insert(c);
        int last_index = -1;
        for (const Octree::OctPoint &p : leaf->points) {
            EXPECT_TRUE(leaf->bound.contains(p.point));
            EXPECT_EQ(p.point, points[p.index]);
            EXPECT_EQ(p.code, leaf->location.back());
            EXPECT_GT(p.index, last_index); // input order kept
            last_index = p.index;
            ++seen[p.index];
        }
    }
    EXPECT_EQ(leaf_cells, occupied);
    // A count of 0 would be a lost point, and 2 a point stored in two leaves.
    for (int count : seen)
        EXPECT_EQ(count, 1);

    std::vector<Vec3f> corners;
    std::vector<unsigned> indices;
    // Each leaf adds 8 corners and 12 edges of two indices, hence 24. Touching leaves do not share
    // corners, so leaf k owns corners 8k to 8k + 7, and corner 12 below is corner 4 of the second
    // leaf.
    EXPECT_EQ(octree.getLeafVoxelBbox(corners, indices), leaves.size());
    ASSERT_EQ(corners.size(), 8 * leaves.size());
    ASSERT_EQ(indices.size(), 24 * leaves.size());
    // Depth-first order, corner order and edge pairs.
    const tq::Box3f &first = leaves[0]->bound;
    EXPECT_EQ(corners[0], Vec3f(first.min_coord(0), first.min_coord(1), first.max_coord(2)));
    EXPECT_EQ(corners[7], Vec3f(first.max_coord(0), first.max_coord(1), first.min_coord(2)));
    const tq::Box3f &second = leaves[1]->bound;
    EXPECT_EQ(corners[12], Vec3f(second.min_coord(0), second.min_coord(1), second.min_coord(2)));
    const std::vector<unsigned> first_edges{0, 1, 2, 3, 4, 5, 6, 7, 0, 2, 4, 6, 1, 3, 5, 7, 0, 4, 2, 6, 1, 5, 3, 7};
    EXPECT_EQ(std::vector<unsigned>(indices.begin(), indices.begin() + 24), first_edges);
    EXPECT_EQ(indices[24], 8u + first_edges[0]);
    for (size_t k = 0; k < indices.size(); k += 2) {
        // An edge changes one coordinate and leaves the other two exactly equal, so comparing with
        // 0 counts the axes it moves along. A face diagonal would give 2 and a repeated corner 0.
        const Vec3f d = corners[indices[k + 1]] - corners[indices[k]];
        const int moved = (d.x != 0.0f) + (d.y != 0.0f) + (d.z != 0.0f);
        EXPECT_EQ(moved, 1); // every index pair is one edge of a cell
        EXPECT_EQ(indices[k] / 8, indices[k + 1] / 8);
    }
}

TEST(Octree, RootSizeAndLowerHalfRule) {
    Octree octree;
    // The points span 0 to 2, so their centre is (1, 1, 1). A root side of 4 reaches 2 to each
    // side of it, which gives -1 to 3.
    octree.m_rootSize = 4.0f;
    build(octree, {Vec3f(0, 0, 0), Vec3f(2, 2, 2), Vec3f(1, 1, 1)}, 1, 0, false);
    EXPECT_EQ(octree.m_root->bound.min_point(), Vec3f(-1, -1, -1));
    EXPECT_EQ(octree.m_root->bound.max_point(), Vec3f(3, 3, 3));
    // Octant 0 is the lower half on the three axes and octant 7 the upper half. A point on a
    // centre plane counts as lower, so child 0 gets (0, 0, 0) and (1, 1, 1), and child 7 gets (2,
    // 2, 2).
    const Node *lower = octree.m_root->children[0];
    ASSERT_NE(lower, nullptr);
    ASSERT_EQ(lower->points.size(), 2u); // (1, 1, 1) lies on all three centre planes
    EXPECT_EQ(lower->points[1].point, Vec3f(1, 1, 1));
    ASSERT_NE(octree.m_root->children[7], nullptr);
    EXPECT_EQ(lower->bound.max_point(), Vec3f(1, 1, 1));
    EXPECT_EQ(lower->location, (std::vector<unsigned>{0, 0}));
}

TEST(Octree, LeafPointLimit) {
    struct Case {
        int points;
        bool split;
    };
    // The limit of 5 is inclusive: 5 points stay in the root, which is then the only leaf, and 6
    // points force a split.
    for (const Case c : {Case{5, false}, Case{6, true}}) {
        Octree octree;
        build(octree, random_points(11u, c.points), 10, 5, false);
        EXPECT_EQ(!octree.m_root->isLeaf, c.split) << c.points << " points";
        if (!c.split) {
            EXPECT_EQ(octree.m_root->points.size(), 5u);
            EXPECT_EQ(octree.getLeafNodeProperty(), 1u);
        }
    }
}

TEST(Octree, LineLikeCellsAreNotSplit) {
    std::vector<Vec3f> line;
    for (int i = 0; i < 200; ++i) {
        const float t = static_cast<float>(i) / 199.0f;
        line.emplace_back(t, 0.5f * t + 0.1f, 0.25f * t);
    }
    Octree octree;
    // The depth limit of 6 is not reached: the root is split once, and its children are line-like
    // and stay leaves. Their codes therefore have 2 entries, the root and one octant.
    build(octree, line, 6, 0, true);
    std::vector<const Node *> leaves, inner;
    collect_leaves(octree.m_root, leaves, inner);
    ASSERT_FALSE(leaves.empty());
    for (const Node *leaf : leaves) {
        EXPECT_EQ(leaf->location.size(), 2u);
        EXPECT_GT(leaf->linearity, 0.99);
    }
    // Starts outside the accepted range, so a call that reports success without writing value
    // fails the check below. The cast is needed because the collector stores const pointers while
    // the query takes a mutable node.
    double value = -1.0;
    EXPECT_TRUE(OctreeInspector::linearity(octree, const_cast<Node *>(leaves[0]), value));
    EXPECT_GT(value, 0.99);

    // Scattered points are not line-like and split to the depth limit.
    Octree scattered;
    build(scattered, random_points(12u, 300), 2, 0, true);
    std::vector<const Node *> deep, deep_inner;
    collect_leaves(scattered.m_root, deep, deep_inner);
    size_t at_limit = 0;
    // The comparison adds 1 or 0. A code of 3 entries is a leaf at depth 2, the limit passed to
    // build.
    for (const Node *leaf : deep)
        at_limit += leaf->location.size() == 3;
    EXPECT_GT(at_limit, 0u);
}

TEST(Octree, EmptyAndNonFiniteInput) {
    Octree empty;
    // The steps are called directly because build asserts that a root exists, and without points
    // initializeRootNode leaves m_root null. The queries must then report zero leaves, and
    // buildOctreeDF must refuse the null node.
    empty.setParameters(0.0f, 3, 0);
    empty.initializeRootNode();
    EXPECT_EQ(empty.m_root, nullptr);
    EXPECT_EQ(empty.getLeafNodeProperty(), 0u);
    std::vector<Vec3f> corners;
    std::vector<unsigned> indices;
    EXPECT_EQ(empty.getLeafVoxelBbox(corners, indices), 0u);
    EXPECT_TRUE(corners.empty());
    tq::Box3f box;
    EXPECT_FALSE(empty.buildOctreeDF(nullptr, box, 0));

    // An infinite coordinate gives an infinite root cell, which is not split (instead of recursing forever).
    Octree huge;
    build(huge, {Vec3f(0, 0, 0), Vec3f(INFINITY, 0, 0), Vec3f(1, 1, 1)}, 1000, 0, false);
    EXPECT_TRUE(huge.m_root->isLeaf);
    // Coincident points stop once the cell size underflows to 0.
    Octree same;
    // Two equal points can never be parted, and with a leaf limit of 0 only the cell size ends the
    // descent before depth 100000. Halving a float side near 1 reaches 0 after about 150 steps.
    // The point (2, 2, 2) lies in another octant, so at least 2 leaves result.
    build(same, {Vec3f(1, 1, 1), Vec3f(1, 1, 1), Vec3f(2, 2, 2)}, 100000, 0, false);
    EXPECT_GE(same.getLeafNodeProperty(), 2u);
}

TEST(Octree, InitializeFromPointCloudSkipsDeleted) {
    tq::PointCloud cloud;
    for (int i = 0; i < 5; ++i)
        cloud.add_vertex(Vec3f(static_cast<float>(i), 0, 0));
    cloud.delete_vertex(tq::PointCloud::Vertex(1));
    Octree octree;
    EXPECT_EQ(octree.initializePoints(&cloud), 4u);
    // Octree indices count the points that were kept, not the cloud's vertices: with vertex 1
    // deleted, vertex 2 becomes entry 1 and vertex 4 becomes entry 3. Such an index cannot address
    // a cloud that still has deleted vertices.
    const auto &pts = OctreeInspector::points(octree);
    EXPECT_EQ(pts[1].point, Vec3f(2, 0, 0));
    EXPECT_EQ(pts[1].index, 1);
    EXPECT_EQ(pts[3].index, 3);
}

TEST(Octree, NeighbourCellCodes) {
    Octree octree;
    build(octree, random_points(13u, 200), 2, 0, false);
    std::vector<unsigned> out;
    // Children 0 and 4 share a parent, so this step changes only the last entry of the code.
    ASSERT_TRUE(OctreeInspector::neighbour_cell(octree, 0, {0, 0}, out));
    EXPECT_EQ(out, (std::vector<unsigned>{0, 4}));
    // This step leaves the root, which shows as a first entry other than 0. The call still
    // succeeds; it is the lookup that gives null.
    ASSERT_TRUE(OctreeInspector::neighbour_cell(octree, 1, {0, 0}, out));
    EXPECT_NE(out[0], 0u);
    EXPECT_EQ(OctreeInspector::node(octree, out), nullptr);
    // A cell has 6 face, 12 edge and 8 corner neighbours, 26 in total, so directions counted from
    // 0 end at 25.
    EXPECT_FALSE(OctreeInspector::neighbour_cell(octree, 26, {0, 0}, out));
    EXPECT_FALSE(OctreeInspector::neighbour_cell(octree, 0, {}, out));
    // (+z, +y, +x) from the lowest corner child of child 0 crosses into child 7 of the root.
    ASSERT_TRUE(OctreeInspector::neighbour_cell(octree, 18, {0, 0, 7}, out));
    // Octant 7 is already the upper half on the three axes, so each of them wraps to the lower
    // half, giving 0, and carries into the parent, where 0 becomes 7.
    EXPECT_EQ(out, (std::vector<unsigned>{0, 7, 0}));
    EXPECT_EQ(OctreeInspector::node(octree, {}), nullptr);
    EXPECT_EQ(OctreeInspector::node(octree, {1}), nullptr);
    EXPECT_EQ(OctreeInspector::node(octree, {0}), octree.m_root);
}

// Integer cell of a leaf on the 2^depth grid over the root.
std::vector<int> cell_of(const Node *leaf, const tq::Box3f &root, float cell) {
    std::vector<int> c(3);
    for (int a = 0; a < 3; ++a)
        c[a] = static_cast<int>(std::lround((leaf->bound.min_coord(a) - root.min_coord(a)) / cell));
    return c;
}

TEST(Octree, NeighbourSearchOnAFullGridMatchesBruteForce) {
    // One point in every cell of a 4 x 4 x 4 grid over [0, 1]^3.
    std::vector<Vec3f> points{Vec3f(0, 0, 0), Vec3f(1, 1, 1)};
    // The two points above stretch the root to exactly the unit cube. Grid points sit at cell
    // centres, for example 0.125 + 0.25 * 2 = 0.625, away from the borders where the lower-cell
    // rule would decide.
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            for (int z = 0; z < 4; ++z)
                points.emplace_back(0.125f + 0.25f * x, 0.125f + 0.25f * y, 0.125f + 0.25f * z);
    Octree octree;
    build(octree, points, 2, 0, false);
    std::vector<const Node *> leaves, inner;
    collect_leaves(octree.m_root, leaves, inner);
    ASSERT_EQ(leaves.size(), 64u);
    const tq::Box3f &root = octree.m_root->bound;
    for (const Node *leaf : leaves) {
        const std::vector<int> c = cell_of(leaf, root, 0.25f);
        std::vector<std::vector<int>> expected[3];
        for (const Node *other : leaves) {
            const std::vector<int> o = cell_of(other, root, 0.25f);
            // A difference of (1, 0, 0) sums to 1 and means a face neighbour, (1, 1, 0) an edge
            // and (1, 1, 1) a vertex neighbour. The sum counts axes only because adjacent rules
            // out longer steps: (2, 0, 0) also sums to 2 but is dropped.
            int moved = 0;
            bool adjacent = true;
            for (int a = 0; a < 3; ++a) {
                const int d = std::abs(o[a] - c[a]);
                adjacent = adjacent && d <= 1;
                moved += d;
            }
            if (adjacent && moved > 0) // moved: the number of axes on which the cells differ
                expected[moved - 1].push_back(o);
        }
        std::vector<Node *> found[3];
        ASSERT_TRUE(OctreeInspector::faces(octree, leaf->location, found[0]));
        ASSERT_TRUE(OctreeInspector::edges(octree, leaf->location, found[1]));
        ASSERT_TRUE(OctreeInspector::vertices(octree, leaf->location, found[2]));
        for (int k = 0; k < 3; ++k) {
            std::vector<std::vector<int>> got;
            for (const Node *n : found[k])
                got.push_back(cell_of(n, root, 0.25f));
            // The order of the search results does not matter, so both lists are sorted. They stay
            // lists and not sets, so a neighbour reported twice makes the comparison fail.
            std::sort(got.begin(), got.end());
            std::sort(expected[k].begin(), expected[k].end());
            EXPECT_EQ(got, expected[k]) << "kind " << k << " of cell " << c[0] << c[1] << c[2];
        }
    }
    std::vector<Node *> found;
    EXPECT_FALSE(OctreeInspector::faces(octree, {}, found));
    EXPECT_FALSE(OctreeInspector::edges(octree, {0, 9}, found));
}

TEST(Octree, NeighbourSearchOnAnAdaptiveTreeFindsEveryTouchingLeaf) {
    const unsigned seed = 7002u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::normal_distribution<float> cluster(0.3f, 0.08f);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    // The two corners fix the root to the unit cube, and clamping keeps the clustered points
    // inside it. Half of the later points crowd around 0.3, so with at most 3 points per leaf the
    // tree goes deeper there than in sparse parts.
    std::vector<Vec3f> points{Vec3f(0, 0, 0), Vec3f(1, 1, 1)};
    for (int i = 0; i < 400; ++i) {
        if (i % 2 == 0)
            points.emplace_back(u(rng), u(rng), u(rng));
        else
            points.emplace_back(std::clamp(cluster(rng), 0.0f, 1.0f), std::clamp(cluster(rng), 0.0f, 1.0f),
                                std::clamp(cluster(rng), 0.0f, 1.0f));
    }
    Octree octree;
    build(octree, points, 5, 3, false);
    std::vector<const Node *> leaves, inner;
    collect_leaves(octree.m_root, leaves, inner);
    std::set<size_t> depths;
    for (const Node *leaf : leaves)
        depths.insert(leaf->location.size());
    ASSERT_GT(depths.size(), 1u) << "the tree should mix leaf sizes";

    for (const Node *leaf : leaves) {
        // Oracle: every other leaf whose closed cell meets this one (cell bounds are exact dyadic values).
        std::set<const Node *> expected;
        for (const Node *other : leaves) {
            if (other == leaf)
                continue;
            // Closed intervals overlap when each starts no later than the other ends, so touching
            // in a single face, edge or corner counts.
            bool meets = true;
            for (int a = 0; a < 3; ++a)
                meets = meets && other->bound.min_coord(a) <= leaf->bound.max_coord(a) &&
                        leaf->bound.min_coord(a) <= other->bound.max_coord(a);
            if (meets)
                expected.insert(other);
        }
        // With mixed leaf sizes, one large neighbour can be reached by more than one search. The
        // set drops such repeats and makes it irrelevant whether found is cleared between calls.
        std::set<const Node *> got;
        std::vector<Node *> found;
        ASSERT_TRUE(OctreeInspector::faces(octree, leaf->location, found));
        got.insert(found.begin(), found.end());
        ASSERT_TRUE(OctreeInspector::edges(octree, leaf->location, found));
        got.insert(found.begin(), found.end());
        ASSERT_TRUE(OctreeInspector::vertices(octree, leaf->location, found));
        got.insert(found.begin(), found.end());
        EXPECT_EQ(got, expected);
    }
}

TEST(PrincipalAxes, ElongatedCloudAgreesWithEigen) {
    const unsigned seed = 7003u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> along(-10.0f, 10.0f);
    std::normal_distribution<float> across(0.0f, 0.3f);
    const Vec3f dir = tq::normalize(Vec3f(1, 2, -0.5f));
    // The expected variances lie far apart: 20 * 20 / 12 = 33.3 along dir, 0.9 * 0.9 = 0.81 along
    // side and 0.3 * 0.3 = 0.09 along up. This settles the order of the axes; with nearly equal
    // values the eigenvectors could turn freely.
    const Vec3f side = tq::normalize(tq::cross(dir, Vec3f(0, 0, 1)));
    const Vec3f up = tq::cross(dir, side);
    const Vec3f centre(5, -3, 2);
    std::vector<Vec3f> points;
    for (int i = 0; i < 2000; ++i)
        points.push_back(centre + dir * along(rng) + side * (3.0f * across(rng)) + up * across(rng));

    tq::PrincipalAxes<3, double> axes;
    axes.begin();
    for (const Vec3f &p : points)
        axes.add(p, 1.0f);
    axes.end();

    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (const Vec3f &p : points)
        mean += Eigen::Vector3d(p.x, p.y, p.z);
    mean /= static_cast<double>(points.size());
    Eigen::Matrix3d cov = Eigen::Matrix3d::Zero();
    for (const Vec3f &p : points) {
        const Eigen::Vector3d d = Eigen::Vector3d(p.x, p.y, p.z) - mean;
        cov += d * d.transpose();
    }
    cov /= static_cast<double>(points.size());
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(cov);

    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(axes.center()[a], mean(a), 1e-4);
    for (int i = 0; i < 3; ++i) {
        const double expected = solver.eigenvalues()(2 - i); // Eigen sorts increasing
        // The tolerance grows with the value, to about 0.033 for 33.3, but does not drop below
        // 0.001 for the small ones.
        EXPECT_NEAR(axes.eigen_value(i), expected, 1e-3 * std::max(1.0, expected));
        const Eigen::Vector3d v = solver.eigenvectors().col(2 - i);
        const tq::Vec3d axis = axes.axis(i);
        EXPECT_NEAR(axis.length(), 1.0, 1e-9);
        // The sign of an eigenvector is arbitrary, so parallel and opposite both count as a match.
        EXPECT_NEAR(std::abs(axis.x * v(0) + axis.y * v(1) + axis.z * v(2)), 1.0, 1e-4);
    }
    EXPECT_NEAR(std::abs(tq::dot(axes.axis(0), tq::Vec3d(dir))), 1.0, 1e-3);
    EXPECT_NEAR(std::abs(tq::dot(axes.axis(1), tq::Vec3d(side))), 1.0, 1e-2);
}

// A dense tilted plane about 1 km from the origin (5 cm spacing): the normal must not depend on where
// the points sit.
TEST(PrincipalAxes, PlaneFarFromTheOriginKeepsItsNormal) {
    const tq::Vec3d normal = tq::normalize(tq::Vec3d(-0.3, -0.2, 1.0));
    // At 5000 the squared coordinates reach 25000000 while the variance in x is only 0.025, a
    // difference that sums of squares in single precision could not hold.
    for (const double offset : {0.0, 1000.0, 5000.0}) {
        tq::PrincipalAxes<3, double> axes;
        axes.begin();
        for (int i = 0; i < 11; ++i)
            for (int j = 0; j < 11; ++j) {
                // Coordinates are computed in double and rounded to float once. Near 5000, floats
                // are about 0.0005 apart, 1/100 of the 0.05 spacing.
                const double x = offset + 0.05 * i, y = offset + 0.05 * j;
                axes.add(Vec3f(static_cast<float>(x), static_cast<float>(y), static_cast<float>(0.3 * x + 0.2 * y)),
                         1.0f);
            }
        axes.end();
        // Axes come in order of falling variance, so axis 2, with the least spread, is the plane's
        // normal. The bound allows 0.1 degree of tilt.
        const double cosine = std::abs(tq::dot(axes.axis(2), normal));
        EXPECT_GT(cosine, std::cos(0.1 * M_PI / 180.0)) << "offset " << offset;
        EXPECT_NEAR(axes.center().x, offset + 0.25, 1e-3) << "offset " << offset;
    }
}

TEST(PrincipalAxes, DegenerateCounts) {
    tq::PrincipalAxes<3, double> axes;
    axes.begin();
    // Five points on one line spread in a single direction, so the second and third variances are
    // 0 and axis 0 follows (1, 2, 0).
    for (int i = 0; i < 5; ++i)
        axes.add(Vec3f(static_cast<float>(i), 2.0f * static_cast<float>(i), 1.0f), 1.0f);
    axes.end();
    EXPECT_NEAR(axes.eigen_value(1), 0.0, 1e-6);
    EXPECT_NEAR(axes.eigen_value(2), 0.0, 1e-6);
    EXPECT_NEAR(std::abs(tq::dot(axes.axis(0), tq::normalize(tq::Vec3d(1, 2, 0)))), 1.0, 1e-9);

    // The object is reused, so begin must discard the previous run. Three points are too few for a
    // fit here: the eigenvalues come back as 1 and the axes as unit vectors, while the centre is
    // still the mean, (0 + 1 + 2) / 3 = 1 in x.
    axes.begin();
    for (int i = 0; i < 3; ++i)
        axes.add(Vec3f(static_cast<float>(i), 0.0f, 0.0f), 1.0f);
    axes.end();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(axes.eigen_value(i), 1.0);
        tq::Vec3d unit;
        unit[i] = 1.0;
        EXPECT_EQ(axes.axis(i), unit);
    }
    EXPECT_EQ(axes.center(), tq::Vec3d(1, 0, 0));

    // Without points the centre is the origin, not the result of a division by zero, and the first
    // eigenvalue is again 1.
    axes.begin();
    axes.end();
    EXPECT_EQ(axes.center(), tq::Vec3d(0, 0, 0));
    EXPECT_EQ(axes.eigen_value(0), 1.0);
}

} // namespace
