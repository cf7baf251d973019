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
        png_error(png, "file ends inside a chunk");
    std::memcpy(out, source->bytes + source->position, count);
    source->position += count;
}

void on_error(png_structp png, png_const_charp message) {
    auto *source = static_cast<PngSource *>(png_get_error_ptr(png));
    std::strncpy(source->message, message, sizeof(source->message) - 1);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// The header; the size and the bits per pixel as stored.
bool read_header(png_structp png, png_infop info, png_uint_32 &width, png_uint_32 &height, int &stored_bits) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    int bit_depth = 0, colour_type = 0;
    png_get_IHDR(png, info, &width, &height, &bit_depth, &colour_type, nullptr, nullptr, nullptr);
    stored_bits = bit_depth * png_get_channels(png, info);
    return true;
}

// Sets the transforms to 8-bit grey, grey and alpha, RGB or RGBA; the channels and the number of passes.
bool start_rows(png_structp png, png_infop info, int &channels, int &passes) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_expand(png); // palette to RGB, low-bit grey to 8 bits, transparency to alpha
    png_set_strip_16(png);
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    channels = png_get_channels(png, info);
    return true;
}

// Row by row: a plain image grows with each decoded row, so data that ends early costs only the rows
// it held; an interlaced one needs all rows from its first pass on.
bool read_rows(png_structp png, png_infop info, DecodedImage &image, int passes) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    const std::size_t row = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
    const std::size_t height = static_cast<std::size_t>(image.height);
    image.pixels.reserve(row * height);
    if (passes > 1)
        image.pixels.assign(row * height, 0);
    for (int pass = 0; pass < passes; ++pass)
        for (std::size_t y = 0; y < height; ++y) {
            if (image.pixels.size() < row * (y + 1))
                image.pixels.resize(row * (y + 1));
            png_read_row(png, image.pixels.data() + row * y, nullptr);
        }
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
    // The chunks that do not change the decoded pixels (text, colour profiles, ...) are skipped unread
    // wherever they stand, so no declared length makes the decoder allocate: only IHDR, PLTE, tRNS,
    // IDAT and IEND are parsed.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);

    png_uint_32 width = 0, height = 0;
    int stored_bits = 0, channels = 0, passes = 1;
    bool ok = read_header(png, info, width, height, stored_bits);
    if (ok) {
        error = check_image_size(width, height);
        // Deflate expands at most 1032-fold, so the file holds at least 1/1032 of the stored pixel bits.
        if (error.empty() &&
            (std::uint64_t(width) * height * std::uint64_t(stored_bits) + 7) / 8 > std::uint64_t(size) * 1032)
            error = too_large_for_file(width, height, size);
        ok = error.empty() && start_rows(png, info, channels, passes);
    }
    if (ok && (channels < 1 || channels > 4)) {
        error = "unsupported PNG channel count";
        ok = false;
    }
    if (ok) {
        try {
            image.width = static_cast<int>(width);
            image.height = static_cast<int>(height);
            image.channels = channels;
            ok = read_rows(png, info, image, passes);
        } catch (const std::bad_alloc &) {
            error = "out of memory for the pixels";
            ok = false;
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
