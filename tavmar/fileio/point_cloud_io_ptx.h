#ifndef TAVMAR_FILEIO_POINT_CLOUD_IO_PTX_H
#define TAVMAR_FILEIO_POINT_CLOUD_IO_PTX_H

#include <fstream>
#include <memory>
#include <string>

#include <tavmar/fileio/export.h>

namespace tq {

class PointCloud;

namespace io {

class LineInputStream;

// Reads the scans of a PTX file one by one. Each scan is two dimension lines, the scanner position
// and axes (read, checked, dropped), four lines of the 4x4 transformation (line k is column k), then
// one "x y z intensity [r g b]" line per point. Points are stored transformed (no coordinate
// translation); colours come only when the scan's first point line has them (divided by 255).
// Points whose transformed homogeneous coordinate is 0 are skipped; single-point scans are skipped.
class TAV_FILEIO_EXPORT PointCloudIO_ptx {
public:
    // Touches no file.
    explicit PointCloudIO_ptx(const std::string &file_name);
    ~PointCloudIO_ptx();

    // The next scan as a new cloud owned by the caller, named after the file's path without its
    // extension + "-#" + scan number; null at the end of the file and on every failure.
    PointCloud *load_next();

    PointCloudIO_ptx(const PointCloudIO_ptx &) = delete;
    PointCloudIO_ptx &operator=(const PointCloudIO_ptx &) = delete;

private:
    // One scan; null at the end, on failure, and for a scan of fewer than two points (`skipped`).
    PointCloud *read_scan(bool &skipped);

    std::unique_ptr<std::ifstream> input_;
    std::unique_ptr<LineInputStream> in_;
    std::string file_name_;
    int cloud_index_ = 0;
};

} // namespace io
} // namespace tq

#endif
