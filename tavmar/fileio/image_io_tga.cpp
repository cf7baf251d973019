#include <tavmar/fileio/image_io_tga.h>

#include <tavmar/fileio/image_io_raw.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace io {

bool save_tga(const std::string &file_name, const std::vector<unsigned char> &data, int width, int height) {
    if (!internal::check_image_data("save_tga", file_name, data, width, height, 4))
        return false;
    // The header holds each size in 16 bits.
    if (width > 65535 || height > 65535) {
        LOG(ERROR) << "save_tga: " << file_name << ": " << width << " x " << height
                   << " exceeds the format's 65535 x 65535";
        return false;
    }
    std::string header(18, '\0');
    header[2] = 2; // uncompressed true colour
    header[12] = static_cast<char>(width % 256);
    header[13] = static_cast<char>(width / 256);
    header[14] = static_cast<char>(height % 256);
    header[15] = static_cast<char>(height / 256);
    header[16] = 32;   // bits per pixel
    header[17] = 0x20; // origin top left, no alpha bits declared
    return internal::write_image_file(file_name, header, data, internal::image_byte_count(width, height, 4));
}

} // namespace io
} // namespace tq
