#ifndef PCD_ALGORITHM_CRS_INFO_H
#define PCD_ALGORITHM_CRS_INFO_H

// What a model's coordinate reference system is, as the raster exports read it (the PROJ database): the
// units of its horizontal coordinates and of its heights, and the WKT that states its GeoTIFF keys. No state;
// any thread.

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

    // The unit of the heights (z) of `crs`, as PROJ names it: the vertical unit that the CRS states, else its
    // horizontal unit where that is a length of the EPSG registry (no CRS: "metre"). The keys state one by
    // VerticalUnitsGeoKey, else by the vertical CRS that VerticalCSTypeGeoKey names; a WKT by the vertical part of
    // a compound CRS, a vertical CRS or the third axis of a 3D CRS. The form that defines the CRS is asked first,
    // then the other. Empty when the vertical unit stated is not one of the registry (user-defined), or none is
    // stated and the horizontal unit is an angle or unknown.
    static std::string height_unit(const CoordinateSystem &crs);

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
