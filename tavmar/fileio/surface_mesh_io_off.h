#ifndef TAVMAR_FILEIO_SURFACE_MESH_IO_OFF_H
#define TAVMAR_FILEIO_SURFACE_MESH_IO_OFF_H

#include <string>

#include <tavmar/fileio/export.h>

namespace tq {

class SurfaceMesh;

namespace io {

// Reads an "OFF" or "NOFF" file (positions and polygons; normals and colours are ignored) through
// the surface-mesh builder, shifting positions by the coordinate translator and recording the shift
// as the model property "translation". The mesh is cleared first. Unreadable vertex, valence and
// index entries are logged (at most 3 times per kind) and skipped; a file that ends before its
// declared vertices and faces is refused, and so is one with a vertex beyond float range as stored
// (the error names it; the mesh is left empty). True when the mesh then has a face.
TAV_FILEIO_EXPORT bool load_off(const std::string &file_name, SurfaceMesh *mesh);

// Writes the live elements as OFF: coordinates with 10 significant digits, or plus "translation"
// (absolute) with 16; faces by zero-based index. The target is replaced only when everything was
// written.
TAV_FILEIO_EXPORT bool save_off(const std::string &file_name, const SurfaceMesh *mesh);

} // namespace io
} // namespace tq

#endif
