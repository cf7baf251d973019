#ifndef TAVMAR_FILEIO_POLY_MESH_IO_H
#define TAVMAR_FILEIO_POLY_MESH_IO_H

#include <string>
#include <vector>

#include <tavmar/fileio/export.h>

namespace tq {

class PolyMesh;

// Reads and writes polyhedral meshes by the lower-cased extension: "plm" text, "pm" binary, "mesh"
// keyword format. Runs on the caller's thread; the text readers use the process-wide coordinate
// translator.
class TAV_FILEIO_EXPORT PolyMeshIO {
public:
    // A new mesh named `file_name`, owned by the caller; nullptr when the format is unknown, the read
    // fails or the mesh has no vertex, face or cell.
    static PolyMesh *load(const std::string &file_name);

    // A name without extension is written as name + ".plm". False for a null mesh, a mesh without
    // vertex, face or cell, an unknown extension or a failed write; the target is then left as it was.
    static bool save(const std::string &file_name, const PolyMesh *mesh);

    // The extensions (lower case, no dot) that load() reads and save() writes, for open and save dialogs.
    static std::vector<std::string> readable_extensions();
    static std::vector<std::string> writable_extensions();

    PolyMeshIO() = delete;
};

} // namespace tq

#endif
