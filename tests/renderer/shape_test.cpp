// The shape generators: analytic vertex counts, geometry, colours and the refused counts.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "../common/log_records.h"

#include <tavmar/renderer/shape.h>

namespace {

using tq::Vec3f;
namespace shape = tq::shape;

// Zero length is compared exactly because degenerate triangles carry an exact zero vector as their
// normal, while real normals are allowed rounding error.
bool unit_or_zero(const Vec3f &n) {
    return std::abs(n.length() - 1.0f) < 1e-5f || n.length() == 0.0f;
}

TEST(Shape, BoxEdgesAndCornerStubs) {
    // Both vectors start with five stale entries, so a size of 24 (12 edges with 2 ends each) also
    // proves that the old content was dropped.
    std::vector<Vec3f> points(5), colors(5);
    shape::create_box(points, colors, false);
    ASSERT_EQ(points.size(), 24u);
    ASSERT_EQ(colors.size(), 24u);
    // The points form a line list: entries i and i + 1 are the two ends of one edge, hence the
    // step of 2.
    for (std::size_t i = 0; i < points.size(); i += 2) {
        const Vec3f d = points[i + 1] - points[i];
        // Every edge is a unit step along one axis, coloured by that axis.
        EXPECT_FLOAT_EQ(d.length(), 1.0f);
        // An edge has one component of size 1 and two of size 0, so 0.5 separates them whichever
        // way the edge runs.
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ(colors[i][axis], std::abs(d[axis]) > 0.5f ? 1.0f : 0.0f) << i;
        EXPECT_EQ(colors[i], colors[i + 1]);
    }
    // The vectors still hold the 24 edge points here. Eight corners with three stubs of two ends
    // each give 48; appending would give 72.
    shape::create_box(points, colors, true);
    ASSERT_EQ(points.size(), 48u) << "the vectors are cleared first";
    for (std::size_t i = 0; i < points.size(); i += 2) {
        const Vec3f d = points[i + 1] - points[i];
        EXPECT_NEAR(d.length(), 0.2f, 1e-6f);
        EXPECT_NEAR(std::abs(points[i].x), 0.5f, 1e-6f) << "stubs start at corners";
        // The threshold drops to 0.1 because a stub is only 0.2 long, so half its length again
        // tells its own axis from the other two.
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_EQ(colors[i][axis], std::abs(d[axis]) > 0.1f ? 1.0f : 0.0f) << i;
    }
}

TEST(Shape, CameraGlyph) {
    std::vector<Vec3f> lines;
    // The angle is pi/2, so the tangent of its half is 1 and the image plane lies as far from the
    // eye as the half-height, on the negative z side.
    shape::create_camera(lines, 2.0f, 1.5707964f, 0.5f);
    ASSERT_EQ(lines.size(), 30u);
    // hw 1, hh 0.5, d = -(0.5 / tan(pi/4)) = -0.5.
    EXPECT_LT((lines[0] - Vec3f(-1, -0.5f, -0.5f)).length(), 1e-6f);
    // The first segment is the bottom edge of the image rectangle, running from -hw to hw at
    // constant y and z.
    EXPECT_LT((lines[1] - Vec3f(1, -0.5f, -0.5f)).length(), 1e-6f);

    // Unlike the box, this overload appends: 7 existing points plus 12 new ones give 19. The 21
    // indices are 7 triangles over the new points alone, so a caller whose vector was not empty
    // must add the old size, here 7, to each index.
    std::vector<Vec3f> points(7);
    std::vector<unsigned int> indices;
    shape::create_camera(points, indices, 2.0f, 1.5707964f, 0.5f);
    EXPECT_EQ(points.size(), 19u);
    ASSERT_EQ(indices.size(), 21u);
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), 11u) << "indices count from 0";
    EXPECT_EQ(points[7], Vec3f(0, 0, 0));
    EXPECT_LT((points[7 + 9] - Vec3f(0, 1.0f, -0.5f)).length(), 1e-6f) << "arrow tip at 2 hh";
}

TEST(Shape, SphereCountsNormalsAndChecker) {
    const Vec3f centre(1, 2, 3);
    const Vec3f a(1, 0, 0), b(0, 0, 1);
    std::vector<Vec3f> points, normals, colors;
    shape::create_checker_sphere(centre, 2.0, 8, 6, 1, a, b, points, normals, colors);
    // Each of the 8 slices has 6 stacks of two triangles, less one triangle at each pole: 6 * 6 -
    // 6 = 30 vertices, 240 in all.
    ASSERT_EQ(points.size(), 8u * (6 * 6 - 6));
    ASSERT_EQ(normals.size(), points.size());
    ASSERT_EQ(colors.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR((points[i] - centre).length(), 2.0f, 1e-5f);
        // The offset from the centre has length 2, so a unit normal along it gives 2, and one
        // pointing inwards would give -2.
        EXPECT_NEAR(dot(normals[i], points[i] - centre), 2.0f, 1e-4f) << "outward unit normals";
    }
    // Slice 0: the south cap (one triangle), then quads; the colour alternates from stack to stack.
    EXPECT_EQ(colors[0], b);
    // Vertices 0 to 2 are the cap, 3 to 8 the quad of stack 1 and 9 to 14 that of stack 2, so
    // entries 3 and 9 are the first vertices of their stacks.
    EXPECT_EQ(colors[3], a);
    EXPECT_EQ(colors[9], b);
    // Slice 1 starts with the other colour.
    const std::size_t per_slice = 6 * 6 - 6;
    EXPECT_EQ(colors[per_slice], a);

    // Emptied by hand so that the indices below count from the first vertex of the second sphere.
    points.clear();
    normals.clear();
    colors.clear();
    shape::create_checker_sphere(centre, 1.0, 4, 4, 2, a, b, points, normals, colors);
    // Stacks 0 and 1 of slices 0 and 1 share a colour; stack 2 switches.
    EXPECT_EQ(colors[0], b);
    // With a checker size of 2, entry 3 (stack 1) keeps the cap's colour and entry 9 (stack 2)
    // changes. A slice now has 6 * 4 - 6 = 18 vertices, so entry 18 opens slice 1.
    EXPECT_EQ(colors[3], b);
    EXPECT_EQ(colors[9], a);
    EXPECT_EQ(colors[6 * 4 - 6], b) << "slice 1 as slice 0";
}

// The corner-axes glyph of the viewers: three cylinders, three cones and a sphere in one set of vectors.
TEST(Shape, AppendingGeneratorsShareVectors) {
    std::vector<Vec3f> points, normals, colors;
    const Vec3f o(0, 0, 0);
    const Vec3f axes[3] = {Vec3f(1, 0, 0), Vec3f(0, 1, 0), Vec3f(0, 0, 1)};
    for (const Vec3f &axis : axes)
        shape::create_cylinder(0.03, 10, o, axis, axis, points, normals, colors);
    // Each cone starts where its cylinder ends, at distance 1 from the origin, and reaches to 1.3.
    // The axis vector doubles as the colour: red for x, green for y, blue for z.
    for (const Vec3f &axis : axes)
        shape::create_cone(0.06, 20, axis, axis * 1.3f, axis, points, normals, colors);
    shape::create_sphere(o, 0.06, 20, 20, Vec3f(0, 1, 1), points, normals, colors);
    // Cylinders give 3 * 10 * 6 = 180, cones 3 * 20 * 3 = 180 and the sphere 20 * (6 * 20 - 6) =
    // 2280. The sum holds only if no generator clears what the earlier ones wrote.
    EXPECT_EQ(points.size(), 2640u);
    EXPECT_EQ(normals.size(), 2640u);
    EXPECT_EQ(colors.size(), 2640u);
    for (const Vec3f &n : normals)
        EXPECT_TRUE(unit_or_zero(n));
}

TEST(Shape, ConeAndCylinderMantles) {
    const Vec3f s(0, 0, 0), t(0, 0, 2);
    std::vector<Vec3f> points, normals, colors;
    shape::create_cylinder(0.5, 16, s, t, Vec3f(1, 0, 0), points, normals, colors);
    // Six vertices for each of the 16 sectors leave no room for end caps: the cylinder is an open
    // tube.
    ASSERT_EQ(points.size(), 96u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(std::hypot(points[i].x, points[i].y), 0.5f, 1e-5f);
        EXPECT_NEAR(normals[i].z, 0.0f, 1e-6f);
        EXPECT_GT(dot(normals[i], Vec3f(points[i].x, points[i].y, 0)), 0.0f) << "outwards";
    }
    points.clear();
    normals.clear();
    colors.clear();
    shape::create_cone(0.5, 16, s, t, Vec3f(1, 0, 0), points, normals, colors);
    ASSERT_EQ(points.size(), 48u);
    for (std::size_t i = 0; i < points.size(); i += 3) {
        EXPECT_EQ(points[i + 2], t) << "every triangle ends at the tip";
        // The mantle normal leans up by atan(r / h).
        EXPECT_NEAR(normals[i].z, 0.5f / std::sqrt(4.25f), 1e-5f);
        // The tip lies on the axis and has no outward direction of its own, so its normal is
        // compared with the sum of the two base points, which points to the middle of the
        // triangle.
        EXPECT_GT(dot(normals[i + 2], Vec3f(points[i].x + points[i + 1].x, points[i].y + points[i + 1].y, 0)), 0.0f);
    }
    // Coinciding ends: degenerate triangles at s with zero normals.
    points.clear();
    normals.clear();
    colors.clear();
    shape::create_cone(0.5, 4, s, s, Vec3f(1, 0, 0), points, normals, colors);
    // The vertex count stays at 3 per sector even without a height, so it depends on the sector
    // count alone.
    ASSERT_EQ(points.size(), 12u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i], s);
        EXPECT_EQ(normals[i], Vec3f(0, 0, 0));
    }
}

TEST(Shape, CircleGridAndTorus) {
    std::vector<Vec3f> points(3);
    std::vector<unsigned int> indices(2);
    shape::create_circle(8, points, indices);
    // The stale 3 points and 2 indices are gone. Each of the 8 segments has two indices, and the
    // last one joins point 7 back to point 0 to close the loop.
    ASSERT_EQ(points.size(), 8u);
    ASSERT_EQ(indices.size(), 16u);
    EXPECT_EQ(indices[14], 7u);
    EXPECT_EQ(indices[15], 0u);
    for (const Vec3f &p : points)
        EXPECT_NEAR(p.length(), 1.0f, 1e-6f);

    std::vector<Vec3f> grid;
    shape::create_grid(3, 2, grid, 0.0f, 1.0f);
    // Two lines along x come first, then three along y. With spacing 1 the grid spans 2 by 1 and
    // is centred on the origin.
    const std::vector<Vec3f> expected = {Vec3f(-1, -0.5f, 0), Vec3f(1, -0.5f, 0), Vec3f(-1, 0.5f, 0), Vec3f(1, 0.5f, 0),
                                         Vec3f(-1, -0.5f, 0), Vec3f(-1, 0.5f, 0), Vec3f(0, -0.5f, 0), Vec3f(0, 0.5f, 0),
                                         Vec3f(1, -0.5f, 0),  Vec3f(1, 0.5f, 0)};
    EXPECT_EQ(grid, expected);

    std::vector<Vec3f> torus, normals;
    shape::create_torus(2.0, 0.5, 12, 8, torus, normals);
    ASSERT_EQ(torus.size(), 6u * 12 * 8);
    for (std::size_t i = 0; i < torus.size(); ++i) {
        // The nearest point of the centre circle, which has radius 2 in the xz plane. The tube
        // stays at least 1.5 from the y axis, so the vector normalised here is never zero.
        const Vec3f ring = normalize(Vec3f(torus[i].x, 0, torus[i].z)) * 2.0f;
        EXPECT_NEAR((torus[i] - ring).length(), 0.5f, 1e-5f);
        EXPECT_NEAR(dot(normals[i], torus[i] - ring), 0.5f, 1e-4f);
    }
}

// Counts below what a shape needs give nothing (and never divide by zero); the ones that would give a
// broken shape are reported.
TEST(Shape, RefusedCounts) {
    std::vector<Vec3f> points, normals, colors;
    std::vector<unsigned int> indices(4);
    tav_test::LogRecords log;
    // These five calls must stay silent, including the negative count; the three after the first
    // log check each add one warning.
    shape::create_sphere(Vec3f(), 1.0, 0, 8, Vec3f(), points, normals, colors);
    shape::create_sphere(Vec3f(), 1.0, 8, 0, Vec3f(), points, normals, colors);
    shape::create_cone(1.0, 0, Vec3f(), Vec3f(0, 0, 1), Vec3f(), points, normals, colors);
    shape::create_cylinder(1.0, -3, Vec3f(), Vec3f(0, 0, 1), Vec3f(), points, normals, colors);
    shape::create_torus(1.0, 0.2, 8, 0, points, normals);
    EXPECT_EQ(log.count(el::Level::Warning), 0u);
    shape::create_checker_sphere(Vec3f(), 1.0, 8, 8, 0, Vec3f(), Vec3f(), points, normals, colors);
    // A single stack would be two caps and nothing else: 6 * 1 - 6 = 0 vertices.
    shape::create_checker_sphere(Vec3f(), 1.0, 8, 1, 1, Vec3f(), Vec3f(), points, normals, colors);
    shape::create_torus(1.0, 0.2, 0, 8, points, normals);
    EXPECT_EQ(log.count(el::Level::Warning), 3u);
    EXPECT_TRUE(points.empty());
    EXPECT_TRUE(normals.empty());
    EXPECT_TRUE(colors.empty());
    // Refilled so that the empty result shows that a refused circle still clears both of its
    // outputs.
    points.resize(2);
    shape::create_circle(0, points, indices);
    EXPECT_TRUE(points.empty());
    EXPECT_TRUE(indices.empty());
}

} // namespace
