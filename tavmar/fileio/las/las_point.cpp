/*
 * Turns a point's fields into the raw bytes of a LAS record. init fixes the format, record length
 * and scale; the caller then fills the fields, has compute_XYZ convert absolute coordinates to
 * scaled integers, and calls encode, which writes X, Y and Z as they stand. The byte offsets and
 * bit positions here must match those of the inline decode.
 */
#include <tavmar/fileio/las/las_point.h>

#include <cstring>

namespace tq {
namespace io {

namespace {

using las_bytes::put;

// Byte offset of the colour in the record, 0 when the format has none.
std::size_t rgb_offset(uint8_t point_format) {
    // Format 2 has its colour right after the 20-byte base record; in 3 and 5 the 8-byte GPS time
    // comes first. In 7, 8 and 10 it follows 22 bytes of base fields and the GPS time, 22 + 8 =
    // 30.
    switch (point_format) {
    case 2:
        return 20;
    case 3:
    case 5:
        return 28;
    case 7:
    case 8:
    case 10:
        return 30;
    default:
        return 0;
    }
}

bool has_nir(uint8_t point_format) {
    return point_format == 8 || point_format == 10;
}

} // namespace

void LASpoint::clean() {
    *this = LASpoint();
}

bool LASpoint::init(const LASquantizer &quantizer, uint8_t point_format, uint16_t record_length) {
    const uint16_t standard = las_standard_record_length(point_format);
    if (standard == 0 || record_length < standard)
        return false;
    // Comes after the checks, so a refused format leaves the point as it was, and before the
    // assignments, since it resets the private format fields too.
    clean();
    quantizer_ = quantizer;
    point_format_ = point_format;
    record_length_ = record_length;
    have_gps_time_ = las_format_has_gps_time(point_format);
    have_rgb_ = las_format_has_rgb(point_format);
    have_nir_ = has_nir(point_format);
    rgb_offset_ = static_cast<uint8_t>(rgb_offset(point_format));
    return_number = 1;
    number_of_returns = 1;
    return true;
}

bool LASpoint::compute_XYZ() {
    int32_t x = 0, y = 0, z = 0;
    // With scale 0.01 and offset 500000, the coordinate 500123.45 becomes 12345.
    if (!LASquantizer::quantize(coordinates[0], quantizer_.x_scale_factor, quantizer_.x_offset, x) ||
        !LASquantizer::quantize(coordinates[1], quantizer_.y_scale_factor, quantizer_.y_offset, y) ||
        !LASquantizer::quantize(coordinates[2], quantizer_.z_scale_factor, quantizer_.z_offset, z))
        return false;
    X = x;
    Y = y;
    Z = z;
    return true;
}

void LASpoint::encode(uint8_t *record) const {
    std::memset(record, 0, record_length_);
    put<int32_t>(record, 0, X);
    put<int32_t>(record, 4, Y);
    put<int32_t>(record, 8, Z);
    put<uint16_t>(record, 12, intensity);
    if (!las_format_is_extended(point_format_)) {
        // Return 2 of 3 with the scan direction set gives 2 | 24 | 64 = 90. Masking wraps rather
        // than clamps: return number 9 would be stored as 1.
        record[14] = static_cast<uint8_t>((return_number & 0x07) | ((number_of_returns & 0x07) << 3) |
                                          ((scan_direction_flag & 0x01) << 6) | ((edge_of_flight_line & 0x01) << 7));
        record[15] = static_cast<uint8_t>((classification & 0x1F) | ((synthetic_flag & 0x01) << 5) |
                                          ((keypoint_flag & 0x01) << 6) | ((withheld_flag & 0x01) << 7));
        // One signed byte: -15 is stored as 0xF1, and decode sign-extends it back.
        record[16] = static_cast<uint8_t>(static_cast<int8_t>(scan_angle));
        record[17] = user_data;
        put<uint16_t>(record, 18, point_source_ID);
        if (have_gps_time_)
            put<double>(record, 20, gps_time);
    } else {
        record[14] = static_cast<uint8_t>((return_number & 0x0F) | ((number_of_returns & 0x0F) << 4));
        // The class has its own byte in these formats, which leaves room here for overlap and the
        // 2-bit scanner channel.
        record[15] = static_cast<uint8_t>((synthetic_flag & 0x01) | ((keypoint_flag & 0x01) << 1) |
                                          ((withheld_flag & 0x01) << 2) | ((overlap_flag & 0x01) << 3) |
                                          ((scanner_channel & 0x03) << 4) | ((scan_direction_flag & 0x01) << 6) |
                                          ((edge_of_flight_line & 0x01) << 7));
        record[16] = classification;
        record[17] = user_data;
        put<int16_t>(record, 18, scan_angle);
        put<uint16_t>(record, 20, point_source_ID);
        put<double>(record, 22, gps_time);
    }
    if (have_rgb_) {
        const std::size_t offset = rgb_offset(point_format_);
        put<uint16_t>(record, offset, rgb[0]);
        put<uint16_t>(record, offset + 2, rgb[1]);
        put<uint16_t>(record, offset + 4, rgb[2]);
        if (has_nir(point_format_))
            put<uint16_t>(record, offset + 6, rgb[3]);
    }
}

} // namespace io
} // namespace tq
