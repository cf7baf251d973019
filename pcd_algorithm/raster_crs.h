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
    // The unit of the horizontal axes as PROJ names it ("metre", "foot", "degree"); empty when unknown.
    std::string unit;
};

// The export form of `crs`. An empty crs gives EPSG:28992 (Amersfoort / RD New). Otherwise the form that
// defines the CRS leads: a WKT (where it is preferred, or there are no usable keys) that PROJ reads as a CRS,
// else the keys, read as a GeoTIFF reader reads them (geokey_crs.h), else a WKT beside keys that define none.
// Keys give the sidecar the WKT of their CRS (from the PROJ database for an EPSG code); a WKT gives the keys
// of the EPSG code PROJ identifies it as, or keys beside it that define the same CRS. The GeoTIFF's keys
// state the CRS of the label and sidecar: the keys themselves, or, where a reader would take them otherwise
// (a key given twice, projection keys beside a geographic model, more keys than a reader takes), the keys
// of the EPSG code or the cleaned keys that define it. Nothing is invented: a part the CRS cannot give stays
// empty, and keys that define no CRS give nothing. An EPSG code is one that a key holds (1 to 32766).
// Without `search`, a CRS without an EPSG identifier of its own is not searched for one in the database (the
// slow part): its code, and the keys that code would give, stay out.
RasterCrs raster_crs(const CoordinateSystem &crs, bool search = true);

} // namespace internal
} // namespace tq

#endif
