#ifndef TAVMAR_FILEIO_LAS_LAS_CRS_H
#define TAVMAR_FILEIO_LAS_LAS_CRS_H

// The coordinate reference system records of a LAS file (user id "LASF_Projection"): the GeoTIFF
// GeoKeyDirectoryTag (34735) with its GeoDoubleParamsTag (34736) and GeoAsciiParamsTag (34737), and the
// OGC WKT record (2112), which the WKT bit (4) of a LAS 1.4 header's global encoding makes the defining one.

#include <tavmar/core/coordinate_system.h>
#include <tavmar/fileio/las/las_header.h>
#include <tavmar/fileio/las/las_writer.h>

#include <string>
#include <vector>

namespace tq {
namespace io {
namespace internal {

constexpr uint16_t kLasWktGlobalEncodingBit = 0x10;

// Reads the CRS records among the VLRs and, for LAS 1.4, the extended VLRs of the file whose header is
// given; the first record of each kind counts. `wkt_preferred` is set when the WKT defines the CRS: a WKT
// with the WKT bit of a LAS 1.4 header, or a WKT without keys. False, with the reason in `error` and `crs`
// empty, when the record area cannot be walked or a CRS record is implausibly long.
bool read_crs_records(const std::string &file_name, const LASheader &header, CoordinateSystem &crs, std::string &error);

// The records that state `crs` in a LAS file: keys, doubles, ASCII parameters, WKT (those it has).
std::vector<LASvlr> crs_records(const CoordinateSystem &crs);

// The CRS as a file of `point_format` states it: point formats 6 to 10 need the WKT bit, so keys that define
// the CRS go with the WKT made of them (`keys_wkt`) as the defining WKT. Where none was made, the keys stay
// as they are and a warning names the file.
CoordinateSystem crs_for_point_format(const CoordinateSystem &crs, int point_format, const std::string &file_name);

// Makes `header` fit the records of `crs`: a CRS with WKT, or with a record too long for a VLR (over 65535
// bytes), needs LAS 1.4 (header of 375 bytes), and the WKT bit is set when the WKT defines the CRS; any
// other header is left as it is.
void prepare_header_for_crs(const CoordinateSystem &crs, LASheader &header);

} // namespace internal
} // namespace io
} // namespace tq

#endif
