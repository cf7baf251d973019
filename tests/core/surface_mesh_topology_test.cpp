/*
 * Runs the operators that change connectivity and checks that a valid mesh comes out. The
 * parameterised tests apply an operator to every suitable element of each table mesh, always on a
 * fresh copy, and validate before and after garbage collection. The single tests use two small
 * hand-built shapes and a few others, where the resulting counts can be worked out by hand.
 * Deletion only marks slots, so handles stay readable until collect_garbage renumbers the
 * elements.
 */
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/surface_mesh.h>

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

// Holds targets and next links only. In a valid mesh prev follows from next, but the faces are not
// compared.
std::string links(const SurfaceMesh &mesh) {
    std::ostringstream out;
    for (unsigned int i = 0; i < mesh.halfedges_size(); ++i) {
        const Halfedge h(static_cast<int>(i));
        out << mesh.target(h) << mesh.next(h) << " ";
    }
    return out.str();
}

// Averages the corners, not the area, which gives a point inside a convex face. A face has
// corners, so the count is never zero.
Vec3 centroid(const SurfaceMesh &mesh, Face f) {
    Vec3 sum(0, 0, 0);
    float count = 0;
    for (Vertex v : mesh.vertices(f)) {
        sum += mesh.position(v);
        count += 1;
    }
    return sum / count;
}

// A border side has no face and passes, so the test is also true for border edges of triangles.
// Valence may be asked only where a face exists.
bool all_triangles_around(const SurfaceMesh &mesh, Edge e) {
    for (unsigned int i = 0; i < 2; ++i) {
        const Halfedge h = mesh.edge_halfedge(e, i);
        if (!mesh.is_border(h) && mesh.valence(mesh.face(h)) != 3)
            return false;
    }
    return true;
}

class SurfaceMeshOperators : public ::testing::TestWithParam<tq::test::MeshCase> {
protected:
    // A failed ASSERT here makes the framework skip the test body, so no operator runs on a
    // half-built mesh.
    void SetUp() override { ASSERT_TRUE(tq::test::build(GetParam(), mesh_)); }

    // Applies `op` to a fresh copy of the mesh, then checks the invariants before and after
    // garbage collection.
    void on_copy(const std::string &what, const std::function<void(SurfaceMesh &)> &op) {
        SurfaceMesh copy;
        copy = mesh_;
        op(copy);
        EXPECT_TRUE(tq::test::is_valid_mesh(copy)) << what;
        copy.collect_garbage();
        EXPECT_TRUE(tq::test::is_valid_mesh(copy)) << what << " after collect_garbage";
        EXPECT_FALSE(copy.has_garbage());
    }

    // Operators never run on this mesh itself, so handles taken from it fit each copy, and its
    // counts serve as the values before the operation.
    SurfaceMesh mesh_;
};

TEST_P(SurfaceMeshOperators, DeletionKeepsTheInvariants) {
    for (Face f : mesh_.faces())
        on_copy("delete_face " + std::to_string(f.idx()), [f](SurfaceMesh &m) { m.delete_face(f); });
    for (Edge e : mesh_.edges())
        on_copy("delete_edge " + std::to_string(e.idx()), [e](SurfaceMesh &m) { m.delete_edge(e); });
    for (Vertex v : mesh_.vertices())
        on_copy("delete_vertex " + std::to_string(v.idx()), [v](SurfaceMesh &m) { m.delete_vertex(v); });
    on_copy("delete every face", [](SurfaceMesh &m) {
        // Deleting while iterating works because the slots stay in place until garbage collection.
        // Once the last face is gone, no vertex or edge may remain.
        for (Face f : m.faces())
            m.delete_face(f);
        EXPECT_EQ(m.n_vertices(), 0u);
        EXPECT_EQ(m.n_edges(), 0u);
    });
}

TEST_P(SurfaceMeshOperators, CollapseAndFlipKeepTheInvariants) {
    for (Halfedge h : mesh_.halfedges()) {
        if (!mesh_.is_collapse_ok(h))
            continue;
        on_copy("collapse " + std::to_string(h.idx()), [h](SurfaceMesh &m) {
            // A collapse moves the source of h into its target. The target is read first because
            // the call changes the links.
            const Vertex kept = m.target(h);
            m.collapse(h);
            EXPECT_FALSE(m.is_deleted(kept));
            // Deleted slots are still readable at this point, so h can be queried after it has
            // been removed.
            EXPECT_TRUE(m.is_deleted(m.source(h)) || m.is_deleted(h));
        });
    }
    for (Edge e : mesh_.edges()) {
        // Flipping needs a triangle on each side, since only then does each side have a single
        // opposite corner.
        if (!mesh_.is_flip_ok(e) || !all_triangles_around(mesh_, e))
            continue;
        on_copy("flip " + std::to_string(e.idx()), [e](SurfaceMesh &m) {
            // In a triangle the halfedge after the edge ends at the corner opposite to it. The
            // flip must join these two corners and keep the edge's handle.
            const Vertex c0 = m.target(m.next(m.edge_halfedge(e, 0)));
            const Vertex c1 = m.target(m.next(m.edge_halfedge(e, 1)));
            m.flip(e);
            EXPECT_EQ(m.find_edge(c0, c1), e);
            // The old end points are no longer connected, so flipping back must be allowed.
            EXPECT_TRUE(m.is_flip_ok(e));
        });
    }
}

TEST_P(SurfaceMeshOperators, SplitsAndInsertionsKeepTheInvariants) {
    for (Face f : mesh_.faces()) {
        on_copy("split face " + std::to_string(f.idx()), [this, f](SurfaceMesh &m) {
            // Read before the split, because f then becomes one of the new triangles. A quad turns
            // into four triangles, three faces more than before, and the new vertex gets four
            // edges.
            const unsigned int corners = m.valence(f);
            const Vertex v = m.add_vertex(centroid(m, f));
            m.split(f, v);
            EXPECT_EQ(m.n_faces(), mesh_.n_faces() + corners - 1);
            EXPECT_EQ(m.valence(v), corners);
        });
        on_copy("triangulate face " + std::to_string(f.idx()), [this, f](SurfaceMesh &m) {
            // A face with n corners becomes n - 2 triangles and f stays as one of them, so the
            // mesh gains n - 3: one for a quad, none for a triangle.
            const unsigned int corners = m.valence(f);
            m.triangulate(f);
            EXPECT_EQ(m.n_faces(), mesh_.n_faces() + corners - 3);
            EXPECT_EQ(m.valence(f), 3u);
        });
        // A triangle has no diagonal; from four corners on, the corner two steps ahead is not a
        // neighbour of the first.
        if (mesh_.valence(f) >= 4) {
            on_copy("insert_edge in face " + std::to_string(f.idx()), [f](SurfaceMesh &m) {
                const Halfedge h0 = m.face_halfedge(f);
                const Halfedge h4 = m.insert_edge(h0, m.next(m.next(h0)));
                EXPECT_EQ(m.source(h4), m.target(h0));
            });
        }
    }
    for (Edge e : mesh_.edges()) {
        if (all_triangles_around(mesh_, e)) {
            on_copy("split edge " + std::to_string(e.idx()), [e](SurfaceMesh &m) {
                // The end point is taken before the split, which relinks the edge. The returned
                // halfedge is the half that starts there and ends at v.
                const Vertex a = m.source(m.edge_halfedge(e, 0));
                // Only connectivity is checked here, so the position need not lie on the edge.
                const Vertex v = m.add_vertex(Vec3(0.5f, 0.5f, 0.5f));
                const Halfedge t1 = m.split(e, v);
                EXPECT_EQ(m.source(t1), a);
                EXPECT_EQ(m.target(t1), v);
            });
        }
    }
    for (Halfedge h : mesh_.halfedges()) {
        on_copy("insert_vertex " + std::to_string(h.idx()), [h](SurfaceMesh &m) {
            const Vertex v = m.add_vertex(Vec3(0.5f, 0.5f, 0.5f));
            // Afterwards h and the returned halfedge both end at v, coming from its two sides.
            // Trying all halfedges covers both directions of each edge.
            const Halfedge o1 = m.insert_vertex(h, v);
            EXPECT_EQ(m.target(h), v);
            EXPECT_EQ(m.target(o1), v);
            EXPECT_EQ(m.valence(v), 2u);
            // Joining undoes the insertion: v is dropped and its two edges become one again.
            if (m.can_join_edges(v)) {
                EXPECT_TRUE(m.join_edges(v));
                EXPECT_TRUE(m.is_deleted(v));
            }
        });
    }
}

TEST_P(SurfaceMeshOperators, WholeMeshOperatorsKeepTheInvariants) {
    on_copy("triangulate", [this](SurfaceMesh &m) {
        m.triangulate();
        EXPECT_TRUE(m.is_triangle_mesh());
        EXPECT_EQ(m.n_vertices(), mesh_.n_vertices());
    });
    on_copy("reverse_orientation", [this](SurfaceMesh &m) {
        m.reverse_orientation();
        // Checked here because on_copy sees the mesh only after the second reversal.
        EXPECT_TRUE(tq::test::is_valid_mesh(m));
        for (Face f : m.faces()) {
            const Vec3 n = m.compute_face_normal(f);
            const Vec3 before = mesh_.compute_face_normal(f);
            EXPECT_NEAR(n[0], -before[0], 1e-6);
            EXPECT_NEAR(n[1], -before[1], 1e-6);
            EXPECT_NEAR(n[2], -before[2], 1e-6);
        }
        m.reverse_orientation();
        // Reversing twice must restore the original numbering too, not just an equivalent mesh.
        EXPECT_EQ(links(m), links(mesh_));
    });
    on_copy("join", [this](SurfaceMesh &m) {
        m.join(mesh_);
        EXPECT_EQ(m.vertices_size(), 2 * mesh_.vertices_size());
        EXPECT_EQ(m.n_faces(), 2 * mesh_.n_faces());
    });
    on_copy("join with itself", [this](SurfaceMesh &m) {
        // The source arrays grow while they are being read, so the element counts must be taken
        // before anything is appended.
        m.join(m);
        EXPECT_EQ(m.n_edges(), 2 * mesh_.n_edges());
    });
}

INSTANTIATE_TEST_SUITE_P(Table, SurfaceMeshOperators, ::testing::ValuesIn(tq::test::mesh_cases()),
                         [](const ::testing::TestParamInfo<tq::test::MeshCase> &info) { return info.param.name; });

// A unit square cut along the diagonal 1-2. The first triangle passes it from 1 to 2 and the
// second from 2 to 1, as two faces sharing an edge must.
void two_triangles(SurfaceMesh &mesh) {
    for (const Vec3 &p : {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, 0)})
        mesh.add_vertex(p);
    mesh.add_triangle(Vertex(0), Vertex(1), Vertex(2));
    mesh.add_triangle(Vertex(2), Vertex(1), Vertex(3));
}

// Vertices 0 to 3 form the equator, 4 is the top and 5 the bottom. The modulus closes the ring, so
// k = 3 gives (3,0,4). The lower faces swap the equator vertices so that each shared edge runs in
// opposite directions.
void octahedron(SurfaceMesh &mesh) {
    for (const Vec3 &p : {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(0, 0, -1)})
        mesh.add_vertex(p);
    for (int k = 0; k < 4; ++k) {
        mesh.add_triangle(Vertex(k), Vertex((k + 1) % 4), Vertex(4));
        mesh.add_triangle(Vertex((k + 1) % 4), Vertex(k), Vertex(5));
    }
}

TEST(SurfaceMeshDeletion, DeleteFaceRemovesWhatOnlyItUsed) {
    SurfaceMesh single;
    single.add_vertex(Vec3(0, 0, 0));
    single.add_vertex(Vec3(1, 0, 0));
    single.add_vertex(Vec3(0, 1, 0));
    single.add_triangle(Vertex(0), Vertex(1), Vertex(2));
    single.delete_face(Face(0));
    // The slot count minus the live count is the number of deleted elements still held.
    EXPECT_EQ(single.faces_size() - single.n_faces(), 1u);
    EXPECT_EQ(single.edges_size() - single.n_edges(), 3u);
    EXPECT_EQ(single.vertices_size() - single.n_vertices(), 3u);
    EXPECT_TRUE(single.has_garbage());
    // Deleting the same face again must do nothing; counting it twice would push the live counts
    // below zero.
    single.delete_face(Face(0));
    EXPECT_EQ(single.n_edges(), 0u);
    EXPECT_EQ(single.n_faces(), 0u);

    SurfaceMesh mesh;
    two_triangles(mesh);
    mesh.delete_face(Face(0));
    EXPECT_EQ(mesh.n_faces(), 1u);
    // Of five edges, 0-1 and 0-2 belonged to the deleted face alone. Edge 1-2 survives as a border
    // edge, and vertex 0 goes with its last face.
    EXPECT_EQ(mesh.n_edges(), 3u);
    EXPECT_EQ(mesh.n_vertices(), 3u);
    EXPECT_TRUE(mesh.is_deleted(Vertex(0)));
    EXPECT_TRUE(mesh.is_border(mesh.find_edge(Vertex(1), Vertex(2))));
    EXPECT_TRUE(tq::test::is_valid_mesh(mesh));

    SurfaceMesh both;
    two_triangles(both);
    // Removing an edge takes the faces on both sides with it, here the whole mesh.
    both.delete_edge(both.find_edge(Vertex(1), Vertex(2)));
    EXPECT_EQ(both.n_faces(), 0u);

    SurfaceMesh octa;
    octahedron(octa);
    octa.delete_vertex(Vertex(4));
    // Four of the eight faces meet at the top vertex; the lower four stay.
    EXPECT_EQ(octa.n_faces(), 4u);
    EXPECT_EQ(octa.n_vertices(), 5u);
    EXPECT_TRUE(tq::test::is_valid_mesh(octa));
}

TEST(SurfaceMeshCollapse, InteriorEdgeOfAClosedMesh) {
    SurfaceMesh octa;
    octahedron(octa);
    const Halfedge h = octa.find_halfedge(Vertex(0), Vertex(1));
    ASSERT_TRUE(octa.is_collapse_ok(h));
    octa.collapse(h);
    // The collapse removes one vertex, three edges and the two faces beside the edge. From 6, 12
    // and 8 this leaves 5, 9 and 6, and V - E + F is still 2.
    EXPECT_EQ(octa.n_vertices(), 5u);
    EXPECT_EQ(octa.n_edges(), 9u);
    EXPECT_EQ(octa.n_faces(), 6u);
    EXPECT_TRUE(tq::test::is_valid_mesh(octa));
    octa.collect_garbage();
    EXPECT_TRUE(octa.is_closed());
    EXPECT_TRUE(tq::test::is_valid_mesh(octa));
}

TEST(SurfaceMeshCollapse, RefusedWhereTheResultWouldFold) {
    SurfaceMesh single;
    ASSERT_TRUE(tq::test::build(tq::test::mesh_cases()[0], single));
    for (Halfedge h : single.halfedges()) // the other two edges are border edges
        EXPECT_FALSE(single.is_collapse_ok(h));
    // Interior edge between two border vertices.
    SurfaceMesh pair;
    two_triangles(pair);
    // Merging 1 and 2 would pinch the border together at one vertex.
    EXPECT_FALSE(pair.is_collapse_ok(pair.find_halfedge(Vertex(1), Vertex(2))));
    // A tetrahedron without face (1, 2, 3): vertices 1 and 2 share neighbour 3 besides vertex 0.
    SurfaceMesh open_tetra;
    for (const Vec3 &p : {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)})
        open_tetra.add_vertex(p);
    open_tetra.add_triangle(Vertex(0), Vertex(2), Vertex(1));
    open_tetra.add_triangle(Vertex(0), Vertex(1), Vertex(3));
    open_tetra.add_triangle(Vertex(0), Vertex(3), Vertex(2));
    // Neighbour 3 is not the third corner of a face at edge 1-2. After a collapse, faces (0,1,3)
    // and (0,3,2) would have the same three corners and lie back to back.
    EXPECT_FALSE(open_tetra.is_collapse_ok(open_tetra.find_halfedge(Vertex(1), Vertex(2))));
    // Vertices 1 and 0 share only neighbours 2 and 3, which are the third corners of the two faces
    // beside this edge.
    EXPECT_TRUE(open_tetra.is_collapse_ok(open_tetra.find_halfedge(Vertex(1), Vertex(0))));
}

TEST(SurfaceMeshFlip, RefusedOnBorderEdgesAndExistingDiagonals) {
    SurfaceMesh pair;
    two_triangles(pair);
    // A border edge has just one triangle, so there is no second corner to connect to.
    EXPECT_FALSE(pair.is_flip_ok(pair.find_edge(Vertex(0), Vertex(1))));
    const Edge diagonal = pair.find_edge(Vertex(1), Vertex(2));
    ASSERT_TRUE(pair.is_flip_ok(diagonal));
    pair.flip(diagonal);
    EXPECT_EQ(pair.find_edge(Vertex(0), Vertex(3)), diagonal);
    EXPECT_TRUE(tq::test::is_valid_mesh(pair));
    SurfaceMesh tetra;
    ASSERT_TRUE(tq::test::build(tq::test::mesh_cases()[2], tetra));
    // In a tetrahedron each pair of vertices is already joined, so a flip would create a second
    // edge between the same two.
    for (Edge e : tetra.edges())
        EXPECT_FALSE(tetra.is_flip_ok(e));
}

TEST(SurfaceMeshSplit, EdgeSplitOnInteriorAndBorderEdges) {
    SurfaceMesh pair;
    two_triangles(pair);
    const Vertex v = pair.add_vertex(Vec3(0.5f, 0.5f, 0));
    const Halfedge t1 = pair.split(pair.find_edge(Vertex(1), Vertex(2)), v);
    EXPECT_EQ(pair.n_faces(), 4u);
    // Both triangles are cut in two. The split edge adds one edge and the lines to vertices 0 and
    // 3 add two more: 5 + 3 = 8.
    EXPECT_EQ(pair.n_edges(), 8u);
    EXPECT_EQ(pair.target(t1), v);
    EXPECT_TRUE(tq::test::is_valid_mesh(pair));

    SurfaceMesh border;
    two_triangles(border);
    const Vertex w = border.add_vertex(Vec3(0.5f, 0, 0));
    border.split(border.find_edge(Vertex(0), Vertex(1)), w);
    EXPECT_EQ(border.n_faces(), 3u);
    // Only one triangle is cut, so one edge comes from the split and one from the line to vertex
    // 2: 5 + 2 = 7.
    EXPECT_EQ(border.n_edges(), 7u);
    EXPECT_TRUE(border.is_border(w));
    EXPECT_TRUE(tq::test::is_valid_mesh(border));
}

TEST(SurfaceMeshJoinEdges, TwoQuadsBecomeTwoTriangles) {
    SurfaceMesh mesh;
    const Vertex a = mesh.add_vertex(Vec3(0, 0, 0));
    const Vertex v = mesh.add_vertex(Vec3(0, 1, 0));
    const Vertex b = mesh.add_vertex(Vec3(0, 2, 0));
    const Vertex p = mesh.add_vertex(Vec3(-1, 1, 0));
    const Vertex q = mesh.add_vertex(Vec3(1, 1, 0));
    // The quads share the edges a-v and v-b, so v has just these two. Joining them gives one edge
    // a-b: six edges become five, and each quad loses a corner.
    ASSERT_TRUE(mesh.add_quad(a, v, b, p).is_valid());
    ASSERT_TRUE(mesh.add_quad(b, v, a, q).is_valid());
    ASSERT_TRUE(mesh.can_join_edges(v));
    EXPECT_TRUE(mesh.join_edges(v));
    mesh.collect_garbage();
    EXPECT_EQ(mesh.n_faces(), 2u);
    EXPECT_EQ(mesh.n_edges(), 5u);
    EXPECT_TRUE(mesh.is_triangle_mesh());
    EXPECT_TRUE(tq::test::is_valid_mesh(mesh));

    SurfaceMesh triangle;
    ASSERT_TRUE(tq::test::build(tq::test::mesh_cases()[0], triangle));
    // A triangle losing a corner would keep only two, so the call must refuse and leave nothing
    // marked as deleted.
    EXPECT_FALSE(triangle.join_edges(Vertex(0)));
    EXPECT_FALSE(triangle.has_garbage());
}

TEST(SurfaceMeshStitch, GluesTwoOppositeBorderEdges) {
    SurfaceMesh mesh;
    for (const Vec3 &p :
         {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5f, 1, 0), Vec3(0, -0.1f, 0), Vec3(1, -0.1f, 0), Vec3(0.5f, -1, 0)})
        mesh.add_vertex(p);
    mesh.add_triangle(Vertex(0), Vertex(1), Vertex(2));
    mesh.add_triangle(Vertex(3), Vertex(5), Vertex(4));
    // The faces use 0 to 1 and 4 to 3, so the halfedges the other way lie on the border.
    const Halfedge h0 = mesh.find_halfedge(Vertex(1), Vertex(0));
    const Halfedge h1 = mesh.find_halfedge(Vertex(3), Vertex(4));
    ASSERT_TRUE(mesh.is_border(h0) && mesh.is_border(h1));

    EXPECT_FALSE(mesh.is_stitch_ok(h0, mesh.opposite(h1))) << "not a border halfedge";
    EXPECT_FALSE(mesh.is_stitch_ok(h0, mesh.find_halfedge(Vertex(0), Vertex(2)))) << "same face";
    // From vertex 5 to 3 the direction is (-0.5, 0.9), which points partly the same way as h0 with
    // (-1, 0). The halfedge h1 runs along (1, 0), against h0.
    EXPECT_FALSE(mesh.is_stitch_ok(h0, mesh.find_halfedge(Vertex(5), Vertex(3)))) << "same direction";
    ASSERT_TRUE(mesh.is_stitch_ok(h0, h1));

    mesh.stitch(h0, h1);
    // Since the halfedges run against each other, the target of one meets the source of the other:
    // 0 merges into 3 and 4 into 1. The survivors move to the midpoint, so y is halfway between 0
    // and -0.1.
    EXPECT_TRUE(mesh.is_deleted(Vertex(0)));
    EXPECT_TRUE(mesh.is_deleted(Vertex(4)));
    EXPECT_EQ(mesh.position(Vertex(1)), Vec3(1, -0.05f, 0));
    EXPECT_EQ(mesh.position(Vertex(3)), Vec3(0, -0.05f, 0));
    EXPECT_TRUE(tq::test::is_valid_mesh(mesh));
    mesh.collect_garbage();
    EXPECT_EQ(mesh.n_vertices(), 4u);
    EXPECT_EQ(mesh.n_edges(), 5u);
    EXPECT_EQ(mesh.n_faces(), 2u);
    EXPECT_TRUE(tq::test::is_valid_mesh(mesh));
}

TEST(SurfaceMeshJoin, PropertiesOnlyThisMeshHasGetDefaults) {
    SurfaceMesh mesh;
    two_triangles(mesh);
    auto color = mesh.add_vertex_property<Vec3>("v:color", Vec3(1, 1, 1));
    color[Vertex(0)] = Vec3(0, 0, 1);
    SurfaceMesh other;
    two_triangles(other);
    other.add_vertex_property<float>("v:height", 3.0f);
    // Marks vertex 0 of the second mesh as deleted as well, so joining has to bring over deleted
    // slots along with live ones.
    other.delete_face(Face(0));
    mesh.join(other);
    EXPECT_EQ(mesh.vertices_size(), 8u);
    EXPECT_TRUE(mesh.has_garbage());
    EXPECT_EQ(mesh.n_faces(), 3u);
    // A property that only the joined mesh has is dropped.
    EXPECT_FALSE(mesh.get_vertex_property<float>("v:height"));
    EXPECT_EQ(color[Vertex(0)], Vec3(0, 0, 1));
    // Appended vertices start at index 4 and get the property's default. The handle was taken
    // before the join and must still work after the array has grown.
    EXPECT_EQ(color[Vertex(4)], Vec3(1, 1, 1));
    EXPECT_TRUE(tq::test::is_valid_mesh(mesh));
}

} // namespace
