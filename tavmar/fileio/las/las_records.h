#ifndef TAVMAR_FILEIO_LAS_LAS_RECORDS_H
#define TAVMAR_FILEIO_LAS_LAS_RECORDS_H

// The variable length records of a LAS file: the VLRs between the header and the point data, then the
// extended VLRs that a LAS 1.4 header places after the points.

#include <tavmar/fileio/las/las_header.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tq {

class InputFile;

namespace io {
namespace internal {

constexpr std::size_t kLasVlrHeaderSize = 54;
constexpr std::size_t kLasEvlrHeaderSize = 60;

// One record as its header states it; its data lies at `data_position`, `length` bytes, inside the file.
struct LasRecord {
    std::string user_id; // up to the first zero of the 16-byte field
    uint16_t record_id = 0;
    uint64_t data_position = 0;
    uint64_t length = 0;
    bool extended = false;
};

// Visits the records in file order until `visit` returns false. False, with the reason in `error`, when a
// record cannot be read or runs past its area (a VLR past the point data, an extended one past the file).
bool walk_las_records(const InputFile &file, const LASheader &header, const std::function<bool(const LasRecord &)> &visit,
                      std::string &error);

} // namespace internal
} // namespace io
} // namespace tq

#endif
