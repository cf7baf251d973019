#ifndef BENCH_POISSON_POISSON_BENCH_CASES_H
#define BENCH_POISSON_POISSON_BENCH_CASES_H

#include <array>
#include <string>
#include <vector>

#include <tavmar/basic/vec.h>

// The clouds of the Poisson benchmark, shared by our run and the peers' runs so that every program
// reconstructs exactly the same points.
namespace poisson_bench {

using Vec3 = tq::Vec<3, float>;

struct Cloud {
    std::vector<Vec3> points;
    std::vector<Vec3> normals;
    bool unit_sphere = false; // the analytic surface is the sphere of radius 1 about the origin
};

// "sphere100k", "sphere1m": unit sphere, exact normals, Gaussian noise of 0.002 along the normal.
// "terrain": the real scan Topography.las of the shared data folder, normals by PCA (k = 16), pointing up.
// False for an unknown case or an unreadable file.
bool make_cloud(const std::string &name, const std::string &data_dir, Cloud &cloud);

// Distances of a triangle mesh to the unit sphere: the two-sided Hausdorff distance (mesh vertices to the
// sphere, and 20,000 sphere samples to the mesh) and the mean distance of the vertices.
struct Accuracy {
    double hausdorff = 0.0;
    double mean = 0.0;
};
Accuracy sphere_accuracy(const std::vector<Vec3> &vertices, const std::vector<std::array<int, 3>> &triangles);

// Processor time of this process so far (all threads), in seconds.
double cpu_seconds();

// Peak resident memory of this process so far, in MiB.
double peak_memory_mb();

// One result line: case, program, depth, threads, wall and processor seconds, peak MiB, triangles and, for
// the sphere, the distances of the triangles (the accuracy is measured after the peak is taken).
void report(const std::string &case_name, const std::string &program, int depth, int threads, double seconds,
            double cpu, double peak_mb, const Cloud &cloud, const std::vector<Vec3> &vertices,
            const std::vector<std::array<int, 3>> &triangles);

} // namespace poisson_bench

#endif
