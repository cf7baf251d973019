/*
 * Picks the reader or writer for a point cloud by file extension and reports the outcome and the
 * time taken in the log. Loading and saving look the extension up in one shared table and call the
 * function found there, and the lists of supported extensions are drawn from that same table.
 * Loading also sets the mode of the global translator, so it changes state outside the cloud it
 * returns.
 */
#include <tavmar/fileio/point_cloud_io.h>

#include <iostream>
#include <memory>

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/file_formats.h>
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

// The LAS writer's target is announced on standard output, not in the log.
bool save_las_announced(const std::string &file_name, const PointCloud *cloud) {
    // std::endl flushes, so the name is visible before the writing starts.
    std::cout << "[PointCloudIO::save] final_name: " << file_name << std::endl;
    return io::save_las(file_name, cloud);
}

// Each row holds an extension, its loader and its saver. A row added here takes effect in load,
// save and both extension lists at once. The lambda only supplies the third argument that save_ply
// needs.
const io::internal::FileFormat<PointCloud> kFormats[] = {
    {"ply", io::load_ply, [](const std::string &f, const PointCloud *c) { return io::save_ply(f, c, true); }},
    {"bin", io::load_bin, io::save_bin},
    {"xyz", io::load_xyz, io::save_xyz},
    {"bxyz", io::load_bxyz, io::save_bxyz},
    {"las", io::load_las, save_las_announced},
    {"laz", io::load_las, save_las_announced},
    {"vg", io::PointCloudIO_vg::load_vg, io::PointCloudIO_vg::save_vg},
    {"bvg", io::PointCloudIO_vg::load_bvg, io::PointCloudIO_vg::save_bvg},
};

void log_unknown(const std::string &ext) {
    if (ext.empty())
        LOG(ERROR) << "Unknown file format: no extension";
    else
        LOG(ERROR) << "Unknown file format: " << ext;
}

} // namespace

PointCloud *PointCloudIO::load(const std::string &file_name) {
    // Has to precede the reader call, and is repeated for each load because the translator is
    // shared and may have been left in another mode.
    Translator::instance()->mode = Translator::FIRST_VERTEX;
    auto cloud = std::make_unique<PointCloud>();
    cloud->set_name(file_name);
    const StopWatch watch;
    const std::string ext = file_system::extension(file_name, true);
    const io::internal::FileFormat<PointCloud> *format = io::internal::find_format(kFormats, ext);
    if (!format)
        log_unknown(ext);
    // The && order matters: an unknown extension leaves `format` null, and the vertex count means
    // something only after reading. A reader that succeeds with no vertices counts as a failure,
    // and the unique_ptr then frees the cloud.
    if (format && format->load(file_name, cloud.get()) && cloud->n_vertices() > 0) {
        LOG(INFO) << "Point cloud loaded (#vertex: " << cloud->n_vertices() << ") in " << watch.time_string(1);
        return cloud.release();
    }
    LOG(WARNING) << "Load point cloud failed: " << file_name;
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
    // Logged as an error, yet the save goes on: "scan" is written to "scan.ply" and can still
    // return true.
    if (ext.empty()) {
        LOG(ERROR) << "No extension specified. Default to ply";
        success = io::save_ply(file_name + ".ply", cloud, true);
    } else if (const io::internal::FileFormat<PointCloud> *format = io::internal::find_format(kFormats, ext)) {
        success = format->save(file_name, cloud);
    } else {
        LOG(ERROR) << "Unknown file format: " << ext;
    }
    if (!success) {
        LOG(INFO) << "Save model failed";
        return false;
    }
    LOG(INFO) << "Save model done. " << watch.time_string(1);
    return true;
}

std::vector<std::string> PointCloudIO::readable_extensions() {
    return io::internal::extensions(kFormats, false);
}

std::vector<std::string> PointCloudIO::writable_extensions() {
    return io::internal::extensions(kFormats, true);
}

} // namespace tq
