#include <tavmar/fileio/las/las_crs.h>

#include <tavmar/fileio/las/las_bytes.h>
#include <tavmar/util/input_file.h>

#include <algorithm>
#include <cstring>

namespace tq {
namespace io {
namespace internal {

namespace {

using las_bytes::get;

constexpr std::size_t kVlrHeaderSize = 54;
constexpr std::size_t kEvlrHeaderSize = 60;
// A CRS record beyond this size is no CRS (the longest WKT of the EPSG registry is a few kilobytes).
constexpr uint64_t kMaxCrsRecordBytes = 1 << 20;

const char *const kProjectionUserId = "LASF_Projection";
constexpr uint16_t kGeoKeyDirectoryRecord = 34735;
constexpr uint16_t kGeoDoubleParamsRecord = 34736;
constexpr uint16_t kGeoAsciiParamsRecord = 34737;
constexpr uint16_t kWktRecord = 2112;

bool is_crs_record(const uint8_t *record_header) {
    char user_id[17] = {};
    std::memcpy(user_id, record_header + 2, 16);
    if (std::strcmp(user_id, kProjectionUserId) != 0)
        return false;
    const uint16_t id = get<uint16_t>(record_header, 18);
    return id == kGeoKeyDirectoryRecord || id == kGeoDoubleParamsRecord || id == kGeoAsciiParamsRecord ||
           id == kWktRecord;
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

// Walks `count` records from `position`, each a header of `header_size` bytes whose data length is read by
// `length_of`, all ending by `limit`; keeps the CRS records.
template <class LengthOf>
bool walk_records(const InputFile &file, uint64_t position, uint32_t count, uint64_t limit, std::size_t header_size,
                  const char *kind, LengthOf length_of, CoordinateSystem &crs, Seen &seen, std::string &error) {
    uint8_t record_header[kEvlrHeaderSize];
    std::vector<uint8_t> data;
    for (uint32_t i = 0; i < count; ++i) {
        if (position > limit || limit - position < header_size) {
            error = std::string(kind) + " " + std::to_string(i) + " runs past its area";
            return false;
        }
        if (!file.read_block_at(position, record_header, header_size)) {
            error = std::string("cannot read ") + kind + " " + std::to_string(i);
            return false;
        }
        const uint64_t length = length_of(record_header);
        if (length > limit - position - header_size) {
            error = std::string(kind) + " " + std::to_string(i) + " runs past its area";
            return false;
        }
        if (is_crs_record(record_header)) {
            if (length > kMaxCrsRecordBytes) {
                error = std::string(kind) + " " + std::to_string(i) + ": CRS record of " + std::to_string(length) +
                        " bytes";
                return false;
            }
            data.resize(static_cast<std::size_t>(length));
            if (!file.read_block_at(position + header_size, data.data(), data.size())) {
                error = std::string("cannot read ") + kind + " " + std::to_string(i);
                return false;
            }
            store_record(get<uint16_t>(record_header, 18), data, crs, seen);
        }
        position += header_size + length;
    }
    return true;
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
    const bool vlrs_read = walk_records(
        file, header.header_size, header.number_of_variable_length_records, header.offset_to_point_data, kVlrHeaderSize,
        "variable length record", [](const uint8_t *h) { return uint64_t{get<uint16_t>(h, 20)}; }, crs, seen, error);
    const bool extended = header.version_minor >= 4 && header.start_of_first_extended_variable_length_record != 0;
    if (!vlrs_read || (extended && !walk_records(
                                       file, header.start_of_first_extended_variable_length_record,
                                       header.number_of_extended_variable_length_records, file.size(), kEvlrHeaderSize,
                                       "extended variable length record",
                                       [](const uint8_t *h) { return get<uint64_t>(h, 20); }, crs, seen, error))) {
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
