#ifndef TAVMAR_FILEIO_POINT_CLOUD_IO_BXYZ_H
#define TAVMAR_FILEIO_POINT_CLOUD_IO_BXYZ_H

#include <string>

#include <tavmar/fileio/export.h>

namespace tq {

class PointCloud;

namespace io {

// bxyz files: no header, the points one after another as three little-endian floats (12 bytes).
// The point count is the file size / 12; surplus bytes at the end are ignored.

// Reads the points into `cloud` (a new, empty cloud), applying the coordinate translator in single
// precision. False without a message for a file shorter than 12 bytes; on failure the cloud is left
// untouched.
TAV_FILEIO_EXPORT bool load_bxyz(const std::string &file_name, PointCloud *cloud);

// Writes the live points, absolute ("translation" added in double, then rounded to float). The file
// replaces the target only when complete.
TAV_FILEIO_EXPORT bool save_bxyz(const std::string &file_name, const PointCloud *cloud);

} // namespace io
} // namespace tq

#endif
