#ifndef TAVMAR_FILEIO_LAS_LAS_BYTES_H
#define TAVMAR_FILEIO_LAS_LAS_BYTES_H

// Little-endian field access for the LAS layer. LAS is little-endian, as is every host we build
// for, so a field is a plain memcpy.

#include <cstdint>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the LAS layer assumes a little-endian host");

namespace tq {
namespace io {
namespace las_bytes {

template <typename T> inline T get(const uint8_t *data, std::size_t offset) {
    T value;
    std::memcpy(&value, data + offset, sizeof(T));
    return value;
}

template <typename T> inline void put(uint8_t *data, std::size_t offset, T value) {
    std::memcpy(data + offset, &value, sizeof(T));
}

} // namespace las_bytes
} // namespace io
} // namespace tq

#endif
