#ifndef TAVMAR_FILEIO_POINT_CLOUD_IO_XYZ_H
#define TAVMAR_FILEIO_POINT_CLOUD_IO_XYZ_H

#include <string>

#include <tavmar/fileio/export.h>

namespace tq {

class PointCloud;

namespace io {

// XYZ text files: one point per line, "x y z" separated by white space, anything after the third
// number ignored, lines starting with "#" skipped, lines that do not start with three numbers skipped.
// Numbers are parsed and written independently of the process locale.

// Reads the points into `cloud` (a new, empty cloud), applying the coordinate translator in double
// precision. Cancellable through the progress relay. True when at least one point was read; on
// failure the cloud is left untouched.
TAV_FILEIO_EXPORT bool load_xyz(const std::string &file_name, PointCloud *cloud);

// Writes the live points in index order, absolute (the cloud's "translation" added in double), each
// coordinate with 16 significant digits, or 17 where 16 would read back as another float or past FLT_MAX
// (a coordinate at FLT_MAX). The file replaces the target only when complete.
TAV_FILEIO_EXPORT bool save_xyz(const std::string &file_name, const PointCloud *cloud);

} // namespace io
} // namespace tq

#endif
