#ifndef TAVMAR_FILEIO_POLY_MESH_IO_MESH_H
#define TAVMAR_FILEIO_POLY_MESH_IO_MESH_H

#include <string>

#include <tavmar/fileio/export.h>

namespace tq {

class PolyMesh;

namespace io {

// Reads the keyword mesh format ("MeshVersionFormatted" 1 or 2, "Dimension" 3, "Vertices",
// "Tetrahedra", "Hexahedra", "End"; other sections are skipped and named in one warning) into an empty
// mesh. Element corners are 1-based into the latest "Vertices" section; a corner out of range, a
// repeated corner, a count the rest of the file cannot hold or a file that ends inside a section fails
// the read, and so does a vertex that is not finite or beyond float range (as read or less the
// translation; the error names it). Positions follow the coordinate translator, one offset per file.
// True when the mesh then has vertices, faces and cells.
TAV_FILEIO_EXPORT bool load_mesh(const std::string &file_name, PolyMesh *mesh);

// Writes a tetrahedral mesh: "Vertices" (absolute, "translation" added, 17 significant digits),
// "Triangles" and "Tetrahedra". The target is replaced only by a complete file.
TAV_FILEIO_EXPORT bool save_mesh(const std::string &file_name, const PolyMesh *mesh);

} // namespace io
} // namespace tq

#endif
