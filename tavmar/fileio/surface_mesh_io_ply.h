#ifndef TAVMAR_FILEIO_SURFACE_MESH_IO_PLY_H
#define TAVMAR_FILEIO_SURFACE_MESH_IO_PLY_H

#include <string>

#include <tavmar/fileio/export.h>

namespace tq {

class SurfaceMesh;

namespace io {

// Reads a PLY file into the mesh through the surface-mesh builder: "vertex" (positions and vertex
// properties "v:" + name), "face" ("vertex_indices" or "vertex_index", the corner list "texcoord"
// as "h:texcoord", face properties "f:" + name), "edge" (edge properties "e:" + name, by position)
// and any other element as the model property "element-" + name. Positions are shifted by the
// coordinate translator and the shift kept as "translation". A property whose mesh name exists with
// another value type is skipped with an error. The mesh is left as it was when the file cannot be
// read or lacks positions or face indices. True when the mesh then has a face.
TAV_FILEIO_EXPORT bool load_ply(const std::string &file_name, SurfaceMesh *mesh);

// Writes the mesh's live elements: "vertex", "face" (with "texcoord" from "h:texcoord") and, when
// the mesh has edge properties, "edge", each with its properties of the six PLY value types;
// "translation" is added to the positions. Binary unless `binary` is false or the file name
// contains "ascii". False for a mesh without vertices or faces and for a failed write.
TAV_FILEIO_EXPORT bool save_ply(const std::string &file_name, const SurfaceMesh *mesh, bool binary);

} // namespace io
} // namespace tq

#endif
