/*
 * Measures PCL on PLY files, voxel filtering, normal estimation and statistical outlier removal.
 * The input cloud is filled before the clock starts, while the filter or estimator is constructed
 * and configured inside the timed span. Its setters only record parameters; the work happens in
 * filter or compute, which must therefore come last. Results are copied to plain types after the
 * clock stops.
 */
#include "peers.h"

#include <chrono>

#include <pcl/PolygonMesh.h>
#include <pcl/features/normal_3d_omp.h>
#include <pcl/filters/statistical_outlier_removal.h>
#include <pcl/filters/voxel_grid.h>
#include <pcl/io/ply_io.h>
#include <pcl/point_types.h>

namespace peer {
namespace pcl {

namespace {
using Clock = std::chrono::steady_clock;
using Cloud = ::pcl::PointCloud<::pcl::PointXYZ>;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Returns a shared pointer because setInputCloud takes one; the filters then refer to this cloud
// rather than a copy.
Cloud::Ptr cloud_of(const std::vector<float> &xyz) {
    Cloud::Ptr cloud(new Cloud);
    cloud->resize(xyz.size() / 3);
    for (std::size_t i = 0; i < cloud->size(); ++i)
        (*cloud)[i] = ::pcl::PointXYZ(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
    return cloud;
}
} // namespace

double read_ply(const std::string &file, Mesh &mesh) {
    const auto start = Clock::now();
    ::pcl::PolygonMesh pm;
    // loadPLYFile reports failure with a negative value, so zero counts as success.
    const bool ok = ::pcl::io::loadPLYFile(file, pm) >= 0;
    const double seconds = since(start);
    // The cloud in a PolygonMesh is a raw byte blob whose data size is in bytes; the point count
    // is width times height.
    mesh.vertices = ok ? pm.cloud.width * pm.cloud.height : 0;
    mesh.faces = ok ? pm.polygons.size() : 0;
    return seconds;
}

double write_ply(const std::string &in, const std::string &out) {
    ::pcl::PolygonMesh pm;
    ::pcl::io::loadPLYFile(in, pm);
    const auto start = Clock::now();
    ::pcl::io::savePLYFileBinary(out, pm);
    return since(start);
}

double voxel_grid(const std::vector<float> &xyz, float leaf, std::size_t &kept) {
    const Cloud::Ptr cloud = cloud_of(xyz);
    Cloud result;
    const auto start = Clock::now();
    ::pcl::VoxelGrid<::pcl::PointXYZ> grid;
    grid.setInputCloud(cloud);
    // The same edge length on each axis makes the cells cubes, and each occupied cell contributes
    // one point to result.
    grid.setLeafSize(leaf, leaf, leaf);
    grid.filter(result);
    const double seconds = since(start);
    kept = result.size();
    return seconds;
}

double normal_estimation_omp(const std::vector<float> &xyz, int k, Normals &normals) {
    const Cloud::Ptr cloud = cloud_of(xyz);
    ::pcl::PointCloud<::pcl::Normal> result;
    const auto start = Clock::now();
    ::pcl::NormalEstimationOMP<::pcl::PointXYZ, ::pcl::Normal> estimation;
    estimation.setInputCloud(cloud);
    // Selects the neighbourhood by count instead of by radius. No thread count is set, so PCL's
    // default applies.
    estimation.setKSearch(k);
    estimation.compute(result);
    const double seconds = since(start);
    normals.xyz.resize(xyz.size());
    for (std::size_t i = 0; i < result.size(); ++i) {
        // Flips normals that point down, so (0, 0.6, -0.8) becomes (0, -0.6, 0.8). A NaN normal
        // compares false, gets sign 1 and stays NaN in the output.
        const float sign = result[i].normal_z < 0 ? -1.0f : 1.0f;
        normals.xyz[3 * i] = sign * result[i].normal_x;
        normals.xyz[3 * i + 1] = sign * result[i].normal_y;
        normals.xyz[3 * i + 2] = sign * result[i].normal_z;
    }
    return seconds;
}

// A point is an outlier when its mean distance to its k neighbours exceeds the average of those
// means by more than std_ratio standard deviations.
double statistical_outlier_removal(const std::vector<float> &xyz, int k, double std_ratio,
                                   std::vector<std::size_t> &outliers) {
    const Cloud::Ptr cloud = cloud_of(xyz);
    ::pcl::Indices removed;
    const auto start = Clock::now();
    ::pcl::StatisticalOutlierRemoval<::pcl::PointXYZ> sor;
    sor.setInputCloud(cloud);
    sor.setMeanK(k);
    sor.setStddevMulThresh(std_ratio);
    // Inverts the selection, so filter returns the rejected indices directly. Without it the
    // output would list the points that stay.
    sor.setNegative(true);
    sor.filter(removed);
    const double seconds = since(start);
    // Widens PCL's signed indices to std::size_t, the type the interface uses for each library.
    outliers.assign(removed.begin(), removed.end());
    return seconds;
}

} // namespace pcl
} // namespace peer
