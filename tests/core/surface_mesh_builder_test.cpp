/*
 * Runs polygon soups through the surface builder and checks what it accepts, repairs and reports.
 * The shared helper adds the points first, then the faces one by one, and ends the surface,
 * testing connectivity on the way while a log capture collects the messages. Faces name vertices
 * by raw index, so the tests count on an empty mesh numbering its vertices from 0 and on copies
 * made by a repair being appended after them. Calls out of order and random soups are covered at
 * the end.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/surface_mesh.h>
#include <tavmar/core/surface_mesh_builder.h>

#include "mesh_test_support.h"
#include "surface_mesh_cases.h"
#include "surface_mesh_checker.h"

namespace {

using tq::SurfaceMesh;
using tq::SurfaceMeshBuilder;
using tq::Vec;
using Vertex = SurfaceMesh::Vertex;
using Face = SurfaceMesh::Face;
using Vec3 = Vec<3, float>;

struct BuildResult {
    std::vector<bool> accepted;
    std::string report; // the "mesh has topological issues:" warning, empty when none
};

// Feeds the soup through a builder, checking the mesh invariants after every face and at the end.
BuildResult build(SurfaceMesh &mesh, const std::vector<Vec3> &points, const std::vector<std::vector<int>> &faces,
                  bool log_issues = true) {
    BuildResult result;
    tq::test::MeshLogCapture log;
    SurfaceMeshBuilder builder(&mesh);
    builder.begin_surface();
    for (const Vec3 &p : points)
        builder.add_vertex(p);
    for (const std::vector<int> &face : faces) {
        std::vector<Vertex> corners;
        for (int i : face)
            corners.emplace_back(i);
        result.accepted.push_back(builder.add_face(corners).is_valid());
        // The relaxed check is used while faces are still coming in, because a vertex may then
        // carry several fans with its border out of reach of its out halfedge. After end_surface
        // the strict check has to pass.
        EXPECT_TRUE(tq::test::is_valid_mesh(mesh, true)) << "after face " << result.accepted.size() - 1;
    }
    builder.end_surface(log_issues);
    EXPECT_TRUE(tq::test::is_valid_mesh(mesh)) << "after end_surface";
    // rfind with position 0 tests for a prefix only. If several lines matched, the last one would
    // be kept.
    for (const std::string &line : log.messages())
        if (line.rfind("mesh has topological issues:", 0) == 0)
            result.report = line;
    return result;
}

// No builder property may be left behind.
void expect_only_standard_properties(const SurfaceMesh &mesh) {
    // The lists are compared as vectors, so the order of the names counts as well as their
    // presence.
    EXPECT_EQ(mesh.vertex_properties(),
              (std::vector<std::string>{"v:connectivity", "v:point", "v:deleted", "v:locked"}));
    EXPECT_EQ(mesh.halfedge_properties(), (std::vector<std::string>{"h:connectivity"}));
}

// The x and y values alone tell any two points apart; for example i = 5 gives (2, 1, 1). A vertex
// at the position of another one is therefore a copy made by the builder.
std::vector<Vec3> points(int count) {
    std::vector<Vec3> result;
    for (int i = 0; i < count; ++i)
        result.emplace_back(static_cast<float>(i % 3), static_cast<float>(i / 3), static_cast<float>(i % 2));
    return result;
}

class SurfaceMeshBuilderCases : public ::testing::TestWithParam<tq::test::MeshCase> {};

TEST_P(SurfaceMeshBuilderCases, CleanSoupGivesTheSameMeshAsAddFace) {
    const tq::test::MeshCase &c = GetParam();
    SurfaceMesh direct, built;
    ASSERT_TRUE(tq::test::build(c, direct));
    const BuildResult result = build(built, c.points, c.faces);
    // Returns early since a split vertex rules out the empty report and exact counts required
    // below: the 5 input vertices become 6.
    if (c.name == "non_manifold_fan") { // vertex 0 is split
        EXPECT_EQ(built.n_vertices(), c.vertices + 1);
        return;
    }
    EXPECT_TRUE(result.report.empty()) << result.report;
    EXPECT_EQ(built.n_vertices(), c.vertices);
    EXPECT_EQ(built.n_edges(), c.edges);
    EXPECT_EQ(built.n_faces(), c.faces_count);
    const auto locked = built.get_vertex_property<bool>("v:locked");
    ASSERT_TRUE(locked);
    for (Vertex v : built.vertices())
        EXPECT_FALSE(locked[v]);
    expect_only_standard_properties(built);
}

INSTANTIATE_TEST_SUITE_P(Table, SurfaceMeshBuilderCases, ::testing::ValuesIn(tq::test::mesh_cases()),
                         [](const ::testing::TestParamInfo<tq::test::MeshCase> &info) { return info.param.name; });

TEST(SurfaceMeshBuilder, BowTieVertexIsSplit) {
    SurfaceMesh mesh;
    const BuildResult result = build(mesh, points(5), {{0, 1, 2}, {0, 3, 4}});
    EXPECT_EQ(result.accepted, (std::vector<bool>{true, true}));
    EXPECT_EQ(mesh.n_vertices(), 6u);
    EXPECT_EQ(mesh.n_faces(), 2u);
    const auto locked = mesh.get_vertex_property<bool>("v:locked");
    ASSERT_TRUE(locked);
    // Input vertices take indices 0 to 4, so index 5 is the copy, and it must be marked locked.
    EXPECT_TRUE(locked[Vertex(5)]);
    EXPECT_EQ(mesh.position(Vertex(5)), mesh.position(Vertex(0)));
    // Each vertex is left with one triangle and so two edges; an unsplit vertex 0 would have
    // valence 4.
    for (Vertex v : mesh.vertices()) // every vertex now has one fan
        EXPECT_LE(mesh.valence(v), 2u);
    EXPECT_EQ(result.report, "mesh has topological issues:\n   - 1 non-manifold vertices (fixed)"
                             "\n  Solution: \n   - 1 vertices copied (1 occurrences)");
    expect_only_standard_properties(mesh);
}

TEST(SurfaceMeshBuilder, EdgeUsedTwiceInOneDirectionGetsACopy) {
    SurfaceMesh mesh;
    // Both triangles run along 0->1, but a halfedge belongs to one face at most, so the second
    // triangle needs its own copy of vertex 1.
    const BuildResult result = build(mesh, points(4), {{0, 1, 2}, {0, 1, 3}});
    EXPECT_EQ(result.accepted, (std::vector<bool>{true, true}));
    EXPECT_EQ(mesh.n_faces(), 2u);
    // The copy of vertex 1 leaves the faces touching at vertex 0 only, which is split as well.
    EXPECT_EQ(mesh.n_vertices(), 6u);
    EXPECT_NE(result.report.find("\n   - 1 non-manifold edges (fixed)"), std::string::npos) << result.report;
    EXPECT_TRUE(mesh.get_vertex_property<bool>("v:locked")[Vertex(4)]);
    EXPECT_TRUE(mesh.get_vertex_property<bool>("v:locked")[Vertex(5)]);
}

// Edges are compared with those of every earlier face, also faces added before any vertex was copied:
// 4->5 repeats (the first copy), then 0->1 repeats the very first face.
TEST(SurfaceMeshBuilder, CountsEdgesRepeatingFacesFromBeforeTheFirstCopy) {
    SurfaceMesh mesh;
    const BuildResult result = build(mesh, points(9), {{0, 1, 2}, {4, 5, 6}, {4, 5, 7}, {0, 1, 8}});
    EXPECT_EQ(result.accepted, (std::vector<bool>{true, true, true, true}));
    EXPECT_NE(result.report.find("\n   - 2 non-manifold edges (fixed)"), std::string::npos) << result.report;
}

TEST(SurfaceMeshBuilder, DropsFacesThatCannotBeFaces) {
    SurfaceMesh mesh;
    // With 6 points the valid indices are 0 to 5, which rules out 6 and -1. A repeated vertex is
    // refused whether the repeats are neighbours, as in {3, 3, 4}, or apart, as in {0, 1, 0, 2}.
    // Only the last face survives, leaving vertices 3, 4 and 5 isolated.
    const BuildResult result =
        build(mesh, points(6), {{0, 1}, {0, 1, 1, 2}, {3, 3, 4}, {0, 1, 6}, {0, 1, -1}, {0, 1, 0, 2}, {0, 1, 2}});
    EXPECT_EQ(result.accepted, (std::vector<bool>{false, false, false, false, false, false, true}));
    EXPECT_EQ(mesh.n_faces(), 1u);
    EXPECT_EQ(result.report, "mesh has topological issues:"
                             "\n   - 1 faces with less than 3 vertices (ignored)"
                             "\n   - 3 faces with duplicate vertices (ignored)"
                             "\n   - 2 faces with out-of-range vertices (ignored)"
                             "\n   - 3 isolated vertices (removed)"
                             "\n  Solution: \n   - 3 isolated vertices deleted");
    EXPECT_EQ(mesh.n_vertices(), 3u);
    // vertices_size also counts deleted slots, so equality with the live count shows that
    // end_surface has compacted the mesh.
    EXPECT_EQ(mesh.vertices_size(), 3u);
}

TEST(SurfaceMeshBuilder, OutOfRangeMessageNamesTheVertexCount) {
    SurfaceMesh mesh;
    tq::test::MeshLogCapture log;
    SurfaceMeshBuilder builder(&mesh);
    builder.begin_surface();
    for (const Vec3 &p : points(3))
        builder.add_vertex(p);
    // Index 3 is the first one past the end of three vertices. The message is expected even though
    // end_surface is told not to log issues.
    EXPECT_FALSE(builder.add_triangle(Vertex(0), Vertex(1), Vertex(3)).is_valid());
    builder.end_surface(false);
    EXPECT_TRUE(log.contains("Face has out-of-range vertices (number of vertices is 3). "));
}

TEST(SurfaceMeshBuilder, QuietEndSurfaceRepairsTheSameWay) {
    SurfaceMesh loud, quiet;
    // Mixes three repairs: the edge 0->1 is used twice, vertex 0 joins separate fans, and vertex 6
    // is in no face.
    const std::vector<std::vector<int>> faces = {{0, 1, 2}, {0, 3, 4}, {0, 1, 5}};
    const BuildResult a = build(loud, points(7), faces);
    const BuildResult b = build(quiet, points(7), faces, false);
    EXPECT_FALSE(a.report.empty());
    EXPECT_TRUE(b.report.empty());
    EXPECT_EQ(loud.n_vertices(), quiet.n_vertices());
    EXPECT_EQ(loud.n_faces(), quiet.n_faces());
    EXPECT_EQ(loud.points(), quiet.points());
}

TEST(SurfaceMeshBuilder, CopiesCarryTheOtherVertexProperties) {
    SurfaceMesh mesh;
    auto color = mesh.add_vertex_property<Vec3>("v:color");
    SurfaceMeshBuilder builder(&mesh);
    builder.begin_surface();
    for (const Vec3 &p : points(5))
        color[builder.add_vertex(p)] = Vec3(1, 0, 0);
    // Set apart from the other colours before any face is added, so a copy with this colour must
    // come from vertex 0.
    color[Vertex(0)] = Vec3(0, 0, 1);
    builder.add_triangle(Vertex(0), Vertex(1), Vertex(2));
    builder.add_triangle(Vertex(0), Vertex(3), Vertex(4));
    builder.end_surface(false);
    ASSERT_EQ(mesh.n_vertices(), 6u);
    EXPECT_EQ(color[Vertex(5)], Vec3(0, 0, 1));
}

TEST(SurfaceMeshBuilder, MisuseIsReported) {
    SurfaceMesh mesh;
    {
        tq::test::MeshLogCapture log;
        SurfaceMeshBuilder builder(&mesh);
        EXPECT_FALSE(builder.add_vertex(Vec3(0, 0, 0)).is_valid());
        EXPECT_EQ(mesh.vertices_size(), 0u);
        EXPECT_TRUE(log.contains("You must call begin_surface() before the constructing a surface mesh"));
    }
    {
        tq::test::MeshLogCapture log;
        {
            // The inner scope destroys the builder while the log capture is still alive, since the
            // message comes from the destructor.
            SurfaceMeshBuilder builder(&mesh);
            builder.begin_surface();
            builder.add_vertex(Vec3(0, 0, 0));
        }
        EXPECT_TRUE(log.contains("Missing call to end_surface(), which must be in pair with begin_surface()"));
    }
}

// Random soups over a few vertices: every repair must leave a valid mesh.
TEST(SurfaceMeshBuilder, RandomSoupsGiveValidMeshes) {
    for (unsigned int seed = 0; seed < 40; ++seed) {
        // Eight vertices and 30 faces of 3 to 5 corners make repeated corners and edges frequent.
        // mt19937 gives the same sequence everywhere but uniform_int_distribution does not have
        // to, so a seed may mean another soup with another standard library.
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> pick(0, 7);
        std::uniform_int_distribution<int> corners(3, 5);
        std::vector<std::vector<int>> faces(30);
        for (std::vector<int> &face : faces) {
            face.resize(static_cast<std::size_t>(corners(random)));
            for (int &i : face)
                i = pick(random);
        }
        SurfaceMesh mesh;
        SCOPED_TRACE("seed " + std::to_string(seed));
        const BuildResult result = build(mesh, points(8), faces, false);
        for (Vertex v : mesh.vertices())
            EXPECT_FALSE(mesh.is_isolated(v));
        expect_only_standard_properties(mesh);
    }
}

} // namespace
