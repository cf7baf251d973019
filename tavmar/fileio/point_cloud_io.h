#ifndef TAVMAR_FILEIO_POINT_CLOUD_IO_H
#define TAVMAR_FILEIO_POINT_CLOUD_IO_H

#include <string>
#include <vector>

#include <tavmar/fileio/export.h>

namespace tq {

class PointCloud;

// Reads and writes point clouds, choosing the format by the lower-cased file extension: "ply", "bin",
// "xyz", "bxyz", "las", "laz", "vg", "bvg". PTX files are read with tq::io::PointCloudIO_ptx.
// Loads run one at a time on the caller's thread (they share the coordinate translator).
class TAV_FILEIO_EXPORT PointCloudIO {
public:
    // Sets the coordinate translator to translate by the file's first point, then reads the file
    // into a new cloud named `file_name`. The caller owns the result; null on failure (unknown
    // extension, reader failure, or no vertex read).
    static PointCloud *load(const std::string &file_name);

    // Writes the cloud; a name without extension gets ".ply" (binary PLY). True when the writer
    // reported success.
    static bool save(const std::string &file_name, const PointCloud *cloud);

    // The extensions (lower case, no dot) that load() reads and save() writes, for open and save dialogs.
    static std::vector<std::string> readable_extensions();
    static std::vector<std::string> writable_extensions();

    PointCloudIO() = delete;
};

} // namespace tq

#endif
