#ifndef TAVMAR_FILEIO_SURFACE_MESH_IO_GEOJSON_H
#define TAVMAR_FILEIO_SURFACE_MESH_IO_GEOJSON_H

#include <string>

#include <tavmar/fileio/export.h>

namespace tq {

class SurfaceMesh;

namespace io {

// Reads the "Polygon" and "MultiPolygon" features of a GeoJSON feature collection as polygon faces in
// the plane z = 0, one face per feature (every position of all its rings in document order, the final
// closing position and repeated positions, within 1e-5 in x and y, dropped). Faces share no vertices.
// Positions follow the coordinate translator ("translation"). The mesh is cleared once the file opens.
// A file that is not valid JSON or nests deeper than 256 levels fails, and so does one with a corner
// that is not finite or beyond float range (as read or less the translation; the error names the
// vertex). True when the mesh then has a face.
TAV_FILEIO_EXPORT bool load_geojson(const std::string &file_name, SurfaceMesh *mesh);

} // namespace io
} // namespace tq

#endif
