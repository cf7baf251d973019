#include <tavmar/fileio/image_io_pixels.h>

#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>

#include <jerror.h>

namespace tq {
namespace io {
namespace internal {

namespace {

// Progressive files can repeat scans without end; real ones have a few dozen.
constexpr int kMaxScans = 1000;

// The error manager and the jump back; plain data only, since the decoder leaves its calls by longjmp.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr cinfo) {
    auto *errors = reinterpret_cast<JpegErrors *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings are silent, except that data ending early fails the decode instead of padding the image.
void on_message(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        on_error(cinfo);
}

void on_progress(j_common_ptr cinfo) {
    auto *decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number > kMaxScans) {
        auto *errors = reinterpret_cast<JpegErrors *>(cinfo->err);
        std::snprintf(errors->message, sizeof(errors->message), "more than %d scans", kMaxScans);
        std::longjmp(errors->jump, 1);
    }
}

// Reads the header and chooses the output: grey stays grey, everything else becomes RGB; CMYK files
// are refused.
bool read_header(jpeg_decompress_struct &cinfo, JpegErrors &errors, const unsigned char *bytes, std::size_t size) {
    if (setjmp(errors.jump))
        return false;
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        std::snprintf(errors.message, sizeof(errors.message), "CMYK JPEG files are not supported");
        return false;
    }
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_calc_output_dimensions(&cinfo);
    return true;
}

bool read_rows(jpeg_decompress_struct &cinfo, JpegErrors &errors, unsigned char *pixels, std::size_t row) {
    if (setjmp(errors.jump))
        return false;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW line = pixels + row * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_decompress(&cinfo);
    return true;
}

} // namespace

bool decode_jpeg(const unsigned char *bytes, std::size_t size, DecodedImage &image, std::string &error) {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_error;
    errors.manager.emit_message = on_message;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = on_progress;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        error = errors.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress;

    bool ok = read_header(cinfo, errors, bytes, size);
    if (ok) {
        error = check_image_size(cinfo.output_width, cinfo.output_height);
        ok = error.empty();
    }
    if (ok) {
        try {
            image.width = static_cast<int>(cinfo.output_width);
            image.height = static_cast<int>(cinfo.output_height);
            image.channels = cinfo.output_components;
            const std::size_t row = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
            image.pixels.assign(row * static_cast<std::size_t>(image.height), 0);
            ok = read_rows(cinfo, errors, image.pixels.data(), row);
        } catch (const std::bad_alloc &) {
            error = "out of memory for the pixels";
            ok = false;
        }
    }
    if (!ok && error.empty())
        error = errors.message[0] != '\0' ? errors.message : "corrupt JPEG data";
    jpeg_destroy_decompress(&cinfo);
    if (!ok)
        image = DecodedImage();
    return ok;
}

} // namespace internal
} // namespace io
} // namespace tq
