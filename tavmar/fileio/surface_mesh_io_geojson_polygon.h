#ifndef TAVMAR_FILEIO_SURFACE_MESH_IO_GEOJSON_POLYGON_H
#define TAVMAR_FILEIO_SURFACE_MESH_IO_GEOJSON_POLYGON_H

#include <vector>

#include <nlohmann/json.hpp>

#include <tavmar/fileio/export.h>

// The coordinate flattening of the GeoJSON reader, apart from surface_mesh_io_geojson.h so that only its
// users include the JSON library.
namespace tq {
namespace io {
namespace internal {

// Appends the numbers of the array that `it` points to (nested arrays depth first, in document order;
// anything else skipped) to `coordinates`, then rewrites the whole list as x, y pairs: a number left over
// at the end is dropped, and a pair within 1e-5 in both x and y of the pair kept before it is dropped and
// reported on standard output as "Duplicated points: (x, y)". Nested arrays are rewritten as they are
// read, so a position [x, y, z] gives x and y.
TAV_FILEIO_EXPORT void extract_polygon(const nlohmann::json::const_iterator &it, std::vector<double> &coordinates);

} // namespace internal
} // namespace io
} // namespace tq

#endif
