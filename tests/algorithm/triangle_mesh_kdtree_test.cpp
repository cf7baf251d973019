/*
 * Checks nearest-point queries on a triangle tree in two stages. The point-to-triangle distance is
 * first compared with a separate double-precision calculation on random triangles. That distance
 * function then serves as the brute-force reference for the tree, over several leaf sizes and
 * depth limits. The remaining tests use flat grids with answers known by hand, and inputs that are
 * empty, null or impossible to split.
 */
#include <cfloat>
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include <tavmar/algorithm/surface_mesh_geometry.h>
#include <tavmar/algorithm/triangle_mesh_kdtree.h>

#include "surface_mesh_algo_test_support.h"

namespace {

using namespace mesh_algo_test;

// Closest point on a triangle by the Voronoi-region method (Ericson, Real-Time Collision Detection 5.1.5), an
// oracle independent of the library's formulation.
Vec3 closest_point_on_triangle(const Vec3 &p, const Vec3 &a, const Vec3 &b, const Vec3 &c) {
    using V = tq::Vec<3, double>;
    // Works in double so that the reference's own rounding stays far below the tolerance used on
    // the float results.
    const V pd(p), ad(a), bd(b), cd(c);
    const V ab = bd - ad, ac = cd - ad, ap = pd - ad;
    const double d1 = tq::dot(ab, ap), d2 = tq::dot(ac, ap);
    // Neither edge leaving a leads towards p, so a itself is closest. Corners b and c are tested
    // the same way further down.
    if (d1 <= 0 && d2 <= 0)
        return a;
    const V bp = pd - bd;
    const double d3 = tq::dot(ab, bp), d4 = tq::dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    // vc is the unscaled barycentric weight of c; zero or less puts the projection of p on or
    // beyond edge ab. For a = (0, 0, 0), b = (1, 0, 0), c = (0, 1, 0) and p = (0.25, -1, 0), vc is
    // -1 and the fraction along ab is 0.25 / (0.25 + 0.75) = 0.25.
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return Vec3(ad + ab * (d1 / (d1 - d3)));
    const V cp = pd - cd;
    const double d5 = tq::dot(ab, cp), d6 = tq::dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return Vec3(ad + ac * (d2 / (d2 - d6)));
    // The same test for edge bc. The differences d4 - d3 and d5 - d6 measure how far p lies from b
    // towards c and from c towards b.
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return Vec3(bd + (cd - bd) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))));
    // No corner or edge region matched, so p projects inside the triangle and the weights, divided
    // by their sum, give the point.
    const double denom = 1.0 / (va + vb + vc);
    return Vec3(ad + ab * (vb * denom) + ac * (vc * denom));
}

TEST(TriangleMeshKdTree, PointTriangleDistanceMatchesIndependentOracle) {
    const unsigned int seed = 20261217;
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (int i = 0; i < 20000; ++i) {
        const Vec3 a(u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng)), c(u(rng), u(rng), u(rng));
        const Vec3 p(u(rng), u(rng), u(rng));
        Vec3 q;
        const float d = tq::geom::dist_point_triangle(p, a, b, c, q);
        const Vec3 expected = closest_point_on_triangle(p, a, b, c);
        ASSERT_NEAR(d, tq::distance(p, expected), 1e-4f) << "case " << i;
        // Ties the returned point to the returned distance, since the check above looks at the
        // distance alone.
        ASSERT_NEAR(tq::distance(p, q), d, 1e-4f) << "case " << i;
    }
}

TEST(TriangleMeshKdTree, NearestMatchesBruteForce) {
    const auto sphere = make_icosphere(Vec3(0.3f, -0.2f, 0.1f), 1.5f, 3);
    auto mesh = make_grid(12, 0.25f, [](const Vec3 &p) { return Vec3(p.x - 1.5f, p.y - 1.5f, 0.4f * p.x); });
    // Two surfaces in one mesh: a sphere and a sloped sheet through it.
    std::vector<SurfaceMesh::Vertex> map;
    // Maps sphere vertex indices to their copies in the combined mesh; this works because vertices
    // are visited in index order.
    for (const SurfaceMesh::Vertex v : sphere->vertices())
        map.push_back(mesh->add_vertex(sphere->position(v)));
    for (const SurfaceMesh::Face f : sphere->faces()) {
        std::vector<SurfaceMesh::Vertex> corners;
        for (const SurfaceMesh::Vertex v : sphere->vertices(f))
            corners.push_back(map[static_cast<std::size_t>(v.idx())]);
        mesh->add_face(corners);
    }

    const unsigned int seed = 777;
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    struct Config {
        unsigned int max_faces, max_depth;
    };
    // Covers ordinary settings, leaves of one face, a shallow tree with big leaves, and two
    // settings that leave the root unsplit: a leaf limit above the face count and a depth of zero.
    for (const Config config : {Config{10, 30}, Config{1, 100}, Config{50, 3}, Config{10000, 30}, Config{4, 0}}) {
        SCOPED_TRACE(testing::Message() << "max_faces " << config.max_faces << " max_depth " << config.max_depth);
        const tq::TriangleMeshKdTree tree(mesh.get(), config.max_faces, config.max_depth);
        for (int i = 0; i < 300; ++i) {
            const Vec3 p(u(rng), u(rng), u(rng));
            float best = FLT_MAX;
            for (const SurfaceMesh::Face f : mesh->faces()) {
                std::vector<Vec3> c;
                for (const SurfaceMesh::Vertex v : mesh->vertices(f))
                    c.push_back(mesh->position(v));
                Vec3 q;
                // The brute-force search calls the library's own distance function, which is what
                // allows the exact comparison with the tree's result below.
                best = std::min(best, tq::geom::dist_point_triangle(p, c[0], c[1], c[2], q));
            }
            const tq::TriangleMeshKdTree::NearestNeighbor nn = tree.nearest(p);
            ASSERT_EQ(nn.dist, best) << "query " << i;
            // The face is not compared with the brute-force one, because faces sharing an edge or
            // corner can be equally near.
            ASSERT_TRUE(nn.face.is_valid());
            // The reported point lies on the reported face.
            std::vector<Vec3> c;
            for (const SurfaceMesh::Vertex v : mesh->vertices(nn.face))
                c.push_back(mesh->position(v));
            Vec3 q;
            ASSERT_NEAR(tq::geom::dist_point_triangle(nn.nearest, c[0], c[1], c[2], q), 0.0f, 1e-5f);
            ASSERT_NEAR(tq::distance(p, nn.nearest), nn.dist, 1e-5f);
            if (config.max_faces >= mesh->n_faces() || config.max_depth == 0) {
                ASSERT_EQ(nn.tests, static_cast<int>(mesh->n_faces())); // a single leaf
            }
        }
    }
}

TEST(TriangleMeshKdTree, QueriesOnFacesAndAboveThem) {
    const auto grid = make_grid(8, 1.0f);
    const tq::TriangleMeshKdTree tree(grid.get(), 2, 20);
    const tq::TriangleMeshKdTree::NearestNeighbor on = tree.nearest(Vec3(3.25f, 5.5f, 0.0f));
    EXPECT_EQ(on.dist, 0.0f);
    EXPECT_EQ(on.nearest, Vec3(3.25f, 5.5f, 0.0f));
    // This query lies on the negative z side, and the distance is still positive.
    const tq::TriangleMeshKdTree::NearestNeighbor above = tree.nearest(Vec3(6.7f, 1.2f, -2.0f));
    EXPECT_FLOAT_EQ(above.dist, 2.0f);
    EXPECT_NEAR(tq::distance(above.nearest, Vec3(6.7f, 1.2f, 0.0f)), 0.0f, 1e-6f);
    // Outside the grid the nearest point is its corner at the origin, at distance sqrt(9 + 16) =
    // 5.
    const tq::TriangleMeshKdTree::NearestNeighbor corner = tree.nearest(Vec3(-3.0f, -4.0f, 0.0f));
    EXPECT_FLOAT_EQ(corner.dist, 5.0f);
    EXPECT_EQ(corner.nearest, Vec3(0, 0, 0));
}

TEST(TriangleMeshKdTree, EmptyAndUnsplittableInputs) {
    const tq::SurfaceMesh empty;
    const tq::TriangleMeshKdTree tree(&empty, 1, 10);
    // With no faces the result keeps its starting values, so callers can tell from the invalid
    // face that nothing was found.
    const tq::TriangleMeshKdTree::NearestNeighbor nn = tree.nearest(Vec3(1, 2, 3));
    EXPECT_EQ(nn.dist, FLT_MAX);
    EXPECT_FALSE(nn.face.is_valid());
    EXPECT_EQ(nn.nearest, Vec3(0, 0, 0));
    EXPECT_EQ(nn.tests, 0);

    // Twenty stacked copies of one triangle span the same range on every axis: no split separates them.
    std::vector<Vec3> p;
    Triangles t;
    // Each copy has its own three vertices, so the triangles share positions but no edges or
    // corners in the mesh.
    for (int i = 0; i < 20; ++i) {
        p.push_back(Vec3(0, 0, 0));
        p.push_back(Vec3(1, 0, 0));
        p.push_back(Vec3(0, 1, 0));
        t.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    }
    const auto stack = make_mesh(p, t);
    const tq::TriangleMeshKdTree stacked(stack.get(), 1, 30);
    const tq::TriangleMeshKdTree::NearestNeighbor s = stacked.nearest(Vec3(0.2f, 0.2f, 1.0f));
    // Although the leaf limit is 1, all 20 faces end up being tested: building must stop when a
    // split separates nothing.
    EXPECT_EQ(s.tests, 20);
    EXPECT_EQ(s.face, SurfaceMesh::Face(0)); // the earlier of equal distances
    EXPECT_FLOAT_EQ(s.dist, 1.0f);

    // The recorder exists before the tree is built, so it covers both construction and query. A
    // null mesh logs one error in total and then behaves like an empty one.
    LogRecords log;
    const tq::TriangleMeshKdTree none(nullptr, 1, 1);
    EXPECT_EQ(none.nearest(Vec3(0, 0, 0)).tests, 0);
    EXPECT_EQ(log.count(el::Level::Error), 1u);
}

} // namespace
