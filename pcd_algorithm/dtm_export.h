#ifndef PCD_ALGORITHM_DTM_EXPORT_H
#define PCD_ALGORITHM_DTM_EXPORT_H

#include <pcd_algorithm/dtm_grid.h>
#include <pcd_algorithm/export.h>

#include <memory>
#include <string>

namespace tq {

namespace internal {
struct RasterCrs;
} // namespace internal

enum class RasterFormat { esri_ascii, geotiff };

// The CRS that the raster exports write for a CRS, looked up once: the lookup in the PROJ database (for a CRS
// without an EPSG code of its own, a search of the whole registry) is the slow part of an export, and one
// export needs it for the file, the label and the report. Copies share the result. Any thread.
class TAV_PCD_ALGORITHM_EXPORT ExportCrs {
public:
    explicit ExportCrs(const CoordinateSystem &crs);

    // What DtmExport::writes_crs and DtmExport::crs_name answer for a grid of this CRS.
    bool writes(RasterFormat format) const;
    std::string name() const;

private:
    friend class DtmExport;
    // The looked-up form of `crs`: this one's when it was looked up for `crs`, else a new lookup.
    std::shared_ptr<const internal::RasterCrs> form_of(const CoordinateSystem &crs) const;

    CoordinateSystem crs_;
    std::shared_ptr<const internal::RasterCrs> form_;
};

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
    // The same with the grid's CRS looked up before; an ExportCrs of another CRS than grid.crs is not used
    // (the grid's own is looked up).
    static bool save_esri_ascii(const DtmGrid &grid, const ExportCrs &crs, const std::string &path);

    // Single-band float32 GeoTIFF, little-endian, one uncompressed strip, with pixel scale, tie point,
    // GeoKeys (pixel is area; the CRS's keys with their parameters, or those of its EPSG code; none for a
    // CRS that has neither or keys that define none; keys that a GeoTIFF reader would take otherwise, given
    // twice, contradicting their model type or too many, give way to the keys of the CRS they define) and
    // the GDAL no-data tag "-9999". False when the file cannot be written or the grid does not fit a classic
    // TIFF.
    static bool save_geotiff(const DtmGrid &grid, const std::string &path);
    static bool save_geotiff(const DtmGrid &grid, const ExportCrs &crs, const std::string &path);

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
