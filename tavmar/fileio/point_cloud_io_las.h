#ifndef TAVMAR_FILEIO_POINT_CLOUD_IO_LAS_H
#define TAVMAR_FILEIO_POINT_CLOUD_IO_LAS_H

#include <string>

#include <tavmar/fileio/export.h>

namespace tq {

class PointCloud;

namespace io {

class LASheader;

// Reads a LAS (1.0 to 1.4, point formats 0 to 10) or LAZ file into `cloud`, a new,
// empty cloud. Positions are stored as floats relative to the reference point chosen
// by the coordinate translator; intensity, returns, classification and, when the
// point format has them, GPS time and colour become vertex properties. The file's
// coordinate system records become the model property "crs", and GPS times flagged
// as Adjusted Standard GPS Time (global encoding bit 0) the model property
// "gpstime_adjusted" (true). On failure the cloud is left untouched. True when at
// least one point was stored.
TAV_FILEIO_EXPORT bool load_las(const std::string &file_name, PointCloud *cloud);

// Writes the cloud's live vertices as LAS 1.2 (point format 3 with "v:color", else 1),
// or as LAZ when the extension is "laz". A class above 31, or a return number or number
// of returns above 7, needs the wider fields of LAS 1.4 point format 7 (with "v:color")
// or 6, which then hold classes up to 255 and returns up to 15 (larger values are
// clamped). The model property "crs" is written as the coordinate system records; one
// with WKT, or with a record over 65535 bytes, makes the file LAS 1.4, with the WKT bit
// set when the WKT defines the CRS. Point formats 6 to 10 state keys that define the CRS
// with the WKT made of them ("crs" keys_wkt) as the defining WKT; without one the keys are
// written alone and a warning names the file. Global encoding bit 0 is set when the cloud has
// "v:gpstime" and "gpstime_adjusted" is true. The file is written beside the target and
// renamed over it only on success. True when more than zero points were written.
TAV_FILEIO_EXPORT bool save_las(const std::string &file_name, const PointCloud *cloud);

// Reads only the header of a LAS or LAZ file. False when it cannot be opened as such.
TAV_FILEIO_EXPORT bool load_las_header(const std::string &file_name, LASheader &header);

} // namespace io
} // namespace tq

#endif
