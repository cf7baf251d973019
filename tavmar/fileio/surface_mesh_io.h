#ifndef TAVMAR_FILEIO_SURFACE_MESH_IO_H
#define TAVMAR_FILEIO_SURFACE_MESH_IO_H

#include <string>
#include <vector>

#include <tavmar/fileio/export.h>

namespace tq {

class SurfaceMesh;

// Loads and saves surface meshes, choosing the format by the lower-cased file extension: "ply",
// "sm", "obj", "off", "stl", "trilist" (read only) and "geojson" (read only). Runs on the caller's
// thread; loads run one at a time (the OFF, PLY, OBJ and GeoJSON readers use the process-wide
// coordinate translator, whose mode `load` neither sets nor resets).
class TAV_FILEIO_EXPORT SurfaceMeshIO {
public:
    // A new mesh named `file_name`, owned by the caller; null when the extension is unknown, the
    // reader fails, or the result has no vertex or no face.
    static SurfaceMesh *load(const std::string &file_name);

    // Writes the mesh's live elements; a name without extension is written as binary PLY with
    // ".ply" appended. False for a null mesh or one without faces (nothing written), an unknown
    // extension, or a failed write (the target is then left as it was).
    static bool save(const std::string &file_name, const SurfaceMesh *mesh);

    // The extensions (lower case, no dot) that load() reads and save() writes, for open and save dialogs.
    static std::vector<std::string> readable_extensions();
    static std::vector<std::string> writable_extensions();

    SurfaceMeshIO() = delete;
};

} // namespace tq

#endif
