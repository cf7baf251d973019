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
// coordinate translator (in double when the file holds them as double) and the shift kept as
// "translation". A property whose mesh name exists with another value type is skipped with an error.
// The mesh is left as it was when the file cannot be read, lacks positions or face indices, or has a
// vertex that is not finite or beyond float range (as read or less the translation; the error names
// it). True when the mesh then has a face.
TAV_FILEIO_EXPORT bool load_ply(const std::string &file_name, SurfaceMesh *mesh);

// Writes the mesh's live elements: "vertex", "face" (with "texcoord" from "h:texcoord") and, when
// the mesh has edge properties, "edge", each with its properties of the six PLY value types. With a
// "translation" the positions go out absolute as double x, y, z (stored float + translation), else as
// float. Binary unless `binary` is false or the file name
// contains "ascii". False for a mesh without vertices or faces and for a failed write.
TAV_FILEIO_EXPORT bool save_ply(const std::string &file_name, const SurfaceMesh *mesh, bool binary);

} // namespace io
} // namespace tq

#endif
