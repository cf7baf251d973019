/*
 * Builds the BMP header byte by byte in a string, low byte first whatever the host's byte order,
 * then passes it on with the caller's pixels unconverted.
 */
#include <tavmar/fileio/image_io_bmp.h>

#include <cstdint>

#include <tavmar/fileio/image_io_raw.h>

namespace tq {
namespace io {

namespace {

void put_u16(std::string &out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>((value >> 8) & 0xff));
}

// Lowest byte goes first: 54 becomes 36 00 00 00 in hex.
void put_u32(std::string &out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

} // namespace

bool save_bmp(const std::string &file_name, const std::vector<unsigned char> &data, int width, int height) {
    if (!internal::check_image_data("save_bmp", file_name, data, width, height, 4))
        return false;
    const std::size_t pixel_bytes = internal::image_byte_count(width, height, 4);
    std::string header;
    header.reserve(54);
    header += "BM";
    // Size of the whole file: a 2 x 2 image gives 16 + 54 = 70.
    put_u32(header, static_cast<std::uint32_t>(pixel_bytes + 54));
    put_u32(header, 0);  // two reserved words
    put_u32(header, 54); // pixel data offset
    put_u32(header, 40); // information header size
    put_u32(header, static_cast<std::uint32_t>(width));
    put_u32(header, static_cast<std::uint32_t>(height)); // positive: bottom row first
    put_u16(header, 1);                                  // planes
    // Four bytes per pixel keep each row a multiple of four, so BMP's row padding is never needed.
    put_u16(header, 32);                                 // bits per pixel
    // These 24 bytes complete the header: 14 + 16 + 24 = 54, matching the pixel offset above.
    for (int i = 0; i < 6; ++i)                          // compression, image size, resolutions, colours
        put_u32(header, 0);
    return internal::write_image_file(file_name, header, data, pixel_bytes);
}

} // namespace io
} // namespace tq
