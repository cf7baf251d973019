/*
 * Guards and performs the writing of an uncompressed image: a fixed header followed by pixel
 * bytes, sent through a ReplacingFile. A byte count of 0 doubles as the failure value, so
 * check_image_data can reject bad sizes with a single test. write_image_file does not compare
 * pixel_bytes with data.size(), so check_image_data has to succeed first.
 */
#include <tavmar/fileio/image_io_raw.h>

#include <climits>
#include <cstdint>

#include <tavmar/util/logging.h>
#include <tavmar/util/replacing_file.h>

namespace tq {
namespace io {
namespace internal {

std::size_t image_byte_count(int width, int height, int channels) {
    if (width <= 0 || height <= 0 || channels <= 0)
        return 0;
    // The encoders index rows with int, one filter byte per row included.
    const std::uint64_t row = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(channels) + 1;
    // For 30000 x 20000 x 4 a row takes 120001 bytes and the image 2400020000, above INT_MAX
    // (2147483647), so the result is 0.
    if (row * static_cast<std::uint64_t>(height) > static_cast<std::uint64_t>(INT_MAX))
        return 0;
    // The filter bytes counted for the limit are left out here; callers get pixel bytes alone.
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(channels);
}

bool check_image_data(const std::string &writer, const std::string &file_name, const std::vector<unsigned char> &data,
                      int width, int height, int channels) {
    const std::size_t needed = image_byte_count(width, height, channels);
    if (needed == 0) {
        LOG(ERROR) << writer << ": " << file_name << ": invalid image size " << width << " x " << height << " x "
                   << channels;
        return false;
    }
    // A longer buffer is accepted, as writers take just the leading bytes.
    if (data.size() < needed) {
        LOG(ERROR) << writer << ": " << file_name << ": image data holds " << data.size() << " bytes, " << width
                   << " x " << height << " x " << channels << " needs " << needed;
        return false;
    }
    return true;
}

bool write_image_file(const std::string &file_name, const std::string &header, const std::vector<unsigned char> &data,
                      std::size_t pixel_bytes) {
    ReplacingFile file(file_name, true);
    if (!file.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    std::ostream &out = file.stream();
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(pixel_bytes));
    // The two writes above are not tested one by one; the result of commit() decides success.
    if (!file.commit()) {
        LOG(ERROR) << "Could not write file: " << file_name;
        return false;
    }
    return true;
}

} // namespace internal
} // namespace io
} // namespace tq
