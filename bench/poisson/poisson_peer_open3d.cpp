// Open3D's Poisson reconstruction of the benchmark clouds, as a black box (same output as bench_poisson):
//   bench_poisson_open3d <sphere100k|sphere1m|terrain> <depth> <threads> [data folder]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <open3d/geometry/PointCloud.h>
#include <open3d/geometry/TriangleMesh.h>

#include "poisson_bench_cases.h"

// Copies the benchmark cloud into an Open3D point cloud, times its Poisson reconstruction alone,
// and converts the resulting mesh to the float vertices and index triangles that report() takes.
// Unlike the CGAL program, it passes both the depth and the thread count on to the library.
// Missing arguments end it with code 2, a cloud that cannot be made with code 1.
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
    open3d::geometry::PointCloud cloud;
    for (std::size_t i = 0; i < input.points.size(); ++i) {
        const poisson_bench::Vec3 &p = input.points[i], &n = input.normals[i];
        cloud.points_.emplace_back(p[0], p[1], p[2]);
        cloud.normals_.emplace_back(n[0], n[1], n[2]);
    }
    const double cpu_start = poisson_bench::cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    // The fixed arguments are width, scale and the linear-fit switch, so only depth and threads
    // vary between runs.
    const auto result = open3d::geometry::TriangleMesh::CreateFromPointCloudPoisson(
        cloud, static_cast<std::size_t>(depth), 0.0f, 1.1f, false, threads);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = poisson_bench::cpu_seconds() - cpu_start;
    const double peak = poisson_bench::peak_memory_mb();
    // The result is a tuple whose first element shares ownership of the mesh. This reference is
    // valid only while result lives, so result has to stay in scope until the copies are done.
    const open3d::geometry::TriangleMesh &mesh = *std::get<0>(result);
    std::vector<poisson_bench::Vec3> vertices;
    for (const auto &v : mesh.vertices_)
        vertices.emplace_back(static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z()));
    std::vector<std::array<int, 3>> triangles;
    for (const auto &t : mesh.triangles_)
        triangles.push_back({t.x(), t.y(), t.z()});
    poisson_bench::report(case_name, "open3d", depth, threads, seconds, cpu, peak, input, vertices, triangles);
    return 0;
}
