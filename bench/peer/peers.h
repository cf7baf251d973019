#ifndef BENCH_PEER_PEERS_H
#define BENCH_PEER_PEERS_H

// The peers behind plain interfaces, one source file each, so their headers stay apart. Every
// function times only the named operation (inputs are converted to the peer's types beforehand) and
// returns the seconds it took; the results come back in plain form for the agreement checks.

#include <cstddef>
#include <string>
#include <vector>

namespace peer {

struct Mesh {
    std::size_t vertices = 0;
    std::size_t faces = 0;
};

// xyz: x, y, z of each point; results indexed like the points.
struct Normals {
    std::vector<float> xyz; // one unit normal per point, z >= 0 where the peer leaves a sign
};

namespace cgal {
// Into CGAL::Surface_mesh.
double read_ply(const std::string &file, Mesh &mesh);
double write_ply(const std::string &in, const std::string &out);
// Delaunay_triangulation_2 with the point index as vertex info, one range insert, then destroyed.
double delaunay(const std::vector<float> &xy, std::size_t &faces);
} // namespace cgal

namespace open3d {
double read_ply(const std::string &file, Mesh &mesh);
double write_ply(const std::string &in, const std::string &out);
double voxel_down_sample(const std::vector<float> &xyz, double voxel, std::size_t &kept);
double estimate_normals(const std::vector<float> &xyz, int k, Normals &normals);
double remove_statistical_outliers(const std::vector<float> &xyz, int k, double std_ratio,
                                   std::vector<std::size_t> &outliers);
// core::nns::NearestNeighborSearch: index and search every point; the k-th squared distances.
double knn(const std::vector<float> &xyz, int k, std::vector<float> &kth_squared_distance);
} // namespace open3d

namespace pcl {
double read_ply(const std::string &file, Mesh &mesh);
double write_ply(const std::string &in, const std::string &out);
double voxel_grid(const std::vector<float> &xyz, float leaf, std::size_t &kept);
double normal_estimation_omp(const std::vector<float> &xyz, int k, Normals &normals);
double statistical_outlier_removal(const std::vector<float> &xyz, int k, double std_ratio,
                                   std::vector<std::size_t> &outliers);
} // namespace pcl

} // namespace peer

#endif
