#ifndef TAVMAR_FILEIO_IMAGE_IO_PPM_H
#define TAVMAR_FILEIO_IMAGE_IO_PPM_H

#include <string>
#include <vector>

#include <tavmar/fileio/export.h>

namespace tq {
namespace io {

// Writes a binary PPM ("P6 <width> <height> 255\n"): `data` holds at least width x height x 3 bytes,
// R G B per pixel, top row first; the first width x height x 3 are written. The target is replaced
// only by a complete file.
TAV_FILEIO_EXPORT bool save_ppm(const std::string &file_name, const std::vector<unsigned char> &data, int width,
                                int height);

} // namespace io
} // namespace tq

#endif
