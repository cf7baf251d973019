// Poisson surface reconstruction of the benchmark clouds (see poisson_bench_cases.h), one case per run so
// that the peak memory is the case's own:
//   bench_poisson <sphere100k|sphere1m|terrain> <depth> <threads> [data folder] [verbose]
// run_poisson_bench.sh runs every case for this program and, when built, the peers'.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <tavmar/algorithm/point_cloud_poisson_reconstruction.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/util/logging.h>

#include "poisson_bench_cases.h"

// Builds the input cloud, reconstructs it under wall and CPU clocks, then copies the mesh to plain
// arrays for the report. Exits with 2 on too few arguments and 1 when the cloud or the
// reconstruction fails.
int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <case> <depth> <threads> [data folder]\n", argv[0]);
        return 2;
    }
    const std::string case_name = argv[1];
    // atoi gives 0 for text that is not a number, so a mistyped depth or thread count arrives as
    // 0.
    const int depth = std::atoi(argv[2]);
    const int threads = std::atoi(argv[3]);
    const std::string data_dir = argc > 4 ? argv[4] : TAV_BENCH_DATA_DIR;
    // The word is looked for in the fifth position only, so the data folder has to be given as
    // well to turn it on.
    const bool verbose = argc > 5 && std::string(argv[5]) == "verbose";
    if (!verbose)
        el::Loggers::setLoggingLevel(el::Level::Warning);

    poisson_bench::Cloud input;
    if (!poisson_bench::make_cloud(case_name, data_dir, input)) {
        std::fprintf(stderr, "cannot make the cloud of case %s\n", case_name.c_str());
        return 1;
    }
    auto cloud = std::make_unique<tq::PointCloud>();
    auto normals = cloud->add_vertex_property<poisson_bench::Vec3>("v:normal");
    // add_vertex returns the handle that indexes the normal property, which keeps each normal with
    // its point.
    for (std::size_t i = 0; i < input.points.size(); ++i)
        normals[cloud->add_vertex(input.points[i])] = input.normals[i];

    tq::PoissonReconstruction poisson;
    poisson.depth = depth;
    poisson.threads = threads;
    poisson.verbose = verbose;
    // CPU time is sampled just outside the wall-clock span. Their ratio shows the parallelism: 40
    // s of CPU in 10 s of wall time means 4 busy cores on average.
    const double cpu_start = poisson_bench::cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<tq::SurfaceMesh> mesh(poisson.apply(cloud.get(), "v:density"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = poisson_bench::cpu_seconds() - cpu_start;
    if (!mesh) {
        std::fprintf(stderr, "reconstruction failed\n");
        return 1;
    }
    // Read before the copies below and the accuracy search, whose allocations could raise the peak
    // above that of the reconstruction.
    const double peak = poisson_bench::peak_memory_mb();
    std::vector<poisson_bench::Vec3> vertices(mesh->points().begin(), mesh->points().end());
    std::vector<std::array<int, 3>> triangles;
    for (const tq::SurfaceMesh::Face f : mesh->faces()) {
        std::array<int, 3> t;
        int k = 0;
        // The k < 3 test keeps writes inside the array; from a face with more corners only the
        // first three are taken.
        for (const tq::SurfaceMesh::Vertex v : mesh->vertices(f))
            if (k < 3)
                t[static_cast<std::size_t>(k++)] = v.idx();
        triangles.push_back(t);
    }
    // Frees the mesh before report, which builds another one for the sphere cases.
    mesh.reset();
    poisson_bench::report(case_name, "tarnwick", depth, threads, seconds, cpu, peak, input, vertices, triangles);
    return 0;
}
