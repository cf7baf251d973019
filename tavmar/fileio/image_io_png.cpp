#include <tavmar/fileio/image_io_pixels.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include <png.h>

namespace tq {
namespace io {
namespace internal {

namespace {

// The decoder's state; plain data only, since libpng leaves its calls by longjmp.
struct PngSource {
    const unsigned char *bytes;
    std::size_t size;
    std::size_t position;
    char message[200];
};

void read_bytes(png_structp png, png_bytep out, png_size_t count) {
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    if (count > source->size - source->position)
        png_error(png, "file ends inside the image data");
    std::memcpy(out, source->bytes + source->position, count);
    source->position += count;
}

void on_error(png_structp png, png_const_charp message) {
    auto *source = static_cast<PngSource *>(png_get_error_ptr(png));
    std::strncpy(source->message, message, sizeof(source->message) - 1);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Reads the header and sets the transforms to 8-bit grey, grey and alpha, RGB or RGBA.
bool read_header(png_structp png, png_infop info, png_uint_32 &width, png_uint_32 &height, int &channels) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    int bit_depth = 0, colour_type = 0;
    png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, nullptr, nullptr, nullptr);
    png_set_expand(png); // palette to RGB, low-bit grey to 8 bits, transparency to alpha
    png_set_strip_16(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    channels = png_get_channels(png, info);
    return true;
}

bool read_rows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

} // namespace

bool decode_png(const unsigned char *bytes, std::size_t size, DecodedImage &image, std::string &error) {
    PngSource source{bytes, size, 0, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_error, on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "out of memory";
        return false;
    }
    png_set_read_fn(png, &source, read_bytes);
    png_set_chunk_malloc_max(png, 64u << 20);

    png_uint_32 width = 0, height = 0;
    int channels = 0;
    bool ok = read_header(png, info, width, height, channels);
    if (ok) {
        error = check_image_size(width, height);
        ok = error.empty() && channels >= 1 && channels <= 4;
        if (ok) {
            try {
                image.width = static_cast<int>(width);
                image.height = static_cast<int>(height);
                image.channels = channels;
                const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
                image.pixels.assign(row * height, 0);
                std::vector<png_bytep> rows(height);
                for (png_uint_32 y = 0; y < height; ++y)
                    rows[y] = image.pixels.data() + row * y;
                ok = read_rows(png, info, rows.data());
            } catch (const std::bad_alloc &) {
                error = "out of memory for the pixels";
                ok = false;
            }
        } else if (error.empty()) {
            error = "unsupported PNG channel count";
        }
    }
    if (!ok && error.empty())
        error = source.message[0] != '\0' ? source.message : "corrupt PNG data";
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok)
        image = DecodedImage();
    return ok;
}

} // namespace internal
} // namespace io
} // namespace tq
