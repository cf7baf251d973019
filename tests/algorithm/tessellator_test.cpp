/*
 * Feeds polygons to the tessellator and checks the triangles or loops it returns through their
 * areas, vertex counts and stored values. Input follows a fixed order: begin a polygon, then for
 * each contour begin it, add its vertices and end it, and finally end the polygon. Vertices and
 * elements accumulate in the tessellator over several polygons until reset, and elements refer to
 * vertices by index. Several tests rely on this to check that equal vertices are shared. Most
 * expected areas follow from simple squares by adding and subtracting.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/tessellator.h>

#include "delaunay_test_support.h"

namespace {

using tq::Tessellator;
using Contour = std::vector<tq::Vec<2, float>>;

// Signed area in the xy plane of element e (a triangle or a loop).
double signed_area(const Tessellator &t, const std::vector<unsigned int> &ids) {
    // Shoelace sum over the edges, with the modulo closing the loop. The unit square gives 0 + 1 +
    // 1 + 0 = 2, halved to 1; clockwise order gives -1. The first two values of a vertex are its x
    // and y.
    double sum = 0.0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::vector<double> &a = t.vertices()[ids[i]]->values;
        const std::vector<double> &b = t.vertices()[ids[(i + 1) % ids.size()]]->values;
        sum += a[0] * b[1] - b[0] * a[1];
    }
    return sum / 2.0;
}

// Triangulates contours in the xy plane with normal +z; returns the total triangle area, expecting every
// triangle counter-clockwise (or flat) and every id valid.
double triangulated_area(Tessellator &t, const std::vector<Contour> &contours, Tessellator::WindingRule rule) {
    t.begin_polygon(tq::Vec<3, float>(0, 0, 1));
    // The rule is set inside the polygon but before its first contour, and stays in force for
    // later polygons.
    t.set_winding_rule(rule);
    for (const Contour &c : contours) {
        t.begin_contour();
        for (const tq::Vec<2, float> &p : c)
            t.add_vertex(tq::Vec<3, float>(p.x, p.y, 0.0f), 0);
        t.end_contour();
    }
    t.end_polygon();
    double area = 0.0;
    // Elements of earlier polygons stay in the list, so counting starts at the last polygon's
    // first element. With 4 elements in total and 2 from this polygon, that is index 2.
    const std::size_t first = t.elements().size() - static_cast<std::size_t>(t.polygon_element_count());
    for (std::size_t e = first; e < t.elements().size(); ++e) {
        const std::vector<unsigned int> &tri = t.elements()[e];
        EXPECT_EQ(tri.size(), 3u);
        for (const unsigned int id : tri)
            EXPECT_LT(id, t.vertices().size());
        const double a = signed_area(t, tri);
        EXPECT_GE(a, 0.0) << "triangle " << e << " is clockwise"; // GLU may emit flat triangles
        area += a;
    }
    return area;
}

Contour square(float x0, float y0, float size, bool ccw = true) {
    // Counter-clockwise from the lower left corner. Swapping the second and fourth corners
    // reverses the direction and keeps the starting corner.
    Contour c = {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
    if (!ccw)
        std::swap(c[1], c[3]);
    return c;
}

// Copies the bit pattern into a double, which gives the exact value without rounding from a
// decimal literal and without breaking aliasing rules.
double from_bits(std::uint64_t bits) {
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

} // namespace

TEST(Tessellator, ConvexQuadrilateralGivesTwoTriangles) {
    Tessellator t;
    EXPECT_DOUBLE_EQ(triangulated_area(t, {square(0, 0, 1)}, Tessellator::WINDING_ODD), 1.0);
    EXPECT_EQ(t.elements().size(), 2u);
    EXPECT_EQ(t.vertices().size(), 4u);
    EXPECT_EQ(t.polygon_element_count(), 2);
}

TEST(Tessellator, AreasOfPolygonsWithHolesAndSelfTouchingContours) {
    struct Case {
        std::string name;
        std::vector<Contour> contours;
        Tessellator::WindingRule rule;
        double area;
    };
    // Expected areas are worked out by hand. The holes give 16 - 4 = 12 and 36 - 1 - 4 = 31, the
    // triangular notch 16 - 2 = 14, and the comb 15 - 2 * 2 = 11. Two overlapping 2 x 2 squares
    // share an area of 1: nonzero keeps 4 + 4 - 1 = 7, odd drops the doubly wound part for 6, and
    // the last overlap rule keeps that part alone. A clockwise contour has winding -1, so the
    // positive rule yields nothing.
    const std::vector<Case> cases = {
        {"square_with_hole", {square(0, 0, 4), square(1, 1, 2, false)}, Tessellator::WINDING_ODD, 12.0},
        {"hole_same_orientation_odd", {square(0, 0, 4), square(1, 1, 2)}, Tessellator::WINDING_ODD, 12.0},
        {"two_holes",
         {square(0, 0, 6), square(1, 1, 1, false), square(3, 3, 2, false)},
         Tessellator::WINDING_NONZERO,
         31.0},
        {"l_shape", {{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}}}, Tessellator::WINDING_ODD, 5.0},
        {"figure_eight_touching_at_a_vertex",
         {{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {0, 1}}},
         Tessellator::WINDING_ODD,
         2.0},
        {"hole_touching_outer_edge", {square(0, 0, 4), {{2, 0}, {1, 2}, {3, 2}}}, Tessellator::WINDING_ODD, 14.0},
        {"overlap_nonzero", {square(0, 0, 2), square(1, 1, 2)}, Tessellator::WINDING_NONZERO, 7.0},
        {"overlap_odd", {square(0, 0, 2), square(1, 1, 2)}, Tessellator::WINDING_ODD, 6.0},
        {"overlap_abs_geq_two", {square(0, 0, 2), square(1, 1, 2)}, Tessellator::WINDING_ABS_GEQ_TWO, 1.0},
        {"clockwise_positive_rule", {square(0, 0, 2, false)}, Tessellator::WINDING_POSITIVE, 0.0},
        {"clockwise_negative_rule", {square(0, 0, 2, false)}, Tessellator::WINDING_NEGATIVE, 4.0},
        {"comb",
         {{{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}},
         Tessellator::WINDING_ODD,
         11.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new tessellator per case keeps vertices and elements of earlier cases out of the
        // result.
        Tessellator t;
        EXPECT_NEAR(triangulated_area(t, c.contours, c.rule), c.area, 1e-9);
    }
}

TEST(Tessellator, EqualVerticesAreShared) {
    Tessellator t;
    // The same corner twice in one contour.
    triangulated_area(t, {{{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}}, Tessellator::WINDING_ODD);
    // Five vertices were added, but the repeated corner (1, 0) maps to the one already stored.
    EXPECT_EQ(t.vertices().size(), 4u);
    // A neighbouring square without reset shares its edge; only its own elements are counted.
    triangulated_area(t, {square(1, 0, 1)}, Tessellator::WINDING_ODD);
    // The second square brings two new corners; (1, 0) and (1, 1) are found among the four stored
    // before.
    EXPECT_EQ(t.vertices().size(), 6u);
    EXPECT_EQ(t.elements().size(), 4u);
    EXPECT_EQ(t.polygon_element_count(), 2);

    // 0.0 and -0.0 are one vertex; a later equal vertex keeps the first index.
    Tessellator z;
    z.begin_polygon(tq::Vec<3, float>(0, 0, 1));
    z.begin_contour();
    z.add_vertex(tq::Vec<3, float>(0.0f, 0.0f, 0.0f), 7);
    z.add_vertex(tq::Vec<3, float>(1.0f, 0.0f, 0.0f), 8);
    z.add_vertex(tq::Vec<3, float>(0.0f, 1.0f, 0.0f), 9);
    // Negative zero equals zero but has other bits, so a lookup by raw bits would store a fourth
    // vertex here.
    z.add_vertex(tq::Vec<3, float>(-0.0f, 0.0f, -0.0f), 10);
    z.end_contour();
    z.end_polygon();
    ASSERT_EQ(z.vertices().size(), 3u);
    // The vertex keeps the caller's index 7 from the first add; the later 10 is dropped.
    EXPECT_EQ(z.vertices()[0]->index, 7);
    EXPECT_EQ(z.elements().size(), 1u);
}

TEST(Tessellator, SamePositionWithOtherAttributesIsAnotherVertex) {
    Tessellator t;
    // Both passes add the same four positions and differ only in the sign of the normal, so a
    // lookup on position alone would leave four vertices instead of eight.
    for (const float nz : {1.0f, -1.0f}) {
        t.begin_polygon(tq::Vec<3, float>(0, 0, 1));
        t.begin_contour();
        for (const tq::Vec<2, float> &p : square(0, 0, 1))
            t.add_vertex(tq::Vec<3, float>(p.x, p.y, 0), tq::Vec<3, float>(0, 0, nz), tq::Vec<2, float>(p.x, p.y), 3);
        t.end_contour();
        t.end_polygon();
    }
    ASSERT_EQ(t.vertices().size(), 8u);
    const std::vector<double> &v = t.vertices()[5]->values; // second polygon, corner (1, 0)
    ASSERT_EQ(v.size(), 8u);
    // Values are stored in argument order: three for the position, three for the normal, then the
    // two of the last vector.
    EXPECT_EQ(v, (std::vector<double>{1, 0, 0, 0, 0, -1, 1, 0}));
}

TEST(Tessellator, HashCollisionDoesNotMergeDifferentVertices) {
    // Two value lists found by a collision search on the 64-bit hash.
    const std::vector<double> a = {from_bits(0x3FF60F05CBFF22F4ULL), 2541.0, 0.0};
    const std::vector<double> b = {from_bits(0x3FF0D758B7A448FDULL), 2667.0, 0.0};
    // The rest of the test means something only if the pair really collides. After a change to the
    // hash function this stops the test, and a new pair is needed.
    ASSERT_EQ(tq::hash(a.data(), a.data() + a.size()), tq::hash(b.data(), b.data() + b.size()));
    ASSERT_NE(a, b);

    tq::internal::VertexManager manager;
    Tessellator::Vertex va(1), vb(2);
    va.values = a;
    vb.values = b;
    Tessellator::Vertex *first = manager.find_or_create(va);
    Tessellator::Vertex *second = manager.find_or_create(vb);
    EXPECT_NE(first, second);
    EXPECT_EQ(second->values, b);
    // Looking up both again shows that the colliding entries can each still be reached, and that
    // neither replaced the other.
    EXPECT_EQ(manager.find_or_create(vb), second);
    EXPECT_EQ(manager.find_or_create(va), first);
    EXPECT_EQ(manager.position_of(second), 1);

    // The same pair now goes through a whole polygon. If the two were merged, two vertices would
    // remain and no triangle could form.
    Tessellator t;
    t.begin_polygon(tq::Vec<3, float>(0, 0, 1));
    t.begin_contour();
    t.add_vertex(va);
    t.add_vertex(vb);
    Tessellator::Vertex apex(3);
    apex.values = {0.0, 2600.0, 0.0};
    t.add_vertex(apex);
    t.end_contour();
    t.end_polygon();
    EXPECT_EQ(t.vertices().size(), 3u);
    EXPECT_EQ(t.elements().size(), 1u);
}

TEST(Tessellator, CrossingMakesInterpolatedVertex) {
    // A bow-tie; its attributes are linear in the position, so the crossing's are known.
    Tessellator t;
    t.begin_polygon(tq::Vec<3, float>(0, 0, 1));
    t.begin_contour();
    // The first and third edges cross at (1, 1), which is not an input vertex. The attributes (x +
    // 10, 2y, 3) are therefore 11, 2 and 3 there.
    const Contour bow_tie = {{0, 0}, {2, 2}, {2, 0}, {0, 2}};
    for (const tq::Vec<2, float> &p : bow_tie)
        t.add_vertex(tq::Vec<3, float>(p.x, p.y, 0), tq::Vec<3, float>(p.x + 10, 2 * p.y, 3), 5);
    t.end_contour();
    t.end_polygon();
    ASSERT_EQ(t.vertices().size(), 5u);
    // The crossing is stored after the four input vertices and has no caller index, so it carries
    // -1.
    const Tessellator::Vertex *crossing = t.vertices()[4];
    EXPECT_EQ(crossing->index, -1);
    const std::vector<double> expected = {1, 1, 0, 11, 2, 3};
    ASSERT_EQ(crossing->values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(crossing->values[i], expected[i], 1e-6) << "value " << i;
    // Absolute values make the sum independent of triangle orientation. Each half of the bow-tie
    // has base 2 and height 1, so the total is 1 + 1.
    double area = 0.0;
    for (const std::vector<unsigned int> &tri : t.elements())
        area += std::fabs(signed_area(t, tri));
    EXPECT_NEAR(area, 2.0, 1e-9);
}

TEST(Tessellator, BoundaryOnlyGivesClosedLoops) {
    Tessellator t;
    t.set_boundary_only(true);
    t.begin_polygon(tq::Vec<3, float>(0, 0, 1));
    // Both squares are given counter-clockwise and no winding rule is set, so the default rule
    // makes the inner one a hole and the output reverses it: 16 - 4 = 12.
    for (const Contour &c : {square(0, 0, 4), square(1, 1, 2)}) {
        t.begin_contour();
        for (const tq::Vec<2, float> &p : c)
            t.add_vertex(tq::Vec<3, float>(p.x, p.y, 0), 0);
        t.end_contour();
    }
    t.end_polygon();
    ASSERT_EQ(t.elements().size(), 2u);
    double total = 0.0;
    for (const std::vector<unsigned int> &loop : t.elements()) {
        EXPECT_EQ(loop.size(), 4u);
        total += signed_area(t, loop);
    }
    EXPECT_NEAR(total, 12.0, 1e-9); // outer loop counter-clockwise, hole clockwise
}

TEST(Tessellator, ResetRestartsIdsAndKeepsWindingRule) {
    Tessellator t;
    EXPECT_NEAR(triangulated_area(t, {square(0, 0, 2), square(1, 1, 2)}, Tessellator::WINDING_NONZERO), 7.0, 1e-9);
    t.reset();
    EXPECT_TRUE(t.vertices().empty());
    EXPECT_TRUE(t.elements().empty());
    EXPECT_EQ(t.polygon_element_count(), 0);
    // Without setting the rule again: begin, add, end only.
    t.begin_polygon(tq::Vec<3, float>(0, 0, 1));
    // The overlap is again 1, so 7 shows that the nonzero rule survived the reset; the odd rule
    // would give 6.
    for (const Contour &c : {square(5, 5, 2), square(6, 6, 2)}) {
        t.begin_contour();
        for (const tq::Vec<2, float> &p : c)
            t.add_vertex(tq::Vec<3, float>(p.x, p.y, 0), 0);
        t.end_contour();
    }
    t.end_polygon();
    double area = 0.0;
    for (const std::vector<unsigned int> &tri : t.elements())
        area += signed_area(t, tri);
    EXPECT_NEAR(area, 7.0, 1e-9);
    // The first vertex of the new polygon has index 0, so ids start afresh and the old corner at 0
    // is gone.
    EXPECT_EQ(t.vertices()[0]->values[0], 5.0);
}

TEST(Tessellator, VertexWithTooFewValuesOrNaNCoordinateIsIgnored) {
    delaunay_test::LogRecords log;
    Tessellator t;
    t.begin_polygon(tq::Vec<3, float>(0, 0, 1));
    t.begin_contour();
    const float short_values[2] = {1, 2};
    // Two values cannot form a position, so this vertex is dropped with a warning.
    t.add_vertex(short_values, 2, 0);
    const float nan = std::nanf("");
    // Five vertices of three values each; the third has NaN in x and the fifth in z. Dropping them
    // leaves one proper triangle, and with the short vertex above there are three warnings.
    const float corners[15] = {0, 0, 0, 1, 0, 0, nan, 0.5f, 0, 0, 1, 0, 0.2f, 0.2f, nan};
    for (int i = 0; i < 5; ++i)
        t.add_vertex(corners + 3 * i, 3, i);
    t.end_contour();
    t.end_polygon();
    EXPECT_EQ(t.vertices().size(), 3u);
    EXPECT_EQ(t.elements().size(), 1u);
    EXPECT_EQ(log.of_level(el::Level::Warning).size(), 3u);
}
