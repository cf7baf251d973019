#ifndef TAVMAR_FILEIO_POINT_CLOUD_IO_BIN_H
#define TAVMAR_FILEIO_POINT_CLOUD_IO_BIN_H

#include <string>

#include <tavmar/fileio/export.h>

namespace tq {

class PointCloud;

namespace io {

// bin files, little endian: int32 n, n x 3 float points, int32 colour count (0 or n), the colours
// (r g b in [0, 1]), int32 normal count (0 or n), the normals.

// Reads the file into `cloud` (a new, empty cloud): "v:point", and "v:color" / "v:normal" when their
// counts are above 0, applying the coordinate translator in single precision. A count above n or
// negative, or a file that ends before a block it declares, is a failure; the cloud is then left
// untouched. Warns when the first normal is not of unit length.
TAV_FILEIO_EXPORT bool load_bin(const std::string &file_name, PointCloud *cloud);

// Writes the live points (absolute: "translation" added in double, rounded to float), and the live
// entries of "v:color" and "v:normal" when the cloud has them as Vec3f. The file replaces the target
// only when complete.
TAV_FILEIO_EXPORT bool save_bin(const std::string &file_name, const PointCloud *cloud);

} // namespace io
} // namespace tq

#endif
