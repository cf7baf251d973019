/*
 * Loads and saves polyhedral meshes by looking up the file's extension in one table of formats and
 * calling the function found there. Both directions refuse a mesh that lacks vertices, faces or
 * cells. Saving also probes whether a file can be created beside the target before a writer runs.
 */
#include <tavmar/fileio/poly_mesh_io.h>

#include <memory>

#include <tavmar/core/poly_mesh.h>
#include <tavmar/fileio/file_formats.h>
#include <tavmar/fileio/poly_mesh_io_mesh.h>
#include <tavmar/fileio/poly_mesh_io_plm.h>
#include <tavmar/fileio/poly_mesh_io_pm.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/replacing_file.h>
#include <tavmar/util/stop_watch.h>

namespace tq {

namespace {

// load, save and both extension lists work from this table, so a new row reaches all of them. Keys
// are lower case, to match the extension looked up.
const io::internal::FileFormat<PolyMesh> kFormats[] = {
    {"plm", io::load_plm, io::save_plm},
    {"pm", io::load_pm, io::save_pm},
    {"mesh", io::load_mesh, io::save_mesh},
};

bool has_elements(const PolyMesh *mesh) {
    return mesh->n_vertices() > 0 && mesh->n_faces() > 0 && mesh->n_cells() > 0;
}

// True when a file can be created beside `target`; the target itself is neither created nor touched.
bool can_write_beside(const std::string &target) {
    const ReplacingFile probe(target, true);
    return probe.is_open();
}

} // namespace

PolyMesh *PolyMeshIO::load(const std::string &file_name) {
    // The unique_ptr frees the mesh on the failure path; release() hands it to the caller on
    // success.
    auto mesh = std::make_unique<PolyMesh>();
    mesh->set_name(file_name);
    const StopWatch watch;

    const std::string extension = file_system::extension(file_name, true);
    bool success = false;
    if (const io::internal::FileFormat<PolyMesh> *format = io::internal::find_format(kFormats, extension))
        success = format->load(file_name, mesh.get());
    else if (extension.empty())
        LOG(ERROR) << "Unknown file format: no extension";
    else
        LOG(ERROR) << "Unknown file format: " << extension;

    // A reader may report success for a file that holds, say, vertices but no cells, so the
    // content is checked as well.
    if (!success || !has_elements(mesh.get())) {
        LOG(WARNING) << "Load polyhedral mesh failed: " << file_name;
        return nullptr;
    }
    LOG(INFO) << "Polyhedral mesh loaded (#vertex: " << mesh->n_vertices() << ", #edge: " << mesh->n_edges()
              << ", #face: " << mesh->n_faces() << ", #cell: " << mesh->n_cells() << "). " << watch.time_string(1);
    return mesh.release();
}

bool PolyMeshIO::save(const std::string &file_name, const PolyMesh *mesh) {
    if (!mesh || !has_elements(mesh)) {
        LOG(ERROR) << "Polyhedral mesh is null";
        return false;
    }
    const std::string extension = file_system::extension(file_name, true);
    // "part" becomes "part.plm", and the probe and the default writer must both use that name.
    // With an extension, target and file_name are equal.
    const std::string target = extension.empty() ? file_name + ".plm" : file_name;
    // The probe comes before the format lookup, so an unwritable folder is reported even when the
    // extension is unknown too.
    if (!can_write_beside(target)) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }

    const StopWatch watch;
    bool success = false;
    if (const io::internal::FileFormat<PolyMesh> *format = io::internal::find_format(kFormats, extension)) {
        success = format->save(file_name, mesh);
    } else if (extension.empty()) {
        LOG(WARNING) << "No extension specified, default to plm";
        success = io::save_plm(target, mesh);
    } else {
        LOG(ERROR) << "Unknown file format: " << extension;
    }

    if (!success) {
        LOG(INFO) << "Save model failed";
        return false;
    }
    LOG(INFO) << "Save model done. " << watch.time_string(1);
    return true;
}

std::vector<std::string> PolyMeshIO::readable_extensions() {
    return io::internal::extensions(kFormats, false);
}

std::vector<std::string> PolyMeshIO::writable_extensions() {
    return io::internal::extensions(kFormats, true);
}

} // namespace tq
