/*
 * Compares three routes to a 2D Delaunay triangulation of the same random points: CGAL called
 * directly, the triangulate_2d wrapper with its index arrays, and the complete Delaunay2 object.
 * The points come from a shared cache filled before the timed loop, so making them is not
 * measured. Each iteration starts with fresh input and result objects, and the differences show
 * what each interface costs against the direct run.
 */
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <tavmar/algorithm/delaunay2d.h>
#include <tavmar/algorithm/triangulator2d.h>

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<int, Kernel>;
using DataStructure = CGAL::Triangulation_data_structure_2<VertexBase>;
using Triangulation = CGAL::Delaunay_triangulation_2<Kernel, DataStructure>;

// Uniform random points in a 1000 m square, float as the library takes them; made once per size.
const std::vector<float> &points(std::size_t count) {
    // A returned reference holds only until a call with a new size, which may reallocate the
    // cache. Each benchmark asks for one size and drops the reference when it ends.
    static std::vector<std::pair<std::size_t, std::vector<float>>> cache;
    for (const auto &entry : cache)
        if (entry.first == count)
            return entry.second;
    // Seeded anew for each size, so the smaller set equals the beginning of the larger one.
    std::mt19937 rng(20261217u);
    std::uniform_real_distribution<float> coord(0.0f, 1000.0f);
    // Interleaved: point i has x at 2 * i and y at 2 * i + 1.
    std::vector<float> xy(2 * count);
    for (float &v : xy)
        v = coord(rng);
    cache.emplace_back(count, std::move(xy));
    return cache.back().second;
}

// CGAL directly: points with their index as vertex info, one range insert (spatially sorted inside).
void BM_CgalDirect(benchmark::State &state) {
    const std::vector<float> &xy = points(static_cast<std::size_t>(state.range(0)));
    const std::size_t n = xy.size() / 2;
    for (auto _ : state) {
        // Filled inside the loop because the wrapper's copy of the floats is timed too.
        std::vector<std::pair<Kernel::Point_2, int>> input;
        input.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            input.emplace_back(Kernel::Point_2(xy[2 * i], xy[2 * i + 1]), static_cast<int>(i));
        Triangulation triangulation;
        triangulation.insert(input.begin(), input.end());
        benchmark::DoNotOptimize(triangulation.number_of_faces());
    }
}

// The wrapper: input record filled from the floats, triangles and neighbours as index arrays.
void BM_Wrapper(benchmark::State &state) {
    const std::vector<float> &xy = points(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        tq::internal::TriangulateIO2 in, out;
        in.points.assign(xy.begin(), xy.end());
        std::string error;
        const bool ok = tq::internal::triangulate_2d(in, out, error);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.triangles.data());
    }
}

// The whole 2D triangulation object, incidence tables included.
void BM_Delaunay2(benchmark::State &state) {
    const std::vector<float> &xy = points(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        tq::Delaunay2 d;
        // Takes the number of points, not of floats: 2,000,000 floats are passed as 1,000,000
        // vertices.
        d.set_vertices(static_cast<unsigned int>(xy.size() / 2), xy.data());
        benchmark::DoNotOptimize(d.nb_cells());
    }
}

} // namespace

// Three repetitions make the spread between runs visible in the report.
BENCHMARK(BM_CgalDirect)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_Wrapper)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_Delaunay2)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->Repetitions(3);

BENCHMARK_MAIN();
