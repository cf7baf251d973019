// The arrays the triangle uploads assemble, without OpenGL: both paths of surface meshes, polyhedral
// faces by side, every colouring, triangle ranges, and the entry's fallbacks.
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_test_support.h"

#include <tavmar/core/standard_properties.h>
#include <tavmar/renderer/buffer_assembly.h>
#include <tests/util/util_test_support.h>

namespace {

using buffer_test::Vec2f;
using buffer_test::Vec3f;
using tq::State;
using tq::SurfaceMesh;
using tq::buffer::Arrays;
using tq::buffer::internal::triangle_arrays;

template <class T> using A = tq::buffer::Array<T>;
using Range = std::pair<int, int>;

// Reads the stored first and last triangle of every face slot, both inclusive, deleted faces among
// them. If the property is missing, (-9, -9) fills in, a pair no upload writes, so a comparison
// fails instead of crashing.
std::vector<Range> ranges_of(const SurfaceMesh &mesh) {
    std::vector<Range> out;
    const auto ranges = mesh.get_face_property<Range>("f:triangle_range");
    for (unsigned int f = 0; f < mesh.faces_size(); ++f)
        out.push_back(ranges ? ranges[f] : Range(-9, -9));
    return out;
}

// Three indices make a triangle when indices are sent; otherwise three consecutive positions do.
std::size_t triangle_count(const Arrays &a) {
    return (a.indices.sent() ? a.indices.values().size() : a.positions.values().size()) / 3;
}

TEST(BufferTriangles, TriangleMeshIsIndexedWithoutTessellation) {
    auto mesh = buffer_test::two_triangles();
    State state;
    tq_test::CapturingLogger log;
    Arrays a;
    ASSERT_TRUE(triangle_arrays(*mesh, state, a));
    // Compared by address: the upload refers to the mesh's own point vector rather than a copy, so
    // the arrays must not be read after the mesh is gone.
    EXPECT_EQ(&a.positions.values(), &mesh->points());
    EXPECT_EQ(a.indices.values(), (std::vector<unsigned int>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(a.normals.values().size(), 4u);
    EXPECT_EQ(a.normals.values()[0], Vec3f(0, 0, 1)); // recomputed into "v:normal"
    // An array the colouring does not need is marked for release instead of being left alone, so
    // colours from an earlier upload cannot linger.
    EXPECT_EQ(a.colors.action(), A<Vec3f>::RELEASE);
    EXPECT_EQ(ranges_of(*mesh), (std::vector<Range>{{0, 0}, {1, 1}}));
    // The polygon path logs a vertex count; its absence shows that the triangulator was not used.
    EXPECT_EQ(log.count("num of vertices"), 0);
}

// One quadrangle among triangles sends every face through the triangulator.
TEST(BufferTriangles, QuadAmongTrianglesTakesThePolygonPath) {
    auto mesh = buffer_test::quad_row(2, true); // two quads and a triangle, 7 vertices
    State state;
    tq_test::CapturingLogger log;
    Arrays a;
    ASSERT_TRUE(triangle_arrays(*mesh, state, a));
    EXPECT_EQ(log.count("num of vertices in model/sent to GPU: 7/7"), 1);
    EXPECT_EQ(a.positions.values().size(), 7u); // uniform colour: each vertex once
    // Two triangles for each quadrangle and one for the triangle on top: 2 + 2 + 1. The area is
    // likewise two unit squares plus a triangle of base 1 and height 1, 2.5 in all.
    EXPECT_EQ(triangle_count(a), 5u);
    EXPECT_FLOAT_EQ(buffer_test::area(a), 2.5f);
    EXPECT_EQ(ranges_of(*mesh), (std::vector<Range>{{0, 1}, {2, 3}, {4, 4}}));
}

// Each polygon is the only face of its mesh. The area helper adds unsigned areas, so triangles
// that overlap or spill out of a concave outline make the sum too large. The dart split from its
// first corner would give 2 + 0.5 = 2.5 instead of 1.5.
TEST(BufferTriangles, ManyCornersAndConcavePolygons) {
    struct Case {
        std::string name;
        std::vector<Vec3f> corners;
        float area;
    };
    std::vector<Vec3f> circle;
    for (int k = 0; k < 150; ++k) {
        const double angle = 6.283185307179586 * k / 150.0;
        circle.emplace_back(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0.0f);
    }
    // The polygon's own area, summed over triangles from the centre, with the modulo closing the
    // last side. Pi would not do: 150 corners enclose about 3.1407, some 0.0009 less, which is
    // more than the 1e-4 tolerance below.
    float circle_area = 0.0f;
    for (std::size_t k = 0; k < circle.size(); ++k)
        circle_area += 0.5f * tq::cross(circle[k], circle[(k + 1) % circle.size()]).z;
    // The L is a 2 x 1 block plus a unit square, 3 in all. The dart is a triangle of area 2 less a
    // notch of area 0.5.
    const std::vector<Case> cases = {
        {"150 corners", circle, circle_area},
        {"L-shape",
         {Vec3f(0, 0, 0), Vec3f(2, 0, 0), Vec3f(2, 1, 0), Vec3f(1, 1, 0), Vec3f(1, 2, 0), Vec3f(0, 2, 0)},
         3.0f},
        {"dart", {Vec3f(0, 0, 0), Vec3f(2, 1, 0), Vec3f(0, 2, 0), Vec3f(0.5f, 1, 0)}, 1.5f},
    };
    for (const Case &c : cases) {
        SurfaceMesh mesh;
        std::vector<SurfaceMesh::Vertex> vertices;
        for (const Vec3f &p : c.corners)
            vertices.push_back(mesh.add_vertex(p));
        ASSERT_TRUE(mesh.add_face(vertices).is_valid()) << c.name;
        State state;
        Arrays a;
        ASSERT_TRUE(triangle_arrays(mesh, state, a)) << c.name;
        // A simple polygon with n corners splits into n - 2 triangles whatever the diagonals. For
        // 150 corners that is 148 triangles, so the inclusive range is {0, 147}.
        EXPECT_EQ(triangle_count(a), c.corners.size() - 2) << c.name;
        EXPECT_NEAR(buffer_test::area(a), c.area, 1e-4f) << c.name;
        EXPECT_EQ(ranges_of(mesh), (std::vector<Range>{{0, static_cast<int>(c.corners.size()) - 3}})) << c.name;
    }
}

// Deleted faces add no triangles and no ranges; their old ranges stay.
TEST(BufferTriangles, DeletedFacesAreLeftOut) {
    auto mesh = buffer_test::tetrahedron();
    // Filled with a recognisable pair before the deletion, so a slot the upload skips can be told
    // from one it writes.
    mesh->add_face_property<Range>("f:triangle_range", Range(7, 7));
    mesh->delete_face(SurfaceMesh::Face(1));
    State state;
    Arrays a;
    ASSERT_TRUE(triangle_arrays(*mesh, state, a));
    EXPECT_EQ(a.indices.values().size(), 9u);
    // The deleted face keeps its slot, as the mesh is not compacted, while triangle numbers run on
    // without a gap: face 2 gets triangle 1, not 2.
    EXPECT_EQ(ranges_of(*mesh), (std::vector<Range>{{0, 0}, {7, 7}, {1, 1}, {2, 2}}));
    for (const unsigned int i : a.indices.values())
        EXPECT_FALSE(mesh->is_deleted(SurfaceMesh::Vertex(static_cast<int>(i))));
}

// A "f:triangle_range" of another value type is left alone (not written through a null handle).
TEST(BufferTriangles, ForeignTriangleRangeProperty) {
    auto mesh = buffer_test::quad_row(1, true);
    // Occupies the property name with float values, so the upload cannot get a range property
    // under it. The triangles must still be assembled, with one warning in place of the ranges.
    auto foreign = mesh->add_face_property<float>("f:triangle_range", 4.5f);
    State state;
    tq_test::CapturingLogger log;
    Arrays a;
    ASSERT_TRUE(triangle_arrays(*mesh, state, a));
    EXPECT_EQ(triangle_count(a), 3u);
    EXPECT_EQ(foreign.vector(), (std::vector<float>{4.5f, 4.5f}));
    EXPECT_EQ(log.count("triangle ranges not stored"), 1);

    // Normals of another value type: no crash, zero normals (the shader takes face normals).
    auto other = buffer_test::two_triangles();
    // The name is taken by double vectors, so float normals can be neither read nor created under
    // it. The array still has one entry for each of the four vertices.
    other->add_vertex_property<tq::Vec3d>("v:normal");
    ASSERT_TRUE(triangle_arrays(*other, state, a));
    EXPECT_EQ(a.normals.values(), std::vector<Vec3f>(4, Vec3f(0, 0, 0)));
}

TEST(BufferTriangles, FaceColours) {
    auto closed = buffer_test::tetrahedron();
    auto colors = closed->add_face_property<Vec3f>("f:color");
    for (unsigned int f = 0; f < 4; ++f)
        colors[f] = Vec3f(static_cast<float>(f), 2.0f, -1.0f); // outside [0, 1]: sent as stored
    State state;
    state.set_property_coloring(State::FACE, "f:color");
    Arrays a;
    ASSERT_TRUE(triangle_arrays(*closed, state, a));
    // With a colour per face no corner can be shared: 4 faces x 3 corners, without indices. Corner
    // 3 is the first one of face 1 and so carries that face's colour.
    EXPECT_EQ(a.positions.values().size(), 12u);
    EXPECT_EQ(a.colors.values().size(), 12u);
    EXPECT_EQ(a.colors.values()[3], Vec3f(1, 2, -1));
    EXPECT_EQ(a.indices.action(), A<unsigned int>::RELEASE);
    EXPECT_EQ(ranges_of(*closed), (std::vector<Range>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));

    // Quadrangles: one colour everywhere shares every vertex; a colour per face splits them.
    auto quads = buffer_test::quad_row(3, false);
    auto quad_colors = quads->add_face_property<Vec3f>("f:color", Vec3f(1, 0, 0));
    ASSERT_TRUE(triangle_arrays(*quads, state, a));
    EXPECT_EQ(a.positions.values().size(), 8u);
    EXPECT_EQ(a.indices.values().size(), 18u);
    // The middle square now differs from both neighbours, so its four vertices are needed twice: 8
    // + 4 = 12. With equal colours, 8 vertices and 6 triangles x 3 = 18 indices were enough.
    quad_colors[1] = Vec3f(0, 1, 0);
    ASSERT_TRUE(triangle_arrays(*quads, state, a));
    EXPECT_EQ(a.positions.values().size(), 12u);
}

TEST(BufferTriangles, VertexColoursAndTexcoords) {
    auto mesh = buffer_test::two_triangles();
    auto colors = mesh->add_vertex_property<Vec3f>("v:color", Vec3f(0, 0, 1));
    State state;
    state.set_property_coloring(State::VERTEX, "v:color");
    Arrays a;
    ASSERT_TRUE(triangle_arrays(*mesh, state, a));
    // Vertex colours match the points one to one, so the property's own storage is sent and the
    // indices can stay.
    EXPECT_EQ(&a.colors.values(), &colors.vector());
    EXPECT_TRUE(a.indices.sent());

    // Halfedge coordinates that differ across the diagonal: each face keeps its own at the shared corners.
    auto seam = mesh->add_halfedge_property<Vec2f>("h:texcoord", Vec2f(0, 0));
    // The coordinate is the index of the halfedge's face. At both ends of the diagonal, face 0
    // therefore asks for 0 and face 1 for 1, which a single shared vertex cannot hold.
    for (const SurfaceMesh::Halfedge h : mesh->halfedges())
        seam[h] = Vec2f(static_cast<float>(mesh->face(h).idx()), 0.0f);
    state.set_texture_coloring(State::HALFEDGE, "h:texcoord", nullptr, 1.0f, 0.0f);
    ASSERT_TRUE(triangle_arrays(*mesh, state, a));
    EXPECT_EQ(a.texcoords.values(),
              (std::vector<Vec2f>{Vec2f(0, 0), Vec2f(0, 0), Vec2f(0, 0), Vec2f(1, 0), Vec2f(1, 0), Vec2f(1, 0)}));
    EXPECT_EQ(a.indices.action(), A<unsigned int>::RELEASE);

    // The polygon path splits only where coordinates differ. Here the vertices of the middle edge
    // are doubled and the squares stay indexed, whereas the triangle mesh above gives up sharing
    // altogether.
    auto quads = buffer_test::quad_row(2, false);
    auto quad_seam = quads->add_halfedge_property<Vec2f>("h:texcoord", Vec2f(0, 0));
    for (const SurfaceMesh::Halfedge h : quads->halfedges())
        quad_seam[h] = Vec2f(static_cast<float>(quads->face(h).idx()), 0.0f);
    tq_test::CapturingLogger log;
    ASSERT_TRUE(triangle_arrays(*quads, state, a));
    EXPECT_EQ(a.positions.values().size(), 8u); // the middle edge's two vertices twice
    EXPECT_EQ(log.count("Num of vertices in model/sent to GPU: 6/8"), 1);
}

TEST(BufferTriangles, ScalarFieldOnFaces) {
    auto mesh = buffer_test::two_triangles();
    auto values = mesh->add_face_property<float>("f:value");
    values[0] = 1.0f;
    values[1] = 3.0f;
    State state;
    // Cutting 5% from only two values must not collapse the range: it stays 1 to 3, so the faces
    // land at (1 - 1) / 2 = 0 and (3 - 1) / 2 = 1. The second coordinate is fixed at 0.5.
    state.set_scalar_coloring(State::FACE, "f:value", nullptr, 0.05f, 0.05f);
    Arrays a;
    ASSERT_TRUE(triangle_arrays(*mesh, state, a));
    EXPECT_EQ(a.positions.values().size(), 6u);
    EXPECT_EQ(a.texcoords.values(), (std::vector<Vec2f>{Vec2f(0, 0.5f), Vec2f(0, 0.5f), Vec2f(0, 0.5f), Vec2f(1, 0.5f),
                                                        Vec2f(1, 0.5f), Vec2f(1, 0.5f)}));
    EXPECT_EQ(a.indices.action(), A<unsigned int>::RELEASE);
    EXPECT_EQ(ranges_of(*mesh), (std::vector<Range>{{0, 0}, {1, 1}}));

    // The polygon path goes face by face and stays non-indexed; the line counts uploaded corners.
    auto quads = buffer_test::quad_row(2, true);
    // Same property name but another value type, so the unchanged state also covers char fields.
    // Five triangles x 3 corners give the 15 positions.
    quads->add_face_property<char>("f:value", -1);
    tq_test::CapturingLogger log;
    ASSERT_TRUE(triangle_arrays(*quads, state, a));
    EXPECT_EQ(a.positions.values().size(), 15u);
    EXPECT_EQ(a.indices.action(), A<unsigned int>::RELEASE);
    EXPECT_EQ(log.count("num of vertices in model/sent to GPU: 7/15"), 1);
    for (const Vec2f &t : a.texcoords.values())
        EXPECT_EQ(t, Vec2f(0.5f, 0.5f)); // a constant field sits in the middle of the map
}

// Flat DTMs and CHMs with no-data cells colour finitely.
TEST(BufferTriangles, ScalarFieldOnVertices) {
    auto mesh = buffer_test::quad_row(2, false);
    auto height = tq::add_property(*mesh, tq::prop::height, 0.0f);
    // Vertex 3 is the top of the edge both squares share. NaN is unequal even to itself, so
    // matching corners by comparing values would send this vertex twice; the count of 6 below
    // rules that out.
    height[3] = std::numeric_limits<float>::quiet_NaN();
    height[5] = 4.0f;
    State state;
    state.set_scalar_coloring(State::VERTEX, "v:height", nullptr, 0.0f, 0.0f);
    Arrays a;
    ASSERT_TRUE(triangle_arrays(*mesh, state, a));
    EXPECT_TRUE(a.indices.sent());
    EXPECT_EQ(a.positions.values().size(), 6u); // every vertex once: equal values share
    for (const Vec2f &t : a.texcoords.values())
        EXPECT_TRUE(std::isfinite(t[0]));

    auto triangles = buffer_test::two_triangles();
    // A flat field has a range of zero width, where (v - min) / (max - min) would be 0 / 0. The
    // triangle path must put it at 0.5 as well.
    tq::add_property(*triangles, tq::prop::height, 2.0f);
    ASSERT_TRUE(triangle_arrays(*triangles, state, a));
    EXPECT_EQ(a.texcoords.values(), std::vector<Vec2f>(4, Vec2f(0.5f, 0.5f)));
    EXPECT_EQ(a.indices.values().size(), 6u);
}

TEST(BufferTriangles, PolyMeshSides) {
    auto cells = buffer_test::two_cells();
    State state;
    Arrays border, interior;
    tq_test::CapturingLogger log;
    // The flag picks the side: true takes the faces on the border, false the ones between two
    // cells. Each call logs its own vertex count, hence two messages.
    ASSERT_TRUE(triangle_arrays(*cells, state, true, border));
    ASSERT_TRUE(triangle_arrays(*cells, state, false, interior));
    EXPECT_EQ(triangle_count(border), 6u);
    EXPECT_EQ(triangle_count(interior), 1u);
    EXPECT_EQ(log.count("num of vertices in model/sent to GPU: 5/"), 2);

    // Both sides share one colour scale over all faces.
    auto values = cells->add_face_property<double>("f:value", 0.0);
    // The interior face alone would be a constant field and land at 0.5. It gets 0 only because
    // the range runs from 5 to 10 over the faces of both sides.
    for (unsigned int f = 0; f < cells->n_faces(); ++f)
        values[f] = cells->is_border(tq::PolyMesh::Face(static_cast<int>(f))) ? 10.0 : 5.0;
    state.set_scalar_coloring(State::FACE, "f:value", nullptr, 0.0f, 0.0f);
    ASSERT_TRUE(triangle_arrays(*cells, state, false, interior));
    EXPECT_EQ(interior.texcoords.values(), std::vector<Vec2f>(3, Vec2f(0.0f, 0.5f)));

    // A closed cell sends everything to the border side and empty arrays to the interior one.
    tq::PolyMesh one;
    // C++ leaves the order of these four add_vertex calls open, so the vertex indices may vary
    // between compilers. Nothing below depends on them.
    one.add_tetra(one.add_vertex(Vec3f(0, 0, 0)), one.add_vertex(Vec3f(1, 0, 0)), one.add_vertex(Vec3f(0, 1, 0)),
                  one.add_vertex(Vec3f(0, 0, 1)));
    state.set_uniform_coloring(tq::Vec4f(1, 1, 1, 1));
    ASSERT_TRUE(triangle_arrays(one, state, false, interior));
    // The array still held the previous mesh's interior triangle. It has to be sent empty, not
    // skipped, or that triangle would stay.
    EXPECT_TRUE(interior.positions.sent());
    EXPECT_TRUE(interior.positions.values().empty());
}

// Two outcomes are told apart. A property that cannot be used gives a warning, a fall back to
// uniform colour and a successful upload. A location the model's triangles do not support gives a
// message, an unchanged method and no upload.
TEST(BufferTriangles, EntryMessages) {
    struct Case {
        std::string name;
        bool poly;
        State::Method method;
        State::Location location;
        std::string property;
        std::string warning;
        State::Method method_after;
    };
    const std::vector<Case> cases = {
        {"face colour, poly", true, State::COLOR_PROPERTY, State::FACE, "f:color",
         "color property 'f:color' not found on faces (use uniform coloring)", State::UNIFORM_COLOR},
        {"face colour, surface", false, State::COLOR_PROPERTY, State::FACE, "f:color",
         "Color property 'f:color' not found on faces (use uniform coloring)", State::UNIFORM_COLOR},
        {"unsigned short on vertices", false, State::SCALAR_FIELD, State::VERTEX, "v:classification",
         "Scalar field 'v:classification' not found on vertices (use uniform coloring)", State::UNIFORM_COLOR},
        {"halfedge texcoords, poly", true, State::TEXTURE, State::HALFEDGE, "h:texcoord", "Should not happenh:texcoord",
         State::TEXTURE},
        {"edge colours", false, State::COLOR_PROPERTY, State::EDGE, "e:color", "Should not happene:color",
         State::COLOR_PROPERTY},
        {"halfedge texcoords missing", false, State::TEXTURE, State::HALFEDGE, "h:uv",
         "Texcoord property 'h:uv' not found on halfedges (use uniform coloring)", State::UNIFORM_COLOR},
    };
    for (const Case &c : cases) {
        auto surface = buffer_test::two_triangles();
        // The property does exist, so the "not found" message for it comes from its value type:
        // unsigned short is not accepted as a scalar field.
        surface->add_vertex_property<unsigned short>("v:classification", 2);
        auto poly = buffer_test::two_cells();
        State state;
        state.set_coloring(c.method, c.location, c.property);
        tq_test::CapturingLogger log;
        Arrays a;
        const bool uploaded = c.poly ? triangle_arrays(*poly, state, true, a) : triangle_arrays(*surface, state, a);
        EXPECT_EQ(log.count(c.warning), 1) << c.name;
        EXPECT_EQ(state.coloring_method(), c.method_after) << c.name;
        // The name survives the fall back; only the method changes.
        EXPECT_EQ(state.property_name(), c.property) << c.name;
        EXPECT_EQ(uploaded, c.method_after == State::UNIFORM_COLOR) << c.name;
    }

    // Without any geometry the entry reports failure instead of sending empty arrays, unlike the
    // empty interior side of a polyhedral mesh.
    tq::SurfaceMesh empty;
    State state;
    tq_test::CapturingLogger log;
    Arrays a;
    EXPECT_FALSE(triangle_arrays(empty, state, a));
    EXPECT_EQ(log.count("Model has no valid geometry"), 1);
}

} // namespace
