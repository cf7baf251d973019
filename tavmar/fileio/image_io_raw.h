#ifndef TAVMAR_FILEIO_IMAGE_IO_RAW_H
#define TAVMAR_FILEIO_IMAGE_IO_RAW_H

#include <cstddef>
#include <string>
#include <vector>

namespace tq {
namespace io {
namespace internal {

// The byte count of a width x height x channels image; 0 when a size is not positive or the count
// would not fit the encoders' int sizes.
std::size_t image_byte_count(int width, int height, int channels);

// Checks that `data` holds a width x height x channels image, logging the cause under `writer` when it
// does not.
bool check_image_data(const std::string &writer, const std::string &file_name, const std::vector<unsigned char> &data,
                      int width, int height, int channels);

// Writes `header` and then the first `pixel_bytes` bytes of `data` to a temporary file beside the target
// and renames it over the target. Logs "Could not open file: " + name when the file cannot be created.
bool write_image_file(const std::string &file_name, const std::string &header, const std::vector<unsigned char> &data,
                      std::size_t pixel_bytes);

} // namespace internal
} // namespace io
} // namespace tq

#endif
