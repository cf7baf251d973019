#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <tavmar/algorithm/point_cloud_poisson_reconstruction.h>
#include <tavmar/algorithm/triangle_mesh_kdtree.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/surface_mesh.h>

#include <tests/common/log_records.h>

namespace {

using tq::PointCloud;
using tq::PoissonReconstruction;
using tq::SurfaceMesh;
using Vec3 = tq::Vec<3, float>;
using MeshPtr = std::unique_ptr<SurfaceMesh>;
using LogRecords = tav_test::LogRecords;

constexpr double pi = 3.14159265358979323846;

// An analytic closed surface: a sample point with its outward normal, and the distance of a point to it.
struct Shape {
    std::string name;
    std::function<void(std::mt19937 &, Vec3 &, Vec3 &)> sample;
    std::function<float(const Vec3 &)> distance;
    int euler_characteristic;
};

Shape sphere(const Vec3 &centre, float radius) {
    return {"sphere",
            [=](std::mt19937 &rng, Vec3 &p, Vec3 &n) {
                std::normal_distribution<float> g(0.0f, 1.0f);
                Vec3 d(g(rng), g(rng), g(rng));
                d = tq::normalize(d);
                p = centre + d * radius;
                n = d;
            },
            [=](const Vec3 &p) { return std::fabs(tq::length(p - centre) - radius); }, 2};
}

// A torus about the z axis through `centre`; samples are uniform over its area.
Shape torus(const Vec3 &centre, float major, float minor) {
    return {"torus",
            [=](std::mt19937 &rng, Vec3 &p, Vec3 &n) {
                std::uniform_real_distribution<float> u(0.0f, 1.0f);
                float theta, phi;
                do {
                    theta = static_cast<float>(2.0 * pi) * u(rng);
                    phi = static_cast<float>(2.0 * pi) * u(rng);
                } while (u(rng) * (major + minor) > major + minor * std::cos(phi));
                const Vec3 ring(std::cos(theta), std::sin(theta), 0.0f);
                n = ring * std::cos(phi) + Vec3(0.0f, 0.0f, std::sin(phi));
                p = centre + ring * major + n * minor;
            },
            [=](const Vec3 &p) {
                const Vec3 q = p - centre;
                const float ring = std::sqrt(q[0] * q[0] + q[1] * q[1]) - major;
                return std::fabs(std::sqrt(ring * ring + q[2] * q[2]) - minor);
            },
            0};
}

// `count` oriented samples of the shape, moved along their normal by Gaussian noise of `noise`.
std::unique_ptr<PointCloud> sample_cloud(const Shape &shape, int count, float noise, std::uint32_t seed,
                                         const std::function<bool(const Vec3 &)> &keep = nullptr) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.0f, noise > 0.0f ? noise : 1.0f);
    auto cloud = std::make_unique<PointCloud>();
    auto normals = cloud->add_vertex_property<Vec3>("v:normal");
    while (static_cast<int>(cloud->n_vertices()) < count) {
        Vec3 p, n;
        shape.sample(rng, p, n);
        if (keep && !keep(p))
            continue;
        if (noise > 0.0f)
            p += n * g(rng);
        normals[cloud->add_vertex(p)] = n;
    }
    return cloud;
}

// Two-sided Hausdorff distance between the mesh and the analytic surface: mesh vertices and face centres to
// the surface, and surface samples to the mesh.
float hausdorff(const SurfaceMesh &mesh, const Shape &shape) {
    float worst = 0.0f;
    for (const SurfaceMesh::Vertex v : mesh.vertices())
        worst = std::max(worst, shape.distance(mesh.position(v)));
    for (const SurfaceMesh::Face f : mesh.faces()) {
        Vec3 c(0.0f, 0.0f, 0.0f);
        int n = 0;
        for (const SurfaceMesh::Vertex v : mesh.vertices(f)) {
            c += mesh.position(v);
            ++n;
        }
        worst = std::max(worst, shape.distance(c / static_cast<float>(n)));
    }
    const tq::TriangleMeshKdTree tree(&mesh, 10, 40);
    std::mt19937 rng(99);
    for (int i = 0; i < 20000; ++i) {
        Vec3 p, n;
        shape.sample(rng, p, n);
        worst = std::max(worst, tree.nearest(p).dist);
    }
    return worst;
}

// Closed, every edge between two faces, every vertex a single fan, faces facing outwards.
void expect_closed_manifold(const SurfaceMesh &mesh, int euler_characteristic) {
    EXPECT_TRUE(mesh.is_closed());
    for (const SurfaceMesh::Vertex v : mesh.vertices()) {
        // Walking the fan from the outgoing halfedge must visit every face around v exactly once.
        unsigned int fan = 0;
        for (const SurfaceMesh::Halfedge h : mesh.halfedges(v)) {
            (void)h;
            ++fan;
        }
        ASSERT_EQ(fan, mesh.valence(v));
    }
    const int chi =
        static_cast<int>(mesh.n_vertices()) - static_cast<int>(mesh.n_edges()) + static_cast<int>(mesh.n_faces());
    EXPECT_EQ(chi, euler_characteristic);
    double volume = 0.0;
    for (const SurfaceMesh::Face f : mesh.faces()) {
        std::vector<Vec3> p;
        for (const SurfaceMesh::Vertex v : mesh.vertices(f))
            p.push_back(mesh.position(v));
        for (std::size_t k = 1; k + 1 < p.size(); ++k)
            volume += tq::dot(p[0], tq::cross(p[k], p[k + 1])) / 6.0;
    }
    EXPECT_GT(volume, 0.0);
}

TEST(PoissonReconstruction, ShapesWithinShrinkingBoundAndClosed) {
    struct Case {
        Shape shape;
        int count;
        float noise;
    };
    const Case cases[] = {
        {sphere(Vec3(1.0f, -2.0f, 3.0f), 1.0f), 8000, 0.003f},
        {torus(Vec3(0.0f, 0.0f, 0.0f), 2.0f, 0.7f), 12000, 0.003f},
    };
    for (const Case &c : cases) {
        const auto cloud = sample_cloud(c.shape, c.count, c.noise, 7);
        for (const int depth : {4, 5, 6}) {
            SCOPED_TRACE(c.shape.name + " depth " + std::to_string(depth));
            PoissonReconstruction poisson;
            poisson.depth = depth;
            const MeshPtr mesh(poisson.apply(cloud.get(), "v:density"));
            ASSERT_TRUE(mesh);
            expect_closed_manifold(*mesh, c.shape.euler_characteristic);
            const float distance = hausdorff(*mesh, c.shape);
            // The cube side over the cell count: one finest cell.
            const float cell = 1.1f * 2.0f * (c.shape.name == "sphere" ? 1.0f : 2.7f) / static_cast<float>(1 << depth);
            std::printf("%s depth %d: %u faces, Hausdorff %g (%g cells)\n", c.shape.name.c_str(), depth,
                        mesh->n_faces(), distance, distance / cell);
            EXPECT_LT(distance, 0.5f * cell);
        }
    }
}

} // namespace
