/*
 * Supplies what a Poisson benchmark run needs around the reconstruction: input clouds by case
 * name, CPU and memory readings, and a one-line report. The sphere generator sets unit_sphere in
 * the cloud, and report uses that flag to decide whether the result can be compared with an exact
 * surface. Points and normals are parallel arrays throughout, so they must be appended together.
 * Random input comes from fixed seeds, which makes runs repeatable.
 */
#include "poisson_bench_cases.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

#include <tavmar/algorithm/point_cloud_normals.h>
#include <tavmar/algorithm/triangle_mesh_kdtree.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/point_cloud_io.h>

namespace poisson_bench {

namespace {

// Normalizing three independent Gaussian values gives directions spread evenly over the sphere,
// with no crowding at the poles.
void sphere_cloud(std::size_t count, Cloud &cloud) {
    std::mt19937 rng(20261217);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    cloud.points.reserve(count);
    cloud.normals.reserve(count);
    while (cloud.points.size() < count) {
        Vec3 d(gauss(rng), gauss(rng), gauss(rng));
        const float l = tq::length(d);
        // A vector this short has no reliable direction and could divide by zero; it is skipped
        // and the loop draws again, so the count is still reached.
        if (l < 1e-6f)
            continue;
        d /= l;
        cloud.normals.push_back(d);
        // Noise moves the point along its normal only: a draw of 0.003 puts it at radius 1.003,
        // while the stored normal stays exact.
        cloud.points.push_back(d * (1.0f + noise(rng)));
    }
    cloud.unit_sphere = true;
}

bool terrain_cloud(const std::string &data_dir, Cloud &cloud) {
    std::unique_ptr<tq::PointCloud> scan(tq::PointCloudIO::load(data_dir + "/Topography.las"));
    // Either failure returns before anything is appended, so the cloud stays empty.
    if (!scan || !tq::PointCloudNormals::estimate(scan.get(), 16, false))
        return false;
    const auto normals = scan->get_vertex_property<Vec3>("v:normal");
    for (const tq::PointCloud::Vertex v : scan->vertices()) {
        cloud.points.push_back(scan->points()[static_cast<std::size_t>(v.idx())]);
        cloud.normals.push_back(normals[v]);
    }
    return true;
}

} // namespace

bool make_cloud(const std::string &name, const std::string &data_dir, Cloud &cloud) {
    // Clears points and the sphere flag left by an earlier call; an unknown name then returns
    // false with an untouched default cloud.
    cloud = Cloud();
    if (name == "sphere100k")
        sphere_cloud(100000, cloud);
    else if (name == "sphere1m")
        sphere_cloud(1000000, cloud);
    else if (name == "terrain")
        return terrain_cloud(data_dir, cloud);
    else
        return false;
    return true;
}

// Measures both ways: mesh vertices against the sphere, then sphere samples against the mesh.
// Vertices at radius 1.003 and 0.999 have errors 0.003 and 0.001, giving a maximum of 0.003 and a
// mean of 0.002. The mean covers vertices only.
Accuracy sphere_accuracy(const std::vector<Vec3> &vertices, const std::vector<std::array<int, 3>> &triangles) {
    Accuracy accuracy;
    for (const Vec3 &v : vertices) {
        const double d = std::fabs(static_cast<double>(tq::length(v)) - 1.0);
        accuracy.hausdorff = std::max(accuracy.hausdorff, d);
        accuracy.mean += d;
    }
    // Dividing by at least 1 avoids 0/0 when there are no vertices.
    accuracy.mean /= static_cast<double>(std::max<std::size_t>(1, vertices.size()));
    // Triangles a halfedge mesh cannot hold (a peer's non-manifold edge) are left out of the search.
    tq::SurfaceMesh mesh;
    // Vertices go in first and in order, so the triangle indices can be used directly as vertex
    // handles.
    for (const Vec3 &v : vertices)
        mesh.add_vertex(v);
    for (const std::array<int, 3> &t : triangles)
        mesh.add_triangle(tq::SurfaceMesh::Vertex(t[0]), tq::SurfaceMesh::Vertex(t[1]), tq::SurfaceMesh::Vertex(t[2]));
    const tq::TriangleMeshKdTree tree(&mesh, 10, 40);
    std::mt19937 rng(7);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    for (int i = 0; i < 20000; ++i) {
        const Vec3 p = tq::normalize(Vec3(gauss(rng), gauss(rng), gauss(rng)));
        // This direction exposes holes: vertices around a gap may lie exactly on the sphere, yet
        // samples over the gap are far from any triangle.
        accuracy.hausdorff = std::max(accuracy.hausdorff, static_cast<double>(tree.nearest(p).dist));
    }
    return accuracy;
}

// The process clock adds up all threads, so the value can grow faster than wall time; callers use
// differences.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double peak_memory_mb() {
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0.0;
    // Linux gives ru_maxrss in KiB, so 204800 becomes 200 MiB. It is a high-water mark for the
    // whole process and never falls.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void report(const std::string &case_name, const std::string &program, int depth, int threads, double seconds,
            double cpu, double peak_mb, const Cloud &cloud, const std::vector<Vec3> &vertices,
            const std::vector<std::array<int, 3>> &triangles) {
    // Measured before the line is printed: the mesh search may log a peer's non-manifold edge.
    const Accuracy accuracy = cloud.unit_sphere ? sphere_accuracy(vertices, triangles) : Accuracy();
    std::printf("%-10s %-8s depth %2d threads %d  time %8.2f s  cpu %8.2f s  peak %8.1f MiB  triangles %9zu",
                case_name.c_str(), program.c_str(), depth, threads, seconds, cpu, peak_mb, triangles.size());
    // Clouds without a known exact surface print dashes, so each line keeps the same fields.
    if (cloud.unit_sphere)
        std::printf("  hausdorff %.5f  mean %.6f\n", accuracy.hausdorff, accuracy.mean);
    else
        std::printf("  hausdorff -  mean -\n");
    std::fflush(stdout);
}

} // namespace poisson_bench
