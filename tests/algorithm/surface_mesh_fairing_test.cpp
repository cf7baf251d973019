#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/surface_mesh_fairing.h>

#include "surface_mesh_algo_test_support.h"

namespace {

using namespace mesh_algo_test;
using Vertex = SurfaceMesh::Vertex;

// A tilted plane through (0, 0, 1) with unit normal n; grid vertices are mapped onto it.
const Vec3 plane_normal = tq::normalize(Vec3(0.3f, -0.2f, 1.0f));
Vec3 onto_plane(const Vec3 &p) {
    const Vec3 u = tq::normalize(tq::cross(plane_normal, Vec3(1, 0, 0)));
    const Vec3 w = tq::cross(plane_normal, u);
    return Vec3(0, 0, 1) + u * p.x + w * p.y;
}
float plane_distance(const Vec3 &p) {
    return std::abs(tq::dot(p - Vec3(0, 0, 1), plane_normal));
}

// Ring distance of every vertex from the border (0 on the border).
std::vector<int> border_distance(const SurfaceMesh &mesh) {
    std::vector<int> d(mesh.vertices_size(), 1 << 20);
    std::vector<Vertex> front;
    for (const Vertex v : mesh.vertices())
        if (mesh.is_border(v)) {
            d[static_cast<std::size_t>(v.idx())] = 0;
            front.push_back(v);
        }
    while (!front.empty()) {
        std::vector<Vertex> next;
        for (const Vertex v : front)
            for (const Vertex n : mesh.vertices(v))
                if (d[static_cast<std::size_t>(n.idx())] > d[static_cast<std::size_t>(v.idx())] + 1) {
                    d[static_cast<std::size_t>(n.idx())] = d[static_cast<std::size_t>(v.idx())] + 1;
                    next.push_back(n);
                }
        front = next;
    }
    return d;
}

// Grid in the tilted plane whose vertices beyond the locked rings are pushed off the plane.
std::unique_ptr<SurfaceMesh> make_noisy_plane(unsigned int seed, int locked_rings) {
    auto mesh = make_grid(14, 0.1f, onto_plane);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.03f, 0.03f);
    const std::vector<int> d = border_distance(*mesh);
    for (const Vertex v : mesh->vertices())
        if (d[static_cast<std::size_t>(v.idx())] >= locked_rings)
            mesh->position(v) += plane_normal * noise(rng) + Vec3(noise(rng), noise(rng), 0.0f);
    return mesh;
}

TEST(SurfaceMeshFairing, NoisyPlanePatchReturnsToThePlane) {
    const unsigned int seed = 99;
    SCOPED_TRACE(seed);
    for (const unsigned int k : {1u, 2u, 3u, 6u}) {
        SCOPED_TRACE(testing::Message() << "k = " << k);
        auto mesh = make_noisy_plane(seed, static_cast<int>(k));
        float before = 0.0f;
        for (const Vertex v : mesh->vertices())
            before = std::max(before, plane_distance(mesh->position(v)));
        ASSERT_GT(before, 0.02f);
        tq::SurfaceMeshFairing fairing(mesh.get());
        fairing.fair(k);
        for (const Vertex v : mesh->vertices())
            ASSERT_LT(plane_distance(mesh->position(v)), 1e-5f) << v;
    }
}

TEST(SurfaceMeshFairing, RegularFlatGridStaysPut) {
    auto mesh = make_grid(8, 0.5f);
    const std::vector<Vec3> before = mesh->points();
    tq::SurfaceMeshFairing fairing(mesh.get());
    fairing.fair(1);
    for (const Vertex v : mesh->vertices())
        ASSERT_LT(tq::distance(mesh->position(v), before[static_cast<std::size_t>(v.idx())]), 1e-5f) << v;
}

TEST(SurfaceMeshFairing, LocksTheBorderAndItsRingsByOrder) {
    const unsigned int seed = 5;
    SCOPED_TRACE(seed);
    for (const unsigned int k : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(testing::Message() << "k = " << k);
        auto mesh = make_noisy_plane(seed, 0);
        const std::vector<Vec3> before = mesh->points();
        const std::vector<int> d = border_distance(*mesh);
        const int locked_rings = static_cast<int>(std::min(k, 3u)); // border plus at most the two-ring
        tq::SurfaceMeshFairing fairing(mesh.get());
        fairing.fair(k);
        for (const Vertex v : mesh->vertices()) {
            const bool moved = mesh->position(v) != before[static_cast<std::size_t>(v.idx())];
            ASSERT_EQ(moved, d[static_cast<std::size_t>(v.idx())] >= locked_rings) << v;
        }
    }
}

TEST(SurfaceMeshFairing, OnlySelectedVerticesMove) {
    auto mesh = make_noisy_plane(11, 0);
    auto selected = mesh->add_vertex_property<bool>("v:selected", false);
    for (const Vertex v : mesh->vertices())
        selected[v] = v.idx() % 3 == 0;
    const std::vector<bool> selection = selected.vector();
    const std::vector<Vec3> before = mesh->points();
    const std::vector<int> d = border_distance(*mesh);
    {
        tq::SurfaceMeshFairing fairing(mesh.get());
        fairing.fair(2);
    }
    for (const Vertex v : mesh->vertices()) {
        const bool moved = mesh->position(v) != before[static_cast<std::size_t>(v.idx())];
        ASSERT_EQ(moved, selected[v] && d[static_cast<std::size_t>(v.idx())] >= 2) << v;
    }
    // The selection stays as it was; the working properties are gone.
    EXPECT_EQ(mesh->get_vertex_property<bool>("v:selected").vector(), selection);
    for (const std::string &name : mesh->vertex_properties())
        EXPECT_NE(name.rfind("fairing:", 0), 0u) << name;
    for (const std::string &name : mesh->edge_properties())
        EXPECT_NE(name.rfind("fairing:", 0), 0u) << name;
}

TEST(SurfaceMeshFairing, RefusesWithoutConstraintsOrWithABadOrder) {
    auto sphere = make_icosphere(Vec3(0, 0, 0), 1.0f, 2);
    const std::vector<Vec3> before = sphere->points();
    tq::SurfaceMeshFairing fairing(sphere.get());
    {
        LogRecords log;
        fairing.fair(2);
        EXPECT_TRUE(log.contains(el::Level::Warning, "SurfaceMeshFairing requires locked vertices"));
    }
    // Order 0 is no fairing; order 40 would expand about 7^40 operator entries per row, and the huge orders
    // are refused as soon as their count passes the bound, not after counting all k levels.
    for (const unsigned int k : {0u, 40u, 100000u, 1u << 31, 4294967295u}) {
        auto grid = make_noisy_plane(3, 0);
        const std::vector<Vec3> grid_before = grid->points();
        tq::SurfaceMeshFairing grid_fairing(grid.get());
        LogRecords log;
        grid_fairing.fair(k);
        EXPECT_EQ(log.count(el::Level::Error), 1u) << k;
        EXPECT_EQ(grid->points(), grid_before) << k;
    }
    EXPECT_EQ(sphere->points(), before);
}

TEST(SurfaceMeshFairing, RegionWithoutConstraintsIsHeld) {
    // A closed sphere, all selected, beside a locked isolated vertex: the sphere has no boundary values and
    // would collapse to a point; it is held with the warning.
    for (const unsigned int k : {1u, 2u, 3u}) {
        auto mesh = make_icosphere(Vec3(0, 0, 0), 1.0f, 2);
        auto selected = mesh->add_vertex_property<bool>("v:selected", true);
        mesh->add_vertex(Vec3(5, 5, 5));
        selected[Vertex(static_cast<int>(mesh->n_vertices()) - 1)] = false;
        const std::vector<Vec3> before = mesh->points();
        tq::SurfaceMeshFairing fairing(mesh.get());
        LogRecords log;
        fairing.fair(k);
        EXPECT_TRUE(log.contains(el::Level::Warning, "SurfaceMeshFairing requires locked vertices")) << k;
        EXPECT_EQ(mesh->points(), before) << k;
    }
}

TEST(SurfaceMeshFairing, DegenerateTrianglesGiveFinitePositions) {
    // The fan's centre has no area and zero weights: it is held, the rest fairs normally.
    auto fan = make_degenerate_fan();
    auto grid = make_noisy_plane(21, 0);
    grid->position(Vertex(7 * 15 + 7)) =
        (grid->position(Vertex(6 * 15 + 7)) + grid->position(Vertex(7 * 15 + 8))) * 0.5f; // a zero-area corner
    for (SurfaceMesh *mesh : {fan.get(), grid.get()})
        for (const unsigned int k : {1u, 2u, 3u}) {
            tq::SurfaceMeshFairing fairing(mesh);
            LogRecords log;
            fairing.fair(k);
            EXPECT_EQ(log.count(el::Level::Error), 0u) << k;
            ASSERT_TRUE(all_finite(*mesh)) << k;
        }
}

} // namespace
