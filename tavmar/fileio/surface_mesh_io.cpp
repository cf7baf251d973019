/*
 * Loads and saves surface meshes, picking the format by file extension. One table, kFormats, ties
 * each extension to its load and save functions; loading, saving and both extension lists go
 * through it, so a row added there reaches all of them. load returns a new mesh that the caller
 * owns, or null, while save reports success as a bool.
 */
#include <tavmar/fileio/surface_mesh_io.h>

#include <memory>

#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/file_formats.h>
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

// The keys have no leading dot. A null in the third place marks a format that can be read but not
// written, so save has to test it before the call. The lambda adapts save_ply, which is called
// with a third argument, to the two-argument form of the table.
const io::internal::FileFormat<SurfaceMesh> kFormats[] = {
    {"ply", io::load_ply, [](const std::string &f, const SurfaceMesh *m) { return io::save_ply(f, m, true); }},
    {"sm", io::load_sm, io::save_sm},
    {"obj", io::load_obj, io::save_obj},
    {"off", io::load_off, io::save_off},
    {"stl", io::load_stl, io::save_stl},
    {"trilist", io::load_trilist, nullptr},
    {"geojson", io::load_geojson, nullptr},
};

// False without calling a reader when the extension has none.
bool read_by_extension(const std::string &ext, const std::string &file_name, SurfaceMesh *mesh) {
    const io::internal::FileFormat<SurfaceMesh> *format = io::internal::find_format(kFormats, ext);
    if (format)
        return format->load(file_name, mesh);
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
    // A reader's success is not enough: a mesh without vertices or faces counts as a failed load
    // and is freed by the unique_ptr.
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
    // A name without an extension is still saved: "part" is written to "part.ply". ext is set as
    // well, since the table lookup below uses it and not the name.
    if (ext.empty()) {
        LOG(ERROR) << "No extension specified, default to ply";
        name += ".ply";
        ext = "ply";
    }

    bool success = false;
    const io::internal::FileFormat<SurfaceMesh> *format = io::internal::find_format(kFormats, ext);
    // trilist and geojson are found in the table but have no writer, so they end in the same
    // message as an extension that is not listed.
    if (format && format->save)
        success = format->save(name, mesh);
    else
        LOG(ERROR) << "Unknown file format: " << ext;

    if (success) {
        LOG(INFO) << "Save model done. " << watch.time_string(1);
        return true;
    }
    LOG(INFO) << "Save model failed";
    return false;
}

std::vector<std::string> SurfaceMeshIO::readable_extensions() {
    return io::internal::extensions(kFormats, false);
}

std::vector<std::string> SurfaceMeshIO::writable_extensions() {
    return io::internal::extensions(kFormats, true);
}

} // namespace tq
