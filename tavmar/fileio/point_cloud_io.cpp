#include <tavmar/fileio/point_cloud_io.h>

#include <iostream>

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/point_cloud_io_bin.h>
#include <tavmar/fileio/point_cloud_io_bxyz.h>
#include <tavmar/fileio/point_cloud_io_las.h>
#include <tavmar/fileio/point_cloud_io_ply.h>
#include <tavmar/fileio/point_cloud_io_vg.h>
#include <tavmar/fileio/point_cloud_io_xyz.h>
#include <tavmar/fileio/translator.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/stop_watch.h>

namespace tq {

namespace {

bool read_by_extension(const std::string &file_name, const std::string &ext, PointCloud *cloud) {
    if (ext == "ply")
        return io::load_ply(file_name, cloud);
    if (ext == "bin")
        return io::load_bin(file_name, cloud);
    if (ext == "xyz")
        return io::load_xyz(file_name, cloud);
    if (ext == "bxyz")
        return io::load_bxyz(file_name, cloud);
    if (ext == "las" || ext == "laz")
        return io::load_las(file_name, cloud);
    if (ext == "vg")
        return io::PointCloudIO_vg::load_vg(file_name, cloud);
    if (ext == "bvg")
        return io::PointCloudIO_vg::load_bvg(file_name, cloud);
    if (ext.empty())
        LOG(ERROR) << "Unknown file format: no extension";
    else
        LOG(ERROR) << "Unknown file format: " << ext;
    return false;
}

bool write_by_extension(const std::string &file_name, const std::string &ext, const PointCloud *cloud) {
    if (ext == "ply")
        return io::save_ply(file_name, cloud, true);
    if (ext == "bin")
        return io::save_bin(file_name, cloud);
    if (ext == "xyz")
        return io::save_xyz(file_name, cloud);
    if (ext == "bxyz")
        return io::save_bxyz(file_name, cloud);
    if (ext == "las" || ext == "laz") {
        std::cout << "[PointCloudIO::save] final_name: " << file_name << std::endl;
        return io::save_las(file_name, cloud);
    }
    if (ext == "vg")
        return io::PointCloudIO_vg::save_vg(file_name, cloud);
    if (ext == "bvg")
        return io::PointCloudIO_vg::save_bvg(file_name, cloud);
    LOG(ERROR) << "Unknown file format: " << ext;
    return false;
}

} // namespace

PointCloud *PointCloudIO::load(const std::string &file_name) {
    Translator::instance()->mode = Translator::FIRST_VERTEX;
    auto *cloud = new PointCloud;
    cloud->set_name(file_name);
    const StopWatch watch;
    const std::string ext = file_system::extension(file_name, true);
    if (read_by_extension(file_name, ext, cloud) && cloud->n_vertices() > 0) {
        LOG(INFO) << "Point cloud loaded (#vertex: " << cloud->n_vertices() << ") in " << watch.time_string(1);
        return cloud;
    }
    LOG(WARNING) << "Load point cloud failed: " << file_name;
    delete cloud;
    return nullptr;
}

bool PointCloudIO::save(const std::string &file_name, const PointCloud *cloud) {
    if (!cloud) {
        LOG(ERROR) << "Point cloud is null";
        return false;
    }
    const StopWatch watch;
    const std::string ext = file_system::extension(file_name, true);
    bool success = false;
    if (ext.empty()) {
        LOG(ERROR) << "No extension specified. Default to ply";
        success = io::save_ply(file_name + ".ply", cloud, true);
    } else {
        success = write_by_extension(file_name, ext, cloud);
    }
    if (!success) {
        LOG(INFO) << "Save model failed";
        return false;
    }
    LOG(INFO) << "Save model done. " << watch.time_string(1);
    return true;
}

} // namespace tq
