#ifndef TAVMAR_FILEIO_LAS_LAS_POINT_H
#define TAVMAR_FILEIO_LAS_LAS_POINT_H

// One LAS point record (point formats 0 to 10) decoded into plain fields.

#include <tavmar/fileio/export.h>
#include <tavmar/fileio/las/las_bytes.h>
#include <tavmar/fileio/las/las_header.h>

#include <cstdint>

namespace tq {
namespace io {

class TAV_FILEIO_EXPORT LASpoint {
public:
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Z = 0;
    uint16_t intensity = 0;
    // Formats 0-5: 3-bit fields (0-7); formats 6-10: 4-bit fields (0-15).
    uint8_t return_number = 0;
    uint8_t number_of_returns = 0;
    uint8_t scan_direction_flag = 0;
    uint8_t edge_of_flight_line = 0;
    // Formats 0-5: the 5-bit class (0-31); formats 6-10: the 8-bit class (0-255).
    uint8_t classification = 0;
    uint8_t synthetic_flag = 0;
    uint8_t keypoint_flag = 0;
    uint8_t withheld_flag = 0;
    // Formats 6-10 only.
    uint8_t overlap_flag = 0;
    uint8_t scanner_channel = 0;
    // Formats 0-5: the scan angle rank in degrees (-90 to 90); formats 6-10: steps of 0.006 degrees.
    int16_t scan_angle = 0;
    uint8_t user_data = 0;
    uint16_t point_source_ID = 0;
    double gps_time = 0.0;
    // Red, green, blue and near infrared.
    uint16_t rgb[4] = {};

    // Absolute coordinates to be quantised by compute_XYZ.
    double coordinates[3] = {};

    // Every field 0 and no format.
    void clean();
    // Prepares the record for a point format (0-10) and record length (at least the format's
    // standard length; the bytes beyond it are written as 0). Return Number and Number of Returns
    // become 1. False for an unknown format or a short record.
    bool init(const LASquantizer &quantizer, uint8_t point_format, uint16_t record_length);

    uint8_t point_format() const { return point_format_; }
    uint16_t record_length() const { return record_length_; }
    bool have_gps_time() const { return have_gps_time_; }
    bool have_rgb() const { return have_rgb_; }

    const LASquantizer &quantizer() const { return quantizer_; }
    double get_x() const { return quantizer_.get_x(X); }
    double get_y() const { return quantizer_.get_y(Y); }
    double get_z() const { return quantizer_.get_z(Z); }
    // Quantises `coordinates` into X, Y and Z; false (X, Y, Z unchanged) when one does not fit.
    bool compute_XYZ();

    // Decodes a record of this format; bytes beyond the standard record are ignored.
    inline void decode(const uint8_t *record);
    // Encodes record_length() bytes; wave packet fields and extra bytes are written as 0. Fields
    // wider than the format's bit fields are masked to them.
    void encode(uint8_t *record) const;

private:
    LASquantizer quantizer_;
    uint8_t point_format_ = 0;
    uint16_t record_length_ = 0;
    bool have_gps_time_ = false;
    bool have_rgb_ = false;
    bool have_nir_ = false;
    // Byte offset of the colour in the record.
    uint8_t rgb_offset_ = 0;
};

// Inline: it runs once per point of every file read.
inline void LASpoint::decode(const uint8_t *record) {
    using las_bytes::get;
    X = get<int32_t>(record, 0);
    Y = get<int32_t>(record, 4);
    Z = get<int32_t>(record, 8);
    intensity = get<uint16_t>(record, 12);
    const uint8_t returns = record[14];
    const uint8_t flags = record[15];
    if (point_format_ < 6) {
        return_number = returns & 0x07;
        number_of_returns = (returns >> 3) & 0x07;
        scan_direction_flag = (returns >> 6) & 0x01;
        edge_of_flight_line = (returns >> 7) & 0x01;
        classification = flags & 0x1F;
        synthetic_flag = (flags >> 5) & 0x01;
        keypoint_flag = (flags >> 6) & 0x01;
        withheld_flag = (flags >> 7) & 0x01;
        scan_angle = static_cast<int8_t>(record[16]);
        user_data = record[17];
        point_source_ID = get<uint16_t>(record, 18);
        if (have_gps_time_)
            gps_time = get<double>(record, 20);
    } else {
        return_number = returns & 0x0F;
        number_of_returns = (returns >> 4) & 0x0F;
        synthetic_flag = flags & 0x01;
        keypoint_flag = (flags >> 1) & 0x01;
        withheld_flag = (flags >> 2) & 0x01;
        overlap_flag = (flags >> 3) & 0x01;
        scanner_channel = (flags >> 4) & 0x03;
        scan_direction_flag = (flags >> 6) & 0x01;
        edge_of_flight_line = (flags >> 7) & 0x01;
        classification = record[16];
        user_data = record[17];
        scan_angle = get<int16_t>(record, 18);
        point_source_ID = get<uint16_t>(record, 20);
        gps_time = get<double>(record, 22);
    }
    if (have_rgb_) {
        rgb[0] = get<uint16_t>(record, rgb_offset_);
        rgb[1] = get<uint16_t>(record, rgb_offset_ + 2);
        rgb[2] = get<uint16_t>(record, rgb_offset_ + 4);
        if (have_nir_)
            rgb[3] = get<uint16_t>(record, rgb_offset_ + 6);
    }
}

} // namespace io
} // namespace tq

#endif
