/*
 * Tests tq::PolyMesh, which stores vertices, edges, half-faces and cells together with the
 * relations between them. Shared helpers build small meshes, and the tests compare handles,
 * normals, properties and boundary loops with values worked out by hand. Handles are indices given
 * out in order of creation, so expectations such as HalfFace(2 * f) depend on the order of the add
 * calls. expect_consistent walks the relations from both ends and closes many of the tests. The
 * record and file tests at the end pin the binary layout down to the byte and give the reader cut
 * or altered data.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/poly_mesh.h>

#include "mesh_test_support.h"

namespace {

using tq::PolyMesh;
using tq::Vec;
using Vertex = PolyMesh::Vertex;
using Edge = PolyMesh::Edge;
using HalfFace = PolyMesh::HalfFace;
using Face = PolyMesh::Face;
using Cell = PolyMesh::Cell;
using Vec3 = Vec<3, float>;

// Turns handles into plain ints so that they compare with literal lists. A vector keeps its own
// order, so the cyclic order of a loop stays visible, while a std::set comes out ascending.
template <class T> std::vector<int> indices(const T &handles) {
    std::vector<int> result;
    for (const auto &h : handles)
        result.push_back(h.idx());
    return result;
}

// Binary mode keeps a platform that translates line ends from altering the data. A file that
// cannot be opened gives an empty vector, not an error.
std::vector<char> read_bytes(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncation matters because the tests write the same path again and again, and a shorter file
// must not keep the tail of a longer one. The stream is flushed and closed on return, so the mesh
// can read the file at once.
void write_bytes(const std::string &file, const std::vector<char> &bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Each point takes the next free vertex index, so points[i] becomes Vertex(i) only when the mesh
// starts out empty.
void add_points(PolyMesh &mesh, const std::vector<Vec3> &points) {
    for (const Vec3 &p : points)
        mesh.add_vertex(p);
}

// A tetrahedron with vertex 3 above the counter-clockwise triangle (0, 1, 2).
void tetrahedron(PolyMesh &mesh) {
    add_points(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)});
    // The literal indices need an empty mesh. ClearAssignAndCopy calls this after clear() for that
    // reason.
    mesh.add_tetra(Vertex(0), Vertex(1), Vertex(2), Vertex(3));
}

// Vertices 0 to 3 run counter-clockwise round the bottom (z = 0) as seen from above, and 4 to 7
// repeat that order on top, so vertex i + 4 lies above vertex i. Needs an empty mesh, like
// tetrahedron().
void unit_cube(PolyMesh &mesh) {
    add_points(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 0, 1),
                      Vec3(1, 1, 1), Vec3(0, 1, 1)});
    mesh.add_hexa(Vertex(0), Vertex(1), Vertex(2), Vertex(3), Vertex(4), Vertex(5), Vertex(6), Vertex(7));
}

// Every relation is kept from both sides and every index is in range.
void expect_consistent(const PolyMesh &m) {
    // A failed ASSERT leaves this helper only; the calling test goes on with its next line.
    ASSERT_EQ(m.n_half_faces(), 2 * m.n_faces());
    for (unsigned int i = 0; i < m.n_half_faces(); ++i) {
        const HalfFace h(static_cast<int>(i));
        // Taking the opposite twice must lead back to the start, and both sides must name the same
        // face.
        EXPECT_EQ(m.opposite(m.opposite(h)), h);
        EXPECT_EQ(m.face(m.opposite(h)), m.face(h));
        for (const Edge e : m.edges(h))
            EXPECT_EQ(m.half_faces(e).count(h), 1u) << "half-face " << i;
        // A half-face on the border has no cell, so only those with a valid one are looked up in
        // that cell's list.
        if (m.cell(h).is_valid()) {
            const std::vector<HalfFace> &sides = m.half_faces(m.cell(h));
            EXPECT_NE(std::find(sides.begin(), sides.end(), h), sides.end());
        }
        // A vertex lists both sides of a face it belongs to. Each count is 0 or 1 because the
        // container is a set, so a sum of 2 means that both are present.
        for (const Vertex v : m.vertices(h))
            EXPECT_EQ(m.half_faces(v).count(h) + m.half_faces(v).count(m.opposite(h)), 2u);
    }
    for (unsigned int i = 0; i < m.n_edges(); ++i) {
        const Edge e(static_cast<int>(i));
        // Asserted rather than expected, because the find_edge call below indexes entries 0 and 1.
        ASSERT_EQ(m.vertices(e).size(), 2u);
        for (const Vertex v : m.vertices(e))
            EXPECT_EQ(m.edges(v).count(e), 1u);
        // The lookup by end points must give this very edge, which also fails if two edges join
        // the same pair of vertices.
        EXPECT_EQ(m.find_edge(m.vertices(e)[0], m.vertices(e)[1]), e);
        for (const Cell c : m.cells(e))
            EXPECT_EQ(m.edges(c).count(e), 1u);
    }
    for (unsigned int i = 0; i < m.n_cells(); ++i) {
        const Cell c(static_cast<int>(i));
        for (const Vertex v : m.vertices(c))
            EXPECT_EQ(m.cells(v).count(c), 1u);
    }
}

TEST(PolyMesh, NewMeshHoldsTheStandardProperties) {
    const PolyMesh mesh;
    std::ostringstream stats;
    mesh.property_stats(stats);
    // The text has no face section: a new mesh has no face properties, and a kind without any
    // prints no heading.
    EXPECT_EQ(stats.str(), "vertex properties:\n\tv:connectivity\n\tv:point\n"
                           "edge properties:\n\te:connectivity\n"
                           "halfface properties:\n\th:connectivity\n"
                           "cell properties:\n\tc:connectivity\n");
    EXPECT_EQ(mesh.n_vertices(), 0u);
    EXPECT_FALSE(mesh.get_face_property<Vec3>("f:normal"));
    EXPECT_FALSE(mesh.get_vertex_property<Vec3>("v:normal"));
}

TEST(PolyMesh, TriangleRecordsAndRepeatedFaces) {
    PolyMesh mesh;
    add_points(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)});
    const Vertex a(0), b(1), c(2);
    EXPECT_EQ(mesh.add_triangle(a, b, c), HalfFace(0));
    // Half-face 0 keeps the order passed in and half-face 1 holds it reversed. Face f thus owns
    // half-faces 2f and 2f + 1, a numbering the later tests build on.
    EXPECT_EQ(indices(mesh.vertices(HalfFace(0))), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(indices(mesh.vertices(HalfFace(1))), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(mesh.opposite(HalfFace(1)), HalfFace(0));
    EXPECT_FALSE(mesh.cell(HalfFace(0)).is_valid());
    EXPECT_EQ(mesh.n_edges(), 3u);
    // Edges are numbered along the loop as a-b, b-c, c-a, so Edge(1) joins vertices 1 and 2.
    EXPECT_EQ(indices(mesh.vertices(Edge(1))), (std::vector<int>{1, 2}));
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(indices(mesh.half_faces(Vertex(v))), (std::vector<int>{0, 1}));
        EXPECT_EQ(mesh.edges(Vertex(v)).size(), 2u);
        EXPECT_EQ(mesh.vertices(Vertex(v)).size(), 2u);
    }
    // Same loop (any rotation) gives half-face 0, the reversed loop half-face 1, nothing is added.
    const std::vector<std::vector<int>> loops = {{0, 1, 2}, {1, 2, 0}, {2, 1, 0}, {0, 2, 1}};
    const std::vector<int> expected = {0, 0, 1, 1};
    for (std::size_t i = 0; i < loops.size(); ++i)
        EXPECT_EQ(mesh.add_triangle(Vertex(loops[i][0]), Vertex(loops[i][1]), Vertex(loops[i][2])).idx(), expected[i]);
    EXPECT_EQ(mesh.n_faces(), 1u);
    EXPECT_EQ(mesh.n_edges(), 3u);
    expect_consistent(mesh);
    // The new vertex belongs to no edge, so the search has to end with an invalid handle. It comes
    // after the consistency check because it adds a vertex.
    EXPECT_FALSE(mesh.find_edge(a, mesh.add_vertex(Vec3(5, 5, 5))).is_valid());
}

TEST(PolyMesh, TetrahedronCellAndBoundary) {
    PolyMesh mesh;
    tetrahedron(mesh);
    EXPECT_EQ(mesh.n_faces(), 4u);
    EXPECT_EQ(mesh.n_half_faces(), 8u);
    EXPECT_EQ(mesh.n_edges(), 6u);
    EXPECT_EQ(mesh.n_cells(), 1u);
    EXPECT_EQ(mesh.vertices(Cell(0)).size(), 4u);
    EXPECT_EQ(mesh.edges(Cell(0)).size(), 6u);
    // The cell lists the even half-faces, one per face, which leaves the odd ones 1, 3, 5 and 7
    // without a cell.
    EXPECT_EQ(indices(mesh.half_faces(Cell(0))), (std::vector<int>{0, 2, 4, 6}));
    for (int h = 0; h < 8; ++h)
        EXPECT_EQ(mesh.cell(HalfFace(h)).is_valid(), h % 2 == 0) << h;
    EXPECT_TRUE(mesh.is_tetraheral_mesh());
    std::vector<std::vector<Vertex>> loops;
    // The boundary consists of the half-faces without a cell, taken in index order: loop k is
    // half-face 2k + 1, so loop 3 is half-face 7.
    mesh.extract_boundary(loops);
    ASSERT_EQ(loops.size(), 4u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(loops[static_cast<std::size_t>(k)], mesh.vertices(HalfFace(2 * k + 1)));
    // Each face normal (of half-face 2f, inside the cell) points away from the centre.
    const Vec3 centre(0.25f, 0.25f, 0.25f);
    for (int f = 0; f < 4; ++f) {
        // One corner is enough for the sign test, because every point in the plane of a face has
        // the same dot product with its normal.
        const Vec3 corner = mesh.position(mesh.vertices(HalfFace(2 * f))[0]);
        EXPECT_GT(dot(mesh.compute_face_normal(Face(f)), corner - centre), 0.0f) << f;
    }
    expect_consistent(mesh);
}

TEST(PolyMesh, SharedFaceBetweenTwoCellsIsNotBorder) {
    PolyMesh mesh;
    add_points(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 0, -1)});
    mesh.add_tetra(Vertex(0), Vertex(1), Vertex(2), Vertex(3));
    // The second cell passes the shared triangle (2, 1, 0) reversed: (0, 1, 2).
    mesh.add_tetra(Vertex(0), Vertex(2), Vertex(1), Vertex(4));
    // Two separate tetrahedra would have 4 + 4 = 8 faces; the shared triangle is found again and
    // counted once, which leaves 7.
    EXPECT_EQ(mesh.n_faces(), 7u);
    EXPECT_EQ(mesh.n_cells(), 2u);
    // The shared face carries a cell on each of its two sides, and that is what stops it from
    // being a border face.
    const HalfFace shared = mesh.find_half_face({Vertex(2), Vertex(1), Vertex(0)});
    ASSERT_TRUE(shared.is_valid());
    EXPECT_TRUE(mesh.cell(shared).is_valid());
    EXPECT_TRUE(mesh.cell(mesh.opposite(shared)).is_valid());
    EXPECT_NE(mesh.cell(shared), mesh.cell(mesh.opposite(shared)));
    EXPECT_FALSE(mesh.is_border(mesh.face(shared)));
    EXPECT_EQ(mesh.cells(mesh.find_edge(Vertex(0), Vertex(1))).size(), 2u);
    expect_consistent(mesh);
}

TEST(PolyMesh, NormalPropertiesOfAnotherTypeAreLeftAlone) {
    // Both names are tried against the same call, because update_vertex_normals also works on
    // f:normal. Each pass needs a new mesh so that only one of the two names is taken.
    for (const std::string name : {"v:normal", "f:normal"}) {
        PolyMesh mesh;
        unit_cube(mesh);
        if (name == "v:normal")
            mesh.add_vertex_property<int>(name, 7);
        else
            mesh.add_face_property<int>(name, 7);
        // Created before the update so that the message from that call is caught.
        tq::test::MeshLogCapture log;
        mesh.update_vertex_normals();
        EXPECT_TRUE(log.contains("exists with another value type")) << name;
        if (name == "v:normal")
            EXPECT_EQ(mesh.get_vertex_property<int>(name)[Vertex(0)], 7);
        else
            EXPECT_EQ(mesh.get_face_property<int>(name)[Face(0)], 7);
    }
}

TEST(PolyMesh, CubeNormalsPointOut) {
    PolyMesh mesh;
    unit_cube(mesh);
    // These counts fit a closed surface: 8 - 12 + 6 = 2.
    EXPECT_EQ(mesh.n_faces(), 6u);
    EXPECT_EQ(mesh.n_edges(), 12u);
    EXPECT_EQ(mesh.n_vertices(), 8u);
    EXPECT_FALSE(mesh.is_tetraheral_mesh());
    mesh.update_vertex_normals();
    const auto normals = mesh.get_vertex_property<Vec3>("v:normal");
    ASSERT_TRUE(normals);
    // Three faces at right angles meet at each corner, so the unit normal there has three
    // components of equal size, 1 / sqrt(3) or about 0.577.
    const float s = 1.0f / std::sqrt(3.0f);
    for (unsigned int i = 0; i < 8; ++i) {
        const Vertex v(static_cast<int>(i));
        const Vec3 &p = mesh.position(v);
        // Maps coordinate 0 to -s and 1 to +s. The corner (1, 0, 1) therefore expects (s, -s, s),
        // pointing away from the centre of the cube.
        const Vec3 expected((2 * p[0] - 1) * s, (2 * p[1] - 1) * s, (2 * p[2] - 1) * s);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(normals[v][static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)], 1e-6);
    }
    // No separate call made these: update_vertex_normals fills f:normal as well.
    const auto face_normals = mesh.get_face_property<Vec3>("f:normal");
    for (int f = 0; f < 6; ++f) {
        const Vec3 corner = mesh.position(mesh.vertices(HalfFace(2 * f))[0]);
        // A corner lies 0.5 from the centre along the outward normal of its face, so an outward
        // unit normal gives about 0.5 and an inward one about -0.5.
        EXPECT_GT(dot(face_normals[Face(f)], corner - Vec3(0.5f, 0.5f, 0.5f)), 0.0f);
    }
    EXPECT_FLOAT_EQ(mesh.edge_length(mesh.find_edge(Vertex(0), Vertex(1))), 1.0f);
    expect_consistent(mesh);
}

TEST(PolyMesh, DegenerateFaces) {
    PolyMesh mesh;
    // Vertices 0 and 1 share a position but stay separate vertices, since points are not merged.
    // Vertices 0, 3 and 4 lie on the x axis at 0, 1 and 2.
    add_points(mesh, {Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(1, 1, 0)});
    mesh.add_triangle(Vertex(0), Vertex(1), Vertex(2));        // two corners at one place
    mesh.add_triangle(Vertex(0), Vertex(3), Vertex(4));        // collinear, the middle corner tested
    mesh.add_quad(Vertex(0), Vertex(3), Vertex(4), Vertex(5)); // straight corner of a quad is fine
    EXPECT_TRUE(mesh.is_degenerate(Face(0)));
    EXPECT_TRUE(mesh.is_degenerate(Face(1)));
    EXPECT_FALSE(mesh.is_degenerate(Face(2)));
    tq::test::MeshLogCapture log;
    mesh.update_face_normals();
    EXPECT_TRUE(log.contains("Model has 2 degenerate faces"));
    // Two equal corners leave a zero cross product, which has no direction to normalise, so the
    // face gets (0, 0, 1) in its place.
    EXPECT_EQ(mesh.get_face_property<Vec3>("f:normal")[Face(0)], Vec3(0, 0, 1));
}

TEST(PolyMesh, FindHalfFaceNeedsTheSameCyclicOrder) {
    PolyMesh mesh;
    unit_cube(mesh);
    // This is the bottom face as seen from below. The next loop has the same four vertices in an
    // order that is neither a rotation nor a reversal, so a comparison of vertex sets alone would
    // wrongly accept it.
    EXPECT_TRUE(mesh.find_half_face({Vertex(3), Vertex(2), Vertex(1), Vertex(0)}).is_valid());
    EXPECT_FALSE(mesh.find_half_face({Vertex(0), Vertex(2), Vertex(3), Vertex(1)}).is_valid());
    EXPECT_FALSE(mesh.find_half_face({}).is_valid());
    // Vertices 0 and 6 are opposite corners of the cube, joined by a diagonal and not by an edge.
    EXPECT_FALSE(mesh.find_edge(Vertex(0), Vertex(6)).is_valid());
}

TEST(PolyMesh, ClearAssignAndCopy) {
    PolyMesh mesh;
    unit_cube(mesh);
    mesh.add_vertex_property<Vec3>("v:color");
    mesh.add_face_property<int>("f:label");
    mesh.set_name("cube");

    PolyMesh assigned;
    // assign takes over the points and connectivity but not the added properties, so v:color is
    // absent afterwards.
    assigned.assign(mesh);
    EXPECT_EQ(assigned.n_vertices(), 8u);
    EXPECT_EQ(assigned.n_cells(), 1u);
    EXPECT_FALSE(assigned.get_vertex_property<Vec3>("v:color"));
    EXPECT_EQ(assigned.points(), mesh.points());
    // 12 half-faces, two for each of the 6 faces of the cube.
    for (int h = 0; h < 12; ++h)
        EXPECT_EQ(assigned.vertices(HalfFace(h)), mesh.vertices(HalfFace(h)));
    expect_consistent(assigned);

    PolyMesh copy;
    // Unlike assign, operator= brings the added properties along. The name is left out by both
    // checks' source mesh being "cube" while the copy still reports "unknown".
    copy = mesh;
    EXPECT_TRUE(copy.get_vertex_property<Vec3>("v:color"));
    EXPECT_EQ(copy.name(), "unknown");
    expect_consistent(copy);

    mesh.clear();
    EXPECT_EQ(mesh.n_vertices(), 0u);
    EXPECT_EQ(mesh.n_faces(), 0u);
    // clear() drops v:color and f:label along with the elements, but the standard properties stay,
    // now without entries.
    EXPECT_EQ(mesh.vertex_properties(), (std::vector<std::string>{"v:connectivity", "v:point"}));
    EXPECT_TRUE(mesh.face_properties().empty());
    tetrahedron(mesh); // the standard handles still work
    expect_consistent(mesh);
}

TEST(PolyMeshRecords, SetsAndListsInTheStream) {
    std::stringstream stream;
    // A set is written as a 32-bit count followed by its indices in ascending order: 3, 2, 5, 7,
    // whatever the order of insertion. That makes 4 words, or 16 bytes.
    tq::internal::write(stream, std::set<Vertex>{Vertex(7), Vertex(2), Vertex(5)});
    const std::string bytes = stream.str();
    ASSERT_EQ(bytes.size(), 16u);
    std::int32_t values[4];
    std::memcpy(values, bytes.data(), 16);
    EXPECT_EQ(std::vector<int>(values, values + 4), (std::vector<int>{3, 2, 5, 7}));

    // The count of 3 covers words read, not distinct handles: 5, 5, 2 leaves {2, 5}. The Edge(9)
    // already in the set must be gone afterwards.
    std::stringstream repeated;
    for (const std::int32_t v : {3, 5, 5, 2})
        repeated.write(reinterpret_cast<const char *>(&v), 4);
    std::set<Edge> edges{Edge(9)};
    tq::internal::read(repeated, edges);
    EXPECT_EQ(indices(edges), (std::vector<int>{2, 5}));

    std::stringstream list;
    // Read in order as two vertices (9, 4), no edges, cell -1 and opposite -1. The vertices are a
    // list and not a set, so 9 stays in front of 4.
    for (const std::int32_t v : {2, 9, 4, 0, -1, -1})
        list.write(reinterpret_cast<const char *>(&v), 4);
    PolyMesh::HalfFaceConnectivity record;
    record.read(list);
    EXPECT_EQ(indices(record.vertices), (std::vector<int>{9, 4}));
    EXPECT_TRUE(record.edges.empty());
    EXPECT_EQ(record.cell, Cell(-1));
    EXPECT_TRUE(static_cast<bool>(list));
}

TEST(PolyMeshRecords, HostileCountsReadOnlyWhatTheStreamHolds) {
    std::stringstream stream;
    // The count claims 0xffffffff entries but only two words follow, so reading has to stop when
    // the stream ends and not reserve or loop by the count.
    for (const std::uint32_t v : {0xffffffffu, 4u, 8u})
        stream.write(reinterpret_cast<const char *>(&v), 4);
    std::stringstream copy(stream.str());
    std::set<Cell> cells;
    tq::internal::read(stream, cells);
    // The -1 comes from the read that ran out of data: its handle still holds the invalid index
    // when it enters the set.
    EXPECT_EQ(indices(cells), (std::vector<int>{-1, 4, 8}));
    EXPECT_FALSE(static_cast<bool>(stream));

    PolyMesh::CellConnectivity record;
    record.read(copy);
    EXPECT_FALSE(static_cast<bool>(copy));
    // Two words are left after the count, so at most those two entries and one from the failed
    // read can be there.
    EXPECT_LE(record.vertices.size(), 3u);
}

TEST(PolyMeshFile, TetrahedronRoundTripIs964Bytes) {
    tav_test::TempDir dir;
    PolyMesh mesh;
    tetrahedron(mesh);
    // Added to show that extra properties stay out of the file: the size below has no room for it,
    // and the loaded mesh lacks it.
    mesh.add_vertex_property<float>("v:height");
    const std::string file = dir.file("tetra.pm");
    ASSERT_TRUE(mesh.write(file));
    // Header 16 bytes. Each vertex has 4 counts and 3 + 3 + 6 + 1 indices (68 bytes), each edge 3
    // counts and 2 + 4 + 1 (40), each half-face 2 counts, 3 + 3 indices, cell and opposite (40),
    // the cell 3 counts and 4 + 6 + 4 (68), each point 12. In all 16 + 4 * 68 + 6 * 40 + 8 * 40 +
    // 68 + 4 * 12 = 964.
    EXPECT_EQ(std::filesystem::file_size(file), 964u);

    PolyMesh loaded;
    ASSERT_TRUE(loaded.read(file));
    EXPECT_EQ(loaded.n_vertices(), 4u);
    EXPECT_EQ(loaded.n_edges(), 6u);
    EXPECT_EQ(loaded.n_faces(), 4u);
    EXPECT_EQ(loaded.n_cells(), 1u);
    EXPECT_EQ(loaded.points(), mesh.points());
    EXPECT_FALSE(loaded.get_vertex_property<float>("v:height"));
    for (int i = 0; i < 4; ++i) {
        const Vertex v(i);
        EXPECT_EQ(loaded.vertices(v), mesh.vertices(v));
        EXPECT_EQ(loaded.edges(v), mesh.edges(v));
        EXPECT_EQ(loaded.half_faces(v), mesh.half_faces(v));
        EXPECT_EQ(loaded.cells(v), mesh.cells(v));
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(loaded.vertices(Edge(i)), mesh.vertices(Edge(i)));
        EXPECT_EQ(loaded.half_faces(Edge(i)), mesh.half_faces(Edge(i)));
        EXPECT_EQ(loaded.cells(Edge(i)), mesh.cells(Edge(i)));
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(loaded.vertices(HalfFace(i)), mesh.vertices(HalfFace(i)));
        EXPECT_EQ(loaded.edges(HalfFace(i)), mesh.edges(HalfFace(i)));
        EXPECT_EQ(loaded.cell(HalfFace(i)), mesh.cell(HalfFace(i)));
        EXPECT_EQ(loaded.opposite(HalfFace(i)), mesh.opposite(HalfFace(i)));
    }
    EXPECT_EQ(loaded.half_faces(Cell(0)), mesh.half_faces(Cell(0)));
    EXPECT_EQ(loaded.vertices(Cell(0)), mesh.vertices(Cell(0)));
    EXPECT_EQ(loaded.edges(Cell(0)), mesh.edges(Cell(0)));
    expect_consistent(loaded);

    // Writing the loaded mesh gives the same bytes.
    ASSERT_TRUE(loaded.write(dir.file("again.pm")));
    // Equal bytes also cover the order of the records and of the entries inside them, which the
    // comparisons by handle do not show in full.
    EXPECT_EQ(read_bytes(dir.file("again.pm")), read_bytes(file));
}

TEST(PolyMeshFile, EmptyMeshesAndUnopenableFiles) {
    tav_test::TempDir dir;
    // One triangle without a cell. write treats a mesh without cells as empty and refuses before
    // it creates a file.
    PolyMesh faces_only;
    add_points(faces_only, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)});
    faces_only.add_triangle(Vertex(0), Vertex(1), Vertex(2));
    {
        tq::test::MeshLogCapture log;
        EXPECT_FALSE(faces_only.write(dir.file("faces.pm")));
        EXPECT_TRUE(log.contains("empty polyhedral mesh"));
        EXPECT_FALSE(std::filesystem::exists(dir.file("faces.pm")));
    }
    PolyMesh mesh;
    tetrahedron(mesh);
    {
        tq::test::MeshLogCapture log;
        EXPECT_FALSE(mesh.write(dir.file("no/such/folder.pm")));
        EXPECT_TRUE(log.contains("could not open file: " + dir.file("no/such/folder.pm")));
        EXPECT_FALSE(mesh.read(dir.file("missing.pm")));
        EXPECT_TRUE(log.contains("could not open file: " + dir.file("missing.pm")));
        // The mesh held a tetrahedron before the call, so a read that cannot open its file still
        // empties the mesh.
        EXPECT_EQ(mesh.n_vertices(), 0u);
    }
    EXPECT_FALSE(mesh.read(dir.path())); // a folder in place of a file
    // A header with F = 0 and its records gives false.
    const std::vector<std::uint32_t> words = {1, 0, 0, 0, 0, 0, 0, 0};
    // The extra 12 zero bytes are the position of the one vertex, three 4-byte floats, so the file
    // is complete for its header.
    std::vector<char> bytes(words.size() * 4 + 12, 0);
    std::memcpy(bytes.data(), words.data(), words.size() * 4);
    write_bytes(dir.file("nofaces.pm"), bytes);
    EXPECT_FALSE(mesh.read(dir.file("nofaces.pm")));
    // Here false does not mean an empty mesh: the records were well formed, so the single vertex
    // stays loaded.
    EXPECT_EQ(mesh.n_vertices(), 1u);
}

TEST(PolyMeshFile, TruncatedAndCorruptedFilesAreRefused) {
    tav_test::TempDir dir;
    PolyMesh mesh;
    tetrahedron(mesh);
    const std::string good = dir.file("good.pm");
    ASSERT_TRUE(mesh.write(good));
    const std::vector<char> bytes = read_bytes(good);
    const std::string bad = dir.file("bad.pm");
    // Tries every proper prefix, from the empty file up to one byte short, so a cut inside any
    // record or inside the points is covered.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        write_bytes(bad, std::vector<char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
        PolyMesh loaded;
        EXPECT_FALSE(loaded.read(bad)) << "length " << length;
        EXPECT_EQ(loaded.n_vertices(), 0u) << "length " << length;
    }

    // Offsets: header 0..15; vertex 0 record from 16: count 3 then its neighbours 1, 2, 3.
    struct Corruption {
        const char *name;
        // SIZE_MAX marks the case that appends a byte instead of overwriting four; its value field
        // is not used.
        std::size_t offset;
        std::uint32_t value;
    };
    // The good file has 4 vertices, so neighbour 4 is the first index out of range. Twice
    // 0x80000000 wraps to 0 in 32 bits, so a half-face count formed that way would look harmless.
    // A neighbour count of 200 needs 800 bytes, less than the 944 that follow it, so the file size
    // alone does not rule it out.
    const std::vector<Corruption> cases = {
        {"huge vertex count", 0, 0xffffffffu},
        {"huge face count", 8, 0x80000000u},
        {"vertex count too large for the file", 0, 5},
        {"neighbour out of range", 20, 4},
        {"negative neighbour", 20, 0xffffffffu},
        {"neighbour count too large", 16, 200},
        {"trailing byte", SIZE_MAX, 0},
    };
    for (const Corruption &c : cases) {
        // Each case starts from the good bytes again, so only one change is in effect at a time.
        std::vector<char> changed = bytes;
        if (c.offset == SIZE_MAX)
            changed.push_back(0);
        else
            std::memcpy(changed.data() + c.offset, &c.value, 4);
        write_bytes(bad, changed);
        PolyMesh loaded;
        tq::test::MeshLogCapture log;
        EXPECT_FALSE(loaded.read(bad)) << c.name;
        EXPECT_TRUE(log.contains("PolyMesh::read: " + bad)) << c.name;
        // A refused file must leave nothing half loaded behind, even when the fault comes after
        // valid records.
        EXPECT_EQ(loaded.n_vertices(), 0u) << c.name;
    }
}

} // namespace
