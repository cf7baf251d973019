/*
 * Checks the polygon union, intersection and difference built on the tessellator by measuring the
 * loops they return. Inputs are mostly axis-parallel squares, so the expected areas can be worked
 * out by hand. region() sums signed areas, which lets holes subtract themselves, and counts loops
 * by orientation; the tests therefore need not know at which corner a result loop starts.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/tessellator.h>

namespace {

using Polygon = tq::GenericPolygon<float>;

Polygon square(float x0, float y0, float size, bool ccw = true) {
    Polygon p = {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
    // Swapping the second and fourth corner reverses the direction while the first corner stays in
    // place.
    if (!ccw)
        std::swap(p[1], p[3]);
    return p;
}

// Shoelace sum, positive for counter-clockwise loops. The modulo joins the last corner to the
// first, and an empty polygon gives 0.
double signed_area(const Polygon &p) {
    double sum = 0.0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const tq::Vec<2, float> &a = p[i];
        const tq::Vec<2, float> &b = p[(i + 1) % p.size()];
        sum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return sum / 2.0;
}

// Net area of a region given by its loops (outer loops counter-clockwise, holes clockwise), and the
// number of loops of each orientation.
struct Region {
    double area = 0.0;
    int outer = 0;
    int holes = 0;
};

// Relies on the sign of each loop. A loop of zero area would be counted as a hole.
Region region(const std::vector<Polygon> &loops) {
    Region r;
    for (const Polygon &p : loops) {
        const double a = signed_area(p);
        r.area += a;
        (a > 0 ? r.outer : r.holes) += 1;
    }
    return r;
}

} // namespace

TEST(PolygonBoolean, UnionOfSquares) {
    std::vector<Polygon> overlapping = {square(0, 0, 2), square(1, 1, 2)};
    // The list is both input and output. The area is 4 + 4 - 1 = 7, and the outline has three
    // corners from each square plus the two crossings.
    tq::csg::union_of(overlapping);
    EXPECT_NEAR(region(overlapping).area, 7.0, 1e-6);
    EXPECT_EQ(overlapping.size(), 1u);
    EXPECT_EQ(overlapping[0].size(), 8u);

    std::vector<Polygon> disjoint = {square(0, 0, 1), square(5, 5, 2)};
    tq::csg::union_of(disjoint);
    EXPECT_EQ(region(disjoint).outer, 2);
    EXPECT_NEAR(region(disjoint).area, 5.0, 1e-6);

    // A clockwise square inside a counter-clockwise one cancels its winding: a hole.
    std::vector<Polygon> with_hole = {square(0, 0, 4), square(1, 1, 2, false)};
    // Inside the inner square the windings add to 1 - 1 = 0, which leaves 16 - 4 = 12.
    tq::csg::union_of(with_hole);
    EXPECT_EQ(region(with_hole).outer, 1);
    EXPECT_EQ(region(with_hole).holes, 1);
    EXPECT_NEAR(region(with_hole).area, 12.0, 1e-6);
}

TEST(PolygonBoolean, IntersectionTakesOrientationAsGiven) {
    // Starts with an unrelated square to show that the result list is replaced and not extended.
    std::vector<Polygon> result = {square(9, 9, 9)};
    tq::csg::intersection_of(square(0, 0, 2), square(1, 1, 2), result);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_NEAR(region(result).area, 1.0, 1e-6);

    tq::csg::intersection_of(square(0, 0, 2, false), square(1, 1, 2, false), result);
    EXPECT_NEAR(region(result).area, 1.0, 1e-6);

    // With opposite directions the windings cancel in the overlap, so the callers have to pass
    // both polygons in the same orientation to get an intersection.
    tq::csg::intersection_of(square(0, 0, 2), square(1, 1, 2, false), result);
    EXPECT_TRUE(result.empty());

    // A triangle over a square: the overlap is a known trapezoid.
    const Polygon triangle = {{-1, 0}, {3, 0}, {1, 4}};
    tq::csg::intersection_of(triangle, square(0, 0, 1), result);
    EXPECT_NEAR(region(result).area, 1.0, 1e-6);
    // The slanted sides cut both upper corners off the square, each a triangle with legs 0.5 and
    // 1, so 4 - 2 · 0.25 = 3.5 remains.
    tq::csg::intersection_of(triangle, square(0, 1, 2), result);
    // Square [0,2]x[1,3] cut by the triangle's sides y = 2(x + 1) and y = -2(x - 3).
    EXPECT_NEAR(region(result).area, 3.5, 1e-5);
}

TEST(PolygonBoolean, DifferenceWhateverTheOrientations) {
    for (const bool a_ccw : {true, false}) {
        for (const bool b_ccw : {true, false}) {
            SCOPED_TRACE(std::string("a ") + (a_ccw ? "ccw" : "cw") + ", b " + (b_ccw ? "ccw" : "cw"));
            std::vector<Polygon> result;
            tq::csg::difference_of(square(0, 0, 4, a_ccw), square(1, 1, 2, b_ccw), result);
            const Region r = region(result);
            EXPECT_EQ(r.outer, 1);
            EXPECT_EQ(r.holes, 1);
            EXPECT_NEAR(r.area, 12.0, 1e-6);

            // Only [2,4]x[2,4] of the second square overlaps: 16 - 4 = 12 again, but as a notch in
            // the outline and not as a hole.
            tq::csg::difference_of(square(0, 0, 4, a_ccw), square(2, 2, 4, b_ccw), result);
            EXPECT_NEAR(region(result).area, 12.0, 1e-6);
            EXPECT_EQ(region(result).outer, 1);

            tq::csg::difference_of(square(1, 1, 1, a_ccw), square(0, 0, 4, b_ccw), result);
            EXPECT_TRUE(result.empty());
        }
    }
}

TEST(PolygonBoolean, OrientationTestIsSignedAreaNegative) {
    // The booleans' own orientation test: a polygon listed clockwise with y up is reversed for a.
    // A clockwise a whose first point is kept must still give a's full area.
    const Polygon clockwise_l = {{0, 0}, {0, 3}, {1, 3}, {1, 1}, {3, 1}, {3, 0}};
    std::vector<Polygon> result;
    tq::csg::difference_of(clockwise_l, square(10, 10, 1), result);
    // The L fills a 3 by 3 square except for a 2 by 2 corner, 9 - 4 = 5; the subtracted square
    // lies far away and removes nothing.
    EXPECT_NEAR(region(result).area, 5.0, 1e-6);
    EXPECT_EQ(region(result).outer, 1);
}

TEST(PolygonBoolean, EmptyAndDegenerateInputGiveNothing) {
    std::vector<Polygon> none;
    tq::csg::tessellate(none, tq::Tessellator::WINDING_NONZERO);
    EXPECT_TRUE(none.empty());

    // Loops of two points and of one point enclose no area, so they must vanish from the list
    // instead of coming back unchanged.
    std::vector<Polygon> small = {Polygon{{0, 0}, {1, 1}}, Polygon{{2, 2}}};
    tq::csg::union_of(small);
    EXPECT_TRUE(small.empty());

    std::vector<Polygon> result;
    tq::csg::difference_of(Polygon{{0, 0}, {1, 0}}, square(0, 0, 1), result);
    EXPECT_TRUE(result.empty());
}

TEST(PolygonBoolean, OutputKeepsInputCoordinates) {
    const Polygon a = {{0.1f, 0.2f}, {3.3f, 0.2f}, {3.3f, 2.7f}, {0.1f, 2.7f}};
    std::vector<Polygon> loops = {a};
    tq::csg::union_of(loops);
    ASSERT_EQ(loops.size(), 1u);
    // The result may start at another corner, so each output point is searched for among the
    // inputs. The comparison is exact: a value such as 0.1f must return bit for bit, without a
    // detour that rounds it.
    for (const tq::Vec<2, float> &p : loops[0]) {
        bool found = false;
        for (const tq::Vec<2, float> &q : a)
            found = found || (p.x == q.x && p.y == q.y);
        EXPECT_TRUE(found) << p.x << " " << p.y;
    }
}
