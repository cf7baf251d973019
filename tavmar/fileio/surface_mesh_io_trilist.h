#ifndef TAVMAR_FILEIO_SURFACE_MESH_IO_TRILIST_H
#define TAVMAR_FILEIO_SURFACE_MESH_IO_TRILIST_H

#include <string>

#include <tavmar/fileio/export.h>

namespace tq {

class SurfaceMesh;

namespace io {

// Appends the triangles of a "trilist" file: white-space separated numbers, nine per triangle
// (x, y, z of three corners). Every triangle gets three vertices of its own, added third corner
// first; its face keeps the file's corner order. Reading ends at the end of the file or at the
// first word that is not a number; an incomplete last group is dropped. No translation is applied.
// True when the mesh then has a live face.
TAV_FILEIO_EXPORT bool load_trilist(const std::string &file_name, SurfaceMesh *mesh);

} // namespace io
} // namespace tq

#endif
