#ifndef TAVMAR_FILEIO_LAS_LAS_HEADER_H
#define TAVMAR_FILEIO_LAS_LAS_HEADER_H

// The public header block of an ASPRS LAS file (versions 1.0 to 1.4), little-endian on disk.

#include <tavmar/fileio/export.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tq {
namespace io {

// Header sizes of the LAS versions: 1.0 to 1.2, 1.3 (waveform start), 1.4 (EVLRs, 64-bit counts).
constexpr uint16_t kLasHeaderSize12 = 227;
constexpr uint16_t kLasHeaderSize13 = 235;
constexpr uint16_t kLasHeaderSize14 = 375;

// Highest point data format this layer knows.
constexpr uint8_t kLasMaxPointFormat = 10;

// Length in bytes of the standard record of a point format (0-10), 0 for an unknown format.
TAV_FILEIO_EXPORT uint16_t las_standard_record_length(uint8_t point_format);
TAV_FILEIO_EXPORT bool las_format_has_gps_time(uint8_t point_format);
TAV_FILEIO_EXPORT bool las_format_has_rgb(uint8_t point_format);
// Formats 6 to 10: the LAS 1.4 record with 4-bit returns and an 8-bit class.
inline bool las_format_is_extended(uint8_t point_format) {
    return point_format >= 6;
}

// Scale factors and offsets: coordinate = integer * scale + offset.
class TAV_FILEIO_EXPORT LASquantizer {
public:
    double x_scale_factor = 0.01;
    double y_scale_factor = 0.01;
    double z_scale_factor = 0.01;
    double x_offset = 0.0;
    double y_offset = 0.0;
    double z_offset = 0.0;

    double get_x(int32_t x) const { return x * x_scale_factor + x_offset; }
    double get_y(int32_t y) const { return y * y_scale_factor + y_offset; }
    double get_z(int32_t z) const { return z * z_scale_factor + z_offset; }

    // round((value - offset) / scale), halves away from zero; false when it does not fit 32 bits.
    static bool quantize(double value, double scale, double offset, int32_t &out);
};

class TAV_FILEIO_EXPORT LASheader : public LASquantizer {
public:
    // Fields in file order. `point_data_format` is the byte as stored, LAZ flag bits included.
    char file_signature[4] = {'L', 'A', 'S', 'F'};
    uint16_t file_source_id = 0;
    uint16_t global_encoding = 0;
    uint32_t project_id_guid_data_1 = 0;
    uint16_t project_id_guid_data_2 = 0;
    uint16_t project_id_guid_data_3 = 0;
    uint8_t project_id_guid_data_4[8] = {};
    uint8_t version_major = 1;
    uint8_t version_minor = 2;
    char system_identifier[32] = {};
    char generating_software[32] = {};
    uint16_t file_creation_day = 0;
    uint16_t file_creation_year = 0;
    uint16_t header_size = kLasHeaderSize12;
    uint32_t offset_to_point_data = kLasHeaderSize12;
    uint32_t number_of_variable_length_records = 0;
    uint8_t point_data_format = 0;
    uint16_t point_data_record_length = 20;
    uint32_t number_of_point_records = 0;
    uint32_t number_of_points_by_return[5] = {};
    // Scale factors and offsets are the LASquantizer base.
    double max_x = 0.0;
    double min_x = 0.0;
    double max_y = 0.0;
    double min_y = 0.0;
    double max_z = 0.0;
    double min_z = 0.0;
    // LAS 1.3
    uint64_t start_of_waveform_data_packet_record = 0;
    // LAS 1.4
    uint64_t start_of_first_extended_variable_length_record = 0;
    uint32_t number_of_extended_variable_length_records = 0;
    uint64_t extended_number_of_point_records = 0;
    uint64_t extended_number_of_points_by_return[15] = {};

    // The point format without the LAZ flag bits (6 and 7).
    uint8_t point_format() const { return point_data_format & 0x3F; }
    // True when bit 6 or 7 of the format byte marks compressed points.
    bool is_compressed() const { return (point_data_format & 0xC0) != 0; }
    // The legacy 32-bit count, or the 64-bit count of LAS 1.4 when the legacy one is 0.
    uint64_t point_count() const;

    // Decodes the first `size` bytes of a file (at least 227). Fields of a later version are read
    // only when `header_size` and `size` cover them. Checks the signature and the version; the
    // checks against the file's size are the reader's.
    bool parse(const uint8_t *data, std::size_t size, std::string &error);
    // Encodes `header_size` bytes (227, 235 or 375 and more, zero-padded) into `out`.
    void serialize(uint8_t *out) const;
};

// Makes `header` a LAS 1.4 one: version 1.4, the 375-byte header, the point data right after it.
inline void use_las14_header(LASheader &header) {
    header.version_major = 1;
    header.version_minor = 4;
    header.header_size = kLasHeaderSize14;
    header.offset_to_point_data = kLasHeaderSize14;
}

} // namespace io
} // namespace tq

#endif
