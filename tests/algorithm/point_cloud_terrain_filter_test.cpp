/*
 * Builds small clouds with known heights and checks which code a tq::Filter writes for their
 * points: zero for terrain, non-zero for marked points. A test hands the filter a raw pointer,
 * sets a threshold where it matters, runs one filter form and compares the codes. The filter does
 * not own the cloud, so the cloud has to outlive it. A missing property means a refused call,
 * while a vector of zeros means a run that marked nothing. One table of filter forms serves
 * several tests, with a new cloud per form because codes stay on the cloud.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/point_cloud_terrain_filter.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/util/progress.h>

namespace {

using Point = tq::Vec<3, float>;
using Codes = std::vector<unsigned short>;

// A square lattice of n x n points, spacing metres apart from the origin, at height z.
std::unique_ptr<tq::PointCloud> lattice(int n, float spacing, float z) {
    // Points are stored row by row, so point (i, j) has index j * n + i. Tests address points by
    // that number: with n = 5, index 12 is i = 2, j = 2.
    auto cloud = std::make_unique<tq::PointCloud>();
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            cloud->add_vertex(Point(static_cast<float>(i) * spacing, static_cast<float>(j) * spacing, z));
    return cloud;
}

// Vertices keep the order of the input, so an expected code at position i belongs to points[i].
std::unique_ptr<tq::PointCloud> cloud_of(const std::vector<Point> &points) {
    auto cloud = std::make_unique<tq::PointCloud>();
    for (const Point &p : points)
        cloud->add_vertex(p);
    return cloud;
}

// The "v:terrain" codes; empty when the property does not exist.
Codes codes_of(const tq::Filter &filter) {
    // There is no null check, so the filter must hold a cloud. The result is a copy, which lets a
    // test keep the codes from before a further run.
    const auto terrain = filter.pointCloud()->get_vertex_property<unsigned short>("v:terrain");
    return terrain ? terrain.vector() : Codes();
}

// The null check comes first because the refusal tests also run a filter that has no cloud.
bool has_terrain(const tq::Filter &filter) {
    return filter.pointCloud() != nullptr && filter.pointCloud()->get_vertex_property<unsigned short>("v:terrain");
}

// A 20 x 20 m bumpy surface at 0.5 m spacing with raised posts on it.
std::vector<Point> bumpy_surface_with_posts() {
    std::vector<Point> points;
    for (int j = 0; j < 40; ++j)
        for (int i = 0; i < 40; ++i) {
            const float x = static_cast<float>(i) * 0.5f + 0.1f * static_cast<float>(j % 3);
            const float y = static_cast<float>(j) * 0.5f;
            // Posts stand at i = 4, 13, 22, 31 and j = 3, 10, 17, 24, 31, 38, which gives 24
            // single raised points. Their heights follow i % 4: 2.0, 2.3, 2.6 and 2.9 m for the
            // four columns.
            const float post = (i % 9 == 4 && j % 7 == 3) ? 2.0f + 0.3f * static_cast<float>(i % 4) : 0.0f;
            points.push_back(Point(x, y, 3.0f + std::sin(0.3f * x) + 0.5f * std::cos(0.2f * y) + post));
        }
    return points;
}

// The name is more than a label for messages: the chained test picks the gradient forms by the
// start of this string.
struct Operation {
    std::string name;
    std::function<void(tq::Filter &)> run;
};

// One operation of every form with settings that suit the test lattices (spacing 1 m).
std::vector<Operation> all_operations() {
    // The literal's type picks the overload: 8 is a count, 2.0 a length in metres, so writing 2
    // for 2.0 would test the other form. The three-argument forms take first size, last size and
    // step, and may run downwards (4, 3, 2) or upwards (1, 2, 3).
    return {
        {"gradient k", [](tq::Filter &f) { f.filterGradient(8); }},
        {"gradient radius", [](tq::Filter &f) { f.filterGradient(1.5); }},
        {"grid insert k", [](tq::Filter &f) { f.filterGridInsert(8); }},
        {"grid insert cell", [](tq::Filter &f) { f.filterGridInsert(2.0); }},
        {"grid insert range", [](tq::Filter &f) { f.filterGridInsert(4.0, 2.0, -1.0); }},
        {"morphology k", [](tq::Filter &f) { f.filterMorphology(8); }},
        {"morphology cell", [](tq::Filter &f) { f.filterMorphology(2.0); }},
        {"morphology range", [](tq::Filter &f) { f.filterMorphology(1.0, 3.0, 1.0); }},
        {"morphology gradient", [](tq::Filter &f) { f.filterMorphologyGradient(2.0); }},
    };
}

// Counts its deletions.
class CountedCloud : public tq::PointCloud {
public:
    explicit CountedCloud(int *deletions) : deletions_(deletions) {}
    // Overrides a virtual destructor, so a deletion through a tq::PointCloud pointer is counted
    // too.
    ~CountedCloud() override { ++*deletions_; }

private:
    int *deletions_;
};

TEST(TerrainFilter, LeavesItsCloudToTheCaller) {
    // Declared before the clouds so that it outlives them; their destructors still write to it.
    int deletions = 0;
    CountedCloud first(&deletions);
    CountedCloud second(&deletions);
    {
        // The inner scope ends the filter while both clouds are alive, so the count afterwards
        // shows what its destructor did.
        tq::Filter filter(&first);
        EXPECT_EQ(filter.pointCloud(), &first);
        filter.setPointCloud(&second);
        EXPECT_EQ(deletions, 0) << "the replaced cloud stays with the caller";
        EXPECT_EQ(filter.pointCloud(), &second);
        // Null detaches the cloud. The first cloud is attached again below so that the destructor
        // runs with a cloud in hand.
        filter.setPointCloud(nullptr);
        EXPECT_EQ(filter.pointCloud(), nullptr);
        filter.setPointCloud(&first);
    }
    EXPECT_EQ(deletions, 0) << "the destructor deletes no cloud";
}

// Every operation on a cloud it cannot filter leaves "v:terrain" uncreated.
TEST(TerrainFilter, RefusesUnusableCloudsWithoutWriting) {
    // Holds a factory instead of a cloud, because a property written by one operation would
    // otherwise fail those after it.
    struct BadCloud {
        std::string name;
        std::function<std::unique_ptr<tq::PointCloud>()> make;
    };
    const std::vector<BadCloud> clouds = {
        {"no cloud", [] { return std::unique_ptr<tq::PointCloud>(); }},
        {"empty", [] { return std::make_unique<tq::PointCloud>(); }},
        {"all deleted",
         [] {
             // Deleted vertices keep their place in storage, so a check of the stored point count
             // would still see 16 points.
             auto cloud = lattice(4, 1.0f, 0.0f);
             for (int i = 0; i < 16; ++i)
                 cloud->delete_vertex(tq::PointCloud::Vertex(i));
             return cloud;
         }},
        {"no x extent",
         [] {
             return cloud_of({Point(1, 0, 0), Point(1, 5, 2), Point(1, 9, 7)});
         }},
        {"no y extent",
         [] {
             return cloud_of({Point(0, 3, 0), Point(5, 3, 2), Point(9, 3, 7)});
         }},
        {"one point", [] { return cloud_of({Point(2, 3, 4)}); }},
        {"no live x extent",
         [] {
             // The stored points span x from 1 to 4, but without vertex 2 the span is zero. The
             // extent must therefore come from the live points.
             auto cloud = cloud_of({Point(1, 0, 0), Point(1, 5, 2), Point(4, 9, 7)});
             cloud->delete_vertex(tq::PointCloud::Vertex(2));
             return cloud;
         }},
    };
    for (const BadCloud &bad : clouds) {
        for (const Operation &op : all_operations()) {
            const auto filter_cloud = bad.make();
            tq::Filter filter(filter_cloud.get());
            op.run(filter);
            EXPECT_FALSE(has_terrain(filter)) << bad.name << ", " << op.name;
        }
    }
}

TEST(TerrainFilter, RefusesBadArgumentsWithoutWriting) {
    // Ordered comparisons with NaN are false, so a plain test for values at or below zero would
    // let it pass.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A bad range is refused as a whole before the property is created: sizes 2, 1, 0, -1 begin
    // with two usable values and still leave nothing behind. At 1e-9 the 7 m lattice would need
    // about 7e9 cells along one side, and a step of 1e-9 between 4 and 1 about 3e9 passes. The
    // value 1e-300 is positive as a double but zero as a float.
    const std::vector<Operation> bad_calls = {
        {"gradient k 0", [](tq::Filter &f) { f.filterGradient(0); }},
        {"gradient k -3", [](tq::Filter &f) { f.filterGradient(-3); }},
        {"gradient radius 0", [](tq::Filter &f) { f.filterGradient(0.0); }},
        {"gradient radius -1", [](tq::Filter &f) { f.filterGradient(-1.0); }},
        {"gradient radius nan", [nan](tq::Filter &f) { f.filterGradient(nan); }},
        {"gradient radius inf", [inf](tq::Filter &f) { f.filterGradient(inf); }},
        {"grid insert k 0", [](tq::Filter &f) { f.filterGridInsert(0); }},
        {"grid insert cell 0", [](tq::Filter &f) { f.filterGridInsert(0.0); }},
        {"grid insert cell -2", [](tq::Filter &f) { f.filterGridInsert(-2.0); }},
        {"grid insert cell nan", [nan](tq::Filter &f) { f.filterGridInsert(nan); }},
        {"grid insert cell inf", [inf](tq::Filter &f) { f.filterGridInsert(inf); }},
        {"grid insert cell 1e-9 (grid too large)", [](tq::Filter &f) { f.filterGridInsert(1e-9); }},
        {"grid insert cell 1e-300 (zero in float)", [](tq::Filter &f) { f.filterGridInsert(1e-300); }},
        {"grid insert step 0", [](tq::Filter &f) { f.filterGridInsert(4.0, 1.0, 0.0); }},
        {"grid insert step nan", [nan](tq::Filter &f) { f.filterGridInsert(4.0, 1.0, nan); }},
        {"grid insert step 1e-9 (too many passes)", [](tq::Filter &f) { f.filterGridInsert(4.0, 1.0, -1e-9); }},
        {"grid insert range through 0", [](tq::Filter &f) { f.filterGridInsert(2.0, -1.0, -1.0); }},
        {"grid insert range from 1e-9", [](tq::Filter &f) { f.filterGridInsert(1e-9, 1.0, 0.5); }},
        {"morphology k 0", [](tq::Filter &f) { f.filterMorphology(0); }},
        {"morphology k -1", [](tq::Filter &f) { f.filterMorphology(-1); }},
        {"morphology cell 0", [](tq::Filter &f) { f.filterMorphology(0.0); }},
        {"morphology cell -1", [](tq::Filter &f) { f.filterMorphology(-1.0); }},
        {"morphology cell 1e-9 (grid too large)", [](tq::Filter &f) { f.filterMorphology(1e-9); }},
        {"morphology step 0", [](tq::Filter &f) { f.filterMorphology(1.0, 4.0, 0.0); }},
        {"morphology step 1e-9 (too many passes)", [](tq::Filter &f) { f.filterMorphology(1.0, 4.0, 1e-9); }},
        {"morphology range through 0", [](tq::Filter &f) { f.filterMorphology(-1.0, 2.0, 1.0); }},
        {"morphology gradient cell 0", [](tq::Filter &f) { f.filterMorphologyGradient(0.0); }},
        {"morphology gradient cell -1", [](tq::Filter &f) { f.filterMorphologyGradient(-1.0); }},
        {"morphology gradient cell 1e-9", [](tq::Filter &f) { f.filterMorphologyGradient(1e-9); }},
    };
    for (const Operation &call : bad_calls) {
        // The cloud itself is usable, so a refusal can come from the arguments alone.
        const auto filter_cloud = lattice(8, 1.0f, 5.0f);
        tq::Filter filter(filter_cloud.get());
        call.run(filter);
        EXPECT_FALSE(has_terrain(filter)) << call.name;
    }
}

// A point 1 m above four neighbours at 1 m horizontal distance has steepest slope 1; with k = N or a
// radius of 2 m the limit is 2 * threshold.
TEST(TerrainFilter, GradientComparesSteepestSlopeWithLimit) {
    // The four neighbours also differ from the top by slope 1, yet they stay 0 at threshold 0.49,
    // so only slopes down to lower points count.
    struct Case {
        std::string name;
        double threshold;
        bool point_straight_below;
        Codes expected; // top, four neighbours[, point below]
    };
    // At 0.5 the limit is 2 * 0.5 = 1 and a slope of exactly 1 passes; at 0.49 it is 0.98 and the
    // top is marked. Zero is an exception to the rule that equality passes: the neighbours have
    // nothing below them and are still marked.
    const std::vector<Case> cases = {
        {"slope equal to limit", 0.5, false, {0, 0, 0, 0, 0}},
        {"slope above limit", 0.49, false, {1, 0, 0, 0, 0}},
        {"neighbour straight below does not count", 0.5, true, {0, 0, 0, 0, 0, 0}},
        {"zero threshold marks every examined point", 0.0, false, {1, 1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        std::vector<Point> points = {Point(0, 0, 1), Point(1, 0, 0), Point(-1, 0, 0), Point(0, 1, 0), Point(0, -1, 0)};
        // This point lies 1.5 m below the top at no horizontal distance, where a slope would
        // divide by zero. At z = -0.5 it gives the four neighbours a slope of just 0.5, under the
        // limit of 1.
        if (c.point_straight_below)
            points.push_back(Point(0, 0, -0.5f));
        const std::vector<Operation> forms = {
            {"k = N", [&points](tq::Filter &f) { f.filterGradient(static_cast<int>(points.size())); }},
            {"radius 2", [](tq::Filter &f) { f.filterGradient(2.0); }},
        };
        for (const Operation &form : forms) {
            const auto filter_cloud = cloud_of(points);
            tq::Filter filter(filter_cloud.get());
            filter.setHeightThreshold(c.threshold);
            form.run(filter);
            EXPECT_EQ(codes_of(filter), c.expected) << c.name << ", " << form.name;
        }
    }
}

// Cancels the operation at its first progress report.
class CancelAtOnce : public tq::ProgressClient {
public:
    void notify(std::size_t, bool) override { cancel(); }
};

TEST(TerrainFilter, CancelledGradientFilterStopsEarly) {
    const auto filter_cloud = lattice(21, 1.0f, 5.0f);
    tq::Filter filter(filter_cloud.get());
    filter.setHeightThreshold(0.0); // would mark every point
    {
        // The client is not handed to the filter; it acts by being alive. Its scope has to end
        // before the second run, which is expected to finish.
        CancelAtOnce client;
        filter.filterGradient(8);
    }
    // The property exists with 441 zeros, so a cancelled run differs from a refused one, and no
    // point was marked before the stop.
    EXPECT_EQ(codes_of(filter), Codes(21 * 21, 0));
    filter.filterGradient(8);
    EXPECT_EQ(codes_of(filter), Codes(21 * 21, 1));
}

TEST(TerrainFilter, FlatTerrainStaysTerrain) {
    for (const Operation &op : all_operations()) {
        const auto filter_cloud = lattice(21, 1.0f, 5.0f);
        tq::Filter filter(filter_cloud.get());
        // Low but not zero, since a zero threshold marks points even on flat ground. The expected
        // vector has 441 entries, so a refused run, which yields an empty one, fails too.
        filter.setHeightThreshold(0.01);
        op.run(filter);
        EXPECT_EQ(codes_of(filter), Codes(21 * 21, 0)) << op.name;
    }
}

TEST(TerrainFilter, GradientRadiusDensityGuardLeavesCodesAtZero) {
    // 441 points over 20 x 20 m: a radius of 10 m holds about 110 points, above the limit of 100.
    auto cloud = lattice(21, 1.0f, 5.0f);
    // With the zero threshold, examined points would be marked, this spike included. The expected
    // zeros also show that the density guard leaves the property in place, unlike a refusal for
    // bad arguments.
    cloud->add_vertex(Point(10.5f, 10.5f, 50.0f));
    tq::Filter filter(cloud.get());
    filter.setHeightThreshold(0.0);
    filter.filterGradient(10.0);
    EXPECT_EQ(codes_of(filter), Codes(21 * 21 + 1, 0));
}

// Marks accumulate: later operations neither examine nor clear earlier codes; a gradient filter run
// twice gives the same codes.
TEST(TerrainFilter, ChainedOperationsKeepEarlierCodes) {
    const std::vector<Point> points = bumpy_surface_with_posts();
    for (const Operation &op : all_operations()) {
        const auto filter_cloud = cloud_of(points);
        tq::Filter filter(filter_cloud.get());
        // Gives the next operation non-zero codes to respect. The assertion below stops the test
        // if there are none, since the loop would then check nothing.
        filter.filterMorphology(2.0);
        const Codes before = codes_of(filter);
        ASSERT_NE(before, Codes(points.size(), 0));
        op.run(filter);
        const Codes after = codes_of(filter);
        for (std::size_t i = 0; i < points.size(); ++i) {
            // Points still at 0 may gain a code in the second run, so they are left out of the
            // comparison.
            if (before[i] != 0) {
                ASSERT_EQ(after[i], before[i]) << op.name << ", point " << i;
            }
        }
        // rfind with start position 0 tests for a prefix, so "gradient k" and "gradient radius"
        // match and "morphology gradient" does not.
        if (op.name.rfind("gradient", 0) == 0) {
            op.run(filter);
            EXPECT_EQ(codes_of(filter), after) << op.name << " repeated";
        }
    }
}

// Two pits (1.2 m and 20 m deep) disturb every operation; deleted, they change nothing and keep code 0,
// and so does a deleted spike.
TEST(TerrainFilter, SkipsDeletedPoints) {
    const std::vector<Point> pits = {Point(10.3f, 10.3f, 3.8f), Point(5.3f, 15.3f, -15.0f)};
    for (const Operation &op : all_operations()) {
        auto live = lattice(21, 1.0f, 5.0f);
        for (const Point &pit : pits)
            live->add_vertex(pit);
        // This is the control run: left alive, the same pits must change the codes. Without it, an
        // operation blind to pits would pass the second half for the wrong reason.
        tq::Filter with_pits(live.get());
        op.run(with_pits);
        ASSERT_NE(codes_of(with_pits), Codes(21 * 21 + 2, 0)) << op.name << ": the live pits must matter";

        auto cloud = lattice(21, 1.0f, 5.0f);
        // Deleted vertices keep their slots, so the three additions make 444 codes. The pits could
        // pull the terrain down, and the spike, 35 m above the ground, could be marked itself;
        // deletion must rule out both.
        for (const Point &pit : pits)
            cloud->delete_vertex(cloud->add_vertex(pit));
        cloud->delete_vertex(cloud->add_vertex(Point(3.3f, 3.3f, 40.0f)));
        tq::Filter filter(cloud.get());
        op.run(filter);
        EXPECT_EQ(codes_of(filter), Codes(21 * 21 + 3, 0)) << op.name;
    }
}

// Flat ground at 10 m (2 m cells, threshold 0.3: upper limit 0.2 m, lower limit -8 m).
TEST(TerrainFilter, GridInsertMarksAboveAndFarBelow) {
    // The ground covers 20 x 20 m with 1681 points. The added points lie 3, -8.5, -7 and 0.1 m
    // from it: the first exceeds 0.2 and gets code 1, the second is below -8 and gets code 9, and
    // the other two fall between the limits.
    auto cloud = lattice(41, 0.5f, 10.0f);
    const int above = static_cast<int>(cloud->add_vertex(Point(5.1f, 5.1f, 13.0f)).idx());
    const int far_below = static_cast<int>(cloud->add_vertex(Point(15.1f, 5.1f, 1.5f)).idx());
    const int below = static_cast<int>(cloud->add_vertex(Point(5.1f, 15.1f, 3.0f)).idx());
    const int slightly_above = static_cast<int>(cloud->add_vertex(Point(15.1f, 15.1f, 10.1f)).idx());
    tq::Filter filter(cloud.get());
    filter.filterGridInsert(2.0);
    const Codes codes = codes_of(filter);
    EXPECT_EQ(codes[above], 1);
    EXPECT_EQ(codes[far_below], 9);
    EXPECT_EQ(codes[below], 0);
    EXPECT_EQ(codes[slightly_above], 0);
    // This includes the ground around the 8.5 m pit: one low point must not drag the surface down
    // far enough to mark its neighbours.
    for (int i = 0; i < 41 * 41; ++i)
        ASSERT_EQ(codes[i], 0) << "ground point " << i;

    // One cell over the whole cloud: no two cell centres to interpolate between, nothing is examined.
    tq::Filter single_cell(filter.pointCloud());
    // Both filters share one cloud and earlier codes are kept, so the 1 and the 9 would survive
    // and spoil the zeros expected below.
    single_cell.pointCloud()->remove_vertex_property("v:terrain");
    single_cell.filterGridInsert(100.0);
    EXPECT_EQ(codes_of(single_cell), Codes(codes.size(), 0));
}

// On 2 m cells with threshold 0.3 a point more than 0.6 m above its cell's lowest point is marked.
TEST(TerrainFilter, MorphologyMarksPointsAboveCellLowest) {
    struct Case {
        std::string name;
        std::function<void(tq::Filter &)> run;
        unsigned short code;
    };
    // 4 x 4 m at 1 m spacing: 5 x 5 points, 3 x 3 cells of 2 m.
    const std::vector<Case> cases = {
        {"cell size", [](tq::Filter &f) { f.filterMorphology(2.0); }, 2},
        {"range of one size", [](tq::Filter &f) { f.filterMorphology(2.0, 2.0, 1.0); }, 2},
    };
    for (const Case &c : cases) {
        // With 2 m cells, indices 0, 1, 5 and 6 share cell (0, 0), and 12, 13, 17 and 18 share
        // cell (1, 1). The first cell tests the limit of 2 * 0.3 = 0.6 m closely from both sides,
        // with 0.59 and 0.61.
        auto cloud = lattice(5, 1.0f, 0.0f);
        cloud->points()[0].z = -0.2f; // the lowest of cell (0, 0)
        cloud->points()[1].z = 0.39f; // 0.59 above it
        cloud->points()[5].z = 0.41f; // 0.61 above it
        cloud->points()[12].z = 0.7f; // cell (1, 1), lowest 0
        cloud->points()[13].z = 0.5f;
        // Heights were written straight into the point array, so a box computed earlier would be
        // out of date.
        cloud->invalidate_bounding_box();
        tq::Filter filter(cloud.get());
        c.run(filter);
        Codes expected(25, 0);
        expected[5] = c.code;
        expected[12] = c.code;
        EXPECT_EQ(codes_of(filter), expected) << c.name;
    }
}

TEST(TerrainFilter, MorphologyCountFormMarksOne) {
    // 25 points over 4 x 4 m, k = 3: a 3 x 3 grid; limit L(3) * 0.3 = sqrt(3 / 25 * 16) * 0.3 = 0.42 m.
    auto cloud = lattice(5, 1.0f, 0.0f);
    // Index 6 is the point (1, 1) in cell (0, 0), whose lowest is 0. The limit is more exactly
    // 1.3856 * 0.3 = 0.4157 m, so 0.43 is marked and 0.41 is not.
    cloud->points()[6].z = 0.43f;
    cloud->points()[7].z = 0.41f; // cell (1, 0), whose lowest is point 2
    cloud->invalidate_bounding_box();
    tq::Filter filter(cloud.get());
    filter.filterMorphology(3);
    Codes expected(25, 0);
    // The count form writes code 1, where the cell size form writes 2.
    expected[6] = 1;
    EXPECT_EQ(codes_of(filter), expected);
}

TEST(TerrainFilter, MorphologyGradientAgainstCellLowest) {
    // One 10 m cell; lowest point (1, 1, 0); height threshold 1 used as the slope limit.
    const std::vector<Point> points = {
        Point(1, 1, 0),        // lowest: never marked
        Point(1, 1, 0.05f),    // straight above it: marked whatever its height
        Point(1.1f, 1, 0.25f), // slope 2.5 but only 0.25 m above
        Point(2, 1, 1.0f),     // slope exactly 1
        Point(2, 1, 1.25f),    // slope 1.25, 1.25 m above
        Point(4, 4, 0.1f),     // gentle
    };
    // The last point also gives the cloud its extent in y; the other five all have y = 1 and would
    // be refused as a cloud without y extent.
    const auto filter_cloud = cloud_of(points);
    tq::Filter filter(filter_cloud.get());
    // A steep slope alone is not enough for a mark: the third point has slope 0.25 / 0.1 = 2.5 but
    // too little height. Equality passes here too, as the fourth point shows with 1 / 1.
    filter.setHeightThreshold(1.0);
    filter.filterMorphologyGradient(10.0);
    EXPECT_EQ(codes_of(filter), Codes({0, 2, 0, 0, 2, 0}));
}

// The range forms run the coarse-to-fine passes one after the other on the same codes.
TEST(TerrainFilter, RangeFormsEqualTheirPassesInOrder) {
    struct Case {
        std::string name;
        std::function<void(tq::Filter &)> range;
        std::function<void(tq::Filter &, double)> single;
    };
    const std::vector<Case> cases = {
        {"grid insert", [](tq::Filter &f) { f.filterGridInsert(4.0, 1.0, -1.0); },
         [](tq::Filter &f, double c) { f.filterGridInsert(c); }},
        {"morphology", [](tq::Filter &f) { f.filterMorphology(4.0, 1.0, -1.0); },
         [](tq::Filter &f, double c) { f.filterMorphology(c); }},
    };
    const std::vector<Point> points = bumpy_surface_with_posts();
    for (const Case &c : cases) {
        const auto range_cloud = cloud_of(points);
        tq::Filter range(range_cloud.get());
        c.range(range);
        const auto passes_cloud = cloud_of(points);
        tq::Filter passes(passes_cloud.get());
        // The range from 4 to 1 includes both ends, hence four passes. Their order matters,
        // because points marked in a coarse pass are not examined in the finer ones.
        for (const double cell_size : {4.0, 3.0, 2.0, 1.0})
            c.single(passes, cell_size);
        const Codes codes = codes_of(range);
        EXPECT_EQ(codes, codes_of(passes)) << c.name;
        // Two filters that did nothing would also agree, so equality alone is not enough.
        EXPECT_NE(codes, Codes(points.size(), 0)) << c.name << ": the posts must be marked";
    }
}

} // namespace
