/*
 * Checks Poisson surface reconstruction and density trimming against analytic shapes. A Shape
 * supplies oriented samples and an exact distance; sample_cloud turns it into a cloud with
 * "v:normal", apply builds the mesh, and expect_closed_manifold and hausdorff judge its topology
 * and its accuracy. Trimming is checked on a reconstructed hemisphere and on a flat strip whose
 * density equals x, so the place of the cut is known. Failures are told by a null mesh together
 * with the messages that LogRecords collects, so a recorder has to exist before the call it
 * observes.
 */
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
    // Writes the point to the second argument and its unit outward normal to the third; the
    // generator is the caller's, so its seed decides the samples.
    std::function<void(std::mt19937 &, Vec3 &, Vec3 &)> sample;
    std::function<float(const Vec3 &)> distance;
    // Vertices minus edges plus faces of a closed mesh of this shape: 2 for a sphere, 0 for a
    // torus.
    int euler_characteristic;
};

// The lambdas capture by value, also where the parameter is a reference, so the shape stays usable
// after the caller's centre is gone.
Shape sphere(const Vec3 &centre, float radius) {
    return {"sphere",
            [=](std::mt19937 &rng, Vec3 &p, Vec3 &n) {
                // Three independent Gaussians have no preferred direction, so the normalized
                // vector is uniform over the sphere.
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
                // The area at tube angle phi grows with major + minor * cos(phi), so a draw is
                // kept with probability (major + minor * cos(phi)) / (major + minor). With major 2
                // and minor 0.7, the outer rim is kept in full and the inner rim at 1.3 / 2.7 =
                // 0.48. Without this the inner side would be sampled too densely.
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
                // The signed offset from the centre circle of the tube, measured in the xy plane.
                // For q = (3, 0, 0), major 2 and minor 0.7 it is 1, and the distance becomes |1 -
                // 0.7| = 0.3.
                const float ring = std::sqrt(q[0] * q[0] + q[1] * q[1]) - major;
                return std::fabs(std::sqrt(ring * ring + q[2] * q[2]) - minor);
            },
            0};
}

// `count` oriented samples of the shape, moved along their normal by Gaussian noise of `noise`.
std::unique_ptr<PointCloud> sample_cloud(const Shape &shape, int count, float noise, std::uint32_t seed,
                                         const std::function<bool(const Vec3 &)> &keep = nullptr) {
    std::mt19937 rng(seed);
    // A normal distribution requires a positive deviation; the 1 stands in for zero noise, where
    // nothing is drawn from g.
    std::normal_distribution<float> g(0.0f, noise > 0.0f ? noise : 1.0f);
    auto cloud = std::make_unique<PointCloud>();
    auto normals = cloud->add_vertex_property<Vec3>("v:normal");
    // Counts accepted points, so a filter does not reduce the result; it must accept some part of
    // the shape or the loop does not end.
    while (static_cast<int>(cloud->n_vertices()) < count) {
        Vec3 p, n;
        shape.sample(rng, p, n);
        if (keep && !keep(p))
            continue;
        if (noise > 0.0f)
            p += n * g(rng);
        // add_vertex runs before the property is indexed, so the entry for the new point exists by
        // then. The normal stays valid for the shifted point, because moving along the normal of a
        // sphere or torus leads to a parallel surface with the same normal.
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
    // Vertices can lie on the surface while a large face cuts straight through the shape; the face
    // centre shows that. Dividing by n keeps this right for polygons as well as triangles.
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
    // The opposite direction finds parts of the surface that the mesh does not cover, which the
    // mesh's own vertices cannot show. With finitely many samples the result is a lower bound of
    // the true distance.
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
    // The counts are cast first because they are unsigned and V - E is negative for larger meshes.
    // A tetrahedron gives 4 - 6 + 4 = 2.
    const int chi =
        static_cast<int>(mesh.n_vertices()) - static_cast<int>(mesh.n_edges()) + static_cast<int>(mesh.n_faces());
    EXPECT_EQ(chi, euler_characteristic);
    double volume = 0.0;
    for (const SurfaceMesh::Face f : mesh.faces()) {
        std::vector<Vec3> p;
        for (const SurfaceMesh::Vertex v : mesh.vertices(f))
            p.push_back(mesh.position(v));
        // Each polygon is split into a fan from its first corner, a quad into (0, 1, 2) and (0, 2,
        // 3), and each triangle adds the signed volume of its tetrahedron with the origin. On a
        // closed mesh the sum is the enclosed volume wherever the origin lies, positive when the
        // faces turn outwards.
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
            // The caller owns the returned mesh; the unique_ptr frees it on each pass, also when
            // an assertion leaves the test early.
            const MeshPtr mesh(poisson.apply(cloud.get(), "v:density"));
            ASSERT_TRUE(mesh);
            expect_closed_manifold(*mesh, c.shape.euler_characteristic);
            const float distance = hausdorff(*mesh, c.shape);
            // The cube side over the cell count: one finest cell.
            const float cell = 1.1f * 2.0f * (c.shape.name == "sphere" ? 1.0f : 2.7f) / static_cast<float>(1 << depth);
            std::printf("%s depth %d: %u faces, Hausdorff %g (%g cells)\n", c.shape.name.c_str(), depth,
                        mesh->n_faces(), distance, distance / cell);
            // Half a cell: for the sphere at depth 4 the cell is 2.2 / 16 = 0.1375 and the bound
            // 0.069. Each further depth halves the bound, so the error has to shrink with the
            // resolution.
            EXPECT_LT(distance, 0.5f * cell);
        }
    }
}

std::unique_ptr<PointCloud> unit_sphere_cloud() {
    return sample_cloud(sphere(Vec3(0.0f, 0.0f, 0.0f), 1.0f), 3000, 0.0f, 3);
}

PoissonReconstruction coarse() {
    PoissonReconstruction poisson;
    poisson.depth = 5;
    return poisson;
}

TEST(PoissonReconstruction, BadInputFailsWithOneError) {
    struct Case {
        std::string name;
        std::function<std::unique_ptr<PointCloud>()> cloud;
        std::function<void(PoissonReconstruction &)> options;
        std::string density;
        std::string error;
    };
    auto single_point = [] {
        auto cloud = std::make_unique<PointCloud>();
        // The point gets a valid normal, so the missing volume is what makes this case fail.
        // Property and vertex both exist before the element is written.
        cloud->add_vertex_property<Vec3>("v:normal")[cloud->add_vertex(Vec3(1.0f, 2.0f, 3.0f))] = Vec3(0, 0, 1);
        return cloud;
    };
    // Returns a maker, not a cloud: each case builds its own sphere when it runs, so a change
    // cannot leak into another case. The inner lambda copies the change because it outlives this
    // call.
    auto with = [](std::function<void(PointCloud &)> change) {
        return [change] {
            auto cloud = unit_sphere_cloud();
            change(*cloud);
            return cloud;
        };
    };
    auto nothing = [](PoissonReconstruction &) {};
    // Each row breaks one thing in an otherwise usable input, and its last string is a part of the
    // expected error. The name "v:color" is refused here on a cloud with colours, since the mesh
    // then carries a property of that name itself.
    const Case cases[] = {
        {"no normals", with([](PointCloud &c) { c.remove_vertex_property("v:normal"); }), nothing, "v:density",
         "Normal information not exist"},
        {"single point", single_point, nothing, "v:density", "span no volume"},
        {"NaN positions", with([](PointCloud &c) {
             for (Vec3 &p : c.points())
                 p = Vec3(std::nanf(""), 0.0f, 0.0f);
         }),
         nothing, "v:density", "no point with finite coordinates"},
        {"NaN normals", with([](PointCloud &c) {
             for (Vec3 &n : c.get_vertex_property<Vec3>("v:normal").vector())
                 n = Vec3(std::nanf(""), 0.0f, 0.0f);
         }),
         nothing, "v:density", "no point has a position in the cube and a valid normal"},
        {"depth 0", unit_sphere_cloud, [](PoissonReconstruction &p) { p.depth = 0; }, "v:density", "depth must be"},
        {"depth 17", unit_sphere_cloud, [](PoissonReconstruction &p) { p.depth = 17; }, "v:density", "depth must be"},
        {"zero scale", unit_sphere_cloud, [](PoissonReconstruction &p) { p.scale = 0.0f; }, "v:density", "scale"},
        {"zero samples per node", unit_sphere_cloud, [](PoissonReconstruction &p) { p.samples_per_node = 0.0f; },
         "v:density", "samples per node"},
        {"negative iterations", unit_sphere_cloud, [](PoissonReconstruction &p) { p.iterations = -1; }, "v:density",
         "iterations"},
        {"density named v:point", unit_sphere_cloud, nothing, "v:point", "is taken by the mesh"},
        {"density named v:color with colours", with([](PointCloud &c) { c.add_vertex_property<Vec3>("v:color"); }),
         nothing, "v:color", "is taken by the mesh"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto cloud = c.cloud();
        PoissonReconstruction poisson = coarse();
        c.options(poisson);
        // Made after the cloud and the options and anew for each case, so the count below covers
        // this apply call alone.
        const LogRecords log;
        EXPECT_EQ(poisson.apply(cloud.get(), c.density), nullptr);
        // Must hold before errors()[0] is read.
        ASSERT_EQ(log.errors().size(), 1u);
        EXPECT_NE(log.errors()[0].find(c.error), std::string::npos) << log.errors()[0];
    }
    const LogRecords log;
    EXPECT_EQ(coarse().apply(nullptr, "v:density"), nullptr);
    EXPECT_EQ(log.errors(), std::vector<std::string>{"[nullptr] point cloud"});
}

TEST(PoissonReconstruction, NameColoursAndOptions) {
    auto cloud = unit_sphere_cloud();
    cloud->set_name("dir/plot.las");
    auto colors = cloud->add_vertex_property<Vec3>("v:color");
    // One colour for the whole cloud means that any weighted average of it is the same colour, so
    // the expected value is known at each mesh vertex without knowing which points contributed.
    for (const PointCloud::Vertex v : cloud->vertices())
        colors[v] = Vec3(0.2f, 0.6f, 1.0f);
    const LogRecords log;
    const MeshPtr mesh(coarse().apply(cloud.get(), "v:quality"));
    ASSERT_TRUE(mesh);
    // The directory stays and the extension is replaced; further down, a name without an extension
    // simply gets the suffix.
    EXPECT_EQ(mesh->name(), "dir/plot_Poisson.ply");
    EXPECT_TRUE(log.contains("Vertex property 'v:quality' added with range ["));
    EXPECT_TRUE(log.contains("Vertex property 'v:color' added."));
    // This line belongs to the verbose output, which the second half of the test turns on and
    // looks for.
    EXPECT_FALSE(log.contains(" - Iso-Value: "));
    const auto mesh_colors = mesh->get_vertex_property<Vec3>("v:color");
    ASSERT_TRUE(mesh_colors);
    for (const SurfaceMesh::Vertex v : mesh->vertices())
        ASSERT_NEAR(tq::distance(mesh_colors[v], Vec3(51.0f, 153.0f, 255.0f) / 255.0f), 0.0f, 0.01f);
    EXPECT_TRUE(mesh->get_vertex_property<float>("v:quality"));
    EXPECT_FALSE(mesh->get_model_property<tq::Vec3d>("translation"));

    // Polygons instead of triangles, no screening, verbose lines: still a closed sphere.
    cloud->remove_vertex_property("v:color");
    cloud->set_name("plot");
    PoissonReconstruction poisson = coarse();
    poisson.triangulate_mesh = false;
    poisson.point_weight = 0.0f;
    poisson.verbose = true;
    const LogRecords verbose_log;
    const MeshPtr polygons(poisson.apply(cloud.get(), "v:density"));
    ASSERT_TRUE(polygons);
    EXPECT_EQ(polygons->name(), "plot_Poisson.ply");
    EXPECT_FALSE(polygons->get_vertex_property<Vec3>("v:color"));
    EXPECT_TRUE(verbose_log.contains(" - Iso-Value: "));
    EXPECT_TRUE(verbose_log.contains(" - Vertices / Polygons: "));
    EXPECT_FALSE(polygons->is_triangle_mesh());
    expect_closed_manifold(*polygons, 2);
    // At depth 5 the cell is 2.2 / 32 = 0.069, so the bound is about 0.7 of a cell, looser than
    // the half cell demanded of the screened triangle meshes.
    EXPECT_LT(hausdorff(*polygons, sphere(Vec3(0.0f, 0.0f, 0.0f), 1.0f)), 0.05f);
}

TEST(PoissonReconstruction, SameSurfaceOnAnyThreadCount) {
    const auto cloud = sample_cloud(torus(Vec3(0.0f, 0.0f, 0.0f), 2.0f, 0.7f), 5000, 0.01f, 11);
    std::vector<std::vector<Vec3>> results;
    for (const int threads : {1, 3}) {
        PoissonReconstruction poisson = coarse();
        poisson.threads = threads;
        poisson.cg_depth = 3;
        const MeshPtr mesh(poisson.apply(cloud.get(), "v:density"));
        ASSERT_TRUE(mesh);
        results.push_back(mesh->points());
    }
    // Compares coordinates exactly and in order, so neither the numbering of the vertices nor the
    // rounding of sums may depend on how the work is split.
    EXPECT_EQ(results[0], results[1]);
}

TEST(PoissonReconstruction, SkipsDeletedPointsAndStaleBox) {
    auto cloud = unit_sphere_cloud();
    // A stale cached box and a far point that is marked deleted must not stretch the cube.
    cloud->bounding_box();
    auto normals = cloud->get_vertex_property<Vec3>("v:normal");
    // Marked deleted but not collected, the point stays in the array, where code that walks the
    // raw points would still meet it.
    const PointCloud::Vertex far = cloud->add_vertex(Vec3(500.0f, 500.0f, 500.0f));
    normals[far] = Vec3(1.0f, 0.0f, 0.0f);
    cloud->delete_vertex(far);
    // Doubles the sphere after the box was cached. The deleted point is about 866 from the origin,
    // so the length test leaves it alone; the normals remain right because scaling about the
    // centre keeps their directions.
    for (Vec3 &p : cloud->points())
        if (tq::length(p) < 2.0f)
            p = p * 2.0f;
    const MeshPtr mesh(coarse().apply(cloud.get(), "v:density"));
    ASSERT_TRUE(mesh);
    expect_closed_manifold(*mesh, 2);
    // The cell for radius 2 is 4.4 / 32 = 0.1375. Had the far point counted, the cube would be
    // some 500 wide and a single cell larger than the sphere.
    EXPECT_LT(hausdorff(*mesh, sphere(Vec3(0.0f, 0.0f, 0.0f), 2.0f)), 0.1f);
}

// A hemisphere sample (z > 0): the reconstruction closes it with a cap of low density, which trimming cuts.
TEST(PoissonReconstruction, TrimRemovesLowDensityCap) {
    const auto cloud =
        sample_cloud(sphere(Vec3(0.0f, 0.0f, 0.0f), 1.0f), 6000, 0.0f, 5, [](const Vec3 &p) { return p[2] > 0.0f; });
    PoissonReconstruction poisson;
    poisson.depth = 6;
    const MeshPtr mesh(poisson.apply(cloud.get(), "v:density"));
    ASSERT_TRUE(mesh);
    auto density = mesh->get_vertex_property<float>("v:density");
    // The highest density on the sampled side and the lowest on the cap. If the mesh had no vertex
    // below z = -0.5, cap would keep its huge start value and the next assertion would fail.
    float sampled = 0.0f, cap = std::numeric_limits<float>::max();
    for (const SurfaceMesh::Vertex v : mesh->vertices()) {
        if (mesh->position(v)[2] > 0.5f)
            sampled = std::max(sampled, density[v]);
        if (mesh->position(v)[2] < -0.5f)
            cap = std::min(cap, density[v]);
    }
    // Guarantees that the trim value used below, sampled - 1.5, lies more than 0.5 above the
    // lowest density of the cap.
    ASSERT_LT(cap, sampled - 2.0f);
    const unsigned int faces = mesh->n_faces();
    const MeshPtr trimmed(PoissonReconstruction::trim(mesh.get(), "v:density", sampled - 1.5f, 0.001f, true));
    ASSERT_TRUE(trimmed);
    // Trimming returns a new mesh and leaves its input as it was.
    EXPECT_EQ(mesh->n_faces(), faces);
    EXPECT_FALSE(trimmed->is_closed());
    EXPECT_TRUE(trimmed->is_triangle_mesh());
    float lowest = std::numeric_limits<float>::max();
    int upper = 0;
    for (const SurfaceMesh::Vertex v : trimmed->vertices()) {
        lowest = std::min(lowest, trimmed->position(v)[2]);
        upper += trimmed->position(v)[2] > 0.3f ? 1 : 0;
    }
    // The density fades gradually past the last samples at z = 0, so the rim may reach a little
    // below it.
    EXPECT_GT(lowest, -0.2f);
    // An empty result would pass the check of the lowest vertex, whose start value is huge; this
    // count makes sure that the dome itself survived.
    EXPECT_GT(upper, 1000);
}

// A flat strip 0 <= x <= 10 whose density is x.
MeshPtr density_strip(bool with_colors) {
    auto mesh = std::make_unique<SurfaceMesh>();
    auto density = mesh->add_vertex_property<float>("v:density");
    // Stays an unbound handle when no colours are wanted, so writes to it need the same condition
    // as its creation.
    tq::SurfaceMesh::VertexProperty<Vec3> colors;
    if (with_colors)
        colors = mesh->add_vertex_property<Vec3>("v:color");
    for (int y = 0; y <= 3; ++y)
        for (int x = 0; x <= 10; ++x) {
            const SurfaceMesh::Vertex v = mesh->add_vertex(Vec3(static_cast<float>(x), static_cast<float>(y), 0.0f));
            density[v] = static_cast<float>(x);
            if (with_colors)
                colors[v] = Vec3(0.5f, 0.25f, 1.0f);
        }
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) {
            // A row holds 11 vertices, so v + 11 is the vertex one row up. For x = 2, y = 1 the
            // quad is 13, 14, 25, 24, counterclockwise seen from +z.
            const int v = y * 11 + x;
            mesh->add_quad(SurfaceMesh::Vertex(v), SurfaceMesh::Vertex(v + 1), SurfaceMesh::Vertex(v + 12),
                           SurfaceMesh::Vertex(v + 11));
        }
    return mesh;
}

TEST(PoissonReconstruction, TrimCutsAtTheValue) {
    struct Case {
        std::string name;
        float trim_value;
        bool triangulate;
        unsigned int faces; // 0: some but not all
    };
    // The strip has 10 * 3 = 30 quads, so keeping all of it as triangles gives 60. The value 5.2
    // falls between two vertex columns and forces new vertices on the edges.
    const Case cases[] = {
        {"below every density", -1.0f, true, 60},
        {"above every density", 11.0f, true, 0},
        {"cut, triangles", 5.2f, true, 0},
        {"cut, polygons", 5.2f, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const MeshPtr strip = density_strip(true);
        const MeshPtr trimmed(PoissonReconstruction::trim(strip.get(), "v:density", c.trim_value, 0.0f, c.triangulate));
        ASSERT_TRUE(trimmed);
        EXPECT_EQ(strip->n_faces(), 30u);
        EXPECT_EQ(trimmed->is_triangle_mesh(), c.triangulate || trimmed->n_faces() == 0);
        // A count of 0 stands for two outcomes, an empty mesh and an unspecified part; the trim
        // value tells them apart, as no density exceeds 10.
        if (c.faces == 0 && c.trim_value > 10.0f) {
            EXPECT_EQ(trimmed->n_vertices(), 0u);
            continue;
        }
        if (c.faces) {
            EXPECT_EQ(trimmed->n_faces(), c.faces);
        }
        auto density = trimmed->get_vertex_property<float>("v:density");
        auto colors = trimmed->get_vertex_property<Vec3>("v:color");
        ASSERT_TRUE(density);
        ASSERT_TRUE(colors);
        bool cut_vertex = false;
        for (const SurfaceMesh::Vertex v : trimmed->vertices()) {
            // Vertices on the cut get an interpolated density, so a small rounding error below the
            // trim value is allowed.
            EXPECT_GE(density[v], c.trim_value - 1e-4f);
            // No original vertex has density 5.2, so a match proves that edges between x = 5 and x
            // = 6 were split at the value instead of whole faces being dropped.
            cut_vertex = cut_vertex || std::fabs(density[v] - c.trim_value) < 1e-4f;
            // Colours travel as bytes: 0.25 * 255 = 63.75 comes back as 63 / 255.
            EXPECT_NEAR(colors[v][1], 63.0f / 255.0f, 1e-6f);
        }
        if (c.trim_value > 0.0f) {
            EXPECT_TRUE(cut_vertex);
            // The untouched columns from x = 6 to 10 give 4 * 3 * 2 = 24 triangles and the cut
            // column adds a few, well below the 60 of the full strip.
            EXPECT_LT(trimmed->n_faces(), 60u);
            EXPECT_GT(trimmed->n_faces(), 0u);
        }
    }
}

TEST(PoissonReconstruction, TrimRemapsDeletedElementsAndChecksDensity) {
    MeshPtr strip = density_strip(false);
    // Delete the low end's faces (and with them their vertices) without collecting the garbage.
    for (const SurfaceMesh::Face f : strip->faces()) {
        // A face goes when its four corners have x <= 2, which holds for two columns of three
        // quads, 6 of 30. Deleting marks elements without moving the others, so the loop can go on
        // and the remaining indices keep gaps.
        bool low = true;
        for (const SurfaceMesh::Vertex v : strip->vertices(f))
            low = low && strip->position(v)[0] <= 2.0f;
        if (low)
            strip->delete_face(f);
    }
    // Without garbage the trim below would have no gaps in the indices to handle, and the test
    // would show nothing.
    ASSERT_TRUE(strip->has_garbage());
    const MeshPtr trimmed(PoissonReconstruction::trim(strip.get(), "v:density", -1.0f, 0.0f, true));
    ASSERT_TRUE(trimmed);
    // n_faces counts the 24 live quads, and the trim value lies below every density, so 48
    // triangles are expected.
    EXPECT_EQ(trimmed->n_faces(), 2u * strip->n_faces());
    for (const SurfaceMesh::Vertex v : trimmed->vertices())
        EXPECT_GE(trimmed->position(v)[0], 1.0f);

    const LogRecords log;
    EXPECT_EQ(PoissonReconstruction::trim(nullptr, "v:density", 0.0f, 0.0f, true), nullptr);
    // A null mesh yields null without a message, unlike apply, which logs an error for a null
    // cloud.
    EXPECT_TRUE(log.errors().empty());
    EXPECT_EQ(PoissonReconstruction::trim(strip.get(), "v:missing", 0.0f, 0.0f, true), nullptr);
    // The name exists but holds vectors; the density is looked up as float, so the property counts
    // as not available, just like a missing one.
    strip->add_vertex_property<Vec3>("v:vector");
    EXPECT_EQ(PoissonReconstruction::trim(strip.get(), "v:vector", 0.0f, 0.0f, true), nullptr);
    EXPECT_EQ(log.errors(), (std::vector<std::string>{"Density is not available", "Density is not available"}));
}

} // namespace
