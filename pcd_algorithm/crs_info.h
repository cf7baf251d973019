#ifndef PCD_ALGORITHM_CRS_INFO_H
#define PCD_ALGORITHM_CRS_INFO_H

// What a model's coordinate reference system is, as the raster exports read it (the PROJ database): the
// unit of its horizontal coordinates, and the WKT that states its GeoTIFF keys. No state; any thread.

#include <pcd_algorithm/export.h>
#include <tavmar/core/coordinate_system.h>
#include <tavmar/core/point_cloud.h>

#include <string>

namespace tq {

class TAV_PCD_ALGORITHM_EXPORT CrsInfo {
public:
    // The unit of the horizontal coordinates of the CRS that the raster exports write for `crs` (no CRS: the
    // metre of EPSG:28992), as PROJ names it: "metre", "foot", "US survey foot", "degree". Empty when the CRS
    // does not tell (keys that define no CRS, an EPSG code PROJ does not know).
    static std::string horizontal_unit(const CoordinateSystem &crs);

    // WKT (WKT1 as GDAL writes it) of the CRS that the GeoTIFF keys of `crs` define, whatever WKT `crs` holds
    // beside them: the WKT that states those keys in a file that needs one. Empty when they define no CRS that
    // PROJ can state.
    static std::string keys_wkt(const CoordinateSystem &crs);

    // Gives the cloud's CRS the WKT of its GeoTIFF keys (`keys_wkt` of "crs"), by which a LAS 1.4 file of
    // point format 6 to 10 states them. False when the cloud has no keys or no WKT can be made of them.
    static bool add_keys_wkt(PointCloud &cloud);

    CrsInfo() = delete;
};

} // namespace tq

#endif
