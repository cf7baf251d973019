/*
 * Moves 4-byte values between memory and little-endian files. Reads fill the caller's array and
 * swap it in place, while writes go through write_words(), which swaps a copy so that the caller's
 * data stays as it is. On a little-endian host neither changes a byte. write_vec3_block() builds
 * on write_floats() and gathers vectors into large writes.
 */
#include <tavmar/fileio/binary_io.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tq {
namespace io {
namespace internal {

namespace {

bool host_is_big_endian() {
    const std::uint16_t probe = 1;
    // The lowest-addressed byte of 1 is 1 on a little-endian host and 0 on a big-endian one.
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

// 4-byte values between host order and little endian, in place.
void swap_words(void *data, std::size_t count) {
    if (!host_is_big_endian())
        return;
    auto *bytes = static_cast<unsigned char *>(data);
    for (std::size_t i = 0; i < count; ++i)
        std::reverse(bytes + 4 * i, bytes + 4 * i + 4);
}

void write_words(std::ostream &out, const void *data, std::size_t count) {
    if (!host_is_big_endian()) {
        out.write(static_cast<const char *>(data), static_cast<std::streamsize>(count * 4));
        return;
    }
    std::vector<unsigned char> copy(static_cast<const unsigned char *>(data),
                                    static_cast<const unsigned char *>(data) + count * 4);
    swap_words(copy.data(), count);
    out.write(reinterpret_cast<const char *>(copy.data()), static_cast<std::streamsize>(copy.size()));
}

} // namespace

bool BinaryInputFile::read_int32(std::int32_t &value) {
    return read_ints(&value, 1);
}

bool BinaryInputFile::read_floats(float *values, std::size_t count) {
    // Dividing what is left, instead of multiplying count, keeps a huge count from wrapping past
    // the test. With 10 bytes left, at most 2 values pass.
    if (count > remaining() / 4 || read_bytes(values, count * 4) != count * 4)
        return false;
    swap_words(values, count);
    return true;
}

bool BinaryInputFile::read_ints(std::int32_t *values, std::size_t count) {
    if (count > remaining() / 4 || read_bytes(values, count * 4) != count * 4)
        return false;
    swap_words(values, count);
    return true;
}

void words_to_host(void *data, std::size_t count) {
    swap_words(data, count);
}

void write_int32(std::ostream &out, std::int32_t value) {
    write_words(out, &value, 1);
}

void write_floats(std::ostream &out, const float *values, std::size_t count) {
    write_words(out, values, count);
}

void write_ints(std::ostream &out, const std::int32_t *values, std::size_t count) {
    write_words(out, values, count);
}

void write_vec3_block(std::ostream &out, const std::vector<Vec3f> &values, const std::vector<bool> *deleted,
                      const Vec3d *translation) {
    // 65536 vectors are 196608 floats, or 786432 bytes a write.
    constexpr std::size_t block = 1 << 16;
    std::vector<float> buffer;
    buffer.reserve(3 * block);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Entries beyond the end of a shorter flag list count as kept.
        if (deleted && i < deleted->size() && (*deleted)[i])
            continue;
        for (std::size_t k = 0; k < 3; ++k)
            buffer.push_back(translation ? static_cast<float>(static_cast<double>(values[i][k]) + (*translation)[k])
                                         : values[i][k]);
        if (buffer.size() >= 3 * block) {
            write_floats(out, buffer.data(), buffer.size());
            buffer.clear();
        }
    }
    // Writes the last, partly filled block.
    write_floats(out, buffer.data(), buffer.size());
}

} // namespace internal
} // namespace io
} // namespace tq
