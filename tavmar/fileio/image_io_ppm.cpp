/*
 * Saves RGB pixels as a binary PPM by checking the arguments, then passing header, pixels and byte
 * count to write_image_file.
 */
#include <tavmar/fileio/image_io_ppm.h>

#include <tavmar/fileio/image_io_raw.h>

namespace tq {
namespace io {

bool save_ppm(const std::string &file_name, const std::vector<unsigned char> &data, int width, int height) {
    if (!internal::check_image_data("save_ppm", file_name, data, width, height, 3))
        return false;
    // One newline ends the header; the samples follow at once.
    const std::string header = "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
    return internal::write_image_file(file_name, header, data, internal::image_byte_count(width, height, 3));
}

} // namespace io
} // namespace tq
