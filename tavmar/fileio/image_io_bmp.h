#ifndef TAVMAR_FILEIO_IMAGE_IO_BMP_H
#define TAVMAR_FILEIO_IMAGE_IO_BMP_H

#include <string>
#include <vector>

#include <tavmar/fileio/export.h>

namespace tq {
namespace io {

// Writes a 32-bit uncompressed BMP (54-byte header) of a framebuffer read-back: `data` holds at least
// width x height x 4 bytes, B G R A per pixel, bottom row first; the first width x height x 4 are
// written. The target is replaced only by a complete file.
TAV_FILEIO_EXPORT bool save_bmp(const std::string &file_name, const std::vector<unsigned char> &data, int width,
                                int height);

} // namespace io
} // namespace tq

#endif
