/*
 * Compares the tq::geom functions with values that can be worked out by hand, from areas, volumes
 * and centroids to cotangent weights, curvature, dual meshes and point distances. A typical test
 * builds a small mesh, calls the function and compares the result; the vertex and face indices in
 * the expectations follow the order in which points and triangles are listed. Other tests use
 * input without a regular answer, such as border or isolated vertices, a quad or zero areas, and
 * pin down the fallback value. The dual is computed in place, so whatever is needed from the old
 * mesh has to be read first.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include <tavmar/algorithm/surface_mesh_geometry.h>

#include "surface_mesh_algo_test_support.h"

namespace {

using namespace mesh_algo_test;
using Vertex = SurfaceMesh::Vertex;

// Regular hexagon of unit equilateral triangles around vertex 0 (in the plane z = 0).
std::unique_ptr<SurfaceMesh> make_hexagon_fan() {
    // The centre comes first, so Vertex(0) is the interior vertex and Vertex(1) to Vertex(6) form
    // the border.
    std::vector<Vec3> p = {Vec3(0.0f, 0.0f, 0.0f)};
    Triangles t;
    for (int i = 0; i < 6; ++i) {
        const double a = i * pi / 3.0;
        p.emplace_back(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), 0.0f);
        // The modulo closes the ring: i = 5 gives {0, 6, 1}. The corners run counter-clockwise
        // seen from +z.
        t.push_back({0, 1 + i, 1 + (i + 1) % 6});
    }
    return make_mesh(p, t);
}

TEST(SurfaceMeshGeometry, AreaVolumeAndCentroidOfCubeBothOrientations) {
    for (const bool inwards : {false, true}) {
        SCOPED_TRACE(inwards ? "inwards" : "outwards");
        // Side 2 from the corner (1, -2, 3) gives area 6 * 4 = 24, volume 8 and centre (2, -1, 4).
        const auto cube = make_cube(Vec3(1.0f, -2.0f, 3.0f), 2.0f, inwards);
        EXPECT_FLOAT_EQ(tq::geom::surface_area(cube.get()), 24.0f);
        // The volume is positive for both orientations, so callers can't use its sign to detect an
        // inverted mesh.
        EXPECT_FLOAT_EQ(tq::geom::volume(*cube), 8.0f);
        const Vec3 c = tq::geom::centroid(cube.get());
        EXPECT_NEAR(c.x, 2.0f, 1e-5f);
        EXPECT_NEAR(c.y, -1.0f, 1e-5f);
        EXPECT_NEAR(c.z, 4.0f, 1e-5f);
    }
}

TEST(SurfaceMeshGeometry, AreaVolumeAndCentroidOfSphereApproachTheAnalyticValues) {
    const Vec3 center(0.5f, -1.0f, 2.0f);
    const double r = 2.0;
    const auto sphere = make_icosphere(center, static_cast<float>(r), 5);
    const double area = tq::geom::surface_area(sphere.get());
    const double vol = tq::geom::volume(*sphere);
    // An inscribed polyhedron: below the sphere's values, converging with O(h^2).
    EXPECT_LT(area, 4.0 * pi * r * r);
    // The exact area is about 50.27 and the lower bound about 50.17; for the volume they are 33.51
    // and 33.41.
    EXPECT_GT(area, 0.998 * 4.0 * pi * r * r);
    EXPECT_LT(vol, 4.0 / 3.0 * pi * r * r * r);
    EXPECT_GT(vol, 0.997 * 4.0 / 3.0 * pi * r * r * r);
    const Vec3 c = tq::geom::centroid(sphere.get());
    EXPECT_LT(tq::distance(c, center), 1e-4f);
}

TEST(SurfaceMeshGeometry, SingleTriangleAreaCentroidAndCotanWeights) {
    const auto tri = make_mesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {{0, 1, 2}});
    const SurfaceMesh::Face f(0);
    EXPECT_FLOAT_EQ(tq::geom::triangle_area(tri.get(), f), 0.5f);
    const Vec3 c = tq::geom::centroid(tri.get(), f);
    EXPECT_FLOAT_EQ(c.x, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(c.y, 1.0f / 3.0f);
    // Border edges weigh their single face: the hypotenuse faces the right angle (cot 90 = 0), the legs 45.
    for (const SurfaceMesh::Edge e : tri->edges()) {
        // The two halfedges of an edge point in opposite directions, so their targets are its two
        // ends.
        const Vertex a = tri->target(tri->edge_halfedge(e, 0)), b = tri->target(tri->edge_halfedge(e, 1));
        // Vertex 0 holds the right angle, so the hypotenuse is the one edge that does not touch
        // it.
        const bool hypotenuse = a.idx() != 0 && b.idx() != 0;
        // The weight is the plain cotangent, without a factor of one half: a leg faces 45 degrees
        // and weighs exactly 1.
        EXPECT_NEAR(tq::geom::cotan_weight(tri.get(), e), hypotenuse ? 0.0 : 1.0, 1e-7);
    }
}

TEST(SurfaceMeshGeometry, CotanWeightIsClampedForNeedleAngles) {
    // The apex angle is about 0.001 rad, whose cotangent is about 1000.
    const auto needle = make_mesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0.5f, 1000.0f, 0)}, {{0, 1, 2}});
    const SurfaceMesh::Edge base = needle->find_edge(Vertex(0), Vertex(1));
    // The base has only one face, so the result is a single clamped term.
    EXPECT_DOUBLE_EQ(tq::geom::cotan_weight(needle.get(), base), 19.1);
}

TEST(SurfaceMeshGeometry, VoronoiAreaOfAcuteObtuseAndNeighbouringCorners) {
    // Equilateral fan: the circumcentric cells of the centre sum to a third of the six triangles.
    const auto fan = make_hexagon_fan();
    const double tri_area = std::sqrt(3.0) / 4.0;
    // Each triangle has area 0.433, so the cell of the centre measures about 0.866.
    EXPECT_NEAR(tq::geom::voronoi_area(fan.get(), Vertex(0)), 6.0 * tri_area / 3.0, 1e-6);
    EXPECT_NEAR(tq::geom::voronoi_area_barycentric(fan.get(), Vertex(0)), 6.0 * 2.0 * tri_area / 3.0, 1e-6);

    // Triangle obtuse at vertex 0: half its area there, a quarter at each other corner.
    const auto obtuse = make_mesh({Vec3(0, 0, 0), Vec3(2, -0.5f, 0), Vec3(-2, -0.5f, 0)}, {{0, 2, 1}});
    // Base 4 and height 0.5 give area 1, so the corners get 0.5, 0.25 and 0.25, which add up to
    // the whole triangle.
    const double area = tq::geom::triangle_area(obtuse.get(), SurfaceMesh::Face(0));
    EXPECT_NEAR(tq::geom::voronoi_area(obtuse.get(), Vertex(0)), area / 2.0, 1e-6);
    EXPECT_NEAR(tq::geom::voronoi_area(obtuse.get(), Vertex(1)), area / 4.0, 1e-6);
    EXPECT_NEAR(tq::geom::voronoi_area(obtuse.get(), Vertex(2)), area / 4.0, 1e-6);
}

TEST(SurfaceMeshGeometry, FlatInteriorVertexHasFullAngleAndNoCurvature) {
    const auto fan = make_hexagon_fan();
    EXPECT_NEAR(tq::geom::angle_sum(fan.get(), Vertex(0)), 2.0 * pi, 1e-5);
    const tq::geom::VertexCurvature k = tq::geom::vertex_curvature(fan.get(), Vertex(0));
    EXPECT_NEAR(k.gauss, 0.0f, 1e-4f);
    EXPECT_NEAR(k.mean, 0.0f, 1e-5f);
    // The principal values get a wider tolerance than the Gaussian curvature: they are H plus or
    // minus sqrt(H^2 - K), and the root turns an error of 1e-4 in K into 1e-2.
    EXPECT_NEAR(k.max, 0.0f, 1e-2f);
    EXPECT_NEAR(k.min, 0.0f, 1e-2f);
    const Vec3 l = tq::geom::laplace(fan.get(), Vertex(0));
    EXPECT_LT(l.length(), 1e-5f);
}

TEST(SurfaceMeshGeometry, BorderAndIsolatedVertices) {
    auto fan = make_hexagon_fan();
    const Vertex isolated = fan->add_vertex(Vec3(5, 5, 5));
    // Vertex 1 has two corners of 60 degrees, yet the result is 0 and not 120 degrees: border
    // vertices have no partial sum.
    EXPECT_EQ(tq::geom::angle_sum(fan.get(), Vertex(1)), 0.0);
    EXPECT_EQ(tq::geom::angle_sum(fan.get(), isolated), 0.0);
    EXPECT_EQ(tq::geom::voronoi_area(fan.get(), isolated), 0.0);
    EXPECT_EQ(tq::geom::voronoi_area_barycentric(fan.get(), isolated), 0.0);
    // Without faces there is no area to divide by; zeros are expected here, not NaN.
    const tq::geom::VertexCurvature k = tq::geom::vertex_curvature(fan.get(), isolated);
    EXPECT_EQ(k.mean, 0.0f);
    EXPECT_EQ(k.gauss, 0.0f);
    EXPECT_EQ(k.max, 0.0f);
    EXPECT_EQ(k.min, 0.0f);
    EXPECT_EQ(tq::geom::laplace(fan.get(), isolated), Vec3(0, 0, 0));
    // A border vertex: angle sum 0, so the Gaussian curvature is 2 pi / area.
    const tq::geom::VertexCurvature b = tq::geom::vertex_curvature(fan.get(), Vertex(1));
    // Two triangles give a third of 0.433 each, about 0.289 in all, so the expected value is near
    // 21.8.
    EXPECT_NEAR(b.gauss, 2.0 * pi / tq::geom::voronoi_area(fan.get(), Vertex(1)), 1e-3);
}

TEST(SurfaceMeshGeometry, SphereVertexCurvatureAndLaplacian) {
    const float r = 2.0f;
    const auto sphere = make_icosphere(Vec3(0, 0, 0), r, 4);
    for (const Vertex v : sphere->vertices()) {
        const tq::geom::VertexCurvature k = tq::geom::vertex_curvature(sphere.get(), v);
        // For r = 2 this means 0.5 within 0.01 for the mean and 0.25 within 0.0075 for the
        // Gaussian curvature.
        ASSERT_NEAR(k.mean, 1.0f / r, 0.02f / r) << v;
        ASSERT_NEAR(k.gauss, 1.0f / (r * r), 0.03f / (r * r)) << v;
        // The mean-curvature normal points inwards with length 2H.
        const Vec3 l = tq::geom::laplace(sphere.get(), v);
        // With the centre at the origin the position is the outward direction. Only the sign is
        // tested, not the length.
        ASSERT_LT(tq::dot(l, sphere->position(v)), 0.0f) << v;
    }
}

TEST(SurfaceMeshGeometry, NonTriangleMeshHasNoVolume) {
    tq::SurfaceMesh quad;
    const Vertex a = quad.add_vertex(Vec3(0, 0, 0)), b = quad.add_vertex(Vec3(1, 0, 0));
    const Vertex c = quad.add_vertex(Vec3(1, 1, 0)), d = quad.add_vertex(Vec3(0, 1, 0));
    quad.add_quad(a, b, c, d);
    // Set up before the call so that the error message is recorded.
    LogRecords log;
    EXPECT_EQ(tq::geom::volume(quad), 0.0f);
    EXPECT_TRUE(log.contains(el::Level::Error, "Input is not a pure triangle mesh!"));
    EXPECT_FLOAT_EQ(tq::geom::surface_area(&quad), 0.5f); // the first three corners only
}

TEST(SurfaceMeshGeometry, DegenerateInputGivesFiniteResults) {
    // No faces: the centroid falls back to the mean vertex; no vertices: the origin.
    tq::SurfaceMesh points;
    EXPECT_EQ(tq::geom::centroid(&points), Vec3(0, 0, 0));
    points.add_vertex(Vec3(1, 2, 3));
    points.add_vertex(Vec3(3, 2, 1));
    // The average of (1, 2, 3) and (3, 2, 1).
    EXPECT_EQ(tq::geom::centroid(&points), Vec3(2, 2, 2));

    const auto fan = make_degenerate_fan();
    EXPECT_EQ(tq::geom::voronoi_area(fan.get(), Vertex(0)), 0.0);
    // The area of this vertex is 0, so dividing by it would give NaN or infinity; the zero vector
    // is returned in its place.
    EXPECT_EQ(tq::geom::laplace(fan.get(), Vertex(0)), Vec3(0, 0, 0));
    for (const Vertex v : fan->vertices()) {
        const tq::geom::VertexCurvature k = tq::geom::vertex_curvature(fan.get(), v);
        EXPECT_TRUE(std::isfinite(k.mean) && std::isfinite(k.gauss) && std::isfinite(k.max) && std::isfinite(k.min))
            << v;
        EXPECT_FALSE(tq::has_nan(tq::geom::laplace(fan.get(), v))) << v;
    }
    for (const SurfaceMesh::Edge e : fan->edges())
        EXPECT_TRUE(std::isfinite(tq::geom::cotan_weight(fan.get(), e))) << e;
}

TEST(SurfaceMeshGeometry, DualOfClosedAndOpenMeshes) {
    auto sphere = make_icosphere(Vec3(0, 0, 0), 1.0f, 0); // icosahedron -> dodecahedron
    // An unrelated face property, added to show that it does not survive: dual replaces the faces,
    // and data attached to them is lost.
    sphere->add_face_property<int>("f:extra", 7);
    tq::geom::dual(sphere.get());
    // Faces and vertices swap roles: 20 triangles become 20 vertices, and 12 vertices with five
    // triangles each become 12 pentagons.
    EXPECT_EQ(sphere->n_vertices(), 20u);
    EXPECT_EQ(sphere->n_faces(), 12u);
    EXPECT_TRUE(sphere->is_closed());
    for (const SurfaceMesh::Face f : sphere->faces())
        EXPECT_EQ(sphere->valence(f), 5u);
    EXPECT_FALSE(sphere->get_face_property<SurfaceMesh::Vertex>("f:vertex"));
    EXPECT_FALSE(sphere->get_face_property<int>("f:extra"));

    // 4 x 4 grid: only interior vertices and border vertices with three or more faces make a face.
    auto grid = make_grid(4, 1.0f);
    // Counted before the call, because dual overwrites the grid.
    unsigned int expected = 0;
    for (const Vertex v : grid->vertices()) {
        unsigned int faces = 0;
        // Each outgoing halfedge that is not on the border stands for one incident face. With
        // fewer than three faces the dual polygon would have fewer than three corners.
        for (const SurfaceMesh::Halfedge h : grid->halfedges(v))
            faces += grid->is_border(h) ? 0 : 1;
        expected += faces >= 3 ? 1 : 0;
    }
    const unsigned int face_count = grid->n_faces();
    tq::geom::dual(grid.get());
    EXPECT_EQ(grid->n_vertices(), face_count);
    EXPECT_EQ(grid->n_faces(), expected);
}

TEST(SurfaceMeshGeometry, PointToSegmentDistance) {
    // Output argument: receives the nearest point on the segment.
    Vec3 q;
    const Vec3 a(0, 0, 0), b(2, 0, 0);
    EXPECT_FLOAT_EQ(tq::geom::dist_point_line_segment(Vec3(1, 1, 0), a, b, q), 1.0f);
    EXPECT_EQ(q, Vec3(1, 0, 0));
    // The projection falls before a, so the distance is measured to a itself: offsets 3 and 4 give
    // 5.
    EXPECT_FLOAT_EQ(tq::geom::dist_point_line_segment(Vec3(-3, 4, 0), a, b, q), 5.0f);
    EXPECT_EQ(q, a);
    EXPECT_FLOAT_EQ(tq::geom::dist_point_line_segment(Vec3(5, 0, 4), a, b, q), 5.0f);
    EXPECT_EQ(q, b);
    // Both ends coincide, so projecting would divide by a squared length of 0.
    EXPECT_FLOAT_EQ(tq::geom::dist_point_line_segment(Vec3(3, 4, 0), a, a, q), 5.0f); // zero length: first end
    EXPECT_EQ(q, a);
}

TEST(SurfaceMeshGeometry, PointToTriangleDistanceRegions) {
    const Vec3 a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    struct Case {
        const char *name;
        Vec3 p, nearest;
    };
    // The cases cover the face and the regions beyond each corner and each edge. For "beyond BC",
    // (3, 3, 0) lies 2 over the line x + y = 4, so both coordinates drop by 1 to (2, 2, 0).
    const Case cases[] = {
        {"on the face", Vec3(1, 1, 0), Vec3(1, 1, 0)},
        {"above the face", Vec3(1, 2, 3), Vec3(1, 2, 0)},
        {"beyond A", Vec3(-1, -2, 1), a},
        {"beyond B", Vec3(6, -1, 0), b},
        {"beyond C", Vec3(-1, 7, 0), c},
        {"beyond AB", Vec3(2, -3, 0), Vec3(2, 0, 0)},
        {"beyond AC", Vec3(-2, 1, 5), Vec3(0, 1, 0)},
        {"beyond BC", Vec3(3, 3, 0), Vec3(2, 2, 0)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Vec3 q;
        const float d = tq::geom::dist_point_triangle(k.p, a, b, c, q);
        EXPECT_NEAR(q.x, k.nearest.x, 1e-5f);
        EXPECT_NEAR(q.y, k.nearest.y, 1e-5f);
        EXPECT_NEAR(q.z, k.nearest.z, 1e-5f);
        // The expected distance is derived from the listed nearest point, so a case needs no
        // separate number.
        EXPECT_NEAR(d, tq::distance(k.p, k.nearest), 1e-5f);
    }
    // Degenerate (collinear) triangle: measured by its edges.
    Vec3 q;
    // Collinear corners have no normal to project along. The nearest point lies on the edge from a
    // to b, straight below the query point.
    EXPECT_FLOAT_EQ(tq::geom::dist_point_triangle(Vec3(1, 1, 0), a, b, Vec3(2, 0, 0), q), 1.0f);
    EXPECT_EQ(q, Vec3(1, 0, 0));
}

} // namespace
