// CGAL's Poisson reconstruction of the benchmark clouds, as a black box (same output as bench_poisson). CGAL
// has no octree depth: its size parameter is the average spacing of the points (6 neighbours), with its
// documented defaults for the surface mesher (angle 20, radius 30, distance 0.375).
//   bench_poisson_cgal <sphere100k|sphere1m|terrain> <depth (printed only)> <threads (printed only)> [data folder]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/compute_average_spacing.h>
#include <CGAL/poisson_surface_reconstruction.h>

#include "poisson_bench_cases.h"

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_3;
using Vector = Kernel::Vector_3;
using PointWithNormal = std::pair<Point, Vector>;

// Rebuilds the benchmark cloud as CGAL point and normal pairs, reconstructs a surface from them,
// and turns the mesh into the plain float vertices and index triangles that report() takes. The
// clocks and the memory peak are read right after the reconstruction, before any conversion of its
// result. The depth and thread arguments only reach the result line; the spacing computed from the
// points sets the mesh size instead. Exit code 2 means missing arguments, 1 a cloud that could not
// be made or a failed reconstruction.
int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <case> <depth> <threads> [data folder]\n", argv[0]);
        return 2;
    }
    const std::string case_name = argv[1];
    const int depth = std::atoi(argv[2]);
    const int threads = std::atoi(argv[3]);
    poisson_bench::Cloud input;
    if (!poisson_bench::make_cloud(case_name, argc > 4 ? argv[4] : TAV_BENCH_DATA_DIR, input))
        return 1;
    std::vector<PointWithNormal> points;
    for (std::size_t i = 0; i < input.points.size(); ++i) {
        const poisson_bench::Vec3 &p = input.points[i], &n = input.normals[i];
        points.emplace_back(Point(p[0], p[1], p[2]), Vector(n[0], n[1], n[2]));
    }
    CGAL::Surface_mesh<Point> mesh;
    // Both clocks start after the input has been converted. The spacing estimate lies inside the
    // measured span because the reconstruction cannot run without it.
    const double cpu_start = poisson_bench::cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const double spacing = CGAL::compute_average_spacing<CGAL::Sequential_tag>(
        points, 6, CGAL::parameters::point_map(CGAL::First_of_pair_property_map<PointWithNormal>()));
    const bool done = CGAL::poisson_surface_reconstruction_delaunay(
        points.begin(), points.end(), CGAL::First_of_pair_property_map<PointWithNormal>(),
        CGAL::Second_of_pair_property_map<PointWithNormal>(), mesh, spacing);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = poisson_bench::cpu_seconds() - cpu_start;
    // The peak is a high-water mark of the whole process, so it is read before the arrays below
    // can raise it.
    const double peak = poisson_bench::peak_memory_mb();
    if (!done) {
        std::fprintf(stderr, "CGAL reconstruction failed\n");
        return 1;
    }
    // Vertices are stored in the mesh's iteration order, and the triangles below use v.idx() as
    // positions in this array. The two agree as long as the mesh holds no removed vertices.
    std::vector<poisson_bench::Vec3> vertices;
    for (const auto v : mesh.vertices()) {
        const Point &p = mesh.point(v);
        vertices.emplace_back(static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(p.z()));
    }
    std::vector<std::array<int, 3>> triangles;
    for (const auto f : mesh.faces()) {
        std::array<int, 3> t{};
        int k = 0;
        for (const auto v : CGAL::vertices_around_face(mesh.halfedge(f), mesh))
            if (k < 3)
                t[static_cast<std::size_t>(k++)] = static_cast<int>(v.idx());
        triangles.push_back(t);
    }
    poisson_bench::report(case_name, "cgal", depth, threads, seconds, cpu, peak, input, vertices, triangles);
    return 0;
}
