/*
 * Tests the geometry side of the surface mesh: face and vertex normals, compaction after
 * deletions, and simple queries. Meshes come from loose polygons or from the shared case table,
 * which is indexed by position, so a case inserted before the end shifts the ones used here.
 * Expected values are worked out apart from the method under test: from coordinates, from labels
 * holding the old indices, or by rebuilding the vertex links from the faces.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/surface_mesh.h>

#include "mesh_test_support.h"
#include "surface_mesh_cases.h"
#include "surface_mesh_checker.h"

namespace {

using tq::SurfaceMesh;
using tq::Vec;
using Vertex = SurfaceMesh::Vertex;
using Halfedge = SurfaceMesh::Halfedge;
using Edge = SurfaceMesh::Edge;
using Face = SurfaceMesh::Face;
using Vec3 = Vec<3, float>;

// Each call adds new vertices, so polygons share none. Corners at equal positions still get
// different handles, which lets collapsed faces be added.
Face add_polygon(SurfaceMesh &mesh, const std::vector<Vec3> &corners) {
    std::vector<Vertex> vertices;
    for (const Vec3 &p : corners)
        vertices.push_back(mesh.add_vertex(p));
    return mesh.add_face(vertices);
}

void expect_near(const Vec3 &actual, const Vec3 &expected, float tolerance = 1e-6f) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

TEST(SurfaceMeshNormals, FaceNormalFollowsTheCornerOrder) {
    SurfaceMesh mesh;
    const Face ccw = add_polygon(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)});
    const Face cw = add_polygon(mesh, {Vec3(0, 0, 5), Vec3(0, 1, 5), Vec3(1, 0, 5)});
    const Face collapsed = add_polygon(mesh, {Vec3(0, 0, 9), Vec3(0, 0, 9), Vec3(1, 0, 9)});
    // A planar convex quad tilted about the x axis: its normal equals that of either half.
    const Face quad = add_polygon(mesh, {Vec3(0, 0, 20), Vec3(2, 0, 20), Vec3(2, 1, 21), Vec3(0, 1, 21)});
    expect_near(mesh.compute_face_normal(ccw), Vec3(0, 0, 1));
    expect_near(mesh.compute_face_normal(cw), Vec3(0, 0, -1));
    expect_near(mesh.compute_face_normal(collapsed), Vec3(0, 0, 0));
    const float s = 1.0f / std::sqrt(2.0f);
    // The edges (2, 0, 0) and (0, 1, 1) at the first corner have the cross product (0, -2, 2),
    // which normalizes to (0, -s, s).
    expect_near(mesh.compute_face_normal(quad), Vec3(0, -s, s));
}

struct DegenerateCase {
    const char *name;
    std::vector<Vec3> corners;
    bool degenerate;
};

TEST(SurfaceMeshNormals, DegenerateFacesWhateverCornerComesFirst) {
    // The collinear triangle comes three times with its middle point in each place, so the answer
    // may not depend on the starting corner. The obtuse one is flat, with an area of 0.1, yet
    // counts as a proper face. Among the quads a corner that runs straight on is accepted, while
    // one that doubles back from x = 2 to x = 1 is not.
    const std::vector<DegenerateCase> cases = {
        {"right triangle", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, false},
        {"coincident first two", {Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 1, 0)}, true},
        {"coincident last two", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 0, 0)}, true},
        {"collinear, middle second", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0)}, true},
        {"collinear, middle first", {Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(0, 0, 0)}, true},
        {"collinear, middle last", {Vec3(2, 0, 0), Vec3(0, 0, 0), Vec3(1, 0, 0)}, true},
        {"obtuse triangle", {Vec3(0, 0, 0), Vec3(1, 0.1f, 0), Vec3(2, 0, 0)}, false},
        {"quad with a straight corner", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(1, 1, 0)}, false},
        {"quad folded at the tested corner", {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0)}, true},
    };
    for (const DegenerateCase &c : cases) {
        SurfaceMesh mesh;
        const Face f = add_polygon(mesh, c.corners);
        ASSERT_TRUE(f.is_valid()) << c.name;
        EXPECT_EQ(mesh.is_degenerate(f), c.degenerate) << c.name;
    }
}

TEST(SurfaceMeshNormals, DegenerateFacesGetUpAndAWarningEveryTime) {
    SurfaceMesh mesh;
    add_polygon(mesh, {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)});
    const Face bad = add_polygon(mesh, {Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 1, 0)});
    // The second call finds the normals already stored and must still warn.
    for (int call = 0; call < 2; ++call) {
        tq::test::MeshLogCapture log;
        mesh.update_face_normals();
        EXPECT_TRUE(log.contains("Model has 1 degenerate faces")) << "call " << call;
    }
    const auto normals = mesh.get_face_property<Vec3>("f:normal");
    ASSERT_TRUE(normals);
    // compute_face_normal returns zero for such a face, while the stored normal falls back to +z.
    EXPECT_EQ(normals[bad], Vec3(0, 0, 1));
    EXPECT_EQ(normals[Face(0)], Vec3(0, 0, 1));
}

TEST(SurfaceMeshNormals, VertexNormalsOfACubePointOutOfTheCorners) {
    SurfaceMesh cube;
    ASSERT_TRUE(tq::test::build(tq::test::mesh_cases()[6], cube));
    // A vertex in no face has no face normals to draw on, so its normal must be zero.
    const Vertex isolated = cube.add_vertex(Vec3(5, 5, 5));
    // Called without update_face_normals first, so the caller need not prepare the face normals.
    cube.update_vertex_normals();
    const auto normals = cube.get_vertex_property<Vec3>("v:normal");
    ASSERT_TRUE(normals);
    const float s = 1.0f / std::sqrt(3.0f);
    for (Vertex v : cube.vertices()) {
        if (v == isolated) {
            EXPECT_EQ(normals[v], Vec3(0, 0, 0));
            continue;
        }
        const Vec3 &p = cube.position(v);
        // Cube coordinates are 0 or 1, and 2p - 1 turns them into -1 or +1. The corner (1, 0, 1)
        // gives (s, -s, s), the unit vector from the centre through it.
        const Vec3 expected((p[0] * 2 - 1) * s, (p[1] * 2 - 1) * s, (p[2] * 2 - 1) * s);
        expect_near(normals[v], expected);
        expect_near(cube.compute_vertex_normal(v), expected);
    }
    for (Face f : cube.faces()) // each face normal points away from the centre
        EXPECT_GT(dot(cube.compute_face_normal(f),
                      cube.position(cube.target(cube.face_halfedge(f))) - Vec3(0.5f, 0.5f, 0.5f)),
                  0.0f);
}

// A normal property of another value type (from a file or a plug-in) is reported and left as it
// is, never written through.
TEST(SurfaceMeshNormals, NormalPropertiesOfAnotherTypeAreLeftAlone) {
    // The int value 7 marks the array, so a write by the normal update would show. Both names go
    // through update_vertex_normals, which also reaches for the face normals.
    for (const std::string name : {"v:normal", "f:normal"}) {
        SurfaceMesh cube;
        ASSERT_TRUE(tq::test::build(tq::test::mesh_cases()[6], cube));
        if (name == "v:normal")
            ASSERT_TRUE(cube.add_vertex_property<int>(name, 7));
        else
            ASSERT_TRUE(cube.add_face_property<int>(name, 7));
        tq::test::MeshLogCapture log;
        cube.update_vertex_normals();
        EXPECT_TRUE(log.contains("exists with another value type")) << name;
        if (name == "v:normal") {
            EXPECT_EQ(cube.get_vertex_property<int>(name)[Vertex(0)], 7);
        } else {
            EXPECT_EQ(cube.get_face_property<int>(name)[Face(0)], 7);
            // Vertex normals are built from the stored face normals, so when those are unusable
            // the new array holds zeros.
            EXPECT_FALSE(cube.get_vertex_property<Vec3>("v:normal")[Vertex(0)] != Vec3(0, 0, 0)) << "no face normals to use";
        }
    }
}

TEST(SurfaceMeshGarbage, LastLiveElementFillsTheFirstHole) {
    SurfaceMesh mesh;
    for (int i = 0; i < 3; ++i)
        mesh.add_vertex(Vec3(static_cast<float>(i), 0, 0));
    mesh.delete_vertex(Vertex(0));
    mesh.collect_garbage();
    // Vertices at x = 0, 1, 2 lose the first; the one at x = 2 moves into slot 0 and slot 1 stays
    // put. Order is thus not kept, and handles from before may name another vertex.
    EXPECT_EQ(mesh.vertices_size(), 2u);
    EXPECT_EQ(mesh.position(Vertex(0)), Vec3(2, 0, 0));
    EXPECT_EQ(mesh.position(Vertex(1)), Vec3(1, 0, 0));
    EXPECT_FALSE(mesh.has_garbage());
    EXPECT_EQ(mesh.n_vertices(), mesh.vertices_size());
    EXPECT_FALSE(mesh.get_vertex_property<Vertex>("v:garbage-collection"));
}

// The vertex links that rebuilding them from the faces gives: for every face halfedge in face order, its
// source's link becomes the first border halfedge met walking round the source from it (the halfedge itself
// when none); vertices in no face have none.
std::vector<Halfedge> links_rebuilt_from_faces(const SurfaceMesh &mesh) {
    std::vector<Halfedge> links(mesh.vertices_size());
    for (Face f : mesh.faces()) {
        for (Halfedge h : mesh.halfedges(f)) {
            Halfedge link = h;
            Halfedge w = h;
            do {
                if (mesh.is_border(w)) {
                    link = w;
                    break;
                }
                // The opposite halfedge ends at the source, so its next one leaves the source
                // again and the walk stays round that vertex.
                w = mesh.next(mesh.opposite(w));
            } while (w != h);
            // Written once per face halfedge, so the last face decides. For a bow tie the shared
            // vertex ends up linked into the fan that comes later in face order.
            links[static_cast<std::size_t>(mesh.source(h).idx())] = link;
        }
    }
    return links;
}

struct GarbageCase {
    const char *name;
    tq::test::MeshCase mesh;
    std::vector<int> deleted_faces;
    bool isolated_vertex; // one more vertex, in no face, deleted
    unsigned int vertices_after;
};

// Faces, edges and vertices gone in different mixes (only faces in the middle, a corner face with its
// edges and corner, only a vertex in no face, a bow tie): every kept face keeps its corners and properties
// under the new indices, and the vertex links are those rebuilt from the faces.
TEST(SurfaceMeshGarbage, RenumbersConnectivityAndProperties) {
    const tq::test::MeshCase grid = tq::test::grid_case("grid", 3, 3, {});
    const tq::test::MeshCase bow_tie = tq::test::mesh_cases()[3];
    // A 3 x 3 grid has 16 vertices and 9 quads. Face 4 in the middle shares each corner with other
    // faces, so 16 remain; removing face 0 as well takes vertex 0 with it, giving 15.
    const std::vector<GarbageCase> cases = {
        {"inner face", grid, {4}, false, 16},
        {"inner and corner faces", grid, {4, 0}, false, 15}, // vertex 0 belonged to face 0 only
        {"vertex in no face", grid, {}, true, 16},
        {"bow tie and a vertex in no face", bow_tie, {}, true, 5},
    };
    for (const GarbageCase &c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceMesh mesh;
        ASSERT_TRUE(tq::test::build(c.mesh, mesh));
        if (c.isolated_vertex)
            mesh.add_vertex(Vec3(9, 9, 9));
        // Labels hold the index from before the deletions and travel with their elements, so they
        // still name the old vertex or face after renumbering.
        auto label = mesh.add_vertex_property<int>("v:label");
        for (Vertex v : mesh.vertices())
            label[v] = v.idx();
        auto face_label = mesh.add_face_property<int>("f:label");
        for (Face f : mesh.faces())
            face_label[f] = f.idx();
        for (int f : c.deleted_faces)
            mesh.delete_face(Face(f));
        if (c.isolated_vertex)
            mesh.delete_vertex(Vertex(static_cast<int>(mesh.vertices_size()) - 1));
        // Copied after the deletions but before compaction, so old face and vertex indices still
        // apply in it.
        SurfaceMesh before;
        before = mesh;
        mesh.collect_garbage();
        EXPECT_TRUE(tq::test::is_valid_mesh(mesh, c.mesh.name == bow_tie.name));
        EXPECT_EQ(mesh.n_faces(), c.mesh.faces.size() - c.deleted_faces.size());
        EXPECT_EQ(mesh.faces_size(), mesh.n_faces());
        EXPECT_EQ(mesh.vertices_size(), c.vertices_after);
        for (Face f : mesh.faces()) {
            const Face old(face_label[f]);
            std::vector<int> now, was;
            for (Vertex v : mesh.vertices(f))
                now.push_back(label[v]);
            for (Vertex v : before.vertices(old))
                was.push_back(v.idx());
            // Compares in order, so even a face that starts at another corner fails.
            EXPECT_EQ(now, was) << "face formerly " << old.idx();
        }
        const std::vector<Halfedge> links = links_rebuilt_from_faces(mesh);
        for (Vertex v : mesh.vertices())
            EXPECT_EQ(mesh.out_halfedge(v), links[static_cast<std::size_t>(v.idx())]) << "vertex " << v.idx();
    }
}

TEST(SurfaceMeshQueries, ClosedTriangleQuadAndValence) {
    SurfaceMesh empty;
    // With no faces or edges the three conditions hold trivially.
    EXPECT_TRUE(empty.is_closed());
    EXPECT_TRUE(empty.is_triangle_mesh());
    EXPECT_TRUE(empty.is_quad_mesh());

    const std::vector<tq::test::MeshCase> cases = tq::test::mesh_cases();
    SurfaceMesh triangle, tetra, cube, fan;
    ASSERT_TRUE(tq::test::build(cases[0], triangle));
    ASSERT_TRUE(tq::test::build(cases[2], tetra));
    ASSERT_TRUE(tq::test::build(cases[6], cube));
    ASSERT_TRUE(tq::test::build(cases[5], fan));
    EXPECT_FALSE(triangle.is_closed());
    EXPECT_TRUE(tetra.is_closed());
    EXPECT_TRUE(tetra.is_triangle_mesh());
    EXPECT_FALSE(tetra.is_quad_mesh());
    EXPECT_TRUE(cube.is_quad_mesh());
    EXPECT_FALSE(cube.is_triangle_mesh());
    // The centre has six spokes, while a rim vertex has one spoke and two rim edges.
    EXPECT_EQ(fan.valence(Vertex(0)), 6u);
    EXPECT_EQ(fan.valence(Vertex(1)), 3u);
    EXPECT_EQ(cube.valence(Face(0)), 4u);
    const Vertex isolated = fan.add_vertex(Vec3(0, 0, 0));
    EXPECT_EQ(fan.valence(isolated), 0u);

    const Edge e = cube.find_edge(Vertex(0), Vertex(1));
    EXPECT_FLOAT_EQ(cube.edge_length(e), 1.0f);
    // From (1, 0, 0) to (0, 1, 0), measured here through a halfedge instead of an edge.
    EXPECT_FLOAT_EQ(tetra.edge_length(tetra.find_halfedge(Vertex(1), Vertex(2))), std::sqrt(2.0f));
}

} // namespace
