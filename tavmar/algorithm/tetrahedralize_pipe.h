// Whole-buffer reads and writes on the descriptors between the tetrahedraliser and its helper program.
// Used by both sides; the helper links nothing of ours, so everything here is inline.

#pragma once

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace tq {
namespace tetrahedralize_pipe {

// Writes all `size` bytes; false on an error or when nothing more can be written.
inline bool write_all(int fd, const void *data, std::size_t size) {
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads exactly `size` bytes; false on an error or an end of data before them.
inline bool read_all(int fd, void *data, std::size_t size) {
    char *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace tetrahedralize_pipe
} // namespace tq
