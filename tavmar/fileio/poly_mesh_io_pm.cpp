/*
 * Loads and saves the binary polyhedral mesh format. Loading hands the layout to PolyMesh::read
 * and then vets the positions, clearing the mesh if one is not finite. Saving writes the blocks
 * itself: counts, then vertex, edge, half-face and cell connectivity, then positions. No marker is
 * written between the blocks, so their order is part of the format.
 */
#include <tavmar/fileio/poly_mesh_io_pm.h>

#include <cstdint>
#include <fstream>

#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/fileio/binary_io.h>
#include <tavmar/fileio/translation.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/progress.h>
#include <tavmar/util/replacing_file.h>

namespace tq {
namespace io {

namespace {

// Writes one record per element, the record property read by its standard name.
template <typename Record>
bool write_records(std::ostream &out, const Property<Record> &records, ProgressLogger &progress) {
    for (const Record &record : records.vector()) {
        record.write(out);
        progress.next();
    }
    // A stream that has failed stays failed, so one test after the loop covers the records written
    // in it.
    return static_cast<bool>(out);
}

} // namespace

bool load_pm(const std::string &file_name, PolyMesh *mesh) {
    if (!mesh) {
        LOG(ERROR) << "Null mesh pointer";
        return false;
    }
    // Opened only to report a file that cannot be opened; the temporary stream closes again before
    // the mesh reads the file.
    if (!std::ifstream(file_name, std::ios::binary).is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    // The core reads the layout, checking the counts against the file size and every index against
    // the counts before the mesh takes anything.
    if (!mesh->read(file_name))
        return false;
    const std::size_t bad = internal::first_non_finite(mesh->points());
    if (bad < mesh->points().size()) {
        // Logged before clear(), because the message takes the position from the mesh.
        internal::log_unstorable_vertex("load_pm", file_name, bad, Vec3d(mesh->points()[bad]));
        mesh->clear();
        return false;
    }
    return mesh->n_vertices() > 0 && mesh->n_faces() > 0 && mesh->n_cells() > 0;
}

bool save_pm(const std::string &file_name, const PolyMesh *mesh) {
    if (!mesh) {
        LOG(ERROR) << "Null mesh pointer";
        return false;
    }
    if (mesh->n_vertices() == 0 || mesh->n_faces() == 0 || mesh->n_cells() == 0) {
        LOG(ERROR) << "Empty polyhedral mesh";
        return false;
    }
    // The connectivity records are the mesh's own properties, fetched by name. They are tested
    // before the output file is opened, so a mesh that lacks one starts no output.
    const auto vertices = mesh->get_vertex_property<PolyMesh::VertexConnectivity>("v:connectivity");
    const auto edges = mesh->get_edge_property<PolyMesh::EdgeConnectivity>("e:connectivity");
    const auto half_faces = mesh->get_half_face_property<PolyMesh::HalfFaceConnectivity>("h:connectivity");
    const auto cells = mesh->get_cell_property<PolyMesh::CellConnectivity>("c:connectivity");
    if (!vertices || !edges || !half_faces || !cells) {
        LOG(ERROR) << "save_pm: " << file_name << ": connectivity properties missing";
        return false;
    }

    ReplacingFile file(file_name, true);
    if (!file.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    std::ostream &out = file.stream();
    const std::uint32_t counts[4] = {mesh->n_vertices(), mesh->n_edges(), mesh->n_faces(), mesh->n_cells()};
    out.write(reinterpret_cast<const char *>(counts), sizeof(counts));
    ProgressLogger progress(2 * static_cast<std::size_t>(counts[0]) + counts[1] +
                                2 * static_cast<std::size_t>(counts[2]) + counts[3],
                            true);
    // The chain stops at the first block that fails. Each face has two half-faces, so 4 faces give
    // 8 records in the third block. ok is settled before the positions are written and covers the
    // records only.
    const bool ok = write_records(out, vertices, progress) && write_records(out, edges, progress) &&
                    write_records(out, half_faces, progress) && write_records(out, cells, progress);
    // The format holds no offset: with a "translation" the positions go out where they lie, as floats.
    const std::vector<Vec3f> &points = mesh->points();
    // Without a translation the points go out as one raw block, which relies on Vec3f being three
    // packed floats: 4 points make 48 bytes.
    Vec3d offset;
    if (translation_of(*mesh, offset))
        internal::write_vec3_block(out, points, nullptr, &offset);
    else
        out.write(reinterpret_cast<const char *>(points.data()),
                  static_cast<std::streamsize>(points.size() * sizeof(Vec3f)));
    progress.next();
    if (!ok || !file.commit()) {
        LOG(ERROR) << "save_pm: " << file_name << ": writing failed";
        return false;
    }
    return true;
}

} // namespace io
} // namespace tq
