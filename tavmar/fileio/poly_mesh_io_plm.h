#ifndef TAVMAR_FILEIO_POLY_MESH_IO_PLM_H
#define TAVMAR_FILEIO_POLY_MESH_IO_PLM_H

#include <string>

#include <tavmar/fileio/export.h>

namespace tq {

class PolyMesh;

namespace io {

// Reads the text polyhedral format: a header word and the vertex count V, a header word and the cell
// count C, V coordinate triples, then per cell its face count and per face its vertex count and 0-based
// vertex loop; whitespace-separated words in that order, lines do not matter. A negative count, a face
// of fewer than three or repeated vertices, an index outside 0..V-1 or a file that ends early fails the
// read, and so does a vertex that is not finite or beyond float range (as read or less the translation;
// the error names it). Positions follow the coordinate translator. True when the mesh (empty on entry)
// then has vertices, faces and cells.
TAV_FILEIO_EXPORT bool load_plm(const std::string &file_name, PolyMesh *mesh);

// Writes every vertex (absolute, "translation" added, 17 significant digits) and every cell with the
// loops of its half-faces in the cell's order. The target is replaced only by a complete file.
TAV_FILEIO_EXPORT bool save_plm(const std::string &file_name, const PolyMesh *mesh);

} // namespace io
} // namespace tq

#endif
