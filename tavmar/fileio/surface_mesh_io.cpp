#include <tavmar/fileio/surface_mesh_io.h>

#include <memory>

#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/surface_mesh_io_geojson.h>
#include <tavmar/fileio/surface_mesh_io_obj.h>
#include <tavmar/fileio/surface_mesh_io_off.h>
#include <tavmar/fileio/surface_mesh_io_ply.h>
#include <tavmar/fileio/surface_mesh_io_sm.h>
#include <tavmar/fileio/surface_mesh_io_stl.h>
#include <tavmar/fileio/surface_mesh_io_trilist.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/stop_watch.h>

namespace tq {

namespace {

// False without calling a reader when the extension has none.
bool read_by_extension(const std::string &ext, const std::string &file_name, SurfaceMesh *mesh) {
    if (ext == "ply")
        return io::load_ply(file_name, mesh);
    if (ext == "sm")
        return io::load_sm(file_name, mesh);
    if (ext == "obj")
        return io::load_obj(file_name, mesh);
    if (ext == "off")
        return io::load_off(file_name, mesh);
    if (ext == "stl")
        return io::load_stl(file_name, mesh);
    if (ext == "trilist")
        return io::load_trilist(file_name, mesh);
    if (ext == "geojson")
        return io::load_geojson(file_name, mesh);
    if (ext.empty())
        LOG(ERROR) << "Unknown file format: no extension";
    else
        LOG(ERROR) << "Unknown file format: " << ext;
    return false;
}

} // namespace

SurfaceMesh *SurfaceMeshIO::load(const std::string &file_name) {
    auto mesh = std::make_unique<SurfaceMesh>();
    mesh->set_name(file_name);
    const StopWatch watch;
    const std::string ext = file_system::extension(file_name, true);
    if (read_by_extension(ext, file_name, mesh.get()) && mesh->n_vertices() > 0 && mesh->n_faces() > 0) {
        LOG(INFO) << "Surface mesh loaded ("
                  << "#face: " << mesh->n_faces() << ", "
                  << "#vertex: " << mesh->n_vertices() << ", "
                  << "#edge: " << mesh->n_edges() << "). " << watch.time_string(1);
        return mesh.release();
    }
    LOG(INFO) << "Load surface mesh failed: " << file_name;
    return nullptr;
}

bool SurfaceMeshIO::save(const std::string &file_name, const SurfaceMesh *mesh) {
    if (!mesh || mesh->n_faces() == 0) {
        LOG(ERROR) << "Surface mesh is null";
        return false;
    }
    const StopWatch watch;
    std::string name = file_name;
    std::string ext = file_system::extension(name, true);
    if (ext.empty()) {
        LOG(ERROR) << "No extension specified, default to ply";
        name += ".ply";
        ext = "ply";
    }

    bool success = false;
    if (ext == "ply")
        success = io::save_ply(name, mesh, true);
    else if (ext == "sm")
        success = io::save_sm(name, mesh);
    else if (ext == "obj")
        success = io::save_obj(name, mesh);
    else if (ext == "off")
        success = io::save_off(name, mesh);
    else if (ext == "stl")
        success = io::save_stl(name, mesh);
    else
        LOG(ERROR) << "Unknown file format: " << ext;

    if (success) {
        LOG(INFO) << "Save model done. " << watch.time_string(1);
        return true;
    }
    LOG(INFO) << "Save model failed";
    return false;
}

} // namespace tq
