// Run one benchmark per process (--benchmark_filter) so that peak_rss_mb belongs to that benchmark alone.

#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/core/surface_mesh_builder.h>

namespace {

using tq::Vec;

// A peak over the whole process life, so it includes the input soup and whatever ran earlier;
// ru_maxrss is in kilobytes on Linux.
double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A height-field grid of (n + 1)^2 vertices and 2 n^2 triangles, as a reader would deliver it.
struct Soup {
    std::vector<Vec<3, float>> points;
    // Three indices into points per triangle, counter-clockwise seen from +z.
    std::vector<int> triangles;
};

// Vertices go in row by row, so (x, y) has index x + (n + 1) * y; the triangle indices depend on
// that order. Heights run from 0 to 6.
Soup grid_soup(int n) {
    Soup soup;
    soup.points.reserve(static_cast<std::size_t>((n + 1) * (n + 1)));
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            soup.points.emplace_back(static_cast<float>(x), static_cast<float>(y), static_cast<float>((x * y) % 7));
    soup.triangles.reserve(static_cast<std::size_t>(6 * n * n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // For n = 2, x = 1, y = 0, v is 1 and the cell gives triangles 1, 2, 5 and 1, 5, 4,
            // which share the diagonal 1-5.
            const int v = x + (n + 1) * y;
            soup.triangles.insert(soup.triangles.end(), {v, v + 1, v + n + 2, v, v + n + 2, v + n + 1});
        }
    return soup;
}

// Expects an empty mesh: the soup's indices are used directly as vertex handles, so they fit only
// if the builder numbers vertices from 0 in the order added. All vertices must therefore go in
// before the first triangle.
void build(tq::SurfaceMesh &mesh, const Soup &soup) {
    tq::SurfaceMeshBuilder builder(&mesh);
    builder.begin_surface();
    for (const Vec<3, float> &p : soup.points)
        builder.add_vertex(p);
    for (std::size_t i = 0; i < soup.triangles.size(); i += 3)
        builder.add_triangle(tq::SurfaceMesh::Vertex(soup.triangles[i]), tq::SurfaceMesh::Vertex(soup.triangles[i + 1]),
                             tq::SurfaceMesh::Vertex(soup.triangles[i + 2]));
    builder.end_surface(false);
}

constexpr int kGrid = 707; // 2 * 707^2 = 999698 triangles

void BM_BuilderTriangleSoup(benchmark::State &state) {
    const Soup soup = grid_soup(kGrid);
    for (auto _ : state) {
        // A fresh mesh per iteration, destroyed at the end of the body, so its teardown is timed
        // along with the build.
        tq::SurfaceMesh mesh;
        build(mesh, soup);
        benchmark::DoNotOptimize(mesh.n_faces());
    }
    state.counters["triangles"] = static_cast<double>(soup.triangles.size() / 3);
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_BuilderTriangleSoup)->Unit(benchmark::kMillisecond)->Iterations(1);

// Every tenth face deleted, then the arrays compacted.
void BM_CollectGarbage(benchmark::State &state) {
    const Soup soup = grid_soup(kGrid);
    for (auto _ : state) {
        // Building and deleting stay off the clock. They are repeated per iteration because a mesh
        // that is already compacted would leave nothing to collect.
        state.PauseTiming();
        tq::SurfaceMesh mesh;
        build(mesh, soup);
        // With 999698 faces this deletes 0, 10, 20 up to 999690, 99970 in all. It relies on the
        // remaining indices staying put until collect_garbage.
        for (unsigned int f = 0; f < mesh.faces_size(); f += 10)
            mesh.delete_face(tq::SurfaceMesh::Face(static_cast<int>(f)));
        state.ResumeTiming();
        mesh.collect_garbage();
        benchmark::DoNotOptimize(mesh.n_faces());
    }
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_CollectGarbage)->Unit(benchmark::kMillisecond)->Iterations(1);

// A block of cubes, each split into six tetrahedra around its diagonal, sharing vertices and faces.
void BM_AddTetra(benchmark::State &state) {
    constexpr int n = 55; // 6 * 55^3 = 998250 tetrahedra
    for (auto _ : state) {
        // On the heap so that it can be deleted while the clock is paused; a local would be
        // destroyed after ResumeTiming and be counted.
        auto *mesh_ptr = new tq::PolyMesh;
        tq::PolyMesh &mesh = *mesh_ptr;
        // x runs fastest, then y, then z, which must match the order of the add_vertex loops
        // below. With 56 vertices per side, (1, 2, 3) is 1 + 56 * (2 + 56 * 3) = 9521.
        const auto id = [](int x, int y, int z) { return tq::PolyMesh::Vertex(x + (n + 1) * (y + (n + 1) * z)); };
        for (int z = 0; z <= n; ++z)
            for (int y = 0; y <= n; ++y)
                for (int x = 0; x <= n; ++x)
                    mesh.add_vertex(Vec<3, float>(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    // Corners 0 to 3 go round the lower face and 4 to 7 lie above them, so 0 and 6
                    // are opposite. Since each cube is cut along the same diagonal, neighbouring
                    // cubes split their common square alike and can share its triangles.
                    const tq::PolyMesh::Vertex c[8] = {
                        id(x, y, z),     id(x + 1, y, z),     id(x + 1, y + 1, z),     id(x, y + 1, z),
                        id(x, y, z + 1), id(x + 1, y, z + 1), id(x + 1, y + 1, z + 1), id(x, y + 1, z + 1)};
                    // Six tetrahedra around the diagonal c0-c6.
                    const int ring[6] = {1, 2, 3, 7, 4, 5};
                    // The ring is a closed walk along cube edges past the six corners off the
                    // diagonal; each step gives one tetrahedron. The modulo closes it: k = 5 joins
                    // corners 5 and 1.
                    for (int k = 0; k < 6; ++k)
                        mesh.add_tetra(c[0], c[ring[k]], c[ring[(k + 1) % 6]], c[6]);
                }
        benchmark::DoNotOptimize(mesh.n_cells());
        // The counts have to be read before the mesh is deleted below.
        state.counters["tetrahedra"] = static_cast<double>(mesh.n_cells());
        state.counters["faces"] = static_cast<double>(mesh.n_faces());
        state.PauseTiming(); // freeing the records is timed apart
        const auto start = std::chrono::steady_clock::now();
        delete mesh_ptr;
        state.counters["delete_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
    }
    state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_AddTetra)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
