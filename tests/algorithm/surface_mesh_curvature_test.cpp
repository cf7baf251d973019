/*
 * Checks the curvature values that SurfaceMeshCurvature stores on a mesh, against shapes whose
 * curvature is known in closed form and on border, noisy and degenerate input. Most tests loop
 * over one table of methods, so the Laplace path and both tensor paths meet the same expectations.
 * Data travels through the mesh: the analyser is bound to it, an analysis fills the minimum and
 * maximum per vertex, the compute calls add further properties, and the tests read all of them
 * back by name. An analysis therefore has to run before the compute calls.
 */
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/surface_mesh_curvature.h>
#include <tavmar/algorithm/surface_mesh_geometry.h>

#include "surface_mesh_algo_test_support.h"

namespace {

using namespace mesh_algo_test;
using Vertex = SurfaceMesh::Vertex;

// One analysis variant per row. two_ring has an effect only together with tensor, because the
// Laplace path takes no such argument.
struct Method {
    const char *name;
    bool tensor;
    bool two_ring;
    float principal_tolerance; // relative; the one-ring tensor splits the principal values on irregular rings
};
const Method methods[] = {
    {"laplace", false, false, 0.02f}, {"tensor one-ring", true, false, 0.08f}, {"tensor two-ring", true, true, 0.03f}};

// steps is the number of smoothing passes; the tests pass 0 when they need the raw values.
void analyze(tq::SurfaceMeshCurvature &curvature, const Method &m, unsigned int steps) {
    if (m.tensor)
        curvature.analyze_tensor(steps, m.two_ring);
    else
        curvature.analyze(steps);
}

// rfind with position 0 can match only at the start of a name, so "v:curv-min" does not count here
// while a name starting with "curv:" does.
bool has_curv_property(const SurfaceMesh &mesh) {
    for (const auto &names : {mesh.vertex_properties(), mesh.edge_properties(), mesh.face_properties()})
        for (const std::string &n : names)
            if (n.rfind("curv:", 0) == 0)
                return true;
    return false;
}

TEST(SurfaceMeshCurvature, SphereHasCurvatureOneOverRadius) {
    // Expected values are 1/r = 0.4 for both principal curvatures and 1/r^2 = 0.16 for the
    // Gaussian one. A radius other than 1 keeps the two apart.
    const float r = 2.5f;
    for (const Method &m : methods) {
        SCOPED_TRACE(m.name);
        auto sphere = make_icosphere(Vec3(1, 2, 3), r, 4);
        {
            // The inner block ends the analyser's life before the check for leftover working
            // properties. The results have to outlive it, as they are read from the mesh
            // afterwards.
            tq::SurfaceMeshCurvature curvature(sphere.get());
            analyze(curvature, m, 0);
            curvature.compute_mean_curvature();
            curvature.compute_gauss_curvature();
            curvature.compute_max_abs_curvature();
        }
        EXPECT_FALSE(has_curv_property(*sphere));
        const auto kmin = sphere->get_vertex_property<float>("v:curv-min");
        const auto kmax = sphere->get_vertex_property<float>("v:curv-max");
        const auto mean = sphere->get_vertex_property<float>("v:curv-mean");
        const auto gauss = sphere->get_vertex_property<float>("v:curv-gauss");
        const auto max_abs = sphere->get_vertex_property<float>("v:curv-max_abs");
        // A missing property gives a handle that tests false; stopping here keeps the loop from
        // indexing through it.
        ASSERT_TRUE(kmin && kmax && mean && gauss && max_abs);
        for (const Vertex v : sphere->vertices()) {
            ASSERT_LE(kmin[v], kmax[v]) << v;
            // The tolerance is relative, so it is scaled by the curvature: 0.08 at r = 2.5 allows
            // 0.032 around 0.4.
            ASSERT_NEAR(kmin[v], 1.0f / r, m.principal_tolerance / r) << v;
            ASSERT_NEAR(kmax[v], 1.0f / r, m.principal_tolerance / r) << v;
            // Mean and Gauss can be held tighter than the principal values, because a symmetric
            // split cancels: 0.92/r and 1.08/r still average to 1/r, and their product is
            // 0.9936/r^2.
            ASSERT_NEAR(mean[v], 1.0f / r, 0.01f / r) << v;
            ASSERT_NEAR(gauss[v], 1.0f / (r * r), 0.02f / (r * r)) << v;
            ASSERT_FLOAT_EQ(max_abs[v], std::max(std::abs(kmin[v]), std::abs(kmax[v]))) << v;
        }
    }
}

// With r = 0.5 the curvature is 2 around the axis and 0 along it, which makes the mean 1 and the
// Gaussian curvature 0.
TEST(SurfaceMeshCurvature, CylinderHasOneCurvedDirection) {
    const float r = 0.5f;
    for (const Method &m : methods) {
        SCOPED_TRACE(m.name);
        auto cylinder = make_cylinder(r, 48, 24);
        tq::SurfaceMeshCurvature curvature(cylinder.get());
        analyze(curvature, m, 0);
        curvature.compute_mean_curvature();
        curvature.compute_gauss_curvature();
        const auto kmin = cylinder->get_vertex_property<float>("v:curv-min");
        const auto kmax = cylinder->get_vertex_property<float>("v:curv-max");
        const auto mean = cylinder->get_vertex_property<float>("v:curv-mean");
        const auto gauss = cylinder->get_vertex_property<float>("v:curv-gauss");
        // The tensor sees only part of a neighbourhood that reaches the rims.
        const auto near_rim = [&](Vertex v) {
            if (cylinder->is_border(v))
                return true;
            // A two-ring patch is already cut off one ring inside the rim, so vertices with a
            // border neighbour are left out too; the one-ring tensor keeps them.
            for (const Vertex n : cylinder->vertices(v))
                if (m.two_ring && cylinder->is_border(n))
                    return true;
            return false;
        };
        for (const Vertex v : cylinder->vertices()) {
            // The Laplace results are checked on the rims as well: border vertices average their
            // interior neighbours, which all share one curvature on a cylinder.
            if (m.tensor && near_rim(v))
                continue;
            ASSERT_NEAR(kmax[v], 1.0f / r, 0.01f / r) << v;
            ASSERT_NEAR(kmin[v], 0.0f, 0.01f / r) << v;
            ASSERT_NEAR(mean[v], 0.5f / r, 0.01f / r) << v;
            ASSERT_NEAR(gauss[v], 0.0f, 0.01f / (r * r)) << v;
        }
    }
}

TEST(SurfaceMeshCurvature, FlatInteriorVerticesHaveNoCurvature) {
    for (const Method &m : methods) {
        SCOPED_TRACE(m.name);
        // Since 0.6^2 + 0.8^2 = 1, the map tilts the grid without stretching it, so the cells stay
        // square while the plane leaves the coordinate axes.
        auto grid = make_grid(6, 0.5f, [](const Vec3 &p) { return Vec3(p.x, 0.6f * p.y, 0.8f * p.y + 1.0f); });
        tq::SurfaceMeshCurvature curvature(grid.get());
        analyze(curvature, m, 0);
        const auto kmin = grid->get_vertex_property<float>("v:curv-min");
        const auto kmax = grid->get_vertex_property<float>("v:curv-max");
        for (const Vertex v : grid->vertices()) {
            if (grid->is_border(v))
                continue;
            ASSERT_NEAR(kmin[v], 0.0f, 1e-2f) << v;
            ASSERT_NEAR(kmax[v], 0.0f, 1e-2f) << v;
        }
    }
}

TEST(SurfaceMeshCurvature, BorderVerticesTakeTheWeightedMeanOfInteriorNeighbours) {
    auto cylinder = make_cylinder(1.0f, 16, 4);
    const Vertex isolated = cylinder->add_vertex(Vec3(9, 9, 9));
    tq::SurfaceMeshCurvature curvature(cylinder.get());
    curvature.analyze(0);
    const auto kmin = cylinder->get_vertex_property<float>("v:curv-min");
    const auto kmax = cylinder->get_vertex_property<float>("v:curv-max");
    EXPECT_EQ(kmin[isolated], 0.0f);
    EXPECT_EQ(kmax[isolated], 0.0f);
    for (const Vertex v : cylinder->vertices()) {
        // An isolated vertex has no halfedges to sum over: w_sum would stay 0 and fail the
        // assertion below.
        if (!cylinder->is_border(v) || cylinder->is_isolated(v))
            continue;
        double w_sum = 0.0, min_sum = 0.0, max_sum = 0.0;
        for (const SurfaceMesh::Halfedge h : cylinder->halfedges(v)) {
            const Vertex n = cylinder->target(h);
            // Border neighbours are left out because their own values are averages; including them
            // would make the result depend on the order of the vertices.
            if (cylinder->is_border(n))
                continue;
            const double w = tq::geom::cotan_weight(cylinder.get(), cylinder->edge_of(h));
            w_sum += w;
            min_sum += w * kmin[n];
            max_sum += w * kmax[n];
        }
        ASSERT_GT(w_sum, 0.0);
        EXPECT_NEAR(kmin[v], min_sum / w_sum, 1e-5) << v;
        EXPECT_NEAR(kmax[v], max_sum / w_sum, 1e-5) << v;
    }

    // Tensor: an isolated vertex and a vertex whose edges are all on the border get 0.
    auto tri = make_mesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {{0, 1, 2}});
    // All four vertices, three on the border and one isolated, lack an interior edge to measure.
    tri->add_vertex(Vec3(2, 2, 2));
    tq::SurfaceMeshCurvature tri_curvature(tri.get());
    tri_curvature.analyze_tensor(0, true);
    const auto tmin = tri->get_vertex_property<float>("v:curv-min");
    const auto tmax = tri->get_vertex_property<float>("v:curv-max");
    for (const Vertex v : tri->vertices()) {
        EXPECT_EQ(tmin[v], 0.0f) << v;
        EXPECT_EQ(tmax[v], 0.0f) << v;
    }
}

TEST(SurfaceMeshCurvature, SmoothingAveragesAndSparesFeatureVertices) {
    const unsigned int seed = 4242;
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // Scaling each position by 0.97 to 1.03 moves the vertex along its radius, as the sphere is
    // centred at the origin.
    std::uniform_real_distribution<float> bump(0.97f, 1.03f);
    auto sphere = make_icosphere(Vec3(0, 0, 0), 1.0f, 3);
    for (const Vertex v : sphere->vertices())
        sphere->position(v) *= bump(rng);
    auto feature = sphere->add_vertex_property<bool>("v:feature", false);
    for (const Vertex v : sphere->vertices())
        feature[v] = v.idx() % 7 == 0;

    tq::SurfaceMeshCurvature curvature(sphere.get());
    // Taken once, before either analysis, so the test relies on the constructor to create the
    // property and on analyze to write into it.
    const auto kmax = sphere->get_vertex_property<float>("v:curv-max");
    // Standard deviation over the vertices that smoothing may change. Values 1 and 3 give sum 4,
    // sum2 10 and n 2, hence sqrt(5 - 4) = 1.
    const auto spread = [&]() {
        double sum = 0.0, sum2 = 0.0, n = 0.0;
        for (const Vertex v : sphere->vertices())
            if (!feature[v]) {
                sum += kmax[v];
                sum2 += static_cast<double>(kmax[v]) * kmax[v];
                n += 1.0;
            }
        return std::sqrt(sum2 / n - (sum / n) * (sum / n));
    };
    curvature.analyze(0);
    // Kept as a copy, because the next analysis overwrites the property.
    const std::vector<float> raw = kmax.vector();
    const double raw_spread = spread();
    curvature.analyze(3);
    EXPECT_LT(spread(), 0.5 * raw_spread);
    for (const Vertex v : sphere->vertices()) {
        if (feature[v]) {
            // Exact equality: a feature vertex keeps its raw value bit for bit, so the second
            // analysis must also start again from the geometry.
            ASSERT_EQ(kmax[v], raw[static_cast<std::size_t>(v.idx())]) << v;
        }
    }
}

TEST(SurfaceMeshCurvature, DegenerateTrianglesGiveFiniteCurvature) {
    auto fan = make_degenerate_fan();
    auto grid = make_grid(6, 1.0f);
    // Seven vertices per row make 3 * 7 + 3 the vertex at column 3, row 3; it moves by half a cell
    // in x and y.
    grid->position(Vertex(3 * 7 + 3)) = Vec3(3.5f, 3.5f, 0.0f); // onto its neighbours' diagonal: zero-area faces
    for (SurfaceMesh *mesh : {fan.get(), grid.get()})
        for (const Method &m : methods) {
            SCOPED_TRACE(m.name);
            tq::SurfaceMeshCurvature curvature(mesh);
            // Two smoothing passes are included, since a single NaN would spread to the neighbours
            // through the averages.
            analyze(curvature, m, 2);
            const auto kmin = mesh->get_vertex_property<float>("v:curv-min");
            const auto kmax = mesh->get_vertex_property<float>("v:curv-max");
            for (const Vertex v : mesh->vertices())
                ASSERT_TRUE(std::isfinite(kmin[v]) && std::isfinite(kmax[v])) << v;
        }
}

} // namespace
