#ifndef TAVMAR_FILEIO_IMAGE_IO_H
#define TAVMAR_FILEIO_IMAGE_IO_H

#include <string>
#include <vector>

#include <tavmar/fileio/export.h>
#include <tavmar/fileio/image_io_bmp.h>
#include <tavmar/fileio/image_io_ppm.h>
#include <tavmar/fileio/image_io_tga.h>

namespace tq {

// Loads and saves 8-bit images. Pixels are width x height x channels bytes, rows without padding,
// top row first unless flipped (bottom row first is the OpenGL order). Channels: 1 grey, 2 grey and
// alpha, 3 RGB, 4 RGBA.
//
// The flip and compression settings of the codec are process-wide: calls must not overlap in time.
class TAV_FILEIO_EXPORT ImageIO {
public:
    // Decodes PNG and JPEG with libpng and libjpeg, binary PNM (P5, P6, samples scaled to 8 bits by the
    // maximum value) and PSD itself, and the other formats stb_image knows (BMP, TGA, GIF, HDR, PIC); the
    // file's content decides, not its extension. Refused: images of more than 2^27 pixels, images whose
    // pixels the file cannot hold at its format's best compression, data that ends early (the decoder
    // asks for bytes past the end of the file), and arithmetic-coded JPEG. `channels` is what the file
    // stores; `requested_channels` 0 keeps it, 1 to 4 converts to that many and `data` then holds that
    // many per pixel. `data` is emptied first, also on failure.
    static bool load(const std::string &file_name, std::vector<unsigned char> &data, int &width, int &height,
                     int &channels, int requested_channels = 0, bool flip_vertically = false);

    // Encodes as PNG (compression level 8), JPEG (quality 100), BMP or TGA (run-length encoded) by the
    // lower-cased extension; no extension writes name + ".png". `data` must hold at least
    // width x height x channels bytes. The target is replaced only by a complete file.
    static bool save(const std::string &file_name, const std::vector<unsigned char> &data, int width, int height,
                     int channels, bool flip_vertically = false);

    // The extensions (lower case, no dot) of the files load() decodes and save() encodes, for the dialogs.
    static std::vector<std::string> readable_extensions();
    static std::vector<std::string> writable_extensions();
};

} // namespace tq

#endif
