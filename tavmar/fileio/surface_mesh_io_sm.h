#ifndef TAVMAR_FILEIO_SURFACE_MESH_IO_SM_H
#define TAVMAR_FILEIO_SURFACE_MESH_IO_SM_H

#include <string>

#include <tavmar/fileio/export.h>

namespace tq {

class SurfaceMesh;

namespace io {

// The binary "sm" dump: int32 counts, the connectivity arrays, positions and optional "v:color".
// The format holds no "translation": positions are float coordinates as the file gives them.

// Fills the (new, empty) mesh from the file. The whole file is checked before the mesh is touched:
// counts against the file size, every index, the links that walks over the mesh rely on, and that
// every position is finite (else the error names the vertex); a
// file that fails a check is refused with one error line and the mesh is left as it was. True
// when the mesh then has a face.
TAV_FILEIO_EXPORT bool load_sm(const std::string &file_name, SurfaceMesh *mesh);

// Writes the live elements (a mesh with deleted elements as its garbage-collected copy), positions
// as the mesh holds them or, with a "translation", where they lie (stored + translation in double,
// rounded to float); the target is replaced only when every byte was written.
TAV_FILEIO_EXPORT bool save_sm(const std::string &file_name, const SurfaceMesh *mesh);

} // namespace io
} // namespace tq

#endif
