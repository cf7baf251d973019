#include <cmath>
#include <memory>
#include <random>

#include <benchmark/benchmark.h>

#include <tavmar/algorithm/surface_mesh_curvature.h>
#include <tavmar/algorithm/surface_mesh_hole_filling.h>
#include <tavmar/algorithm/surface_mesh_smoothing.h>
#include <tavmar/core/surface_mesh.h>

namespace {

using tq::SurfaceMesh;

// 708 x 708 cells of 1 m, two triangles each (1,002,528 triangles, 502,681 vertices): a rolling terrain with
// seeded 5 cm noise, as the DTM smoothing sees it. Built once.
const SurfaceMesh &terrain() {
    static std::unique_ptr<SurfaceMesh> mesh;
    if (mesh)
        return *mesh;
    const int n = 708;
    mesh = std::make_unique<SurfaceMesh>();
    mesh->reserve(static_cast<unsigned int>((n + 1) * (n + 1)), static_cast<unsigned int>(3 * n * n + 2 * n),
                  static_cast<unsigned int>(2 * n * n));
    std::mt19937 rng(20261217u);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float x = static_cast<float>(i), y = static_cast<float>(j);
            mesh->add_vertex(tq::Vec<3, float>(x, y, 3.0f * std::sin(x * 0.02f) * std::cos(y * 0.03f) + noise(rng)));
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
            mesh->add_triangle(SurfaceMesh::Vertex(a), SurfaceMesh::Vertex(b), SurfaceMesh::Vertex(c));
            mesh->add_triangle(SurfaceMesh::Vertex(a), SurfaceMesh::Vertex(c), SurfaceMesh::Vertex(d));
        }
    return *mesh;
}

void set_counters(benchmark::State &state, const SurfaceMesh &mesh) {
    state.counters["faces"] = mesh.n_faces();
    state.counters["vertices"] = mesh.n_vertices();
}

// Explicit smoothing, 10 iterations; arg 1 = uniform weights (the DTM's choice), 0 = cotangent weights.
void BM_ExplicitSmoothing(benchmark::State &state) {
    const bool uniform = state.range(0) != 0;
    SurfaceMesh mesh;
    for (auto _ : state) {
        state.PauseTiming();
        mesh = terrain();
        state.ResumeTiming();
        tq::SurfaceMeshSmoothing smoothing(&mesh);
        smoothing.explicit_smoothing(10, uniform);
        benchmark::DoNotOptimize(mesh.points().data());
    }
    set_counters(state, mesh);
}
BENCHMARK(BM_ExplicitSmoothing)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// One implicit step (weights, assembly, sparse LDL^T, solve); arg 1 = uniform, 0 = cotangent weights.
void BM_ImplicitSmoothing(benchmark::State &state) {
    const bool uniform = state.range(0) != 0;
    SurfaceMesh mesh;
    for (auto _ : state) {
        state.PauseTiming();
        mesh = terrain();
        state.ResumeTiming();
        tq::SurfaceMeshSmoothing smoothing(&mesh);
        smoothing.implicit_smoothing(uniform ? 1.0f : 0.5f, uniform, false);
        benchmark::DoNotOptimize(mesh.points().data());
    }
    set_counters(state, mesh);
}
BENCHMARK(BM_ImplicitSmoothing)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// Curvature: arg 0 = Laplace-Beltrami (analyze), 1 = tensor over the vertex, 2 = tensor over the one-ring;
// one smoothing sweep each.
void BM_Curvature(benchmark::State &state) {
    SurfaceMesh mesh;
    mesh = terrain();
    for (auto _ : state) {
        tq::SurfaceMeshCurvature curvature(&mesh);
        if (state.range(0) == 0)
            curvature.analyze(1);
        else
            curvature.analyze_tensor(1, state.range(0) == 2);
        benchmark::DoNotOptimize(mesh.get_vertex_property<float>("v:curv-max").vector().data());
    }
    set_counters(state, mesh);
}
BENCHMARK(BM_Curvature)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// A rolling terrain of 1 m cells with a round hole of the given radius (metres) cut out of its middle: the
// hole's border is a staircase of about 5.7 edges per metre of radius.
std::unique_ptr<SurfaceMesh> terrain_with_hole(int radius) {
    const int n = 2 * radius + 20;
    const float centre = 0.5f * static_cast<float>(n);
    auto mesh = std::make_unique<SurfaceMesh>();
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const float x = static_cast<float>(i), y = static_cast<float>(j);
            mesh->add_vertex(tq::Vec<3, float>(x, y, 3.0f * std::sin(x * 0.02f) * std::cos(y * 0.03f)));
        }
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const float dx = static_cast<float>(i) + 0.5f - centre, dy = static_cast<float>(j) + 0.5f - centre;
            if (dx * dx + dy * dy < static_cast<float>(radius * radius))
                continue;
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
            mesh->add_triangle(SurfaceMesh::Vertex(a), SurfaceMesh::Vertex(b), SurfaceMesh::Vertex(c));
            mesh->add_triangle(SurfaceMesh::Vertex(a), SurfaceMesh::Vertex(c), SurfaceMesh::Vertex(d));
        }
    return mesh;
}

// Hole filling of one terrain hole; arg = its radius in metres (25 to 625: 200 to 5000 border edges, the
// largest hole the filling takes; the two largest take minutes and gigabytes). Counters: the hole's border
// edges and the vertices the patch added.
void BM_HoleFilling(benchmark::State &state) {
    const int radius = static_cast<int>(state.range(0));
    double border_edges = 0.0, added = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto mesh = terrain_with_hole(radius);
        const float centre = 0.5f * static_cast<float>(2 * radius + 20);
        SurfaceMesh::Halfedge start;
        for (const SurfaceMesh::Halfedge h : mesh->halfedges()) {
            const tq::Vec<3, float> &p = mesh->position(mesh->target(h));
            if (mesh->is_border(h) && std::abs(p.x - centre) < static_cast<float>(radius) + 2.0f &&
                std::abs(p.y - centre) < static_cast<float>(radius) + 2.0f) {
                start = h;
                break;
            }
        }
        border_edges = 0.0;
        SurfaceMesh::Halfedge h = start;
        do {
            border_edges += 1.0;
            h = mesh->next(h);
        } while (h != start);
        const double before = mesh->n_vertices();
        state.ResumeTiming();
        tq::SurfaceMeshHoleFilling filling(mesh.get());
        if (!filling.fill_hole(start))
            state.SkipWithError("hole not filled");
        added = mesh->n_vertices() - before;
    }
    state.counters["border_edges"] = border_edges;
    state.counters["added_vertices"] = added;
}
BENCHMARK(BM_HoleFilling)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Arg(625)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
