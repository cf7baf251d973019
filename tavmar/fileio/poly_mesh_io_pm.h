#ifndef TAVMAR_FILEIO_POLY_MESH_IO_PM_H
#define TAVMAR_FILEIO_POLY_MESH_IO_PM_H

#include <string>

#include <tavmar/fileio/export.h>

namespace tq {

class PolyMesh;

namespace io {

// Reads the binary polyhedral format (counts V, E, F, C as uint32, the connectivity records of the V
// vertices, E edges, 2F half-faces and C cells, then V float positions; little-endian) into `mesh`,
// replacing what it held. A file that ends early, holds more than its counts call for or stores an
// index outside the counts or a position that is not finite fails the read (the error names the vertex)
// and leaves the mesh empty. Positions are stored as in the
// file (no "translation", no translator). True when the mesh then has vertices, faces and cells.
TAV_FILEIO_EXPORT bool load_pm(const std::string &file_name, PolyMesh *mesh);

// Writes the counts, the four kinds of connectivity records and the positions: as stored or, with a
// "translation" (which the format cannot hold), where they lie (stored + translation in double, rounded
// to float). The target is replaced only by a complete file.
TAV_FILEIO_EXPORT bool save_pm(const std::string &file_name, const PolyMesh *mesh);

} // namespace io
} // namespace tq

#endif
