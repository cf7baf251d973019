/*
 * Builds meshes face by face and checks the resulting links, the property lists, copying,
 * iteration and printing of handles. Most building tests pair the expected counts or links with
 * is_valid_mesh, which looks at the structure as a whole. Tests of refused faces take a text
 * snapshot before the call and compare it afterwards, so a half-finished insertion shows up.
 * Indices follow the order of insertion, which is why literal handles such as Vertex(0) can be
 * used throughout.
 */
#include <sstream>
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

// The whole connectivity, for "nothing changed" comparisons.
std::string snapshot(const SurfaceMesh &mesh) {
    // Covers links and slot counts only; positions, properties and deletion marks are not part of
    // the text.
    std::ostringstream out;
    out << mesh.vertices_size() << " " << mesh.edges_size() << " " << mesh.faces_size() << "|";
    // Counts through raw indices because the mesh's own ranges skip deleted elements, whose slots
    // belong in the comparison too.
    for (unsigned int i = 0; i < mesh.vertices_size(); ++i)
        out << mesh.out_halfedge(Vertex(static_cast<int>(i))) << " ";
    for (unsigned int i = 0; i < mesh.halfedges_size(); ++i) {
        const Halfedge h(static_cast<int>(i));
        out << mesh.face(h) << mesh.target(h) << mesh.next(h) << mesh.prev(h) << " ";
    }
    for (unsigned int i = 0; i < mesh.faces_size(); ++i)
        out << mesh.face_halfedge(Face(static_cast<int>(i))) << " ";
    return out.str();
}

// The expected text fixes the order of the properties as well as their names. A mesh without model
// properties prints no model block, and normals are absent until something adds them.
TEST(SurfaceMeshConstruction, NewMeshListsItsStandardProperties) {
    const SurfaceMesh mesh;
    std::ostringstream stats;
    mesh.property_stats(stats);
    EXPECT_EQ(stats.str(), "vertex properties:\n\tv:connectivity\n\tv:point\n\tv:deleted\n"
                           "halfedge properties:\n\th:connectivity\n"
                           "edge properties:\n\te:deleted\n"
                           "face properties:\n\tf:connectivity\n\tf:deleted\n");
    EXPECT_EQ(mesh.name(), "unknown");
    EXPECT_FALSE(mesh.get_vertex_property<Vec3>("v:normal"));
    EXPECT_FALSE(mesh.get_face_property<Vec3>("f:normal"));
}

TEST(SurfaceMeshConstruction, PropertyStatsWritesTheModelBlockFirstAndLast) {
    SurfaceMesh mesh;
    mesh.add_model_property<Vec<3, double>>("translation");
    std::ostringstream stats;
    mesh.property_stats(stats);
    const std::string text = stats.str();
    const std::string block = "model properties:\n\ttranslation\n";
    // The vertex block stands between the two copies, so the text can both start and end with the
    // model block only if the block is written twice.
    EXPECT_EQ(text.find(block), 0u);
    EXPECT_EQ(text.rfind(block), text.size() - block.size());
}

class SurfaceMeshCases : public ::testing::TestWithParam<tq::test::MeshCase> {};

// Compares each table entry with the counts it lists. A halfedge pair belongs to one edge, hence
// twice as many halfedges as edges.
TEST_P(SurfaceMeshCases, AddFaceBuildsAValidMesh) {
    const tq::test::MeshCase &c = GetParam();
    SurfaceMesh mesh;
    ASSERT_TRUE(tq::test::build(c, mesh));
    EXPECT_TRUE(tq::test::is_valid_mesh(mesh));
    EXPECT_EQ(mesh.n_vertices(), c.vertices);
    EXPECT_EQ(mesh.n_edges(), c.edges);
    EXPECT_EQ(mesh.n_halfedges(), 2 * c.edges);
    EXPECT_EQ(mesh.n_faces(), c.faces_count);
    EXPECT_EQ(mesh.is_closed(), c.closed);

    // Every face walks its corners in the order given, starting with the first.
    for (std::size_t i = 0; i < c.faces.size(); ++i) {
        // Face(i) stands for c.faces[i], so build has to add the faces in table order with none
        // refused. The comparison is exact: a rotated corner list such as 1, 2, 0 for 0, 1, 2
        // would fail.
        std::vector<int> corners;
        for (Vertex v : mesh.vertices(Face(static_cast<int>(i))))
            corners.push_back(v.idx());
        EXPECT_EQ(corners, c.faces[i]) << "face " << i;
    }
    // The rings around a vertex agree with the edges found by find_halfedge.
    for (Vertex v : mesh.vertices()) {
        for (Halfedge h : mesh.halfedges(v)) {
            EXPECT_EQ(mesh.source(h), v);
            // Holds because two vertices share at most one edge, so the search by end points must
            // return this very halfedge.
            EXPECT_EQ(mesh.find_halfedge(v, mesh.target(h)), h);
            EXPECT_EQ(mesh.find_edge(v, mesh.target(h)), mesh.edge_of(h));
        }
        // At a border vertex the ring has a gap without a face; the range must step over it and
        // not yield an invalid handle.
        for (Face f : mesh.faces(v))
            EXPECT_TRUE(f.is_valid());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SurfaceMeshCases, ::testing::ValuesIn(tq::test::mesh_cases()),
                         [](const ::testing::TestParamInfo<tq::test::MeshCase> &info) { return info.param.name; });

TEST(SurfaceMeshConstruction, SingleTriangleHasOneBorderLoop) {
    SurfaceMesh mesh;
    const Vertex a = mesh.add_vertex(Vec3(0, 0, 0));
    const Vertex b = mesh.add_vertex(Vec3(1, 0, 0));
    const Vertex c = mesh.add_vertex(Vec3(0, 1, 0));
    const Face f = mesh.add_triangle(a, b, c);
    ASSERT_TRUE(f.is_valid());
    // The halfedge stored for a face is the one closing the loop, here c to a, so it points at the
    // first corner. Walking the corners from it therefore starts with a.
    EXPECT_EQ(mesh.source(mesh.face_halfedge(f)), c);
    EXPECT_EQ(mesh.target(mesh.face_halfedge(f)), a);
    // A border vertex must store a border halfedge as its outgoing one.
    for (Vertex v : {a, b, c})
        EXPECT_TRUE(mesh.is_border(mesh.out_halfedge(v)));
    const Halfedge border = mesh.opposite(mesh.face_halfedge(f));
    ASSERT_TRUE(mesh.is_border(border));
    // The border runs a to c, c to b, b to a, so three steps lead back to the start.
    EXPECT_EQ(mesh.next(mesh.next(mesh.next(border))), border);
    EXPECT_TRUE(tq::test::is_valid_mesh(mesh));
}

TEST(SurfaceMeshConstruction, RefusedFacesLeaveTheMeshUnchanged) {
    SurfaceMesh mesh;
    for (int i = 0; i < 5; ++i)
        mesh.add_vertex(Vec3(static_cast<float>(i), static_cast<float>(i * i), 0));
    const Vertex v0(0), v1(1), v2(2), v3(3), v4(4);
    ASSERT_TRUE(mesh.add_triangle(v0, v1, v2).is_valid());
    const Face second = mesh.add_triangle(v2, v1, v3); // shares edge 1-2 the other way
    ASSERT_TRUE(second.is_valid());
    // Two triangles have six sides, and the shared edge 1-2 counts once.
    EXPECT_EQ(mesh.n_edges(), 5u);

    const std::string before = snapshot(mesh);
    // Each halfedge of this triangle already belongs to the first face, and a halfedge can have
    // only one.
    EXPECT_FALSE(mesh.add_triangle(v0, v1, v2).is_valid()) << "complex edge";
    EXPECT_EQ(snapshot(mesh), before);

    // Close vertex 1 and 2 into the interior of a closed fan: tetrahedron around v1.
    SurfaceMesh tetra;
    ASSERT_TRUE(tq::test::build(tq::test::mesh_cases()[2], tetra));
    // The extra vertices go in before the snapshot, so a difference can come only from the refused
    // face. Edges made for it and left behind would raise the edge count in the text.
    const Vertex extra = tetra.add_vertex(Vec3(5, 5, 5));
    const Vertex extra2 = tetra.add_vertex(Vec3(6, 5, 5));
    const std::string tetra_before = snapshot(tetra);
    // Faces already surround vertex 0 completely, so there is no border gap into which the new
    // corner could fit.
    EXPECT_FALSE(tetra.add_triangle(Vertex(0), extra, extra2).is_valid()) << "complex vertex";
    EXPECT_EQ(snapshot(tetra), tetra_before);
    EXPECT_TRUE(tq::test::is_valid_mesh(tetra));
    (void)v4;
}

// Vertex 0 at the origin, vertices 1..6 around it on the unit circle, and the three fans (0,1,2), (0,3,4),
// (0,5,6).
void add_three_fans(SurfaceMesh &mesh) {
    mesh.add_vertex(Vec3(0, 0, 0));
    for (int k = 0; k < 6; ++k) {
        const float angle = static_cast<float>(k) * 1.0471976f;
        mesh.add_vertex(Vec3(std::cos(angle), std::sin(angle), 0));
    }
    // Fan k takes the circle vertices 1 + 2k and 2 + 2k, so k = 1 gives (0,3,4). A failed ASSERT
    // leaves only this helper, hence the ASSERT_NO_FATAL_FAILURE around its calls.
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(mesh.add_triangle(Vertex(0), Vertex(1 + 2 * k), Vertex(2 + 2 * k)).is_valid());
}

// Three fans (0,1,2), (0,3,4), (0,5,6) meet at vertex 0; the faces bridging them use two existing
// border halfedges at vertex 0, so fans must be moved into free border gaps until the vertex closes.
TEST(SurfaceMeshConstruction, BridgingFansReLinksTheBorderAroundAVertex) {
    SurfaceMesh mesh;
    ASSERT_NO_FATAL_FAILURE(add_three_fans(mesh));
    EXPECT_TRUE(tq::test::is_valid_mesh(mesh));
    // Face (0,2,3) runs from 3 to 0 and on to 2, so these two border halfedges must become
    // neighbours even if another fan was linked between them. The last bridge uses up the
    // remaining gap.
    for (const auto &bridge : {std::vector<int>{0, 2, 3}, std::vector<int>{0, 4, 5}, std::vector<int>{0, 6, 1}}) {
        ASSERT_TRUE(mesh.add_triangle(Vertex(bridge[0]), Vertex(bridge[1]), Vertex(bridge[2])).is_valid());
        EXPECT_TRUE(tq::test::is_valid_mesh(mesh)) << bridge[1];
    }
    EXPECT_FALSE(mesh.is_border(Vertex(0)));
    // Bridges add only outer edges such as 2-3; the six spokes were there from the start.
    EXPECT_EQ(mesh.valence(Vertex(0)), 6u);
}

// Three fans meet at vertex 0; the face (1,0,2) closes the first fan from behind, moving the other
// two into the remaining gap. Vertex 0 stays on the border and takes further faces.
TEST(SurfaceMeshConstruction, ClosingOneOfSeveralFansKeepsTheVertexOnTheBorder) {
    SurfaceMesh mesh;
    ASSERT_NO_FATAL_FAILURE(add_three_fans(mesh));
    // The face needs the halfedge from 1 to 0 followed directly by the one from 0 to 2. The other
    // two fans lie between them on the border, and the gap between those two fans is where they
    // can be linked instead.
    ASSERT_TRUE(mesh.add_triangle(Vertex(1), Vertex(0), Vertex(2)).is_valid());
    EXPECT_TRUE(tq::test::is_valid_mesh(mesh));
    EXPECT_TRUE(mesh.is_border(Vertex(0)));
    EXPECT_TRUE(mesh.add_triangle(Vertex(0), Vertex(4), Vertex(5)).is_valid());
    EXPECT_TRUE(tq::test::is_valid_mesh(mesh));
}

// Two fans (0,1,2) and (0,3,4) meet at vertex 0. The face (1,0,2) would close the first fan from
// behind, which needs the second fan moved into another border gap at vertex 0; there is none.
TEST(SurfaceMeshConstruction, PatchReLinkingWithoutAFreeGapIsRefused) {
    SurfaceMesh mesh;
    ASSERT_TRUE(tq::test::build(tq::test::mesh_cases()[3], mesh));
    const std::string before = snapshot(mesh);
    // The border at vertex 0 runs 1, 0, 4 and 3, 0, 2. Both gaps touch the first fan, so none is
    // left to take the second one.
    EXPECT_FALSE(mesh.add_triangle(Vertex(1), Vertex(0), Vertex(2)).is_valid());
    EXPECT_EQ(snapshot(mesh), before);
}

TEST(SurfaceMeshConstruction, FindHalfedgeOnlyBetweenConnectedVertices) {
    SurfaceMesh mesh;
    ASSERT_TRUE(tq::test::build(tq::test::mesh_cases()[1], mesh));
    const Vertex isolated = mesh.add_vertex(Vec3(9, 9, 9));
    EXPECT_EQ(mesh.target(mesh.find_halfedge(Vertex(0), Vertex(1))), Vertex(1));
    EXPECT_EQ(mesh.source(mesh.find_halfedge(Vertex(0), Vertex(1))), Vertex(0));
    // Vertices 0 and 2 share no edge in this mesh, so the search must end with an invalid handle.
    EXPECT_FALSE(mesh.find_halfedge(Vertex(0), Vertex(2)).is_valid());
    EXPECT_FALSE(mesh.find_edge(Vertex(0), Vertex(2)).is_valid());
    // An isolated vertex has no outgoing halfedge to start from. Both argument orders are tried,
    // since only one end may be walked around.
    EXPECT_FALSE(mesh.find_halfedge(isolated, Vertex(0)).is_valid());
    EXPECT_FALSE(mesh.find_halfedge(Vertex(0), isolated).is_valid());
    // A vertex without faces counts as a border vertex, which is what lets a first face attach to
    // it.
    EXPECT_TRUE(mesh.is_border(isolated));
}

TEST(SurfaceMeshConstruction, AddVertexAcceptsAPositionOfTheMeshItself) {
    SurfaceMesh mesh;
    mesh.add_vertex(Vec3(1, 2, 3));
    for (int i = 0; i < 100; ++i) // enough growth to move the position array
        mesh.add_vertex(mesh.position(Vertex(0)));
    for (Vertex v : mesh.vertices())
        EXPECT_EQ(mesh.position(v), Vec3(1, 2, 3));
}

TEST(SurfaceMeshCopy, ClearAssignAndCopyKeepTheRightProperties) {
    SurfaceMesh mesh;
    ASSERT_TRUE(tq::test::build(tq::test::mesh_cases()[2], mesh));
    mesh.set_name("tetra");
    auto height = mesh.add_vertex_property<float>("v:height", 2.0f);
    // A value other than the default shows that the copy takes over contents, not just the
    // property and its default.
    height[Vertex(1)] = 7.0f;
    mesh.add_model_property<int>("answer", 42);
    // Leaves a deleted slot, so both ways of copying must carry over the deletion marks and keep
    // the indices.
    mesh.delete_face(Face(0));

    SurfaceMesh copy;
    copy = mesh;
    // Assignment brings the added vertex properties along but not the name.
    EXPECT_EQ(copy.name(), "unknown");
    EXPECT_TRUE(copy.has_garbage());
    EXPECT_EQ(copy.n_faces(), mesh.n_faces());
    ASSERT_TRUE(copy.get_vertex_property<float>("v:height"));
    EXPECT_EQ(copy.get_vertex_property<float>("v:height")[Vertex(1)], 7.0f);
    EXPECT_EQ(snapshot(copy), snapshot(mesh));
    EXPECT_TRUE(tq::test::is_valid_mesh(copy));
    copy.add_vertex(Vec3(0, 0, 0)); // the copy's handles are its own
    EXPECT_EQ(copy.vertices_size(), mesh.vertices_size() + 1);

    SurfaceMesh assigned;
    // In contrast to operator=, assign takes the connectivity without the added properties.
    assigned.assign(mesh);
    EXPECT_FALSE(assigned.get_vertex_property<float>("v:height"));
    EXPECT_FALSE(assigned.get_model_property<int>("answer"));
    EXPECT_TRUE(assigned.has_garbage());
    EXPECT_EQ(snapshot(assigned), snapshot(mesh));
    EXPECT_TRUE(tq::test::is_valid_mesh(assigned));

    // Clearing drops elements, added properties and model properties. The standard properties
    // remain in their original order, and so does the name.
    mesh.clear();
    EXPECT_EQ(mesh.vertices_size(), 0u);
    EXPECT_EQ(mesh.faces_size(), 0u);
    EXPECT_FALSE(mesh.has_garbage());
    EXPECT_FALSE(mesh.get_vertex_property<float>("v:height"));
    EXPECT_TRUE(mesh.model_properties().empty());
    EXPECT_EQ(mesh.vertex_properties(), (std::vector<std::string>{"v:connectivity", "v:point", "v:deleted"}));
    EXPECT_EQ(mesh.name(), "tetra");
    // The standard handles still work after clear.
    ASSERT_TRUE(tq::test::build(tq::test::mesh_cases()[0], mesh));
    EXPECT_TRUE(tq::test::is_valid_mesh(mesh));
}

TEST(SurfaceMeshIteration, SkipsDeletedElementsOnlyWithGarbage) {
    SurfaceMesh mesh;
    for (int i = 0; i < 4; ++i)
        mesh.add_vertex(Vec3(static_cast<float>(i), 0, 0));
    mesh.delete_vertex(Vertex(0));
    mesh.delete_vertex(Vertex(2));
    std::vector<int> visited;
    for (Vertex v : mesh.vertices())
        visited.push_back(v.idx());
    EXPECT_EQ(visited, (std::vector<int>{1, 3}));
    // Vertices 1 and 3 move down to 0 and 1, so handles taken before this call no longer name the
    // same vertices.
    mesh.collect_garbage();
    visited.clear();
    for (Vertex v : mesh.vertices())
        visited.push_back(v.idx());
    EXPECT_EQ(visited, (std::vector<int>{0, 1}));
}

TEST(SurfaceMeshConstruction, HandlesPrintAsLetterAndIndex) {
    std::ostringstream out;
    // A default handle holds -1, the index that marks it as invalid.
    out << Vertex(12) << " " << Halfedge(3) << " " << Edge(0) << " " << Face(7) << " " << Vertex();
    EXPECT_EQ(out.str(), "v12 h3 e0 f7 v-1");
}

} // namespace
