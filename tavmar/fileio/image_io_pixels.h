#ifndef TAVMAR_FILEIO_IMAGE_IO_PIXELS_H
#define TAVMAR_FILEIO_IMAGE_IO_PIXELS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tq {
namespace io {
namespace internal {

// Decoded images are refused beyond this many pixels (16384 x 8192; 512 MiB as RGBA).
constexpr std::uint64_t kMaxImagePixels = std::uint64_t(1) << 27;

// An 8-bit image, top row first, `channels` bytes per pixel (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA).
struct DecodedImage {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<unsigned char> pixels;
};

// Empty when width x height is within kMaxImagePixels, else the reason.
std::string check_image_size(std::uint64_t width, std::uint64_t height);

// Empty when a file of `size` bytes can hold the width x height image that stb_image decodes from it (BMP,
// TGA, GIF, HDR, PIC) at the format's best compression; for HDR also when every scanline lies inside
// the file, for PIC when every packet names a channel. Otherwise the reason.
std::string check_file_holds_image(const unsigned char *bytes, std::size_t size, int width, int height);

// The reason given for an image whose pixels a file of `size` bytes cannot hold.
std::string too_large_for_file(std::uint64_t width, std::uint64_t height, std::size_t size);

// Converts `image` to `requested` channels (1 to 4) as the stb decoders do: grey is replicated, colour
// becomes grey as (77 r + 150 g + 29 b) >> 8, a missing alpha is 255.
void convert_channels(DecodedImage &image, int requested);

// Turns the rows round: bottom row first.
void flip_rows(DecodedImage &image);

// Decodes a PNG or a JPEG held in memory with the system's libpng or libjpeg; false with the reason in
// `error`. 16-bit samples keep their high byte; palettes and low bit depths are expanded to 8 bits.
bool decode_png(const unsigned char *bytes, std::size_t size, DecodedImage &image, std::string &error);
bool decode_jpeg(const unsigned char *bytes, std::size_t size, DecodedImage &image, std::string &error);

// Decodes a Photoshop file held in memory as stb_image would, from its merged image: RGB of 8 or 16 bits
// (the most significant byte kept), raw or PackBits, 1 to 16 channels of which the first 4 are read as
// RGBA (a missing colour 0, a missing alpha 255), with the white matte removed from colours under a
// partial alpha. Always 4 channels. False with the reason in `error`.
bool decode_psd(const unsigned char *bytes, std::size_t size, DecodedImage &image, std::string &error);

// A binary PNM file (P5 grey, P6 RGB) by its magic number.
bool is_binary_pnm(const unsigned char *bytes, std::size_t size);

// Decodes a binary PNM held in memory: maximum values of 1 to 65535, samples of one byte up to 255 and of
// two (most significant first) above, each scaled to 8 bits by the maximum value; the pixel data must be
// there in full. False with the reason in `error`.
bool decode_pnm(const unsigned char *bytes, std::size_t size, DecodedImage &image, std::string &error);

} // namespace internal
} // namespace io
} // namespace tq

#endif
