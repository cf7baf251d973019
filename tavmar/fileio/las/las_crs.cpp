#include <tavmar/fileio/las/las_crs.h>

#include <tavmar/fileio/las/las_records.h>
#include <tavmar/util/input_file.h>

#include <algorithm>
#include <cstring>

namespace tq {
namespace io {
namespace internal {

namespace {

// A CRS record beyond this size is no CRS (the longest WKT of the EPSG registry is a few kilobytes).
constexpr uint64_t kMaxCrsRecordBytes = 1 << 20;

const char *const kProjectionUserId = "LASF_Projection";
constexpr uint16_t kGeoKeyDirectoryRecord = 34735;
constexpr uint16_t kGeoDoubleParamsRecord = 34736;
constexpr uint16_t kGeoAsciiParamsRecord = 34737;
constexpr uint16_t kWktRecord = 2112;

bool is_crs_record(const LasRecord &record) {
    return record.user_id == kProjectionUserId &&
           (record.record_id == kGeoKeyDirectoryRecord || record.record_id == kGeoDoubleParamsRecord ||
            record.record_id == kGeoAsciiParamsRecord || record.record_id == kWktRecord);
}

// Which kinds have been taken already: the first record of each kind counts.
struct Seen {
    bool keys = false, doubles = false, ascii = false, wkt = false;
};

void store_record(uint16_t id, const std::vector<uint8_t> &data, CoordinateSystem &crs, Seen &seen) {
    switch (id) {
    case kGeoKeyDirectoryRecord:
        if (!seen.keys) {
            crs.geo_keys.resize(data.size() / 2);
            std::memcpy(crs.geo_keys.data(), data.data(), crs.geo_keys.size() * 2);
            seen.keys = true;
        }
        break;
    case kGeoDoubleParamsRecord:
        if (!seen.doubles) {
            crs.geo_doubles.resize(data.size() / 8);
            std::memcpy(crs.geo_doubles.data(), data.data(), crs.geo_doubles.size() * 8);
            seen.doubles = true;
        }
        break;
    case kGeoAsciiParamsRecord:
        if (!seen.ascii) {
            crs.geo_ascii.assign(data.begin(), data.end());
            seen.ascii = true;
        }
        break;
    default:
        if (!seen.wkt) {
            const auto end = std::find(data.begin(), data.end(), uint8_t{0});
            crs.wkt.assign(data.begin(), end);
            seen.wkt = true;
        }
        break;
    }
}

LASvlr make_record(uint16_t id, const char *description, const void *data, std::size_t size) {
    LASvlr record;
    record.user_id = kProjectionUserId;
    record.record_id = id;
    record.description = description;
    const auto *bytes = static_cast<const uint8_t *>(data);
    record.data.assign(bytes, bytes + size);
    return record;
}

} // namespace

bool read_crs_records(const std::string &file_name, const LASheader &header, CoordinateSystem &crs,
                      std::string &error) {
    crs = CoordinateSystem();
    const InputFile file(file_name);
    if (!file.is_open()) {
        error = "cannot open file for reading";
        return false;
    }
    Seen seen;
    std::vector<uint8_t> data;
    bool read = true;
    const auto keep = [&](const LasRecord &record) {
        if (!is_crs_record(record))
            return true;
        if (record.length > kMaxCrsRecordBytes) {
            error = "CRS record of " + std::to_string(record.length) + " bytes";
            read = false;
            return false;
        }
        data.resize(static_cast<std::size_t>(record.length));
        if (!file.read_block_at(record.data_position, data.data(), data.size())) {
            error = "cannot read CRS record " + std::to_string(record.record_id);
            read = false;
            return false;
        }
        store_record(record.record_id, data, crs, seen);
        return true;
    };
    if (!walk_las_records(file, header, keep, error) || !read) {
        crs = CoordinateSystem();
        return false;
    }
    crs.wkt_preferred = header.version_minor >= 4 && (header.global_encoding & kLasWktGlobalEncodingBit) != 0;
    if (crs.empty())
        crs.wkt_preferred = false;
    return true;
}

std::vector<LASvlr> crs_records(const CoordinateSystem &crs) {
    std::vector<LASvlr> records;
    if (!crs.geo_keys.empty())
        records.push_back(make_record(kGeoKeyDirectoryRecord, "GeoTIFF GeoKeyDirectoryTag", crs.geo_keys.data(),
                                      crs.geo_keys.size() * 2));
    if (!crs.geo_doubles.empty())
        records.push_back(make_record(kGeoDoubleParamsRecord, "GeoTIFF GeoDoubleParamsTag", crs.geo_doubles.data(),
                                      crs.geo_doubles.size() * 8));
    if (!crs.geo_ascii.empty())
        records.push_back(make_record(kGeoAsciiParamsRecord, "GeoTIFF GeoAsciiParamsTag", crs.geo_ascii.data(),
                                      crs.geo_ascii.size()));
    if (!crs.wkt.empty()) {
        // with its terminating zero
        records.push_back(make_record(kWktRecord, "OGC coordinate system WKT", crs.wkt.c_str(), crs.wkt.size() + 1));
    }
    return records;
}

void prepare_header_for_crs(const CoordinateSystem &crs, LASheader &header) {
    if (crs.wkt.empty())
        return;
    header.version_major = 1;
    header.version_minor = 4;
    header.header_size = kLasHeaderSize14;
    header.offset_to_point_data = kLasHeaderSize14;
    if (crs.uses_wkt())
        header.global_encoding |= kLasWktGlobalEncodingBit;
    else
        header.global_encoding &= static_cast<uint16_t>(~kLasWktGlobalEncodingBit);
}

} // namespace internal
} // namespace io
} // namespace tq
