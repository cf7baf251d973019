/*
 * Runs the explicit and implicit smoothers on small generated meshes and compares the resulting
 * positions with plane distances, neighbour means or exact copies taken beforehand. The first two
 * tests share a table of settings, which a helper turns into one smoothing call on a short-lived
 * smoother; the degenerate-triangle test uses the same table. The others drive a smoother
 * directly, because they check the edge and vertex properties it keeps between calls, or how it
 * treats meshes and time steps it cannot use. Random meshes come from fixed seeds.
 */
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/algorithm/surface_mesh_geometry.h>
#include <tavmar/algorithm/surface_mesh_smoothing.h>

#include "surface_mesh_algo_test_support.h"

namespace {

using namespace mesh_algo_test;
using Vertex = SurfaceMesh::Vertex;

// Unit length matters: the dot product below is a distance only for a normalized normal.
const Vec3 plane_normal = tq::normalize(Vec3(-0.4f, 0.25f, 1.0f));
const Vec3 plane_point(0.5f, -0.5f, 2.0f);
float plane_distance(const Vec3 &p) {
    return std::abs(tq::dot(p - plane_point, plane_normal));
}

// A 12 x 12 grid in a tilted plane with seeded in-plane jitter of the interior vertices; with off_plane, the
// jitter also leaves the plane.
std::unique_ptr<SurfaceMesh> make_jittered_plane(unsigned int seed, bool off_plane) {
    // The normal is not parallel to the y axis, so this cross product is nonzero. u and the normal
    // are perpendicular unit vectors, which makes w unit length without normalizing.
    const Vec3 u = tq::normalize(tq::cross(plane_normal, Vec3(0, 1, 0)));
    const Vec3 w = tq::cross(plane_normal, u);
    auto mesh = make_grid(12, 0.1f, [&](const Vec3 &p) { return plane_point + u * p.x + w * p.y; });
    std::mt19937 rng(seed);
    // Grid spacing is 0.1, so two interior neighbours along u still differ by about 0.04 or more
    // in that direction: 0.1 - 2 * 0.03.
    std::uniform_real_distribution<float> jitter(-0.03f, 0.03f);
    // Border vertices keep their grid positions. The third random number is drawn only with
    // off_plane, so one seed gives different in-plane jitter in the two modes.
    for (const Vertex v : mesh->vertices())
        if (!mesh->is_border(v))
            mesh->position(v) += u * jitter(rng) + w * jitter(rng) + (off_plane ? plane_normal * jitter(rng) : Vec3());
    return mesh;
}

// One smoothing setting; rescale has an effect only together with implicit_step.
struct Variant {
    const char *name;
    bool implicit_step;
    bool uniform;
    bool rescale;
};
const Variant variants[] = {
    {"explicit uniform", false, true, false},        {"explicit cotan", false, false, false},
    {"implicit uniform", true, true, false},         {"implicit cotan", true, false, false},
    {"implicit uniform rescaled", true, true, true}, {"implicit cotan rescaled", true, false, true}};

// The smoother lives for one call, so weights stored for one variant are gone before the next. The
// implicit time step depends on the weight type, and the explicit branch always runs five
// iterations.
void smooth(SurfaceMesh *mesh, const Variant &variant) {
    tq::SurfaceMeshSmoothing smoothing(mesh);
    if (variant.implicit_step)
        smoothing.implicit_smoothing(variant.uniform ? 2.0f : 0.005f, variant.uniform, variant.rescale);
    else
        smoothing.explicit_smoothing(5, variant.uniform);
}

TEST(SurfaceMeshSmoothing, PlanePatchStaysInThePlane) {
    const unsigned int seed = 31;
    SCOPED_TRACE(seed);
    for (const Variant &variant : variants) {
        SCOPED_TRACE(variant.name);
        // A fresh mesh from the same seed gives each variant the same starting positions.
        auto mesh = make_jittered_plane(seed, false);
        const std::vector<Vec3> before = mesh->points();
        smooth(mesh.get(), variant);
        float moved = 0.0f;
        for (const Vertex v : mesh->vertices()) {
            ASSERT_LT(plane_distance(mesh->position(v)), 2e-5f) << v;
            moved = std::max(moved, tq::distance(mesh->position(v), before[static_cast<std::size_t>(v.idx())]));
            // Without rescaling, border vertices must keep their exact values, so no tolerance is
            // used. Rescaling may shift the whole mesh, border included.
            if (mesh->is_border(v) && !variant.rescale) {
                ASSERT_EQ(mesh->position(v), before[static_cast<std::size_t>(v.idx())]) << v;
            }
        }
        // Guards against a smoother that does nothing, which would pass the plane check.
        EXPECT_GT(moved, 1e-3f);
    }
}

TEST(SurfaceMeshSmoothing, NoiseAcrossThePlaneShrinks) {
    const unsigned int seed = 32;
    SCOPED_TRACE(seed);
    for (const Variant &variant : variants) {
        SCOPED_TRACE(variant.name);
        auto mesh = make_jittered_plane(seed, true);
        // Reads the current positions at each call, so the same lambda measures the noise before
        // and after smoothing. Border vertices count in the divisor both times.
        const auto rms = [&]() {
            double sum = 0.0;
            for (const Vertex v : mesh->vertices())
                sum += std::pow(plane_distance(mesh->position(v)), 2.0);
            return std::sqrt(sum / mesh->n_vertices());
        };
        const double before = rms();
        smooth(mesh.get(), variant);
        EXPECT_LT(rms(), 0.6 * before);
    }
}

TEST(SurfaceMeshSmoothing, RaisedVertexMovesHalfwayToItsNeighbours) {
    auto mesh = make_grid(4, 1.0f);
    // Vertices are numbered row by row, five to a row, so index 12 is the centre of the 5 x 5
    // vertices.
    const Vertex raised(2 * 5 + 2);
    mesh->position(raised).z = 1.0f;
    const std::vector<Vec3> before = mesh->points();
    tq::SurfaceMeshSmoothing smoothing(mesh.get());
    smoothing.explicit_smoothing(1, true);
    for (const Vertex v : mesh->vertices()) {
        const Vec3 &p0 = before[static_cast<std::size_t>(v.idx())];
        if (mesh->is_border(v)) {
            ASSERT_EQ(mesh->position(v), p0) << v;
            continue;
        }
        // The mean is taken from the saved positions, so an update that reads neighbours already
        // moved in the same iteration fails here. For the raised vertex the neighbours have z = 0,
        // giving 1 + (0 - 1) * 0.5 = 0.5.
        Vec3 mean(0, 0, 0);
        for (const Vertex n : mesh->vertices(v))
            mean += before[static_cast<std::size_t>(n.idx())];
        mean /= static_cast<float>(mesh->valence(v));
        const Vec3 expected = p0 + (mean - p0) * 0.5f;
        ASSERT_NEAR(tq::distance(mesh->position(v), expected), 0.0f, 1e-6f) << v;
    }
    EXPECT_FLOAT_EQ(mesh->position(raised).z, 0.5f);
}

TEST(SurfaceMeshSmoothing, WeightPropertiesLifecycleAndReuse) {
    auto mesh = make_jittered_plane(40, false);
    {
        tq::SurfaceMeshSmoothing smoothing(mesh.get());
        const std::vector<Vec3> before = mesh->points();
        // Zero iterations still compute the edge weights but move nothing, which lets the weights
        // be checked against the original geometry.
        smoothing.explicit_smoothing(0, false);
        EXPECT_EQ(mesh->points(), before);
        const auto cotan = mesh->get_edge_property<float>("e:cotan");
        ASSERT_TRUE(cotan);
        EXPECT_FALSE(mesh->get_vertex_property<Vec3>("v:laplace"));
        // A cotangent weight is negative when the two angles opposite an edge add up to more than
        // 180 degrees; the stored weight is clamped to zero.
        for (const SurfaceMesh::Edge e : mesh->edges())
            ASSERT_EQ(cotan[e], static_cast<float>(std::max(0.0, tq::geom::cotan_weight(mesh.get(), e)))) << e;
        // A second call with other flags on the unchanged mesh keeps the first weights.
        const std::vector<float> first = cotan.vector();
        smoothing.explicit_smoothing(1, true);
        EXPECT_EQ(mesh->get_edge_property<float>("e:cotan").vector(), first);
        // The implicit solver leaves its area weights for reuse, while its index property is gone
        // once the call returns.
        smoothing.implicit_smoothing(0.1f, true, false);
        EXPECT_TRUE(mesh->get_vertex_property<float>("v:area"));
        EXPECT_FALSE(mesh->get_vertex_property<int>("v:idx"));
    }
    // The smoother's destructor ran at the end of the block and removed the weights it had added.
    EXPECT_FALSE(mesh->get_vertex_property<float>("v:area"));
    EXPECT_FALSE(mesh->get_edge_property<float>("e:cotan"));
}

TEST(SurfaceMeshSmoothing, BorderOnlyAndEmptyMeshesStay) {
    // Each vertex of a single triangle is on the border, so there is no free vertex to move or
    // solve for.
    auto tri = make_mesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {{0, 1, 2}});
    const std::vector<Vec3> before = tri->points();
    tq::SurfaceMeshSmoothing smoothing(tri.get());
    smoothing.explicit_smoothing(3, false);
    smoothing.implicit_smoothing(1.0f, false, false);
    EXPECT_EQ(tri->points(), before);

    tq::SurfaceMesh empty;
    {
        tq::SurfaceMeshSmoothing empty_smoothing(&empty);
        empty_smoothing.explicit_smoothing(2, true);
        empty_smoothing.implicit_smoothing(1.0f, true, true);
        // Checked while the smoother is still alive, so equal counts mean that nothing was added,
        // not that a destructor cleaned up. A new mesh supplies the count of built-in properties.
        EXPECT_TRUE(empty.edge_properties().size() == tq::SurfaceMesh().edge_properties().size());
        EXPECT_TRUE(empty.vertex_properties().size() == tq::SurfaceMesh().vertex_properties().size());
    }
}

TEST(SurfaceMeshSmoothing, FailedSolveAndBadTimeStepLeaveTheMeshUnchanged) {
    auto mesh = make_jittered_plane(50, true);
    // Index 70 is an interior vertex, with 13 vertices to a row. Its NaN reaches the linear system
    // and makes the solve fail.
    mesh->position(Vertex(5 * 13 + 5)) = Vec3(NAN, 0.0f, 0.0f);
    const std::vector<Vec3> before = mesh->points();
    // Compares bytes because NaN differs from itself under ==, which would report a change for the
    // untouched vertex.
    const auto same = [&]() {
        for (const Vertex v : mesh->vertices())
            if (std::memcmp(&mesh->position(v), &before[static_cast<std::size_t>(v.idx())], sizeof(Vec3)) != 0)
                return false;
        return true;
    };
    tq::SurfaceMeshSmoothing smoothing(mesh.get());
    testing::internal::CaptureStderr();
    smoothing.implicit_smoothing(0.5f, true, true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "SurfaceMeshSmoothing: Could not solve linear system\n");
    EXPECT_TRUE(same());
    EXPECT_FALSE(mesh->get_vertex_property<int>("v:idx"));

    auto grid = make_jittered_plane(51, true);
    const std::vector<Vec3> grid_before = grid->points();
    tq::SurfaceMeshSmoothing grid_smoothing(grid.get());
    for (const float step : {-1.0f, NAN, INFINITY}) {
        // A new recorder per step makes the count cover just this call.
        LogRecords log;
        grid_smoothing.implicit_smoothing(step, true, false);
        EXPECT_EQ(log.count(el::Level::Error), 1u) << step;
        EXPECT_EQ(grid->points(), grid_before) << step;
    }
}

TEST(SurfaceMeshSmoothing, DegenerateTrianglesGiveFinitePositions) {
    auto fan = make_degenerate_fan();
    auto grid = make_jittered_plane(60, true);
    // Puts vertex 84 midway between vertices 71 and 85, so the three lie on one line.
    grid->position(Vertex(6 * 13 + 6)) =
        (grid->position(Vertex(5 * 13 + 6)) + grid->position(Vertex(6 * 13 + 7))) * 0.5f; // a zero-area corner
    // The variants run one after another on the same mesh, so each starts from the previous
    // result.
    for (SurfaceMesh *mesh : {fan.get(), grid.get()})
        for (const Variant &variant : variants) {
            SCOPED_TRACE(variant.name);
            std::string err;
            testing::internal::CaptureStderr();
            smooth(mesh, variant);
            err = testing::internal::GetCapturedStderr();
            // A failed solve writes to stderr, so empty output shows that the system was solved
            // and the finite positions are not just the untouched input.
            EXPECT_EQ(err, "");
            ASSERT_TRUE(all_finite(*mesh));
        }
}

} // namespace
