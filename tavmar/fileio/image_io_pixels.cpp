/*
 * Bounds image dimensions and rearranges decoded 8-bit pixels. The size check takes bare numbers,
 * so the PNG, PNM and PSD decoders can call it before they allocate pixels. Channel conversion and
 * row flipping modify a DecodedImage and rely on its vector holding width x height x channels
 * bytes.
 */
#include <tavmar/fileio/image_io_pixels.h>

#include <algorithm>

namespace tq {
namespace io {
namespace internal {

namespace {

// The weights add up to 256, so the shift by 8 keeps white at 255: 255 x 256 >> 8 = 255.
unsigned char luminance(const unsigned char *p) {
    return static_cast<unsigned char>((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
}

} // namespace

std::string check_image_size(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0)
        return "image has no pixels";
    // Testing each side first keeps the product from wrapping: two sides of at most 2^27 multiply
    // to at most 2^54.
    if (width > kMaxImagePixels || height > kMaxImagePixels || width * height > kMaxImagePixels)
        return "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels exceeds the limit of " +
               std::to_string(kMaxImagePixels) + " pixels";
    return std::string();
}

void convert_channels(DecodedImage &image, int requested) {
    const int from = image.channels;
    if (requested == from)
        return;
    const std::size_t count = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    std::vector<unsigned char> out(count * static_cast<std::size_t>(requested));
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char *s = image.pixels.data() + i * static_cast<std::size_t>(from);
        unsigned char *d = out.data() + i * static_cast<std::size_t>(requested);
        const bool colour = from >= 3;
        const unsigned char alpha = from == 2 ? s[1] : from == 4 ? s[3] : 255;
        const unsigned char grey = colour ? luminance(s) : s[0];
        switch (requested) {
        case 1:
            d[0] = grey;
            break;
        case 2:
            d[0] = grey;
            d[1] = alpha;
            break;
        default:
            d[0] = colour ? s[0] : grey;
            d[1] = colour ? s[1] : grey;
            d[2] = colour ? s[2] : grey;
            if (requested == 4)
                d[3] = alpha;
            break;
        }
    }
    // Swapped only after the loop, which still reads the old pixels; the channel count must change
    // with them.
    image.pixels.swap(out);
    image.channels = requested;
}

void flip_rows(DecodedImage &image) {
    const std::size_t row = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
    // The middle row of an odd height stays put; a height of 0 makes bottom -1 and swaps nothing.
    for (int top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(image.pixels.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(top)),
                         image.pixels.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(top + 1)),
                         image.pixels.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(bottom)));
}

} // namespace internal
} // namespace io
} // namespace tq
