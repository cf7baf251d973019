#ifndef TAVMAR_FILEIO_POINT_CLOUD_IO_PLY_H
#define TAVMAR_FILEIO_POINT_CLOUD_IO_PLY_H

#include <string>

#include <tavmar/fileio/export.h>

namespace tq {

class PointCloud;

namespace io {

// Reads the element "vertex" of a PLY file into `cloud` (a new, empty cloud): every property becomes
// a vertex property "v:" + name ("point" gives "v:point", "normal" "v:normal", "color" "v:color");
// every other element is kept whole as the model property "element-" + name (tq::io::Element).
// Applies the coordinate translator to the positions: in double when the file holds them as double,
// else in single precision. Vertices whose position is not finite or beyond float range (as read or
// less the translation) are left out with one warning. True when the cloud then has a vertex.
TAV_FILEIO_EXPORT bool load_ply(const std::string &file_name, PointCloud *cloud);

// Writes the live vertices as one element "vertex" with every vertex property of type Vec3f, Vec2f,
// float, int, std::vector<int> or std::vector<float> (named without "v:"). With a "translation" the
// positions are written absolute as double x, y, z (stored float + translation), else as float.
// ASCII when `binary` is false or the file name contains "ascii". The file replaces the target only
// when complete.
TAV_FILEIO_EXPORT bool save_ply(const std::string &file_name, const PointCloud *cloud, bool binary);

} // namespace io
} // namespace tq

#endif
