#ifndef PCD_ALGORITHM_DTM_EXPORT_H
#define PCD_ALGORITHM_DTM_EXPORT_H

#include <pcd_algorithm/dtm_grid.h>
#include <pcd_algorithm/export.h>

#include <string>

namespace tq {

enum class RasterFormat { esri_ascii, geotiff };

// Raster export of a DtmGrid in absolute coordinates and absolute values (value + translation.z) in the
// grid's CRS, NaN cells written as -9999, rows from north to south. A grid without a CRS is written in
// EPSG:28992 (Amersfoort / RD New). Each file is written beside its target under a temporary name and
// renamed over it only when complete, so a failure leaves an existing file as it was. The CRS is turned
// into GeoTIFF keys and WKT with the PROJ database; GeoTIFF keys are read as GDAL reads them (libgeotiff).
// No state; any thread, one call per path at a time.
class TAV_PCD_ALGORITHM_EXPORT DtmExport {
public:
    // Esri ASCII grid (header numbers in general notation, 12 significant digits; values fixed with 3
    // decimals) and its projection sidecar, the path with the extension "prj", holding the CRS's WKT (the
    // grid's own, or that of its EPSG code). A CRS without WKT or EPSG code gets no sidecar, and an old
    // sidecar of that name is removed. False when either cannot be written; the grid file may then have
    // been written without its sidecar.
    static bool save_esri_ascii(const DtmGrid &grid, const std::string &path);

    // Single-band float32 GeoTIFF, little-endian, one uncompressed strip, with pixel scale, tie point,
    // GeoKeys (pixel is area; the CRS's keys with their parameters, or those of its EPSG code; none for a
    // CRS that has neither or keys that define none; keys that a GeoTIFF reader would take otherwise, given
    // twice, contradicting their model type or too many, give way to the keys of the CRS they define) and
    // the GDAL no-data tag "-9999". False when the file cannot be written or the grid does not fit a classic
    // TIFF.
    static bool save_geotiff(const DtmGrid &grid, const std::string &path);

    // Whether a file of that format states the grid's CRS: the sidecar for the ASCII grid, the keys for the
    // GeoTIFF. False where the CRS gives nothing the format holds, for example an EPSG code whose WKT PROJ
    // does not give (an unknown code, no database): the file is then written without it.
    static bool writes_crs(const DtmGrid &grid, RasterFormat format);

    // The CRS the exports write, for people: its name and "EPSG:" code, as far as known ("Amersfoort /
    // RD New, EPSG:28992" for a grid without a CRS). Empty for a CRS that gives neither.
    static std::string crs_name(const DtmGrid &grid);
};

} // namespace tq

#endif
