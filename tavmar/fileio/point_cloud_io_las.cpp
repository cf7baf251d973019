#include <tavmar/fileio/point_cloud_io_las.h>

#include <tavmar/core/coordinate_system.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/fileio/las/las_cloud_records.h>
#include <tavmar/fileio/las/las_crs.h>
#include <tavmar/fileio/las/las_reader.h>
#include <tavmar/fileio/las/las_writer.h>
#include <tavmar/fileio/translation.h>
#include <tavmar/util/huge_pages.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/progress.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace tq {
namespace io {

namespace {

using internal::CloudRecords;
using internal::LasSources;
using internal::output_header;

// Progress is reported once per this many points.
constexpr std::size_t kProgressStep = 1 << 16;
// A vertex handle is a signed 32-bit index.
constexpr uint64_t kMaxCloudPoints = static_cast<uint64_t>(std::numeric_limits<int>::max());
// Global encoding bit 0: GPS times are Adjusted Standard GPS Time, not seconds of the GPS week.
constexpr uint16_t kLasAdjustedGpsTimeBit = 0x01;

// The vertex arrays that the reader fills, as raw pointers into the property vectors.
struct LasTargets {
    PointCloud::VertexProperty<double> intensity;
    PointCloud::VertexProperty<unsigned short> return_number;
    PointCloud::VertexProperty<unsigned short> number_of_returns;
    PointCloud::VertexProperty<unsigned short> classification;
    PointCloud::VertexProperty<double> gpstime;
    PointCloud::VertexProperty<Vec3f> color;
    std::vector<std::string> added; // names this load created, removed again on failure

    Vec3f *point = nullptr;
    double *intensity_data = nullptr;
    unsigned short *return_number_data = nullptr;
    unsigned short *number_of_returns_data = nullptr;
    unsigned short *classification_data = nullptr;
    double *gpstime_data = nullptr;
    Vec3f *color_data = nullptr;

    void bind(PointCloud *cloud) {
        point = cloud->points().data();
        intensity_data = intensity.vector().data();
        return_number_data = return_number.vector().data();
        number_of_returns_data = number_of_returns.vector().data();
        classification_data = classification.vector().data();
        gpstime_data = gpstime ? gpstime.vector().data() : nullptr;
        color_data = color ? color.vector().data() : nullptr;
    }
};

// The property of that name and type, created when missing; invalid when the name is taken by
// another type.
template <class T>
PointCloud::VertexProperty<T> attach(PointCloud *cloud, VertexKey<T> key, std::vector<std::string> &added) {
    if (PointCloud::VertexProperty<T> existing = get_property(*cloud, key))
        return existing;
    PointCloud::VertexProperty<T> created = add_property(*cloud, key);
    if (created)
        added.emplace_back(key.name);
    return created;
}

bool attach_targets(PointCloud *cloud, const LASpoint &point, LasTargets &targets) {
    targets.intensity = attach(cloud, prop::intensity, targets.added);
    targets.return_number = attach(cloud, prop::return_number, targets.added);
    targets.number_of_returns = attach(cloud, prop::number_of_returns, targets.added);
    targets.classification = attach(cloud, prop::classification, targets.added);
    bool ok = targets.intensity && targets.return_number && targets.number_of_returns && targets.classification;
    if (point.have_gps_time()) {
        targets.gpstime = attach(cloud, prop::gpstime, targets.added);
        ok = ok && targets.gpstime;
    }
    if (point.have_rgb()) {
        targets.color = attach(cloud, prop::color, targets.added);
        ok = ok && targets.color;
    }
    return ok;
}

// Gives a failed load's cloud back in the state it came in, its memory released.
void restore_cloud(PointCloud *cloud, unsigned int original_size, const LasTargets &targets) {
    for (const std::string &name : targets.added)
        cloud->remove_vertex_property(name);
    cloud->resize(original_size);
    if (original_size == 0) {
        std::vector<Vec3f>().swap(cloud->points());
        if (auto deleted = get_property(*cloud, prop::deleted))
            std::vector<bool>().swap(deleted.vector());
    }
    cloud->invalidate_bounding_box();
}

// Formats 0-5 hold 3-bit returns and a 5-bit class, formats 6-10 4-bit returns and an 8-bit
// class; both are stored as read.
inline void store_point(const LASpoint &point, const Vec3d &reference, std::size_t i, LasTargets &t) {
    // Fields are read before any array is written: the arrays may alias the record for the compiler.
    const Vec3f position(static_cast<float>(point.get_x() - reference.x),
                         static_cast<float>(point.get_y() - reference.y),
                         static_cast<float>(point.get_z() - reference.z));
    const uint16_t intensity = point.intensity;
    const uint8_t return_number = point.return_number;
    const uint8_t number_of_returns = point.number_of_returns;
    const uint8_t classification = point.classification;
    const double gps_time = point.gps_time;
    const Vec3f color(point.rgb[0] / 65535.0f, point.rgb[1] / 65535.0f, point.rgb[2] / 65535.0f);
    t.point[i] = position;
    t.intensity_data[i] = intensity;
    t.return_number_data[i] = return_number;
    t.number_of_returns_data[i] = number_of_returns;
    t.classification_data[i] = classification;
    if (t.gpstime_data)
        t.gpstime_data[i] = gps_time;
    if (t.color_data)
        t.color_data[i] = color;
}

// Offers the first point to the translation, which keeps it from the translator until the load
// succeeded; logs the large-coordinate warning when nothing is translated.
void take_first_point(const Vec3d &first, internal::PointTranslation &translation) {
    translation.take(first, false);
    if (!translation.active() && (first.x > 10000 || first.y > 10000 || first.z > 10000))
        LOG(WARNING) << "Model has large coordinates (first point: " << first.x << " " << first.y << " " << first.z
                     << ") and some decimals may be lost. Hint: transform the model w.r.t. its first point";
}

// Every position a record can give, less the reference point, is within float range: the stored
// values stay finite whatever the records hold (the header check bounds each coordinate, not the
// difference of two).
bool stored_values_fit(const LASheader &header, const Vec3d &reference) {
    const double scales[3] = {header.x_scale_factor, header.y_scale_factor, header.z_scale_factor};
    const double offsets[3] = {header.x_offset, header.y_offset, header.z_offset};
    for (int axis = 0; axis < 3; ++axis) {
        for (const double quantum : {static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)}) {
            const double stored = quantum * scales[axis] + offsets[axis] - reference[axis];
            if (!(std::abs(stored) <= static_cast<double>(std::numeric_limits<float>::max())))
                return false;
        }
    }
    return true;
}

void log_property_names(const PointCloud *cloud) {
    LOG(INFO) << "The loaded properties of point cloud are: ";
    for (const std::string &name : cloud->vertex_properties())
        LOG(INFO) << name;
}

// Sizes every vertex array for `count` more points; false when memory runs out.
bool grow_cloud(PointCloud *cloud, std::size_t size, LasTargets &targets) {
    try {
        cloud->resize(static_cast<unsigned int>(size));
    } catch (const std::bad_alloc &) {
        return false;
    }
    targets.bind(cloud);
    return true;
}

// The storage that an array's growth to `size` entries adds, as bytes.
struct NewStorage {
    unsigned char *begin;
    std::size_t bytes;
};

// Reserves `size` entries, offering the new storage to the kernel's transparent huge pages (one fault
// then maps 512 ordinary pages, which matters where faults are dear); the part not yet holding values.
template <class T> NewStorage reserve_exactly(std::vector<T> &data, std::size_t size) {
    reserve_on_huge_pages(data, size);
    return {reinterpret_cast<unsigned char *>(data.data() + data.size()), (size - data.size()) * sizeof(T)};
}

// Grows every vertex array to `size` entries in one step. std::vector's resize fills what it adds,
// so the arrays are written twice; but the costly part of that fill is the first touch of each page
// (page faults, dear on virtual machines), so the threads touch the new storage first, each its own
// share, and the fill then runs at memory speed. False when memory runs out.
bool size_cloud(PointCloud *cloud, std::size_t size, LasTargets &targets) {
    constexpr std::size_t kPageBytes = 4096;
    // below this the fill alone is quick
    constexpr std::size_t kParallelTouchBytes = std::size_t{8} << 20;
    try {
        std::vector<NewStorage> storage;
        storage.push_back(reserve_exactly(cloud->points(), size));
        storage.push_back(reserve_exactly(targets.intensity.vector(), size));
        storage.push_back(reserve_exactly(targets.return_number.vector(), size));
        storage.push_back(reserve_exactly(targets.number_of_returns.vector(), size));
        storage.push_back(reserve_exactly(targets.classification.vector(), size));
        if (targets.gpstime)
            storage.push_back(reserve_exactly(targets.gpstime.vector(), size));
        if (targets.color)
            storage.push_back(reserve_exactly(targets.color.vector(), size));
        std::size_t new_bytes = 0;
        for (const NewStorage &s : storage)
            new_bytes += s.bytes;
        if (omp_get_max_threads() > 1 && new_bytes >= kParallelTouchBytes) {
#pragma omp parallel
            {
                const std::size_t thread = static_cast<std::size_t>(omp_get_thread_num());
                const std::size_t threads = static_cast<std::size_t>(omp_get_num_threads());
                for (const NewStorage &s : storage) {
                    const std::size_t end = s.bytes * (thread + 1) / threads;
                    for (std::size_t at = s.bytes * thread / threads; at < end; at += kPageBytes)
                        s.begin[at] = 0;
                }
            }
        }
        cloud->resize(static_cast<unsigned int>(size));
    } catch (const std::bad_alloc &) {
        return false;
    }
    targets.bind(cloud);
    return true;
}

// Stores the records of LASreader::read_records into the cloud's arrays, from several threads at
// once; progress goes to the load's counter from the thread that runs the load.
class CloudFiller : public PointRecordSink {
public:
    CloudFiller(const LASpoint &format, const Vec3d &reference, std::size_t base, LasTargets &targets,
                ProgressLogger &progress)
        : format_(format), reference_(reference), base_(base), targets_(targets), progress_(progress) {}

    void store(uint64_t first, const uint8_t *records, std::size_t count) override {
        LASpoint point = format_;
        const std::size_t length = point.record_length();
        for (std::size_t k = 0; k < count; ++k) {
            point.decode(records + k * length);
            store_point(point, reference_, base_ + static_cast<std::size_t>(first) + k, targets_);
        }
    }
    void progress(uint64_t stored) override { progress_.notify(static_cast<std::size_t>(stored)); }

private:
    const LASpoint &format_;
    const Vec3d reference_;
    const std::size_t base_;
    LasTargets &targets_;
    ProgressLogger &progress_;
};

// Opens the file and checks that its points fit a cloud that already holds `existing` points;
// null, after the error lines, otherwise.
std::unique_ptr<LASreader> open_for_cloud(const std::string &file_name, unsigned int existing) {
    std::string error;
    LASreadOpener opener;
    opener.set_file_name(file_name);
    std::unique_ptr<LASreader> reader = opener.open(error);
    if (reader && reader->npoints() <= 0)
        error = "header declares no points";
    else if (reader && static_cast<uint64_t>(reader->npoints()) + existing > kMaxCloudPoints)
        error = "header declares " + std::to_string(reader->npoints()) + " records, more than a point cloud holds";
    if (!error.empty()) {
        LOG(ERROR) << "load_las: " << file_name << ": " << error;
        LOG(ERROR) << "Could not open file: " << file_name;
        return nullptr;
    }
    return reader;
}

// A read error after the first point ends the load with the points read so far.
void warn_points_read(const LASreader &reader, const std::string &file_name, std::size_t loaded) {
    LOG(WARNING) << "load_las: " << file_name << ": " << reader.error() << "; " << loaded << " of " << reader.npoints()
                 << " points read";
}

// Every record straight into arrays sized once for the records the file holds, in blocks on every
// core. A damaged block keeps the records before it, as reading one at a time would.
bool read_in_blocks(LASreader &reader, const std::string &file_name, const Vec3d &reference, PointCloud *cloud,
                    unsigned int original_size, LasTargets &targets, ProgressLogger &progress) {
    const std::size_t capacity = static_cast<std::size_t>(reader.reserve_hint());
    if (!size_cloud(cloud, original_size + capacity, targets)) {
        restore_cloud(cloud, original_size, targets);
        LOG(ERROR) << "load_las: " << file_name << ": out of memory for " << capacity << " points";
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    CloudFiller filler(reader.point, reference, original_size, targets, progress);
    if (!reader.read_records(filler))
        warn_points_read(reader, file_name, static_cast<std::size_t>(reader.p_count()));
    if (reader.p_count() < capacity)
        cloud->resize(static_cast<unsigned int>(original_size + reader.p_count()));
    return true;
}

// The reader's current point and every further one, one at a time: a LAZ file without a chunk
// table. The arrays are sized from the reader's hint and grow by doubling when it falls short.
bool read_one_by_one(LASreader &reader, const std::string &file_name, const Vec3d &reference, PointCloud *cloud,
                     unsigned int original_size, LasTargets &targets, ProgressLogger &progress) {
    const uint64_t count = static_cast<uint64_t>(reader.npoints());
    const LASpoint &point = reader.point;
    std::size_t capacity = static_cast<std::size_t>(std::max<uint64_t>(reader.reserve_hint(), 1));
    if (!grow_cloud(cloud, original_size + capacity, targets)) {
        restore_cloud(cloud, original_size, targets);
        LOG(ERROR) << "load_las: " << file_name << ": out of memory for " << count << " points";
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }

    std::size_t loaded = 0;
    do {
        if (loaded == capacity) {
            capacity = static_cast<std::size_t>(std::min<uint64_t>(count, 2 * static_cast<uint64_t>(capacity)));
            if (!grow_cloud(cloud, original_size + capacity, targets)) {
                restore_cloud(cloud, original_size, targets);
                LOG(ERROR) << "load_las: " << file_name << ": out of memory at point " << loaded << " of " << count;
                return false;
            }
        }
        store_point(point, reference, original_size + loaded, targets);
        if (++loaded % kProgressStep == 0)
            progress.notify(loaded);
    } while (reader.read_point());

    if (!reader.error().empty())
        warn_points_read(reader, file_name, loaded);
    if (loaded < capacity)
        cloud->resize(static_cast<unsigned int>(original_size + loaded));
    return true;
}

// Adds the LAS properties and every point of the file to the cloud. On any failure the cloud is
// restored and false returned, after the error lines.
bool read_points(LASreader &reader, const std::string &file_name, const Vec3d &reference, PointCloud *cloud,
                 ProgressLogger &progress) {
    const unsigned int original_size = cloud->vertices_size();
    LasTargets targets;
    if (!attach_targets(cloud, reader.point, targets)) {
        restore_cloud(cloud, original_size, targets);
        LOG(ERROR) << "load_las: " << file_name << ": the cloud holds a LAS property name with another type";
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    const bool read = reader.can_read_records()
                          ? read_in_blocks(reader, file_name, reference, cloud, original_size, targets, progress)
                          : read_one_by_one(reader, file_name, reference, cloud, original_size, targets, progress);
    if (read)
        cloud->invalidate_bounding_box();
    return read;
}

// Keeps the file's CRS records with the cloud. Unreadable records cost the CRS, not the points.
void keep_crs(const std::string &file_name, const LASheader &header, PointCloud *cloud) {
    CoordinateSystem crs;
    std::string error;
    if (!internal::read_crs_records(file_name, header, crs, error))
        LOG(WARNING) << "load_las: " << file_name << ": coordinate system records not read: " << error;
    if (!crs.empty() && !set_crs(*cloud, crs))
        LOG(WARNING) << "load_las: " << file_name << ": the cloud holds a \"" << prop::crs.name
                     << "\" of another type; the coordinate system is not kept";
}

// Keeps the file's GPS time type with the cloud when its records carry GPS time.
void keep_gps_time_type(const std::string &file_name, const LASheader &header, const LASpoint &point,
                        PointCloud *cloud) {
    if (!point.have_gps_time() || (header.global_encoding & kLasAdjustedGpsTimeBit) == 0)
        return;
    auto adjusted = property(*cloud, prop::gpstime_adjusted, false);
    if (adjusted)
        adjusted[0] = true;
    else
        LOG(WARNING) << "load_las: " << file_name << ": the cloud holds a \"" << prop::gpstime_adjusted.name
                     << "\" of another type; the GPS time type is not kept";
}

// Whether the cloud's GPS times are Adjusted Standard GPS Time.
bool has_adjusted_gps_time(const PointCloud *cloud, const LasSources &sources) {
    const auto adjusted = get_property(*cloud, prop::gpstime_adjusted);
    return sources.gpstime && adjusted && adjusted[0];
}

} // namespace

bool load_las(const std::string &file_name, PointCloud *cloud) {
    if (cloud == nullptr) {
        LOG(ERROR) << "load_las: " << file_name << ": null point cloud";
        return false;
    }
    std::unique_ptr<LASreader> reader = open_for_cloud(file_name, cloud->vertices_size());
    if (!reader)
        return false;
    LOG(INFO) << "Reading " << reader->npoints() << " points...";
    ProgressLogger progress(static_cast<std::size_t>(reader->npoints()), false, false);
    if (!reader->read_point()) {
        if (!reader->error().empty())
            LOG(ERROR) << "load_las: " << file_name << ": " << reader->error();
        LOG(ERROR) << "Failed reading point";
        return false;
    }
    const LASpoint &first = reader->point;
    internal::PointTranslation translation;
    take_first_point(Vec3d(first.get_x(), first.get_y(), first.get_z()), translation);
    const Vec3d reference = translation.offset();
    if (!stored_values_fit(reader->header(), reference)) {
        LOG(ERROR) << "load_las: " << file_name << ": scale and offset give positions beyond float range from the "
                   << "reference point (" << reference << ")";
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    if (!read_points(*reader, file_name, reference, cloud, progress))
        return false;
    // The reference point is recorded only now, so that a failed load leaves the translator as it was.
    translation.publish();
    translation.record(cloud);
    keep_crs(file_name, reader->header(), cloud);
    keep_gps_time_type(file_name, reader->header(), reader->point, cloud);
    log_property_names(cloud);
    reader->close();
    return cloud->n_vertices() > 0;
}

bool load_las_header(const std::string &file_name, LASheader &header) {
    std::string error;
    LASreadOpener opener;
    opener.set_file_name(file_name);
    std::unique_ptr<LASreader> reader = opener.open(error);
    if (!reader)
        return false;
    header = reader->header();
    reader->close();
    return true;
}

bool save_las(const std::string &file_name, const PointCloud *cloud) {
    if (cloud == nullptr) {
        LOG(ERROR) << "Null input point cloud pointer";
        return false;
    }
    if (get_property(*cloud, prop::normal))
        LOG(ERROR) << "Normals discarded when saving to LAS or LAZ format (future release may support).";
    LASwriteOpener opener;
    opener.set_file_name(file_name);
    if (!opener.active()) {
        LOG(ERROR) << "Could not save file";
        return false;
    }
    const LasSources sources(cloud);
    if (!sources.points) {
        LOG(ERROR) << "No points to save";
        return false;
    }
    LOG(INFO) << "Saving " << cloud->n_vertices() << " points...";
    CoordinateSystem crs;
    crs_of(*cloud, crs);
    LASheader header = output_header(sources);
    if (has_adjusted_gps_time(cloud, sources))
        header.global_encoding |= kLasAdjustedGpsTimeBit;
    crs = internal::crs_for_point_format(crs, header.point_data_format, file_name);
    internal::prepare_header_for_crs(crs, header);
    LOG(INFO) << "Scale factor: " << header.x_scale_factor << " " << header.y_scale_factor << " "
              << header.z_scale_factor;
    LOG(INFO) << "Offset: " << header.x_offset << " " << header.y_offset << " " << header.z_offset;
    LASpoint record;
    record.clean();
    record.init(header, header.point_data_format, header.point_data_record_length);

    std::string error;
    std::unique_ptr<LASwriter> writer = opener.open(header, internal::crs_records(crs), error);
    if (!writer) {
        LOG(ERROR) << "save_las: " << file_name << ": " << error;
        LOG(ERROR) << "Could not save file";
        return false;
    }
    LASinventory inventory;
    CloudRecords records(sources, record, inventory);
    if (!writer->write_records(records, records.count()) && records.failed_vertex() < sources.size) {
        LOG(ERROR) << "save_las: " << file_name << ": point " << records.failed_vertex() << " cannot be quantised";
        LOG(ERROR) << "Could not save file";
        return false;
    }
    // a write error fails the close below
    writer->update_header(inventory);
    const int64_t bytes = writer->close();
    if (bytes < 0) {
        LOG(ERROR) << "save_las: " << file_name << ": " << writer->error();
        LOG(ERROR) << "Could not save file";
        return false;
    }
    LOG(INFO) << bytes << " bytes for " << writer->p_count() << " points";
    log_property_names(cloud);
    return writer->p_count() > 0;
}

} // namespace io
} // namespace tq
