#ifndef TAVMAR_FILEIO_LAS_LAS_CLOUD_RECORDS_H
#define TAVMAR_FILEIO_LAS_LAS_CLOUD_RECORDS_H

// The points of a cloud as LAS records, for save_las: the header they are written under and the
// record source that LASwriter::write_records reads.

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/fileio/las/las_header.h>
#include <tavmar/fileio/las/las_point.h>
#include <tavmar/fileio/las/las_writer.h>
#include <tavmar/fileio/las/point_records.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

namespace tq {
namespace io {
namespace internal {

// The vertex arrays that save_las writes; a property of another type counts as absent.
struct LasSources {
    explicit LasSources(const PointCloud *cloud)
        : points(get_property(*cloud, prop::point)), intensity(get_property(*cloud, prop::intensity)),
          classification(get_property(*cloud, prop::classification)),
          return_number(get_property(*cloud, prop::return_number)),
          number_of_returns(get_property(*cloud, prop::number_of_returns)),
          gpstime(get_property(*cloud, prop::gpstime)), color(get_property(*cloud, prop::color)),
          deleted(get_property(*cloud, prop::deleted)), size(cloud->vertices_size()) {
        translation_of(*cloud, translation);
    }
    bool is_live(std::size_t i) const { return !deleted || !deleted[i]; }

    PointCloud::VertexProperty<Vec3f> points;
    PointCloud::VertexProperty<double> intensity;
    PointCloud::VertexProperty<unsigned short> classification;
    PointCloud::VertexProperty<unsigned short> return_number;
    PointCloud::VertexProperty<unsigned short> number_of_returns;
    PointCloud::VertexProperty<double> gpstime;
    PointCloud::VertexProperty<Vec3f> color;
    PointCloud::VertexProperty<bool> deleted;
    std::size_t size;
    Vec3d translation;
};

// LAS 1.2, format 3 with colour and 1 without; LAS 1.4, format 7 with colour and 6 without, when a
// live point's return number or number of returns is above 7 or its class above 31 (the legacy
// fields' limits; the wider fields then clamp at 15 and 255). Scale and offset come from a box of
// the points written, computed here: a cached box may be stale, and quantising a point outside it
// could overflow the 32-bit coordinates. An empty cloud gives the box (0, 0, 0).
LASheader output_header(const LasSources &sources);

// The live points of save_las as raw records for LASwriter::write_records, fetched from several
// threads at once; each fetch adds its records to the inventory. The records are those a single
// record object reused for every point gives, since every field written is set for every point.
class CloudRecords : public PointRecordSource {
public:
    CloudRecords(const LasSources &sources, const LASpoint &prototype, LASinventory &inventory);

    // Live points, the records to write.
    uint64_t count() const { return live_; }
    // The first vertex whose position could not be quantised; the largest size_t when none failed.
    std::size_t failed_vertex() const { return failed_vertex_; }

    bool fetch(uint64_t first, std::size_t count, uint8_t *records) override;

private:
    static constexpr uint64_t kStride = 4096;
    const LasSources &sources_;
    const LASpoint &prototype_;
    LASinventory &inventory_;
    std::vector<std::size_t> checkpoints_;
    uint64_t live_ = 0;
    std::size_t failed_vertex_ = std::numeric_limits<std::size_t>::max();
    std::mutex mutex_;
};

} // namespace internal
} // namespace io
} // namespace tq

#endif
