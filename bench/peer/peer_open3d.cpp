/*
 * Runs Open3D's mesh input and output, voxel down-sampling, normal estimation, outlier removal and
 * nearest-neighbour search under a steady clock. For the point operations, flat float arrays
 * become Open3D clouds or tensors before the clock starts, and results are flattened after it
 * stops, so neither conversion is counted. Library names need the leading :: because a plain
 * open3d in here finds the enclosing peer namespace.
 */
#include "peers.h"

#include <chrono>

#include <open3d/core/Tensor.h>
#include <open3d/core/nns/NearestNeighborSearch.h>
#include <open3d/geometry/KDTreeSearchParam.h>
#include <open3d/geometry/PointCloud.h>
#include <open3d/geometry/TriangleMesh.h>
#include <open3d/io/TriangleMeshIO.h>

namespace peer {
namespace open3d {

namespace {
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

::open3d::geometry::PointCloud cloud_of(const std::vector<float> &xyz) {
    ::open3d::geometry::PointCloud cloud;
    // Integer division keeps whole triples only: 7 floats give 2 points.
    cloud.points_.resize(xyz.size() / 3);
    for (std::size_t i = 0; i < cloud.points_.size(); ++i)
        cloud.points_[i] = Eigen::Vector3d(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
    return cloud;
}
} // namespace

double read_ply(const std::string &file, Mesh &mesh) {
    const auto start = Clock::now();
    ::open3d::geometry::TriangleMesh tm;
    // A failed read leaves both counts at zero, whatever was put into the mesh, and the elapsed
    // time is returned either way.
    const bool ok = ::open3d::io::ReadTriangleMesh(file, tm);
    const double seconds = since(start);
    mesh.vertices = ok ? tm.vertices_.size() : 0;
    mesh.faces = ok ? tm.triangles_.size() : 0;
    return seconds;
}

double write_ply(const std::string &in, const std::string &out) {
    ::open3d::geometry::TriangleMesh tm;
    ::open3d::io::ReadTriangleMesh(in, tm);
    // The source mesh is loaded by now, so only writing is timed. The six false flags ask for
    // binary, uncompressed output without normals, colours, texture coordinates or a progress bar.
    const auto start = Clock::now();
    ::open3d::io::WriteTriangleMesh(out, tm, false, false, false, false, false, false);
    return since(start);
}

double voxel_down_sample(const std::vector<float> &xyz, double voxel, std::size_t &kept) {
    const ::open3d::geometry::PointCloud cloud = cloud_of(xyz);
    const auto start = Clock::now();
    const auto result = cloud.VoxelDownSample(voxel);
    const double seconds = since(start);
    kept = result->points_.size();
    return seconds;
}

// The cloud is not const here because Open3D stores the normals in the cloud itself.
double estimate_normals(const std::vector<float> &xyz, int k, Normals &normals) {
    ::open3d::geometry::PointCloud cloud = cloud_of(xyz);
    const auto start = Clock::now();
    cloud.EstimateNormals(::open3d::geometry::KDTreeSearchParamKNN(k));
    const double seconds = since(start);
    normals.xyz.resize(xyz.size());
    for (std::size_t i = 0; i < cloud.normals_.size(); ++i) {
        Eigen::Vector3d n = cloud.normals_[i];
        // The sign of an estimated normal is arbitrary, so all are turned to z >= 0 to be
        // comparable between libraries: (0.6, 0, -0.8) becomes (-0.6, 0, 0.8). This happens after
        // timing.
        if (n.z() < 0)
            n = -n;
        for (int c = 0; c < 3; ++c)
            normals.xyz[3 * i + c] = static_cast<float>(n[c]);
    }
    return seconds;
}

double remove_statistical_outliers(const std::vector<float> &xyz, int k, double std_ratio,
                                   std::vector<std::size_t> &outliers) {
    const ::open3d::geometry::PointCloud cloud = cloud_of(xyz);
    const auto start = Clock::now();
    const auto result = cloud.RemoveStatisticalOutliers(static_cast<std::size_t>(k), std_ratio);
    const double seconds = since(start);
    // The result pairs the filtered cloud with the indices of the points that stayed, so the
    // outliers have to be derived as the complement.
    const std::vector<std::size_t> &kept = std::get<1>(result);
    outliers.clear();
    std::size_t next = 0;
    // One pass over both sequences, which relies on kept being in ascending order. With 5 points
    // and kept {0, 2, 3}, next advances at 0, 2 and 3, and the outliers are {1, 4}.
    for (std::size_t i = 0; i < xyz.size() / 3; ++i) {
        if (next < kept.size() && kept[next] == i)
            ++next;
        else
            outliers.push_back(i);
    }
    return seconds;
}

double knn(const std::vector<float> &xyz, int k, std::vector<float> &kth_squared_distance) {
    namespace core = ::open3d::core;
    const std::int64_t n = static_cast<std::int64_t>(xyz.size() / 3);
    const core::Tensor points(xyz, {n, 3}, core::Float32);
    const auto start = Clock::now();
    // Index construction is part of the timed work, and the index must exist before KnnSearch is
    // called.
    core::nns::NearestNeighborSearch search(points);
    search.KnnIndex();
    // The queries are the indexed points themselves, so each point counts among its own neighbours
    // at distance 0.
    const auto result = search.KnnSearch(points, k);
    const double seconds = since(start);
    const core::Tensor distances = result.second.Contiguous();
    const float *d = distances.GetDataPtr<float>();
    kth_squared_distance.resize(static_cast<std::size_t>(n));
    // Row i starts at i * k and its last entry is the k-th neighbour: for k = 8, point 2 reads
    // d[23]. Rows of that length need at least k points in the cloud.
    for (std::int64_t i = 0; i < n; ++i)
        kth_squared_distance[static_cast<std::size_t>(i)] = d[i * k + (k - 1)];
    return seconds;
}

} // namespace open3d
} // namespace peer
