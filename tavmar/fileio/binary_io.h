#ifndef TAVMAR_FILEIO_BINARY_IO_H
#define TAVMAR_FILEIO_BINARY_IO_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <tavmar/basic/vec.h>
#include <tavmar/util/input_file.h>

namespace tq {
namespace io {
namespace internal {

// A binary input file of little-endian values that knows how many bytes are left, so that counts
// read from the file can be checked against them before anything is allocated.
class BinaryInputFile {
public:
    explicit BinaryInputFile(const std::string &file_name) : file_(file_name) {}

    bool is_open() const { return file_.is_open(); }
    std::uint64_t size() const { return file_.size(); }
    std::uint64_t remaining() const { return file_.remaining(); }

    // Each false when the file ends first (nothing partial is reported as read).
    bool read_int32(std::int32_t &value);
    bool read_floats(float *values, std::size_t count);
    bool read_ints(std::int32_t *values, std::size_t count);
    // Bytes actually read.
    std::size_t read_bytes(void *data, std::size_t size) { return file_.read(data, size); }

private:
    InputFile file_;
};

// 4-byte values from little endian to host order, in place.
void words_to_host(void *data, std::size_t count);

// Little-endian writes to a binary stream; failures show in the stream's state.
void write_int32(std::ostream &out, std::int32_t value);
void write_floats(std::ostream &out, const float *values, std::size_t count);
void write_ints(std::ostream &out, const std::int32_t *values, std::size_t count);

// Writes values[i] for every i not flagged in `deleted` (all when null), each plus `translation`
// (when not null) computed in double and rounded to float, as little-endian floats in blocks.
void write_vec3_block(std::ostream &out, const std::vector<Vec3f> &values, const std::vector<bool> *deleted,
                      const Vec3d *translation);

} // namespace internal
} // namespace io
} // namespace tq

#endif
