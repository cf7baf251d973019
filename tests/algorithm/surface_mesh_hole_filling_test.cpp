/*
 * Cuts holes into meshes, lets SurfaceMeshHoleFilling close them and checks both the patch and
 * what must stay untouched. A filler is bound to a mesh, and fill_hole takes one border halfedge
 * that names the hole; its return value tells whether the hole was filled. New vertices follow the
 * old ones in index order, so the old vertex count splits the result into kept vertices and patch.
 * The tests range from a smooth cap and a hole of hundreds of edges down to a triangle and a quad,
 * then turn to refused input, which must leave the mesh and its properties as they were.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/surface_mesh_geometry.h>
#include <tavmar/algorithm/surface_mesh_hole_filling.h>

#include "surface_mesh_algo_test_support.h"

namespace {

using namespace mesh_algo_test;
using Vertex = SurfaceMesh::Vertex;
using Halfedge = SurfaceMesh::Halfedge;

// A unit sphere with the faces within the given angle of +z cut out: one round hole.
std::unique_ptr<SurfaceMesh> make_sphere_with_hole(double cap_angle, int level) {
    // On the unit sphere a point at angle a from +z has z = cos(a), so the predicate keeps what
    // lies below that height. A cap angle of 0.6 cuts at z = 0.825.
    const float cos_cap = static_cast<float>(std::cos(cap_angle));
    return make_icosphere(Vec3(0, 0, 0), 1.0f, level, [cos_cap](const Vec3 &c) { return c.z < cos_cap; });
}

// A border edge has exactly one halfedge without a face, so this is also the number of border
// edges: 3 for a missing triangle.
unsigned int border_halfedges(const SurfaceMesh &mesh) {
    unsigned int n = 0;
    for (const Halfedge h : mesh.halfedges())
        n += mesh.is_border(h) ? 1 : 0;
    return n;
}

// "v:selected" counts as a leftover too, so the check only makes sense on a mesh that had no
// selection of its own before filling.
bool has_temporary_property(const SurfaceMesh &mesh) {
    for (const auto &names : {mesh.vertex_properties(), mesh.edge_properties()})
        for (const std::string &n : names)
            if (n.rfind("SurfaceMeshHoleFilling:", 0) == 0 || n == "v:selected" || n.rfind("fairing:", 0) == 0)
                return true;
    return false;
}

TEST(SurfaceMeshHoleFilling, ClosesASphereCutOutWithAFairPatch) {
    auto mesh = make_sphere_with_hole(0.6, 4);
    // Copied before filling, as the positions are compared for exact equality afterwards.
    const std::vector<Vec3> before = mesh->points();
    const unsigned int old_vertices = mesh->n_vertices();
    ASSERT_GT(border_halfedges(*mesh), 10u);

    tq::SurfaceMeshHoleFilling filler(mesh.get());
    // The mesh has a single hole, so whichever border halfedge is found names it.
    ASSERT_TRUE(filler.fill_hole(find_border_halfedge(*mesh)));

    EXPECT_TRUE(mesh->is_closed());
    EXPECT_TRUE(mesh->is_triangle_mesh());
    EXPECT_FALSE(has_temporary_property(*mesh));
    // A mere triangulation of the border loop would add no vertices; the patch must have some
    // inside.
    ASSERT_GT(mesh->n_vertices(), old_vertices);
    // Old vertices keep their index and position (exactly); new ones lie close to the sphere.
    for (unsigned int i = 0; i < old_vertices; ++i)
        ASSERT_EQ(mesh->position(Vertex(static_cast<int>(i))), before[i]) << i;
    for (unsigned int i = old_vertices; i < mesh->n_vertices(); ++i) {
        const float r = mesh->position(Vertex(static_cast<int>(i))).length();
        ASSERT_NEAR(r, 1.0f, 0.02f) << i; // the flat cap would sag up to 1 - cos(0.6) = 0.175
    }
    // Fair: no crease in the patch, and the enclosed volume is that of the sphere again.
    for (const SurfaceMesh::Edge e : mesh->edges()) {
        // Both sides of the edge have a face because the mesh is closed by now.
        const Vec3 n0 = mesh->compute_face_normal(mesh->face(mesh->edge_halfedge(e, 0)));
        const Vec3 n1 = mesh->compute_face_normal(mesh->face(mesh->edge_halfedge(e, 1)));
        // The loop covers all edges, including the seam between patch and sphere. Neighbouring
        // normals may differ by less than 20 degrees, a dot product above 0.94.
        ASSERT_GT(tq::dot(n0, n1), std::cos(20.0 * pi / 180.0)) << e;
    }
    const auto full = make_icosphere(Vec3(0, 0, 0), 1.0f, 4);
    // The reference is the uncut icosphere of the same level and not 4/3 pi, so the error of the
    // triangulation itself cancels out.
    EXPECT_NEAR(tq::geom::volume(*mesh), tq::geom::volume(*full), 0.01 * tq::geom::volume(*full));
}

// A flat terrain of unit cells with the cells within `radius` of its middle cut out: a round hole whose
// border is a staircase of about 5.7 edges per unit of radius.
std::unique_ptr<SurfaceMesh> make_terrain_with_hole(int radius) {
    // Leaves about four cells between the hole and the outer edge: radius 48 gives n = 104 with
    // the centre at 52.
    const int n = 2 * radius + 8;
    const float centre = 0.5f * static_cast<float>(n);
    std::vector<Vec3> p;
    Triangles t;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            p.emplace_back(static_cast<float>(i), static_cast<float>(j), 0.0f);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const float dx = static_cast<float>(i) + 0.5f - centre, dy = static_cast<float>(j) + 0.5f - centre;
            // The cell's midpoint decides, so a cell is cut out whole or not at all, which makes
            // the staircase.
            if (dx * dx + dy * dy < static_cast<float>(radius * radius))
                continue;
            // A row has n + 1 vertices, so d lies above a and c above b. Both triangles run
            // counter-clockwise and face +z.
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
            t.push_back({a, b, c});
            t.push_back({a, c, d});
        }
    return make_mesh(p, t);
}

// A hole of hundreds of edges: the patch covers exactly the hole (the terrain's area comes back, every face
// faces up) and its new vertices keep moderate valences.
TEST(SurfaceMeshHoleFilling, FillsALargeTerrainHoleWithAnEvenPatch) {
    auto mesh = make_terrain_with_hole(48);
    // Four sides of 104 unit edges each, 416 in all.
    const unsigned int outer_border = 4 * (2 * 48 + 8);
    const unsigned int old_vertices = mesh->n_vertices();
    Halfedge hole;
    for (const Halfedge h : mesh->halfedges()) {
        const Vec3 &q = mesh->position(mesh->target(h));
        // The mesh has two borders. A target strictly inside the 104 x 104 square can't lie on the
        // outer one, so this picks the hole.
        if (mesh->is_border(h) && q.x > 0.0f && q.y > 0.0f && q.x < 104.0f && q.y < 104.0f) {
            hole = h;
            break;
        }
    }
    ASSERT_TRUE(hole.is_valid());
    // At about 5.7 edges per unit of radius, 48 gives roughly 273 hole edges.
    ASSERT_GT(border_halfedges(*mesh), outer_border + 250u);

    tq::SurfaceMeshHoleFilling filler(mesh.get());
    ASSERT_TRUE(filler.fill_hole(hole));

    // Only the outer border is left: the filler closes the hole it was given and no other.
    EXPECT_EQ(border_halfedges(*mesh), outer_border);
    EXPECT_TRUE(mesh->is_triangle_mesh());
    EXPECT_FALSE(has_temporary_property(*mesh));
    double area = 0.0;
    for (const SurfaceMesh::Face f : mesh->faces()) {
        std::vector<Vec3> c;
        for (const Vertex v : mesh->vertices(f))
            c.push_back(mesh->position(v));
        const Vec3 n = cross(c[1] - c[0], c[2] - c[0]);
        // A folded or flipped triangle would have a negative z here. Together with the total area
        // this rules out overlaps, which would otherwise add to the sum.
        ASSERT_GT(n.z, 0.0f) << f;
        // In a flat mesh the z of the cross product is twice the triangle's area.
        area += 0.5 * static_cast<double>(n.z);
    }
    EXPECT_NEAR(area, 104.0 * 104.0, 1e-2);
    unsigned int max_valence = 0;
    for (unsigned int i = old_vertices; i < mesh->vertices_size(); ++i) {
        const Vertex v(static_cast<int>(i));
        EXPECT_NEAR(mesh->position(v).z, 0.0f, 1e-4f) << i;
        max_valence = std::max(max_valence, mesh->valence(v));
    }
    // The hole covers about pi * 48^2, or 7200 unit cells, so a patch with few inner vertices
    // would be far coarser than the terrain.
    EXPECT_GT(mesh->n_vertices(), old_vertices + 1000u);
    EXPECT_LE(max_valence, 12u);
}

TEST(SurfaceMeshHoleFilling, TriangularHoleGetsOneTriangle) {
    auto mesh = make_icosphere(Vec3(0, 0, 0), 1.0f, 1);
    mesh->delete_face(SurfaceMesh::Face(7));
    // Removes the deleted face for good before counts and positions are taken, so that later
    // indices refer to the compacted mesh.
    mesh->collect_garbage();
    ASSERT_EQ(border_halfedges(*mesh), 3u);
    const unsigned int faces = mesh->n_faces(), vertices = mesh->n_vertices();
    const std::vector<Vec3> before = mesh->points();
    tq::SurfaceMeshHoleFilling filler(mesh.get());
    ASSERT_TRUE(filler.fill_hole(find_border_halfedge(*mesh)));
    EXPECT_EQ(mesh->n_faces(), faces + 1);
    // Three border edges need just one face: no vertex is added and none is moved.
    EXPECT_EQ(mesh->n_vertices(), vertices);
    EXPECT_EQ(mesh->points(), before);
    EXPECT_TRUE(mesh->is_closed());
}

TEST(SurfaceMeshHoleFilling, PlanarQuadHoleTakesTheDiagonalOfSmallerSquaredArea) {
    // A flat ring of eight triangles around the quad a b c d; both diagonals are flat, so the squared
    // areas decide: |abc|^2 + |acd|^2 against |abd|^2 + |bcd|^2.
    const std::vector<Vec3> p = {{0, 0, 0},   {3, 0, 0},  {3.2f, 1.4f, 0}, {0.4f, 1.0f, 0}, // quad a b c d
                                 {-2, -2, 0}, {5, -2, 0}, {5, 4, 0},       {-2, 4, 0}};     // outer square
    // The ring leaves two borders, the outer square over vertices 4 to 7 and the quad over 0 to 3.
    const Triangles t = {{4, 5, 1}, {4, 1, 0}, {5, 6, 2}, {5, 2, 1}, {6, 7, 3}, {6, 3, 2}, {7, 4, 0}, {7, 0, 3}};
    auto mesh = make_mesh(p, t);
    // Squared length of the cross product, which is four times the squared area; the common factor
    // does not change the comparison.
    const auto area2 = [&](int i, int j, int k) {
        return tq::cross(p[static_cast<std::size_t>(j)] - p[static_cast<std::size_t>(i)],
                         p[static_cast<std::size_t>(k)] - p[static_cast<std::size_t>(i)])
            .length2();
    };
    // Here a-c costs 17.64 + 6.97 = 24.61 and b-d costs 9 + 14.75 = 23.75, so b-d is expected.
    const bool expect_ac = area2(0, 1, 2) + area2(0, 2, 3) < area2(0, 1, 3) + area2(1, 2, 3);
    Halfedge inner;
    for (const Halfedge h : mesh->halfedges())
        if (mesh->is_border(h) && mesh->target(h).idx() < 4)
            inner = h;
    ASSERT_TRUE(inner.is_valid());
    tq::SurfaceMeshHoleFilling filler(mesh.get());
    ASSERT_TRUE(filler.fill_hole(inner));
    EXPECT_EQ(mesh->n_faces(), 10u);
    EXPECT_EQ(mesh->n_vertices(), 8u);
    // Exactly one of the two diagonals may exist, so both are checked against the same flag.
    EXPECT_EQ(mesh->find_edge(Vertex(0), Vertex(2)).is_valid(), expect_ac);
    EXPECT_EQ(mesh->find_edge(Vertex(1), Vertex(3)).is_valid(), !expect_ac);
}

TEST(SurfaceMeshHoleFilling, KeepsAnExistingSelection) {
    auto mesh = make_sphere_with_hole(0.5, 3);
    auto selected = mesh->add_vertex_property<bool>("v:selected", false);
    for (const Vertex v : mesh->vertices())
        selected[v] = v.idx() % 4 == 1;
    const std::vector<bool> selection = selected.vector();
    const std::vector<Vec3> before = mesh->points();
    tq::SurfaceMeshHoleFilling filler(mesh.get());
    ASSERT_TRUE(filler.fill_hole(find_border_halfedge(*mesh)));
    // The handle is fetched anew, so the check does not depend on the old one still being valid
    // after the fill.
    selected = mesh->get_vertex_property<bool>("v:selected");
    ASSERT_TRUE(selected);
    EXPECT_TRUE(mesh->is_closed());
    ASSERT_GT(mesh->n_vertices(), selection.size());
    // Only the old vertices are compared; the selection state of new ones is left open.
    for (std::size_t i = 0; i < selection.size(); ++i) {
        ASSERT_EQ(selected[Vertex(static_cast<int>(i))], selection[i]) << i;
        ASSERT_EQ(mesh->position(Vertex(static_cast<int>(i))), before[i]) << i;
    }
}

TEST(SurfaceMeshHoleFilling, RefusesWhatIsNotAFillableHole) {
    // A halfedge with a face.
    auto sphere = make_sphere_with_hole(0.6, 2);
    const unsigned int faces = sphere->n_faces();
    {
        tq::SurfaceMeshHoleFilling filler(sphere.get());
        LogRecords log;
        Halfedge inner;
        for (const Halfedge h : sphere->halfedges())
            if (!sphere->is_border(h))
                inner = h;
        EXPECT_FALSE(filler.fill_hole(inner));
        EXPECT_TRUE(log.contains(el::Level::Warning, "User provided hole is not a real hole"));
        // A default-constructed handle refers to no halfedge and has to be refused as well, not
        // looked up in the mesh.
        EXPECT_FALSE(filler.fill_hole(Halfedge()));
        EXPECT_EQ(sphere->n_faces(), faces);
        EXPECT_FALSE(has_temporary_property(*sphere));
    }
    // A border that passes twice through one vertex (two triangles joined at a corner).
    {
        // Vertex 0 is the shared corner, so a walk along the six border edges meets it twice.
        auto bowtie = make_mesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(-1, 0, 0), Vec3(-1, -1, 0)},
                                {{0, 1, 2}, {0, 3, 4}});
        tq::SurfaceMeshHoleFilling filler(bowtie.get());
        LogRecords log;
        EXPECT_FALSE(filler.fill_hole(find_border_halfedge(*bowtie)));
        EXPECT_TRUE(log.contains(el::Level::Error, "Model has a non-manifold hole that cannot be filled"));
        EXPECT_EQ(bowtie->n_faces(), 2u);
        EXPECT_FALSE(has_temporary_property(*bowtie));
    }
    // A hole beyond the size limit.
    {
        // One edge over the limit, taken from the class constant so that the test follows a change
        // of it.
        const int n = static_cast<int>(tq::SurfaceMeshHoleFilling::max_hole_size) + 1;
        std::vector<Vec3> p;
        Triangles t;
        for (int i = 0; i < n; ++i) {
            const double a = 2.0 * pi * i / n;
            // Each step adds an inner vertex at radius 1 with an even index and an outer one at
            // radius 2 with the odd index after it.
            p.emplace_back(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f);
            p.emplace_back(static_cast<float>(2.0 * std::cos(a)), static_cast<float>(2.0 * std::sin(a)), 0.0f);
        }
        for (int i = 0; i < n; ++i) {
            // The modulo joins the last sector to the first: for i = n - 1, b is 0.
            const int a = 2 * i, b = 2 * ((i + 1) % n);
            t.push_back({a, a + 1, b + 1});
            t.push_back({a, b + 1, b});
        }
        auto ring = make_mesh(p, t);
        tq::SurfaceMeshHoleFilling filler(ring.get());
        LogRecords log;
        // Inner and outer border both have n edges, so either one is too large, whichever halfedge
        // is found.
        EXPECT_FALSE(filler.fill_hole(find_border_halfedge(*ring)));
        EXPECT_EQ(log.count(el::Level::Error), 1u);
        // Two triangles per sector, as built: the refusal comes before any face is added.
        EXPECT_EQ(ring->n_faces(), static_cast<unsigned int>(2 * n));
    }
}

} // namespace
