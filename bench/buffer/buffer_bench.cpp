// Assembly of upload arrays, no OpenGL, one core:
//   scalar colouring of 10 million points (range and texture-coordinate assembly), as float heights and as
//   double GPS times, with the default 5 % clamp;
//   discrete ranks of 10 million classification values: the unsigned-short classes themselves (5 % clamp)
//   and the float rank property the viewer colours them through (no clamp);
//   indexed triangle assembly of a 2-million-triangle grid (the vertex normals it recomputes shown apart);
//   the polygon path on 250,000 quadrangles, and the same faces through the tessellator alone.
// Each iteration assembles into fresh arrays, as an upload does. By default the heap keeps freed blocks
// (mallopt), as a process that uploads again and again would set it: on this virtual machine a fresh
// 80 MB array otherwise costs about a second of page faults, which hides the assembly. Set
// TAV_BENCH_FRESH_PAGES=1 to measure with the default heap.
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <malloc.h>

#include <benchmark/benchmark.h>

#include <tavmar/algorithm/tessellator.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/renderer/buffer_assembly.h>
#include <tavmar/util/logging.h>

namespace {

constexpr int kPoints = 10000000;

tq::PointCloud &cloud() {
    static std::unique_ptr<tq::PointCloud> c = [] {
        auto p = std::make_unique<tq::PointCloud>();
        p->resize(kPoints);
        std::mt19937 rng(1);
        std::normal_distribution<double> height(20.0, 8.0);
        std::uniform_real_distribution<double> seconds(0.0, 3600.0);
        auto heights = p->add_vertex_property<float>("v:height");
        auto times = p->add_vertex_property<double>("v:gpstime");
        auto classes = p->add_vertex_property<unsigned short>("v:classification");
        auto ranks = p->add_vertex_property<float>("v:_rank_classification");
        const unsigned short table[5] = {1, 2, 5, 6, 7};
        for (int i = 0; i < kPoints; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            p->points()[k] = tq::Vec3f(static_cast<float>(i % 3163), static_cast<float>(i / 3163), 0.0f);
            heights[k] = static_cast<float>(height(rng));
            times[k] = 3.0e8 + seconds(rng);
            const unsigned r = rng() % 100;
            const int c = r < 15 ? 0 : r < 55 ? 1 : r < 95 ? 2 : r < 99 ? 3 : 4;
            classes[k] = table[c];
            ranks[k] = static_cast<float>(c);
        }
        return p;
    }();
    return *c;
}

void points_scalar(benchmark::State &bench, const char *property, float fraction) {
    tq::PointCloud &c = cloud();
    tq::State state;
    state.set_scalar_coloring(tq::State::VERTEX, property, nullptr, fraction, fraction);
    for (auto _ : bench) {
        tq::buffer::Arrays arrays;
        if (!tq::buffer::internal::points_arrays(c, state, arrays) || arrays.texcoords.values().size() != kPoints)
            throw std::runtime_error("no texture coordinates");
        benchmark::DoNotOptimize(arrays.texcoords.values().data());
    }
    bench.counters["points"] = kPoints;
}

void BM_ScalarHeights(benchmark::State &bench) {
    points_scalar(bench, "v:height", 0.05f);
}
void BM_ScalarGpsTime(benchmark::State &bench) {
    points_scalar(bench, "v:gpstime", 0.05f);
}
void BM_DiscreteClasses(benchmark::State &bench) {
    points_scalar(bench, "v:classification", 0.05f);
}
void BM_DiscreteRankField(benchmark::State &bench) {
    points_scalar(bench, "v:_rank_classification", 0.0f);
}

// A grid of n x n vertices: quadrangles, or each split into two triangles.
std::unique_ptr<tq::SurfaceMesh> grid(int n, bool triangles) {
    auto m = std::make_unique<tq::SurfaceMesh>();
    m->reserve(static_cast<unsigned>(n * n), static_cast<unsigned>(3 * n * n), static_cast<unsigned>(2 * n * n));
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> bump(0.0f, 0.3f);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            m->add_vertex(tq::Vec3f(static_cast<float>(x), static_cast<float>(y), bump(rng)));
    const auto v = [n](int x, int y) { return tq::SurfaceMesh::Vertex(y * n + x); };
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            if (triangles) {
                m->add_triangle(v(x, y), v(x + 1, y), v(x + 1, y + 1));
                m->add_triangle(v(x, y), v(x + 1, y + 1), v(x, y + 1));
            } else {
                m->add_quad(v(x, y), v(x + 1, y), v(x + 1, y + 1), v(x, y + 1));
            }
        }
    return m;
}

tq::SurfaceMesh &triangle_grid() {
    static std::unique_ptr<tq::SurfaceMesh> m = grid(1001, true); // 2,000,000 triangles
    return *m;
}

tq::SurfaceMesh &quad_grid() {
    static std::unique_ptr<tq::SurfaceMesh> m = grid(501, false); // 250,000 quadrangles
    return *m;
}

void BM_TrianglesIndexed(benchmark::State &bench) {
    tq::SurfaceMesh &m = triangle_grid();
    tq::State state;
    for (auto _ : bench) {
        tq::buffer::Arrays arrays;
        tq::buffer::internal::triangle_arrays(m, state, arrays);
        if (arrays.indices.values().size() != 3u * m.n_faces())
            throw std::runtime_error("wrong index count");
        benchmark::DoNotOptimize(arrays.indices.values().data());
    }
    bench.counters["triangles"] = m.n_faces();
}

void BM_TrianglesVertexNormalsOnly(benchmark::State &bench) {
    tq::SurfaceMesh &m = triangle_grid();
    for (auto _ : bench)
        m.update_vertex_normals();
    bench.counters["triangles"] = m.n_faces();
}

void BM_QuadsPolygonPath(benchmark::State &bench) {
    tq::SurfaceMesh &m = quad_grid();
    tq::State state;
    for (auto _ : bench) {
        tq::buffer::Arrays arrays;
        tq::buffer::internal::triangle_arrays(m, state, arrays);
        if (arrays.indices.values().size() != 6u * m.n_faces())
            throw std::runtime_error("wrong index count");
        benchmark::DoNotOptimize(arrays.indices.values().data());
    }
    bench.counters["quads"] = m.n_faces();
}

// The same faces, positions and normals, every face through one tessellator: what the polygon path would cost if
// it tessellated every face.
void BM_QuadsTessellatorAlone(benchmark::State &bench) {
    tq::SurfaceMesh &m = quad_grid();
    m.update_vertex_normals();
    const auto normals = m.get_vertex_property<tq::Vec3f>("v:normal");
    for (auto _ : bench) {
        tq::Tessellator tessellator;
        tessellator.set_winding_rule(tq::Tessellator::WINDING_NONZERO);
        for (const tq::SurfaceMesh::Face f : m.faces()) {
            tessellator.begin_polygon(m.compute_face_normal(f));
            tessellator.begin_contour();
            for (const tq::SurfaceMesh::Vertex v : m.vertices(f))
                tessellator.add_vertex(m.position(v), normals[v], v.idx());
            tessellator.end_contour();
            tessellator.end_polygon();
        }
        if (tessellator.elements().size() != 2u * m.n_faces())
            throw std::runtime_error("wrong triangle count");
    }
    bench.counters["quads"] = m.n_faces();
}

} // namespace

BENCHMARK(BM_ScalarHeights)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScalarGpsTime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscreteClasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscreteRankField)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrianglesIndexed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrianglesVertexNormalsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadsPolygonPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuadsTessellatorAlone)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    el::Loggers::reconfigureAllLoggers(el::ConfigurationType::Enabled, "false");
    const char *fresh = std::getenv("TAV_BENCH_FRESH_PAGES");
    if (fresh == nullptr || std::string(fresh) != "1") {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
