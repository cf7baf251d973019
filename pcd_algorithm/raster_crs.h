#ifndef PCD_ALGORITHM_RASTER_CRS_H
#define PCD_ALGORITHM_RASTER_CRS_H

// What the raster exports write for a grid's coordinate reference system: the GeoTIFF keys and the WKT of
// the projection sidecar, each only where the CRS gives it. Internal to the library.

#include <tavmar/core/coordinate_system.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tq {
namespace internal {

struct RasterCrs {
    // GeoKeyDirectoryTag with its parameters; empty keys: the GeoTIFF carries no CRS.
    std::vector<std::uint16_t> geo_keys;
    std::vector<double> geo_doubles;
    std::string geo_ascii; // ends with a zero byte when not empty
    // Well-known text for the sidecar; empty: no sidecar.
    std::string wkt;
    // The CRS's name and EPSG code (0 when it has none) for labels.
    std::string name;
    int epsg = 0;
};

// The export form of `crs`. An empty crs gives EPSG:28992 (Amersfoort / RD New). Otherwise the form that
// defines the CRS leads: keys that name an EPSG code give the sidecar that code's WKT (from the PROJ
// database), a WKT that PROJ identifies as an EPSG CRS gives the keys of that code; the other form fills in
// what the leading one cannot give. Nothing is invented: a part the CRS cannot give stays empty. An EPSG code
// is one that a key holds (1 to 32766); keys or doubles over the 65535 values a GeoTIFF tag holds are replaced
// by the keys of the EPSG code the keys name, or by none.
RasterCrs raster_crs(const CoordinateSystem &crs);

} // namespace internal
} // namespace tq

#endif
