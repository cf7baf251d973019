#ifndef TESTS_FILEIO_LAZ_TEST_SUPPORT_H
#define TESTS_FILEIO_LAZ_TEST_SUPPORT_H

// Minimal LAS header and VLR access for the codec tests, and whole-file decode helpers.

#include <tavmar/fileio/laz/laz_codec.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace laz_test {

inline std::string data_path(const std::string &name) {
    return std::string(TAV_TEST_DATA_DIR) + "/" + name;
}

inline bool read_file(const std::string &path, std::vector<uint8_t> &bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

template <typename T> T get(const std::vector<uint8_t> &bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

struct LasFile {
    std::vector<uint8_t> bytes;
    uint8_t format_byte = 0;
    uint16_t record_length = 0;
    uint32_t point_data_offset = 0;
    uint64_t point_count = 0;
    size_t laz_vlr_offset = 0; // payload offset, 0 when absent
    size_t laz_vlr_size = 0;
};

inline bool parse_las(const std::string &path, LasFile &file) {
    if (!read_file(path, file.bytes) || file.bytes.size() < 227)
        return false;
    const std::vector<uint8_t> &b = file.bytes;
    const uint16_t header_size = get<uint16_t>(b, 94);
    file.point_data_offset = get<uint32_t>(b, 96);
    const uint32_t vlr_count = get<uint32_t>(b, 100);
    file.format_byte = b[104];
    file.record_length = get<uint16_t>(b, 105);
    file.point_count = get<uint32_t>(b, 107);
    if (b[25] >= 4 && b.size() >= 255)
        file.point_count = get<uint64_t>(b, 247);
    size_t offset = header_size;
    for (uint32_t i = 0; i < vlr_count && offset + 54 <= b.size(); ++i) {
        const uint16_t length = get<uint16_t>(b, offset + 20);
        const std::string user_id(reinterpret_cast<const char *>(&b[offset + 2]),
                                  strnlen(reinterpret_cast<const char *>(&b[offset + 2]), 16));
        if (user_id == tq::io::laz::kVlrUserId && get<uint16_t>(b, offset + 18) == tq::io::laz::kVlrRecordId) {
            file.laz_vlr_offset = offset + 54;
            file.laz_vlr_size = length;
        }
        offset += 54 + length;
    }
    return true;
}

inline std::vector<uint8_t> las_records(const LasFile &file) {
    const size_t size = static_cast<size_t>(file.point_count) * file.record_length;
    const auto begin = file.bytes.begin() + file.point_data_offset;
    return std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(size));
}

// Decodes every point of an in-memory LAZ file.
inline bool decode_laz_bytes(const LasFile &file, std::vector<uint8_t> &records, std::string &error) {
    tq::io::laz::LazVlr vlr;
    if (file.laz_vlr_offset == 0) {
        error = "no LAZ VLR";
        return false;
    }
    if (!tq::io::laz::parse_vlr(file.bytes.data() + file.laz_vlr_offset, file.laz_vlr_size, vlr, error))
        return false;
    if (!tq::io::laz::check_vlr_matches(vlr, file.format_byte & tq::io::laz::kPointFormatMask, file.record_length,
                                        error))
        return false;
    std::istringstream in(std::string(file.bytes.begin(), file.bytes.end()));
    tq::io::laz::PointDecompressor decompressor;
    if (!decompressor.open(in, file.point_data_offset, file.bytes.size(), vlr, file.point_count, error))
        return false;
    records.assign(static_cast<size_t>(file.point_count) * file.record_length, 0);
    for (uint64_t i = 0; i < file.point_count; ++i) {
        if (!decompressor.read(records.data() + i * file.record_length, error))
            return false;
    }
    return true;
}

// Compresses records into a point data area that starts at offset 0 of `out`.
inline bool encode_records(const tq::io::laz::LazVlr &vlr, const std::vector<uint8_t> &records, std::string &out,
                           std::string &error) {
    std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
    tq::io::laz::PointCompressor compressor;
    if (!compressor.open(stream, vlr, error))
        return false;
    const size_t length = vlr.record_length();
    for (size_t offset = 0; offset + length <= records.size(); offset += length) {
        if (!compressor.write(records.data() + offset, error))
            return false;
    }
    if (!compressor.close(error))
        return false;
    out = stream.str();
    return true;
}

// Decodes a point data area that starts at offset 0 of `area`.
inline bool decode_area(const tq::io::laz::LazVlr &vlr, const std::string &area, uint64_t point_count,
                        std::vector<uint8_t> &records, std::string &error) {
    std::istringstream in(area);
    tq::io::laz::PointDecompressor decompressor;
    if (!decompressor.open(in, 0, area.size(), vlr, point_count, error))
        return false;
    const size_t length = vlr.record_length();
    records.assign(static_cast<size_t>(point_count) * length, 0);
    for (uint64_t i = 0; i < point_count; ++i) {
        if (!decompressor.read(records.data() + i * length, error))
            return false;
    }
    return true;
}

} // namespace laz_test

#endif
