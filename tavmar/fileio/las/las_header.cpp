/*
 * Translates the LAS public header between raw bytes and the fields of LASheader, and holds the
 * per-format facts and the coordinate quantising that go with it. parse and serialize use the same
 * fixed byte offsets, so a layout change has to be made in both. The fields shared by all versions
 * come first; the LAS 1.3 and 1.4 additions follow and are handled only when the header is long
 * enough.
 */
#include <tavmar/fileio/las/las_header.h>

#include <tavmar/fileio/las/las_bytes.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tq {
namespace io {

namespace {

using las_bytes::get;
using las_bytes::put;

// Indexed by point format. Format 3, for example, is the 20 bytes of format 0 plus 8 for GPS time
// and 6 for RGB, giving 34.
constexpr uint16_t kStandardRecordLength[kLasMaxPointFormat + 1] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};

} // namespace

// An unknown format gives 0, which no real record has, so callers can use it as a test for
// support.
uint16_t las_standard_record_length(uint8_t point_format) {
    return point_format <= kLasMaxPointFormat ? kStandardRecordLength[point_format] : 0;
}

// Formats 0 and 2 are the ones without a time; the upper bound keeps unknown formats from passing.
bool las_format_has_gps_time(uint8_t point_format) {
    return point_format != 0 && point_format != 2 && point_format <= kLasMaxPointFormat;
}

bool las_format_has_rgb(uint8_t point_format) {
    switch (point_format) {
    case 2:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

// Stores the nearest whole number of steps from the offset: 1050.25 with offset 1000 and scale
// 0.01 gives 5025. On false, `out` is left untouched.
bool LASquantizer::quantize(double value, double scale, double offset, int32_t &out) {
    // A zero scale yields infinity or NaN here, and the range test below rejects both. That test
    // must precede the cast, which is undefined for values int32_t cannot hold.
    const double steps = std::round((value - offset) / scale);
    // Written so that NaN fails too.
    if (!(steps >= std::numeric_limits<int32_t>::min() && steps <= std::numeric_limits<int32_t>::max()))
        return false;
    out = static_cast<int32_t>(steps);
    return true;
}

// The 32-bit count wins when it is set. A LAS 1.4 file may leave it at 0, for instance when it has
// more points than 32 bits can count, and then the 64-bit one applies.
uint64_t LASheader::point_count() const {
    if (number_of_point_records != 0)
        return number_of_point_records;
    return version_minor >= 4 ? extended_number_of_point_records : 0;
}

// `data` may run on past the header. Fields are assigned as they are read, so after a false return
// the object can hold a mix of old and new values.
bool LASheader::parse(const uint8_t *data, std::size_t size, std::string &error) {
    // This bound covers the fixed reads up to min_z, which ends at byte 227.
    if (size < kLasHeaderSize12) {
        error = "file too short for a LAS header (" + std::to_string(size) + " bytes)";
        return false;
    }
    if (std::memcmp(data, "LASF", 4) != 0) {
        error = "no LASF signature";
        return false;
    }
    std::memcpy(file_signature, data, 4);
    file_source_id = get<uint16_t>(data, 4);
    global_encoding = get<uint16_t>(data, 6);
    project_id_guid_data_1 = get<uint32_t>(data, 8);
    project_id_guid_data_2 = get<uint16_t>(data, 12);
    project_id_guid_data_3 = get<uint16_t>(data, 14);
    std::memcpy(project_id_guid_data_4, data + 16, 8);
    version_major = data[24];
    version_minor = data[25];
    // Later versions are refused because the offsets below are known to hold up to 1.4.
    if (version_major != 1 || version_minor > 4) {
        error = "unsupported LAS version " + std::to_string(version_major) + "." + std::to_string(version_minor);
        return false;
    }
    std::memcpy(system_identifier, data + 26, 32);
    std::memcpy(generating_software, data + 58, 32);
    file_creation_day = get<uint16_t>(data, 90);
    file_creation_year = get<uint16_t>(data, 92);
    header_size = get<uint16_t>(data, 94);
    offset_to_point_data = get<uint32_t>(data, 96);
    number_of_variable_length_records = get<uint32_t>(data, 100);
    point_data_format = data[104];
    point_data_record_length = get<uint16_t>(data, 105);
    number_of_point_records = get<uint32_t>(data, 107);
    // Five counts of 4 bytes fill bytes 111 to 130, right up to the scale factors.
    for (int i = 0; i < 5; ++i)
        number_of_points_by_return[i] = get<uint32_t>(data, 111 + 4 * i);
    x_scale_factor = get<double>(data, 131);
    y_scale_factor = get<double>(data, 139);
    z_scale_factor = get<double>(data, 147);
    x_offset = get<double>(data, 155);
    y_offset = get<double>(data, 163);
    z_offset = get<double>(data, 171);
    // The format stores the maximum before the minimum on each axis, which is easy to swap by
    // mistake.
    max_x = get<double>(data, 179);
    min_x = get<double>(data, 187);
    max_y = get<double>(data, 195);
    min_y = get<double>(data, 203);
    max_z = get<double>(data, 211);
    min_z = get<double>(data, 219);
    if (header_size < kLasHeaderSize12) {
        error = "header size " + std::to_string(header_size) + " below " + std::to_string(kLasHeaderSize12);
        return false;
    }

    // Cleared first, so that a reused object does not keep the extended values of an earlier file
    // when this one has none.
    start_of_waveform_data_packet_record = 0;
    start_of_first_extended_variable_length_record = 0;
    number_of_extended_variable_length_records = 0;
    extended_number_of_point_records = 0;
    std::memset(extended_number_of_points_by_return, 0, sizeof(extended_number_of_points_by_return));
    // The smaller of the bytes supplied and the length the header states: reading stays inside the
    // buffer and does not take the records after a short header for header fields.
    const std::size_t available = std::min<std::size_t>(size, header_size);
    if (version_minor >= 3 && available >= kLasHeaderSize13)
        start_of_waveform_data_packet_record = get<uint64_t>(data, 227);
    // Version and length must both agree; a 1.4 header cut short keeps the zeros set above. The
    // last of the 15 counts starts at 367 and ends at 375.
    if (version_minor >= 4 && available >= kLasHeaderSize14) {
        start_of_first_extended_variable_length_record = get<uint64_t>(data, 235);
        number_of_extended_variable_length_records = get<uint32_t>(data, 243);
        extended_number_of_point_records = get<uint64_t>(data, 247);
        for (int i = 0; i < 15; ++i)
            extended_number_of_points_by_return[i] = get<uint64_t>(data, 255 + 8 * i);
    }
    return true;
}

// `out` must hold header_size bytes, and header_size must be at least kLasHeaderSize12, since the
// common fields are written without a test. Bytes beyond the known fields stay zero.
void LASheader::serialize(uint8_t *out) const {
    std::memset(out, 0, header_size);
    std::memcpy(out, file_signature, 4);
    put<uint16_t>(out, 4, file_source_id);
    put<uint16_t>(out, 6, global_encoding);
    put<uint32_t>(out, 8, project_id_guid_data_1);
    put<uint16_t>(out, 12, project_id_guid_data_2);
    put<uint16_t>(out, 14, project_id_guid_data_3);
    std::memcpy(out + 16, project_id_guid_data_4, 8);
    out[24] = version_major;
    out[25] = version_minor;
    std::memcpy(out + 26, system_identifier, 32);
    std::memcpy(out + 58, generating_software, 32);
    put<uint16_t>(out, 90, file_creation_day);
    put<uint16_t>(out, 92, file_creation_year);
    put<uint16_t>(out, 94, header_size);
    put<uint32_t>(out, 96, offset_to_point_data);
    put<uint32_t>(out, 100, number_of_variable_length_records);
    out[104] = point_data_format;
    put<uint16_t>(out, 105, point_data_record_length);
    put<uint32_t>(out, 107, number_of_point_records);
    for (int i = 0; i < 5; ++i)
        put<uint32_t>(out, 111 + 4 * i, number_of_points_by_return[i]);
    put<double>(out, 131, x_scale_factor);
    put<double>(out, 139, y_scale_factor);
    put<double>(out, 147, z_scale_factor);
    put<double>(out, 155, x_offset);
    put<double>(out, 163, y_offset);
    put<double>(out, 171, z_offset);
    put<double>(out, 179, max_x);
    put<double>(out, 187, min_x);
    put<double>(out, 195, max_y);
    put<double>(out, 203, min_y);
    put<double>(out, 211, max_z);
    put<double>(out, 219, min_z);
    // The length alone decides here, whereas parse also looks at the version. The two must be kept
    // in step: a 1.2 header with the 1.4 length would write fields that parse then ignores.
    if (header_size >= kLasHeaderSize13)
        put<uint64_t>(out, 227, start_of_waveform_data_packet_record);
    if (header_size >= kLasHeaderSize14) {
        put<uint64_t>(out, 235, start_of_first_extended_variable_length_record);
        put<uint32_t>(out, 243, number_of_extended_variable_length_records);
        put<uint64_t>(out, 247, extended_number_of_point_records);
        for (int i = 0; i < 15; ++i)
            put<uint64_t>(out, 255 + 8 * i, extended_number_of_points_by_return[i]);
    }
}

} // namespace io
} // namespace tq
