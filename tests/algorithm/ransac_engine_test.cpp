// The shape-detection engine's foundation: random numbers, eigen-decomposition and frames, solvers,
// octrees, bitmaps, candidate bounds and level weights.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include <tavmar/algorithm/shape_detection/basics.h>
#include <tavmar/algorithm/shape_detection/bitmap.h>
#include <tavmar/algorithm/shape_detection/octree.h>
#include <tavmar/algorithm/shape_detection/plane.h>
#include <tavmar/algorithm/shape_detection/random.h>
#include <tavmar/algorithm/shape_detection/ransac_detector.h>
#include <tavmar/algorithm/shape_detection/score_visitor.h>
#include <tavmar/algorithm/shape_detection/shape_candidate.h>
#include <tavmar/algorithm/shape_detection/solvers.h>

namespace {

using namespace shape_detection;

// Knuth's ran_start / ran_array (TAOCP 3.6), written independently of the engine: the state after seeding,
// then one batch of 500 values per refill.
class KnuthReference {
public:
    // Turns the seed into 100 starting values by treating x as the coefficients of a polynomial.
    // The main loop squares it once per seed bit, multiplies by z where the bit is set, and then
    // goes on squaring. The buffer has 199 places because squaring degree 99 gives degree 198.
    explicit KnuthReference(long seed) {
        long x[KK + KK - 1];
        // Clearing the lowest bit makes the first value even. Seed 1 gives (1 + 2) & (MM - 2) = 2,
        // followed by 4, 8 and so on up to 2^29; the next doubling reaches 2^30 and wraps to 2, so
        // the pattern repeats after 29 places.
        long ss = (seed + 2) & (MM - 2);
        for (int j = 0; j < KK; j++) {
            x[j] = ss;
            ss <<= 1;
            if (ss >= MM)
                ss -= MM - 2;
        }
        // Makes x[1] the one odd entry, as the values filled in above are even.
        x[1]++;
        for (int j = KK; j < KK + KK - 1; j++)
            x[j] = 0;
        ss = seed & (MM - 1);
        // t counts down only after ss has run out of bits, so seed 0 takes 69 passes and seed 1
        // takes 70.
        for (int t = TT - 1; t;) {
            // The squaring step moves coefficient j to place 2j and clears the places between.
            // Running downwards reads x[j] before a lower j overwrites it.
            for (int j = KK - 1; j > 0; j--)
                x[j + j] = x[j], x[j + j - 1] = 0;
            // Folds coefficients 198 down to 100 back into the lower hundred. The direction
            // matters: 198 goes into 135 and 98, and 135 has still to be folded itself.
            for (int j = KK + KK - 2; j >= KK; j--) {
                x[j - (KK - LL)] = mod_diff(x[j - (KK - LL)], x[j]);
                x[j - KK] = mod_diff(x[j - KK], x[j]);
            }
            // Multiplying by z shifts the coefficients up one place, and the one that arrives at
            // x[100] comes back in at x[0].
            if (ss & 1) {
                for (int j = KK; j > 0; j--)
                    x[j] = x[j - 1];
                x[0] = x[KK];
                if (x[KK] & 1)
                    x[LL] = mod_diff(x[LL], x[KK]);
            }
            if (ss)
                ss >>= 1;
            else
                t--;
        }
        // The result is stored rotated: x[0..36] go to ran_x[63..99] and x[37..99] to
        // ran_x[0..62].
        for (int j = 0; j < LL; j++)
            ran_x[j + KK - LL] = x[j];
        for (int j = LL; j < KK; j++)
            ran_x[j - LL] = x[j];
    }
    // One refill as the engine hands it out: the renewed state, then the generated values 100..499.
    std::vector<long> batch() {
        long aa[500];
        int j;
        for (j = 0; j < KK; j++)
            aa[j] = ran_x[j];
        for (; j < 500; j++)
            aa[j] = mod_diff(aa[j - KK], aa[j - LL]);
        int i;
        // Continues the recurrence past the 500 values to get the state for the next call. j runs
        // on from 500, so i = 0 uses aa[400] and aa[463]. From i = 37 the second source would be
        // aa[500], past the end, so the next loop takes it from the new state.
        for (i = 0; i < LL; i++, j++)
            ran_x[i] = mod_diff(aa[j - KK], aa[j - LL]);
        for (; i < KK; i++, j++)
            ran_x[i] = mod_diff(aa[j - KK], ran_x[i - LL]);
        std::vector<long> out(ran_x, ran_x + KK);
        out.insert(out.end(), aa + KK, aa + 500);
        return out;
    }

private:
    static constexpr int KK = 100, LL = 37, TT = 70;
    static constexpr long MM = 1L << 30;
    // The mask reduces modulo 2^30 and also brings negative differences into range: 3 - 5 = -2
    // becomes 1073741822.
    static long mod_diff(long a, long b) { return (a - b) & (MM - 1); }
    long ran_x[KK];
};

TEST(RansacRandom, MatchesIndependentLaggedFibonacci) {
    // The last seed is above 2^30 = 1073741824, so it also checks that the engine reduces large
    // seeds in the same way.
    for (const long seed : {0L, 1L, 31415926L, 1767225600L}) {
        SeedRandom(static_cast<std::size_t>(seed));
        // The comparison has to begin with a new batch; values left in a buffer would put the two
        // sequences out of step.
        RestartRandomBuffer();
        KnuthReference reference(seed);
        // Three batches make 1500 values per seed, so the state carried from one refill to the
        // next is compared too.
        for (int refill = 0; refill < 3; ++refill) {
            const std::vector<long> expected = reference.batch();
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const std::size_t value = NextRandom();
                ASSERT_EQ(static_cast<long>(value), expected[i]) << "seed " << seed << " value " << i;
                ASSERT_LT(value, std::size_t(1) << 30);
            }
        }
    }
}

TEST(RansacRandom, UnseededGeneratorIsNotStuck) {
    // The first test of the process may run before any seeding; an all-zero state would only give zeros.
    std::size_t distinct = 0, previous = NextRandom();
    // Counts changes from one draw to the next, not different values overall. A stuck state gives
    // 0, while a working one very rarely repeats its previous value.
    for (int i = 0; i < 1000; ++i) {
        const std::size_t v = NextRandom();
        distinct += v != previous;
        previous = v;
    }
    EXPECT_GT(distinct, 900u);
}

TEST(RansacRandom, LevelGeneratorIsFifteenBitAndSeeded) {
    SeedLevelRandom(7);
    std::vector<int> first;
    int largest = 0;
    for (int i = 0; i < 100000; ++i) {
        const int v = NextLevelRandom();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, kLevelRandomMax);
        largest = std::max(largest, v);
        if (i < 10)
            first.push_back(v);
    }
    // For uniform draws from 0 to 32767, the 67 values above 32700 would come up about 204 times
    // in 100000, so missing them points to a narrower range.
    EXPECT_GT(largest, 32700);
    SeedLevelRandom(7);
    for (const int v : first)
        EXPECT_EQ(NextLevelRandom(), v);
}

TEST(RansacBasics, EigenDecompositionReconstructsTheMatrix) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int trial = 0; trial < 50; ++trial) {
        float m[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = i; j < 3; ++j)
                m[i][j] = m[j][i] = u(rng);
        float values[3], vectors[3][3];
        ASSERT_TRUE(EigenDecomposeSymmetric3(m, values, vectors));
        // Row k of vectors belongs to values[k]. The check is the definition itself, m * v = value
        // * v, so it does not depend on the order or the sign of the vectors.
        for (int k = 0; k < 3; ++k) {
            const Vec3f v(vectors[k][0], vectors[k][1], vectors[k][2]);
            EXPECT_NEAR(Length(v), 1.0f, 1e-5f);
            for (int i = 0; i < 3; ++i) {
                const float mv = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
                EXPECT_NEAR(mv, values[k] * v[static_cast<std::size_t>(i)], 1e-5f);
            }
        }
        SortEigenDescending3(values, vectors);
        EXPECT_GE(values[0], values[1]);
        EXPECT_GE(values[1], values[2]);
    }
    const float diagonal[3][3] = {{3, 0, 0}, {0, 1, 0}, {0, 0, 2}};
    float values[3], vectors[3][3];
    // Starts at -1 so that a count that was not written cannot pass for the 0 expected of a matrix
    // that is already diagonal.
    int rotations = -1;
    ASSERT_TRUE(EigenDecomposeSymmetric3(diagonal, values, vectors, &rotations));
    EXPECT_EQ(rotations, 0);
    EXPECT_EQ(vectors[1][1], 1.0f);
}

TEST(RansacBasics, MakeFrame) {
    Vec3f x, y;
    // The two results and the given normal form a right-handed frame: x cross y is the normal in
    // both cases.
    MakeFrame(Vec3f(0, 0, 1), &x, &y);
    EXPECT_NEAR(x[0], 1.0f, 1e-6f);
    EXPECT_NEAR(y[1], 1.0f, 1e-6f);
    MakeFrame(Vec3f(1, 0, 0), &x, &y);
    EXPECT_NEAR(x[1], 1.0f, 1e-6f);
    EXPECT_NEAR(y[2], 1.0f, 1e-6f);
    // A quarter turn about z takes the x axis to the y axis, so positive angles follow the
    // right-hand rule.
    EXPECT_NEAR(Length(RotateAboutAxis(Vec3f(1, 0, 0), Vec3f(0, 0, 1), 1.5707964f) - Vec3f(0, 1, 0)), 0.0f, 1e-6f);
}

TEST(RansacSolvers, GaussJordanAndCholesky) {
    // 2x + y = 5, x + 3y = 10 -> (1, 3); column-major with the right-hand side last.
    double system[6] = {2, 1, 1, 3, 5, 10};
    // The solver works in place and leaves the solution where the right-hand side was, in entries
    // 4 and 5.
    ASSERT_TRUE(GaussJordanSolve(2, 1, system));
    EXPECT_NEAR(system[4], 1.0, 1e-12);
    EXPECT_NEAR(system[5], 3.0, 1e-12);
    // The first column is zero, so no row can supply a pivot.
    double singular[6] = {0, 0, 1, 3, 5, 10};
    EXPECT_FALSE(GaussJordanSolve(2, 1, singular));

    float a[9] = {4, 2, 0, 2, 5, 1, 0, 1, 3}, diag[3], x[3];
    const float b[3] = {2, 8, 4};
    // The factorisation works in a itself, so the check below multiplies the solution by an
    // untouched copy.
    const float copy[9] = {4, 2, 0, 2, 5, 1, 0, 1, 3};
    ASSERT_TRUE(CholeskyFactor<3>(a, diag));
    CholeskySolve<3>(a, diag, b, x);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(copy[i * 3] * x[0] + copy[i * 3 + 1] * x[1] + copy[i * 3 + 2] * x[2], b[i], 1e-5f);
    // After the first pivot 1, the second would be 1 - 2 * 2 = -3, which has no real square root.
    float indefinite[4] = {1, 2, 2, 1};
    EXPECT_FALSE(CholeskyFactor<2>(indefinite, diag));

    const std::vector<Vec3f> onPlane = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}, {0.5f, 0.2f, 1}};
    Vec3f normal;
    float offset = 0.0f;
    // The offset is minus the dot product of normal and point. The normal may point up with offset
    // -1 or down with offset 1, so the checks tie the offset to the sign of normal[2].
    ASSERT_TRUE(FitPlaneThroughPoint(&normal, &offset, Vec3f(0, 0, 1), onPlane.data(), onPlane.data() + 5));
    EXPECT_NEAR(std::abs(normal[2]), 1.0f, 1e-6f);
    EXPECT_NEAR(offset, -normal[2], 1e-6f);
    EXPECT_FALSE(FitPlaneThroughPoint(&normal, &offset, Vec3f(), onPlane.data(), onPlane.data()));
}

// A cloud of uniform points with random normals.
PointCloud RandomCloud(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 10.0f);
    std::normal_distribution<float> g(0.0f, 1.0f);
    PointCloud cloud;
    cloud.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        cloud[i].position = Vec3f(u(rng), u(rng), u(rng));
        // Three Gaussian components scaled to length 1 give directions spread evenly over the
        // sphere, which uniform components would not.
        cloud[i].normal = Vec3f(g(rng), g(rng), g(rng));
        NormalizePositive(cloud[i].normal);
        cloud[i].sourceIndex = i;
    }
    return cloud;
}

TEST(RansacOctree, WalkMatchesBruteForce) {
    const std::uint32_t seed = 11;
    PointCloud cloud = RandomCloud(20000, seed);
    GfxTL::SubsetTree tree;
    tree.cloud = &cloud;
    tree.rangeBegin = 0;
    tree.rangeEnd = cloud.size();
    tree.Build(Vec3f(0, 0, 0), 10.0f);
    MiscLib::Vector<int> shapeIndex(cloud.size(), -1);
    for (std::size_t i = 0; i < cloud.size(); i += 7)
        shapeIndex[i] = 0; // claimed points are never reported
    Vec3f n(1, 2, 3);
    NormalizePositive(n);
    const PlanePrimitiveShape plane(Plane(Vec3f(5, 5, 5), n));
    // 0.3 is the distance limit and 0.5 the smallest cosine between normals. The reference loop
    // below repeats both and uses the cosine's absolute value, since a point normal may face
    // either way.
    SubsetScoreVisitor visitor(0.3f, 0.5f, &shapeIndex);
    visitor.SetTree(&tree);
    MiscLib::Vector<std::size_t> found;
    visitor.SetIndices(&found);
    plane.Accept(&visitor);
    // Computed after Build, so both sides number the points alike.
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < cloud.size(); ++i)
        if (shapeIndex[i] == -1 && plane.SurfaceDistance(cloud[i].position) < 0.3f &&
            std::abs(Dot(n, cloud[i].normal)) >= 0.5f)
            expected.push_back(i);
    // The walk does not have to report points in index order, so the result is sorted before the
    // comparison.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(std::vector<std::size_t>(found.begin(), found.end()), expected) << "seed " << seed;
    EXPECT_LE(tree.DeepestLevel(), 10u);
}

TEST(RansacOctree, CellsCoverTheirRangesAndDescentStopsOnSmallCells) {
    PointCloud cloud = RandomCloud(5000, 3);
    MiscLib::Vector<std::size_t> indices(cloud.size());
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = i;
    GfxTL::GlobalTree tree;
    tree.indexBegin = indices.data();
    tree.indexEnd = indices.data() + indices.size();
    tree.points = &cloud[0];
    tree.Build(Vec3f(0, 0, 0), 10.0f);
    // Captures the tree by reference, so the same check works on the new root after the rebuild.
    const auto checkCells = [&]() {
        // Every point of a cell lies in the cell's cube (centre +- half side); children cover their parent.
        std::vector<std::pair<const GfxTL::AACubeTreeCell *, float>> stack{{tree.root, 10.0f}};
        // Walks the tree with an explicit stack and carries the side length along, halving it for
        // each level.
        while (!stack.empty()) {
            const auto [cell, side] = stack.back();
            stack.pop_back();
            for (std::size_t i = cell->begin; i < cell->end; ++i)
                for (std::size_t a = 0; a < 3; ++a)
                    ASSERT_LE(std::abs(tree.Position(i)[a] - cell->center[a]), side / 2 + 1e-4f);
            std::size_t covered = 0;
            // A child slot need not hold a real cell, so it is tested before use.
            for (const auto *child : cell->children)
                if (GfxTL::IsRealChild(child)) {
                    covered += child->Size();
                    stack.emplace_back(child, side / 2);
                }
            // The children's sizes must add up to the parent's, so no point is lost or counted
            // twice on the way down.
            if (!cell->IsLeaf()) {
                EXPECT_EQ(covered, cell->Size());
            }
        }
    };
    checkCells();
    // 10 limits the depth and 3 is the smallest number of points the returned cell may hold, so
    // the descent stops rather than enter a smaller one. Depth 0 returns the root.
    const GfxTL::AACubeTreeCell *cell = tree.DescendToSampleCell(cloud[0].position, 10, 3);
    EXPECT_GE(cell->Size(), 3u);
    EXPECT_EQ(tree.DescendToSampleCell(cloud[0].position, 0, 3), tree.root);

    // Removing every point of the upper half keeps the lower half's ranges consistent.
    std::size_t w = 0;
    // Moves the kept indices to the front in their old order. w never runs ahead of i, so no entry
    // is overwritten before it is read.
    for (std::size_t i = 0; i < indices.size(); ++i)
        if (cloud[indices[i]].position[2] <= 5.0f)
            indices[w++] = indices[i];
    indices.resize(w);
    // The end pointer must follow the shortened array before the rebuild, or the tree would take
    // in indices beyond it.
    tree.indexEnd = indices.data() + indices.size();
    tree.RebuildFromRoot();
    EXPECT_EQ(tree.root->Size(), w);
    checkCells();
}

TEST(RansacBitmap, LabelsAndClosing) {
    // Columns 0 and 2 of a 3 x 3 grid: two components, one after closing.
    const MiscLib::Vector<char> columns = {1, 0, 1, 1, 0, 1, 1, 0, 1};
    MiscLib::Vector<int> labels;
    MiscLib::Vector<ComponentRecord> components;
    LabelComponents(columns, 3, 3, false, false, &labels, &components);
    // The size includes a record for the background at position 0, so 3 means two components and
    // their indices start at 1.
    EXPECT_EQ(components.size(), 3u);
    MiscLib::Vector<char> dilated, closed;
    // Dilation fills the middle column from both sides. The erosion then has to keep all nine
    // cells, so cells beyond the edge must not count as empty.
    DilateBitmap(columns, 3, 3, false, false, &dilated);
    ErodeBitmap(dilated, 3, 3, false, false, &closed);
    LabelComponents(closed, 3, 3, false, false, &labels, &components);
    EXPECT_EQ(components.size(), 2u);
    EXPECT_EQ(components[1].cellCount, 9u);
    // Two corner cells stay apart after closing.
    const MiscLib::Vector<char> corners = {1, 0, 1, 0, 0, 0, 0, 0, 0};
    // With four-neighbour steps, dilation sets the middle of the first row and both ends of the
    // second, but not the centre cell. The erosion clears the middle of the first row again
    // because it touches that empty centre, and the corners stay apart.
    DilateBitmap(corners, 3, 3, false, false, &dilated);
    ErodeBitmap(dilated, 3, 3, false, false, &closed);
    LabelComponents(closed, 3, 3, false, false, &labels, &components);
    EXPECT_EQ(components.size(), 3u);
    // Diagonal contact joins; a U shape whose arms meet late is one component.
    const MiscLib::Vector<char> diagonal = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    LabelComponents(diagonal, 3, 3, false, false, &labels, &components);
    EXPECT_EQ(components.size(), 2u);
    const MiscLib::Vector<char> u = {1, 0, 1, 1, 0, 1, 1, 1, 1};
    // Scanned row by row, the arms look like two components until the last row joins them. The
    // count of 7 requires their cells to be added together.
    LabelComponents(u, 3, 3, false, false, &labels, &components);
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(components[1].cellCount, 7u);
    // With vWraps the first and last row join.
    const MiscLib::Vector<char> rows = {1, 0, 0, 0, 0, 0, 0, 1, 0};
    // The set cells are in column 0 of the first row and column 1 of the last, so the contact
    // across the border is diagonal as well.
    LabelComponents(rows, 3, 3, false, true, &labels, &components);
    EXPECT_EQ(components.size(), 2u);
}

TEST(RansacBitmap, LargestComponentKeepsTheBiggerPatch) {
    // Two patches on the plane z = 0: 300 points in [0,1]^2 and 100 in [3,3.4]x[0,0.4]; the component with
    // more cells wins.
    PointCloud cloud;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    MiscLib::Vector<std::size_t> indices;
    // Every fourth point goes to the small patch, which gives the 300 to 100 split. The gap of 2 m
    // is ten cells of 0.2 wide, too much for closing by one cell to bridge.
    for (std::size_t i = 0; i < 400; ++i) {
        Point p;
        p.position = i % 4 == 0 ? Vec3f(3.0f + 0.4f * u(rng), 0.4f * u(rng), 0.0f) : Vec3f(u(rng), u(rng), 0.0f);
        p.normal = Vec3f(0, 0, 1);
        cloud.push_back(p);
        indices.push_back(i);
    }
    PlanePrimitiveShape plane(Plane(Vec3f(0, 0, 0), Vec3f(0, 0, 1)));
    // The kept points are moved to the front of indices and their number is returned, so entries
    // from that number on are not part of the component.
    const std::size_t kept = plane.LargestComponent(cloud, 0.2f, &indices, true);
    EXPECT_EQ(kept, 300u);
    for (std::size_t i = 0; i < kept; ++i)
        EXPECT_LT(cloud[indices[i]].position[0], 1.5f);
    // One point: a 2 x 2 bitmap with one component.
    MiscLib::Vector<std::size_t> single = {0};
    EXPECT_EQ(plane.LargestComponent(cloud, 0.2f, &single, false), 1u);
    MiscLib::Vector<std::size_t> none;
    EXPECT_EQ(plane.LargestComponent(cloud, 0.2f, &none, false), 0u);
}

TEST(RansacBitmap, OutlineOfOneCellAndOfARing) {
    PointCloud cloud;
    Point p;
    p.position = Vec3f(0.5f, 0.5f, 0);
    p.normal = Vec3f(0, 0, 1);
    cloud.push_back(p);
    PlanePrimitiveShape plane(Plane(Vec3f(0, 0, 0), Vec3f(0, 0, 1)));
    std::deque<MiscLib::Vector<Outline>> outlines;
    plane.ComponentOutlines(cloud, 1.0f, 0, 1, &outlines);
    ASSERT_EQ(outlines.size(), 1u);
    ASSERT_EQ(outlines[0].size(), 1u);
    // Outline points are integer grid corners. The start is not repeated at the end, hence four
    // entries, with (0, 1) and (1, 0) diagonally opposite.
    const Outline &o = outlines[0][0];
    ASSERT_EQ(o.size(), 4u);
    EXPECT_EQ(o[0].u, 0);
    EXPECT_EQ(o[0].v, 1);
    EXPECT_EQ(o[2].u, 1);
    EXPECT_EQ(o[2].v, 0);
}

TEST(RansacCandidate, ConfidenceBounds) {
    ShapeCandidate c;
    c.score = 50;
    // The arguments are the number of points sampled and the total. The expected midpoint fits
    // (score + 1) * (total + 2) / (sampled + 2) - 1: here 51 * 1002 / 102 - 1 = 500, with 46.785
    // on either side.
    c.ComputeBounds(100, 1000);
    EXPECT_NEAR(c.upperBound, 546.785f, 0.01f);
    EXPECT_NEAR(c.lowerBound, 453.215f, 0.01f);
    c.score = 0;
    // The midpoint is 1002 / 102 - 1 = 8.82 and the spread 9.22, so the lower bound would be
    // negative and is held at 0.
    c.ComputeBounds(100, 1000);
    EXPECT_NEAR(c.upperBound, 18.043f, 0.01f);
    EXPECT_EQ(c.lowerBound, 0.0f);
    // The score is still 0, but ten samples say little: the midpoint rises to 1002 / 12 - 1 =
    // 82.5, with 76.35 on either side.
    c.ComputeBounds(10, 1000);
    EXPECT_NEAR(c.lowerBound, 6.152f, 0.01f);
    EXPECT_NEAR(c.upperBound, 158.848f, 0.01f);
    c.score = 77;
    // With the whole set sampled nothing is left to estimate, so both bounds equal the score.
    c.ComputeBounds(1000, 1000);
    EXPECT_EQ(c.lowerBound, 77.0f);
    EXPECT_EQ(c.upperBound, 77.0f);
}

TEST(RansacCandidate, NanExpectedValuesSortLowest) {
    MiscLib::Vector<ShapeCandidate> candidates(4);
    candidates[0].lowerBound = candidates[0].upperBound = 5.0f;
    // Comparisons with NaN are false both ways, which would break the ordering a sort relies on.
    // Ranking NaN lowest gives NaN, 1, 5, 9 ascending and 9, 5, 1, NaN descending.
    candidates[1].lowerBound = std::nanf("");
    candidates[2].lowerBound = candidates[2].upperBound = 9.0f;
    candidates[3].lowerBound = candidates[3].upperBound = 1.0f;
    SortCandidatesAscending(candidates);
    EXPECT_TRUE(std::isnan(candidates[0].ExpectedValue()));
    EXPECT_EQ(candidates[3].ExpectedValue(), 9.0f);
    SortCandidatesDescending(candidates);
    EXPECT_TRUE(std::isnan(candidates[3].ExpectedValue()));
}

TEST(RansacDetector, LevelWeightsFollowTheTotals) {
    MiscLib::Vector<double> weights = {0.5, 0.5};
    // The results fit a step halfway from the old 0.5 towards 0.95 and 0.05: 0.5 * 0.5 + 0.5 *
    // 0.95 = 0.725. The level with zero totals keeps a positive weight and so does not drop out.
    RansacShapeDetector::UpdateLevelWeights(0.5f, {{2.0f, 2}, {0.0f, 0}}, &weights);
    EXPECT_NEAR(weights[0], 0.725, 1e-6);
    EXPECT_NEAR(weights[1], 0.275, 1e-6);
    // With zero totals throughout there is no sum to divide by, yet the weights must still add up
    // to 1.
    RansacShapeDetector::UpdateLevelWeights(0.5f, {{0.0f, 0}, {0.0f, 0}}, &weights);
    EXPECT_NEAR(weights[0] + weights[1], 1.0, 1e-12);
}

TEST(RansacPlane, ConstructionAndParameters) {
    PlanePrimitiveShapeConstructor constructor;
    // Three positions come first, then their three normals.
    const MiscLib::Vector<Vec3f> samples = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    MiscLib::RefCountPtr<PrimitiveShape> plane = MiscLib::Adopt(constructor.FromSamples(samples));
    ASSERT_TRUE(plane);
    float values[7];
    plane->ParameterValues(values);
    EXPECT_EQ(values[2], 1.0f);
    EXPECT_EQ(values[3], 0.0f);
    const MiscLib::Vector<Vec3f> reversed = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    // Swapping two positions reverses their cross product. The sample normals still point up, so
    // the order of the positions decides the direction.
    MiscLib::Adopt(constructor.FromSamples(reversed))->ParameterValues(values);
    EXPECT_EQ(values[2], -1.0f);
    const MiscLib::Vector<Vec3f> tiny = {{0, 0, 0}, {0.0005f, 0, 0}, {0, 0.0005f, 0}, {}, {}, {}};
    // Points 0.0005 apart are too close together to define a plane, and null reports that. Four
    // vectors instead of six give the same answer on the next line.
    EXPECT_EQ(constructor.FromSamples(tiny), nullptr);
    EXPECT_EQ(constructor.FromSamples(MiscLib::Vector<Vec3f>(4)), nullptr);
    EXPECT_NEAR(plane->SurfaceDistance(Vec3f(3, 4, 0.3f)), 0.3f, 1e-6f);
    EXPECT_NEAR(plane->SignedSurfaceDistance(Vec3f(3, 4, 0.3f)), 0.3f, 1e-6f);

    PlanePrimitiveShape shape(Plane(Vec3f(0, 0, 2), Vec3f(0, 0, 1)));
    // The order is lower u, lower v, upper u, upper v. The counts are 1 / 0.25 + 1 = 5 and 0.5 /
    // 0.25 + 1 = 3; the extra cell takes points on the upper edge, where u = 1 falls in cell 4.
    ParameterExtent extent{0, 0, 1, 0.5f};
    MiscLib::Vector<Vec2f> params;
    std::size_t uCells = 0, vCells = 0;
    shape.CellCounts(0.25f, extent, params, &uCells, &vCells);
    EXPECT_EQ(uCells, 5u);
    EXPECT_EQ(vCells, 3u);
    Vec3f point, normal;
    // The cell yields its centre, 0.5 * 0.25 = 0.125 from the lower corner in both directions.
    ASSERT_TRUE(shape.CellPoint(0, 0, 0.25f, extent, uCells, vCells, &point, &normal));
    Vec2f uv;
    shape.SurfaceParameters(point, &uv);
    EXPECT_NEAR(uv.u, 0.125f, 1e-6f);
    EXPECT_NEAR(uv.v, 0.125f, 1e-6f);

    std::ostringstream raw, text;
    shape.WriteTo(&raw, true);
    // One type byte and seven 4-byte floats make 29 bytes.
    EXPECT_EQ(raw.str().size(), 29u);
    EXPECT_EQ(raw.str()[0], 0);
    shape.WriteTo(&text, false);
    EXPECT_EQ(text.str().substr(0, 2), "0 ");
    // ReadShape expects the stream to start after the type byte, so that byte is cut off first.
    std::istringstream in(raw.str().substr(1));
    MiscLib::RefCountPtr<PrimitiveShape> read = MiscLib::Adopt(constructor.ReadShape(&in, true));
    EXPECT_NEAR(read->SurfaceDistance(Vec3f(1, 1, 3)), 1.0f, 1e-6f);
}

TEST(RansacPlane, RefitFindsTheLeastSquaresPlane) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    PointCloud cloud;
    MiscLib::Vector<std::size_t> indices;
    for (std::size_t i = 0; i < 500; ++i) {
        Point p;
        p.position = Vec3f(u(rng), u(rng), 2.0f + 0.01f * u(rng));
        cloud.push_back(p);
        indices.push_back(i);
    }
    // The starting plane is 0.2 too low and tilted by nearly 6 degrees. The points lie about 0.09
    // to 0.31 from it, so a fit that kept to points within 0.1 of it would lose nearly all of
    // them.
    PlanePrimitiveShape shape(Plane(Vec3f(0, 0, 1.8f), Vec3f(0.1f, 0, 0.995f)));
    ASSERT_TRUE(shape.Refit(cloud, 0.1f, 0.9f, indices.begin(), indices.end()));
    EXPECT_NEAR(std::abs(shape.Internal().Normal()[2]), 1.0f, 1e-4f);
    EXPECT_NEAR(shape.Internal().Position()[2], 2.0f, 1e-3f);
    EXPECT_FALSE(shape.Refit(cloud, 0.1f, 0.9f, indices.begin(), indices.begin()));
}

} // namespace

namespace {

// Planes z = 0, y = 4 and x + y + z = 6 with noise and 20 % outliers, run on the detector directly: each
// taken shape is one of the planes with its normal and offset, and the planes' points are found.
TEST(RansacDetector, RecoversPlaneParametersOverSeveralSeeds) {
    struct TruePlane {
        Vec3f normal;
        float offset;
    };
    // The offset is normal dot position, so x + y + z = 6 becomes 6 / sqrt(3) = 3.464 for the unit
    // normal.
    const TruePlane truth[3] = {
        {Vec3f(0, 0, 1), 0.0f}, {Vec3f(0, 1, 0), 4.0f}, {Vec3f(0.57735f, 0.57735f, 0.57735f), 6.0f * 0.57735f}};
    int good = 0;
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(-4.0f, 4.0f);
        std::normal_distribution<float> noise(0.0f, 0.003f);
        PointCloud cloud;
        const auto add = [&](const Vec3f &p, const Vec3f &n) {
            Point q;
            q.position = p;
            q.normal = n;
            q.sourceIndex = cloud.size();
            cloud.push_back(q);
        };
        for (int i = 0; i < 4000; ++i)
            add(Vec3f(u(rng), u(rng), noise(rng)), truth[0].normal);
        for (int i = 0; i < 3000; ++i)
            add(Vec3f(u(rng), 4.0f + noise(rng), u(rng) * 0.5f + 2.0f), truth[1].normal);
        // a and b lie between -1.6 and 1.6, and the coordinates add up to 6 before noise. The
        // noise goes along the normal, so it moves the point off the plane rather than within it.
        for (int i = 0; i < 3000; ++i) {
            const float a = u(rng) * 0.4f, b = u(rng) * 0.4f;
            add(Vec3f(2 + a, 2 + b, 2 - a - b) + truth[2].normal * noise(rng), truth[2].normal);
        }
        for (int i = 0; i < 2500; ++i) {
            Vec3f n(u(rng), u(rng), u(rng));
            NormalizePositive(n);
            add(Vec3f(u(rng), u(rng), u(rng) + 4.0f), n);
        }
        // The fixed seed is not tied to the detector object, so it is cleared after the run to
        // leave later detections unaffected.
        SetFixedDetectionSeed(seed);
        RansacShapeDetector::Options options;
        // More than six times the noise of 0.003, so hardly a plane point is lost to distance.
        options.maxDistance = 0.02f;
        options.minNormalCosine = 0.9f;
        options.minShapePoints = 500;
        options.bitmapCellSize = 0.1f;
        options.refitMode = 1;
        options.maxOverlookProbability = 0.001f;
        RansacShapeDetector detector(options);
        detector.Add(MiscLib::Adopt(new PlanePrimitiveShapeConstructor).Ptr());
        RansacShapeDetector::ShapeList shapes;
        const std::size_t remaining = detector.Detect(cloud, 0, cloud.size(), &shapes);
        ClearFixedDetectionSeed();
        // Leftover points and points in shapes must add up to the cloud, so a point belongs to one
        // shape or to none.
        std::size_t total = remaining;
        bool ok = shapes.size() == 3;
        for (const auto &entry : shapes) {
            total += entry.second;
            float v[7];
            entry.first->ParameterValues(v);
            const Vec3f n(v[0], v[1], v[2]);
            bool matched = false;
            for (const TruePlane &t : truth) {
                // A detected normal may be the true one reversed, and then the offset changes sign
                // too; one factor turns both back. A cosine of 0.9999 allows about 0.8 degrees.
                const float sign = Dot(n, t.normal) < 0 ? -1.0f : 1.0f;
                matched = matched || (Dot(n, t.normal) * sign > 0.9999f && std::abs(v[3] * sign - t.offset) < 0.01f);
            }
            ok = ok && matched && entry.second > 2800;
        }
        EXPECT_EQ(total, cloud.size()) << "seed " << seed;
        good += ok ? 1 : 0;
    }
    // Detection draws random samples, so one seed in five may miss a plane; the total checked
    // above must hold for every seed.
    EXPECT_GE(good, 4);
}

} // namespace
