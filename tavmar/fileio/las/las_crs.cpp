/*
 * Carries a coordinate system between the records of a LAS file and a CoordinateSystem. Reading
 * walks the file's records, stores the CRS ones and then settles whether the WKT or the GeoTIFF
 * keys define the system. For writing, crs_for_point_format may add a WKT, so crs_records and
 * prepare_header_for_crs must both be given the CRS it returns; otherwise the header and the
 * records could disagree.
 */
#include <tavmar/fileio/las/las_crs.h>

#include <tavmar/fileio/las/las_bytes.h>
#include <tavmar/fileio/las/las_records.h>
#include <tavmar/util/input_file.h>
#include <tavmar/util/logging.h>

#include <algorithm>

namespace tq {
namespace io {
namespace internal {

namespace {

// LAS 1.4 point formats 6 to 10 state the CRS as WKT.
constexpr int kFirstWidePointFormat = 6;
// A CRS record beyond this size is no CRS (the longest WKT of the EPSG registry is a few kilobytes).
constexpr uint64_t kMaxCrsRecordBytes = 1 << 20;

const char *const kProjectionUserId = "LASF_Projection";
constexpr uint16_t kGeoKeyDirectoryRecord = 34735;
constexpr uint16_t kGeoDoubleParamsRecord = 34736;
constexpr uint16_t kGeoAsciiParamsRecord = 34737;
constexpr uint16_t kWktRecord = 2112;

// Both parts must match, since a record id has meaning only together with its user id.
bool is_crs_record(const LasRecord &record) {
    return record.user_id == kProjectionUserId &&
           (record.record_id == kGeoKeyDirectoryRecord || record.record_id == kGeoDoubleParamsRecord ||
            record.record_id == kGeoAsciiParamsRecord || record.record_id == kWktRecord);
}

// Which kinds have been taken already: the first record of each kind counts.
struct Seen {
    // Flags are kept instead of testing for empty values, so an empty first record still shuts out
    // a later one of its kind.
    bool keys = false, doubles = false, ascii = false, wkt = false;
};

// The record's data as little-endian values of T; a trailing part shorter than a value is ignored.
template <typename T> std::vector<T> values_of(const std::vector<uint8_t> &data) {
    // The division rounds down: 9 bytes read as uint16_t give 4 values, and the last byte is
    // dropped.
    std::vector<T> values(data.size() / sizeof(T));
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = las_bytes::get<T>(data.data(), i * sizeof(T));
    return values;
}

void store_record(uint16_t id, const std::vector<uint8_t> &data, CoordinateSystem &crs, Seen &seen) {
    switch (id) {
    case kGeoKeyDirectoryRecord:
        if (!seen.keys) {
            crs.geo_keys = values_of<uint16_t>(data);
            seen.keys = true;
        }
        break;
    case kGeoDoubleParamsRecord:
        if (!seen.doubles) {
            crs.geo_doubles = values_of<double>(data);
            seen.doubles = true;
        }
        break;
    case kGeoAsciiParamsRecord:
        if (!seen.ascii) {
            // The ASCII parameters keep every byte, zeros included, so they are written back as
            // they were read.
            crs.geo_ascii.assign(data.begin(), data.end());
            seen.ascii = true;
        }
        break;
    // The caller has already filtered with is_crs_record, so the id left over here is the WKT
    // record.
    default:
        if (!seen.wkt) {
            // The text ends at the first zero byte; without one, end is data.end() and the whole
            // record is taken.
            const auto end = std::find(data.begin(), data.end(), uint8_t{0});
            crs.wkt.assign(data.begin(), end);
            seen.wkt = true;
        }
        break;
    }
}

// `size` counts bytes, not elements. The bytes are copied, so the record does not depend on the
// CRS it was made from.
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
    // Set to false when `keep` stops the walk on an error, so that the stop counts as a failure
    // whatever walk_las_records returns for it.
    bool read = true;
    const auto keep = [&](const LasRecord &record) {
        if (!is_crs_record(record))
            return true;
        // The length comes from the file, so it is checked before the buffer is sized by it.
        // Exactly 1048576 bytes still pass.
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
    // Records stored before the failure are thrown away, so a caller never gets half a coordinate
    // system.
    if (!walk_las_records(file, header, keep, error) || !read) {
        crs = CoordinateSystem();
        return false;
    }
    // Whether the WKT defines the CRS, as the writer states it again: the WKT bit, or a WKT without keys
    // (which a 1.2 header cannot flag); a bit without a WKT says nothing.
    crs.wkt_preferred = header.version_minor >= 4 && (header.global_encoding & kLasWktGlobalEncodingBit) != 0;
    // The header's bit has to be stored before this call for it to count; the answer then replaces
    // the raw bit.
    crs.wkt_preferred = crs.uses_wkt();
    return true;
}

// An empty CRS gives no records.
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
    // Reading cuts the text at that zero, so it does not pile up over repeated saves.
    if (!crs.wkt.empty()) {
        // with its terminating zero
        records.push_back(make_record(kWktRecord, "OGC coordinate system WKT", crs.wkt.c_str(), crs.wkt.size() + 1));
    }
    return records;
}

CoordinateSystem crs_for_point_format(const CoordinateSystem &crs, int point_format, const std::string &file_name) {
    // Nothing needs adding for formats 0 to 5, for a CRS without keys (an empty one included), or
    // where the WKT already defines the system.
    if (point_format < kFirstWidePointFormat || crs.geo_keys.empty() || crs.uses_wkt())
        return crs;
    if (crs.keys_wkt.empty()) {
        LOG(WARNING) << "save_las: " << file_name << ": point format " << point_format
                     << " needs the coordinate system as WKT, but no WKT of its GeoTIFF keys is known; the keys "
                        "are written without it";
        return crs;
    }
    // The keys stay in the copy and are written beside the WKT. A WKT that was present but did not
    // define the CRS is replaced.
    CoordinateSystem stated = crs;
    stated.wkt = crs.keys_wkt;
    stated.wkt_preferred = true;
    return stated;
}

// The limit is in bytes: 32767 keys take 65534 and fit, 32768 take 65536 and do not; for doubles
// the last count that fits is 8191.
void prepare_header_for_crs(const CoordinateSystem &crs, LASheader &header) {
    // a record too long for a VLR goes after the points as an extended one
    const bool extended_record = crs.geo_keys.size() * sizeof(uint16_t) > UINT16_MAX ||
                                 crs.geo_doubles.size() * sizeof(double) > UINT16_MAX ||
                                 crs.geo_ascii.size() > UINT16_MAX;
    // The WKT length needs no test of its own, as any WKT already leads to LAS 1.4.
    if (crs.wkt.empty() && !extended_record)
        return;
    use_las14_header(header);
    // The bit is also cleared, because a header that arrives with it set would otherwise point
    // readers away from the keys that define the CRS.
    if (crs.uses_wkt())
        header.global_encoding |= kLasWktGlobalEncodingBit;
    else
        header.global_encoding &= static_cast<uint16_t>(~kLasWktGlobalEncodingBit);
}

} // namespace internal
} // namespace io
} // namespace tq
