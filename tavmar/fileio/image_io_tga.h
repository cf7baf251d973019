#ifndef TAVMAR_FILEIO_IMAGE_IO_TGA_H
#define TAVMAR_FILEIO_IMAGE_IO_TGA_H

#include <string>
#include <vector>

#include <tavmar/fileio/export.h>

namespace tq {
namespace io {

// Writes an uncompressed 32-bit TGA (18-byte header, origin top left): `data` holds at least
// width x height x 4 bytes, B G R A per pixel, top row first; the first width x height x 4 are
// written. Width and height are at most 65535. The target is replaced only by a complete file.
TAV_FILEIO_EXPORT bool save_tga(const std::string &file_name, const std::vector<unsigned char> &data, int width,
                                int height);

} // namespace io
} // namespace tq

#endif
