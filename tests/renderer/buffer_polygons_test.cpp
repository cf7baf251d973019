// The polygon triangulator of the triangle uploads against the tessellator it stands in for: the same
// faces must give the same vertices, in the same order, and the same triangles.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/tessellator.h>
#include <tavmar/renderer/buffer_polygons.h>

namespace {

using tq::Tessellator;
using tq::Vec3f;
using tq::buffer::internal::PolygonTriangulator;

constexpr double two_pi = 6.283185307179586;

// One outline for both implementations. The corners and indices run in parallel and must have
// equal length; each corner holds as many values as the stride, position first. A zero normal
// leaves the direction to the tessellator.
struct Face {
    std::vector<std::vector<double>> corners;
    std::vector<int> indices;
    Vec3f normal;
};

// Plain equality lets 0.0 match -0.0; the comparison of the bits lets a NaN match the same NaN,
// which == would refuse.
bool same(double a, double b) {
    return a == b || std::memcmp(&a, &b, sizeof(double)) == 0;
}

// Feeds both sides the same corners in the same order and keeps one instance of each for the whole
// list, so vertices that merge across faces are compared too. A failed ASSERT leaves this function
// at once, so the later stages are not compared after an earlier one differs.
void expect_same_result(const std::vector<Face> &faces, unsigned int stride, Tessellator::WindingRule rule,
                        const std::string &what) {
    PolygonTriangulator triangulator(stride, rule);
    Tessellator tessellator;
    tessellator.set_winding_rule(rule);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const Face &face = faces[f];
        // The tessellator wants the normal before the first corner, the triangulator at the end of
        // the face, where it also returns the number of triangles for that face.
        triangulator.begin_face();
        tessellator.begin_polygon(face.normal);
        tessellator.begin_contour();
        for (std::size_t k = 0; k < face.corners.size(); ++k) {
            triangulator.add_corner(face.corners[k].data(), face.indices[k]);
            Tessellator::Vertex v(face.indices[k]);
            v.values = face.corners[k];
            tessellator.add_vertex(v);
        }
        tessellator.end_contour();
        tessellator.end_polygon();
        ASSERT_EQ(triangulator.end_face(face.normal), static_cast<std::size_t>(tessellator.polygon_element_count()))
            << what << ", face " << f;
    }
    const std::vector<Tessellator::Vertex *> &vertices = tessellator.vertices();
    // Has to hold before the loop, which indexes both lists by the same id.
    ASSERT_EQ(triangulator.vertex_count(), vertices.size()) << what;
    for (std::size_t id = 0; id < vertices.size(); ++id) {
        ASSERT_EQ(triangulator.vertex_index(id), vertices[id]->index) << what << ", vertex " << id;
        for (unsigned int i = 0; i < stride; ++i)
            ASSERT_TRUE(same(triangulator.vertex(id)[i], vertices[id]->values[i])) << what << ", vertex " << id;
    }
    // The tessellator keeps one index list per element; they are joined in order to match the
    // single flat list of the triangulator.
    std::vector<unsigned int> triangles;
    for (const std::vector<unsigned int> &element : tessellator.elements())
        triangles.insert(triangles.end(), element.begin(), element.end());
    EXPECT_EQ(triangulator.triangles(), triangles) << what;
}

// Random faces over a shared pool of vertices (so that corners merge across faces): convex and concave
// quadrangles, planar and not, bow-ties, fans with repeated or collinear corners, stars, polygons of more
// than 100 corners, normals given, flipped or left to GLU, and corners that differ only in their attribute.
std::vector<Face> random_faces(std::mt19937 &rng, unsigned int stride) {
    // The generator is passed by reference and its draws decide everything, so adding, dropping or
    // reordering one changes the faces that follow.
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<std::vector<double>> pool;
    for (int i = 0; i < 60; ++i) {
        std::vector<double> v(stride);
        // Positions spread over -10..10 and attributes over -1..1. The detour through float leaves
        // doubles that hold exact float values, as mesh data would.
        for (unsigned int k = 0; k < stride; ++k)
            v[k] = static_cast<double>(static_cast<float>(k < 3 ? 10.0 * unit(rng) : unit(rng)));
        if (i % 7 == 0)
            v[2] = 0.0; // planar neighbourhoods
        pool.push_back(v);
    }
    // The index wraps around: with i = 59, i + 1 is 60 and gives the values of vertex 0, while the
    // face records 60. It returns a copy, so changing a corner leaves the pool intact.
    const auto pooled = [&](int i) { return pool[static_cast<std::size_t>(i) % pool.size()]; };
    std::vector<Face> faces;
    for (int f = 0; f < 300; ++f) {
        Face face;
        const int kind = static_cast<int>(rng() % 8);
        if (kind <= 2) { // a quadrangle or triangle of pool vertices, any shape
            const int n = kind == 0 ? 3 : 4;
            for (int k = 0; k < n; ++k) {
                // Corners are drawn independently, so one face may use the same vertex twice.
                const int i = static_cast<int>(rng() % pool.size());
                face.corners.push_back(pooled(i));
                face.indices.push_back(i);
            }
        } else if (kind <= 4) { // a regular polygon, convex, some of them above GLU's fan limit
            // Kind 3 has 3 to 10 corners, kind 4 has 101 to 140.
            const int n = kind == 3 ? 3 + static_cast<int>(rng() % 8) : 101 + static_cast<int>(rng() % 40);
            const double cx = unit(rng), cy = unit(rng), tilt = unit(rng);
            for (int k = 0; k < n; ++k) {
                const double a = two_pi * k / n;
                std::vector<double> v(stride, 0.25);
                v[0] = static_cast<float>(cx + std::cos(a));
                v[1] = static_cast<float>(cy + std::sin(a));
                // The height is proportional to the x offset from the centre, so the tilted
                // polygon stays planar up to rounding.
                v[2] = static_cast<float>(tilt * std::cos(a));
                face.corners.push_back(v);
                // Indices from 1000, 2000 and 3000 keep the generated corners apart from those of
                // the pool, which end at 60.
                face.indices.push_back(1000 + k);
            }
        } else if (kind == 5) { // a star: concave
            const int n = 10;
            for (int k = 0; k < n; ++k) {
                // Radii alternate between 1 and 0.4, giving five spikes. The star has the same
                // corners each time, so later ones can reuse earlier vertices.
                const double a = two_pi * k / n, r = k % 2 == 0 ? 1.0 : 0.4;
                std::vector<double> v(stride, 0.5);
                v[0] = static_cast<float>(r * std::cos(a));
                v[1] = static_cast<float>(r * std::sin(a));
                face.corners.push_back(v);
                face.indices.push_back(2000 + k);
            }
        } else if (kind == 6) { // repeated and collinear corners
            const int i = static_cast<int>(rng() % pool.size());
            // The second corner is given twice in a row; half of these faces then replace the
            // repeat by the midpoint of the first edge, so the outline doubles back on itself.
            face.corners = {pooled(i), pooled(i + 1), pooled(i + 1), pooled(i + 2)};
            face.indices = {i, i + 1, i + 1, i + 2};
            if (rng() % 2 == 0) {
                std::vector<double> middle = pooled(i);
                for (int k = 0; k < 3; ++k)
                    middle[static_cast<std::size_t>(k)] = 0.5 * (pooled(i)[k] + pooled(i + 1)[k]);
                face.corners[2] = middle;
            }
        } else { // a bow-tie: crossing outlines make new vertices
            std::vector<double> a(stride, 0.1), b(stride, 0.2), c(stride, 0.3), d(stride, 0.4);
            // The outline runs (0,0), (2,2), (2,0), (0,2), so its first and third edges cross at
            // (1,1), where no corner lies. The remaining values differ per corner, so the new
            // vertex needs blended ones.
            a[0] = 0, a[1] = 0, b[0] = 2, b[1] = 2, c[0] = 2, c[1] = 0, d[0] = 0, d[1] = 2;
            face.corners = {a, b, c, d};
            face.indices = {3000, 3001, 3002, 3003};
        }
        // The attribute of a shared corner differs now and then: a seam.
        if (stride > 6 && rng() % 5 == 0)
            face.corners[0][6] = static_cast<float>(unit(rng));
        // Four equal choices: 0 gives a zero normal, 1 the cross product of the first three
        // corners, 2 its opposite and 3 the z axis. The product is itself zero where two of those
        // corners coincide.
        const int normal_kind = static_cast<int>(rng() % 4);
        if (normal_kind == 0) {
            face.normal = Vec3f(0, 0, 0);
        } else {
            const std::vector<double> &p0 = face.corners[0];
            const std::vector<double> &p1 = face.corners[1 % face.corners.size()];
            const std::vector<double> &p2 = face.corners[2 % face.corners.size()];
            Vec3f n = tq::cross(Vec3f(float(p1[0] - p0[0]), float(p1[1] - p0[1]), float(p1[2] - p0[2])),
                                Vec3f(float(p2[0] - p0[0]), float(p2[1] - p0[1]), float(p2[2] - p0[2])));
            if (normal_kind == 2)
                n = -n;
            if (normal_kind == 3)
                n = Vec3f(0, 0, 1);
            face.normal = n;
        }
        faces.push_back(face);
    }
    return faces;
}

TEST(PolygonTriangulator, SameResultAsTheTessellator) {
    const unsigned int seed = 20261217;
    for (const unsigned int stride : {6u, 8u}) {
        for (const Tessellator::WindingRule rule : {Tessellator::WINDING_ODD, Tessellator::WINDING_NONZERO}) {
            // Reseeding for each combination makes it reproducible on its own, whatever ran
            // before. Stride 8 is the one that reaches the seam case, which needs a seventh value.
            std::mt19937 rng(seed + stride + static_cast<unsigned int>(rule));
            const std::vector<Face> faces = random_faces(rng, stride);
            expect_same_result(faces, stride, rule,
                               "seed " + std::to_string(seed) + ", stride " + std::to_string(stride) + ", rule " +
                                   std::to_string(rule));
        }
    }
}

TEST(PolygonTriangulator, ConvexQuadsAreFans) {
    // Counter-clockwise about the normal: (0, 1, 2), (0, 2, 3); clockwise: the fan runs backwards.
    std::vector<Face> faces(2);
    const std::vector<std::vector<double>> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    faces[0] = {square, {0, 1, 2, 3}, Vec3f(0, 0, 1)};
    faces[1] = {square, {0, 1, 2, 3}, Vec3f(0, 0, -1)};
    PolygonTriangulator up(3, Tessellator::WINDING_ODD);
    up.begin_face();
    for (int k = 0; k < 4; ++k)
        up.add_corner(square[static_cast<std::size_t>(k)].data(), k);
    EXPECT_EQ(up.end_face(Vec3f(0, 0, 1)), 2u);
    EXPECT_EQ(up.triangles(), (std::vector<unsigned int>{0, 1, 2, 0, 2, 3}));
    up.begin_face();
    for (int k = 0; k < 4; ++k)
        up.add_corner(square[static_cast<std::size_t>(k)].data(), k);
    EXPECT_EQ(up.end_face(Vec3f(0, 0, -1)), 2u);
    // Triangles accumulate over faces. The second square has the same corners, so it refers to
    // vertices 0 to 3 again, and its reversed fan follows the first.
    EXPECT_EQ(up.triangles(), (std::vector<unsigned int>{0, 1, 2, 0, 2, 3, 0, 3, 2, 0, 2, 1}));
    expect_same_result(faces, 3, Tessellator::WINDING_ODD, "square");
}

TEST(PolygonTriangulator, NaNCornerAndHashCollision) {
    // A corner with a NaN coordinate is left out, as the tessellator leaves it out.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Face> faces(1);
    // Without the third corner the rest is the unit square.
    faces[0] = {{{0, 0, 0}, {1, 0, 0}, {nan, 1, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 3, 4}, Vec3f(0, 0, 1)};
    expect_same_result(faces, 3, Tessellator::WINDING_ODD, "NaN corner");

    // Two corners whose values hash alike stay two vertices.
    const auto from_bits = [](unsigned long long bits) {
        double d = 0;
        std::memcpy(&d, &bits, sizeof(d));
        return d;
    };
    const std::vector<double> a = {from_bits(0x3FF60F05CBFF22F4ULL), 2541.0, 0.0};
    const std::vector<double> b = {from_bits(0x3FF0D758B7A448FDULL), 2667.0, 0.0};
    // A precondition: if these values stopped sharing a hash, the checks below would pass without
    // testing a collision, so the test ends here.
    ASSERT_EQ(tq::hash(a.data(), a.data() + 3), tq::hash(b.data(), b.data() + 3));
    PolygonTriangulator triangulator(3, Tessellator::WINDING_ODD);
    triangulator.begin_face();
    triangulator.add_corner(a.data(), 1);
    triangulator.add_corner(b.data(), 2);
    // A third corner off the line through the other two gives the face an area. Had the first two
    // been merged, there would be two vertices and no triangle.
    const std::vector<double> apex = {0.0, 2600.0, 0.0};
    triangulator.add_corner(apex.data(), 3);
    EXPECT_EQ(triangulator.end_face(Vec3f(0, 0, 1)), 1u);
    EXPECT_EQ(triangulator.vertex_count(), 3u);
}

} // namespace
