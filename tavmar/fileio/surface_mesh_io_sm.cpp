/*
 * Loads and saves the binary dump through the core reader and writer, turning their status into
 * log lines and a bool. Loading parses into a separate SurfaceMeshBinary, checks its positions and
 * installs it last, so a file refused before that step has not touched the mesh.
 */
#include <tavmar/fileio/surface_mesh_io_sm.h>

#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/core/surface_mesh_binary.h>
#include <tavmar/fileio/translation.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace io {

bool load_sm(const std::string &file_name, SurfaceMesh *mesh) {
    if (!mesh) {
        LOG(ERROR) << "Null mesh pointer";
        return false;
    }
    tq::internal::SurfaceMeshBinary data;
    std::string error;
    const tq::internal::BinaryStatus status = tq::internal::read_surface_mesh_binary(file_name, data, error);
    if (status == tq::internal::BinaryStatus::cannot_open) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    if (status != tq::internal::BinaryStatus::ok) {
        LOG(ERROR) << "load_sm: " << file_name << ": " << error;
        return false;
    }
    // The result equals the number of points when all are finite; a smaller value is the index of
    // the offending vertex.
    const std::size_t bad = internal::first_non_finite(data.points);
    if (bad < data.points.size()) {
        internal::log_unstorable_vertex("load_sm", file_name, bad, Vec3d(data.points[bad]));
        return false;
    }
    if (!tq::internal::install_surface_mesh_binary(data, *mesh)) {
        LOG(ERROR) << "load_sm: " << file_name << ": a standard property of the mesh has another value type";
        return false;
    }
    // A file with vertices but no faces is installed all the same, yet the result is false.
    return mesh->n_faces() > 0;
}

bool save_sm(const std::string &file_name, const SurfaceMesh *mesh) {
    if (!mesh) {
        LOG(ERROR) << "Null mesh pointer";
        return false;
    }
    // The format holds no offset: with a "translation" the positions go out where they lie, as floats.
    Vec3d offset;
    const bool translated = translation_of(*mesh, offset);
    std::string error;
    // A null offset tells the writer to put out the positions as stored.
    const tq::internal::BinaryStatus status =
        tq::internal::write_surface_mesh_binary(file_name, *mesh, error, translated ? &offset : nullptr);
    if (status == tq::internal::BinaryStatus::cannot_open) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    if (status != tq::internal::BinaryStatus::ok) {
        LOG(ERROR) << "save_sm: " << file_name << ": " << error;
        return false;
    }
    return true;
}

} // namespace io
} // namespace tq
