/*
 * Steps through the records of a LAS file by reading each record header and jumping over its data,
 * which is checked against the bounds but not read. walk_las_records takes the area before the
 * point data first, then the extended area, which may run to the end of the file. Both passes
 * share one stopped flag, so a visitor that returns false in the first also prevents the second.
 */
#include <tavmar/fileio/las/las_records.h>

#include <tavmar/fileio/las/las_bytes.h>
#include <tavmar/util/input_file.h>

#include <cstring>

namespace tq {
namespace io {
namespace internal {

namespace {

using las_bytes::get;

// Walks `count` records of one kind from `position`, each ending by `limit`.
bool walk(const InputFile &file, uint64_t position, uint32_t count, uint64_t limit, bool extended,
          const std::function<bool(const LasRecord &)> &visit, bool &stopped, std::string &error) {
    const std::size_t header_size = extended ? kLasEvlrHeaderSize : kLasVlrHeaderSize;
    const std::string kind = extended ? "extended variable length record " : "variable length record ";
    const char *past = extended ? " runs past the end of the file" : " runs past the point data";
    uint8_t header[kLasEvlrHeaderSize];
    for (uint32_t i = 0; i < count && !stopped; ++i) {
        // The first test keeps the unsigned subtraction from wrapping when position is already
        // past limit.
        if (position > limit || limit - position < header_size) {
            error = kind + std::to_string(i) + past;
            return false;
        }
        if (!file.read_block_at(position, header, header_size)) {
            error = "cannot read " + kind + std::to_string(i);
            return false;
        }
        LasRecord record;
        record.length = extended ? get<uint64_t>(header, 20) : get<uint16_t>(header, 20);
        // The length comes from the file, so it is compared with the room left; added to position,
        // a huge 64-bit value could wrap. With limit 1000 and a plain record at 375, 1000 - 375 -
        // 54 leaves 571 bytes.
        if (record.length > limit - position - header_size) {
            error = kind + std::to_string(i) + past;
            return false;
        }
        // The 17th byte stays zero and ends a user id that fills all 16.
        char user_id[17] = {};
        std::memcpy(user_id, header + 2, 16);
        record.user_id = user_id;
        record.record_id = get<uint16_t>(header, 18);
        record.data_position = position + header_size;
        record.extended = extended;
        stopped = !visit(record);
        position = record.data_position + record.length;
    }
    return true;
}

} // namespace

bool walk_las_records(const InputFile &file, const LASheader &header, const std::function<bool(const LasRecord &)> &visit,
                      std::string &error) {
    bool stopped = false;
    if (!walk(file, header.header_size, header.number_of_variable_length_records, header.offset_to_point_data, false,
              visit, stopped, error))
        return false;
    const uint64_t start = header.start_of_first_extended_variable_length_record;
    if (stopped || start == 0)
        return true;
    return walk(file, start, header.number_of_extended_variable_length_records, file.size(), true, visit, stopped,
                error);
}

} // namespace internal
} // namespace io
} // namespace tq
