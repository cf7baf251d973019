#include <tavmar/fileio/image_io_pixels.h>

#include <algorithm>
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

// Warnings are silent, except that data ending early (at the end of the file or at a marker inside a
// scan) fails the decode instead of padding the image.
void on_message(j_common_ptr cinfo, int level) {
    const int code = cinfo->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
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

// Reads the header and chooses the output: grey stays grey, everything else becomes RGB; CMYK and
// arithmetic-coded files are refused.
bool read_header(jpeg_decompress_struct &cinfo, JpegErrors &errors, const unsigned char *bytes, std::size_t size) {
    if (setjmp(errors.jump))
        return false;
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        std::snprintf(errors.message, sizeof(errors.message), "CMYK JPEG files are not supported");
        return false;
    }
    // Arithmetic coding has no useful bound on its compression, and the decoder pads a scan cut short
    // without a warning.
    if (cinfo.arith_code) {
        std::snprintf(errors.message, sizeof(errors.message), "arithmetic-coded JPEG files are not supported");
        return false;
    }
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_calc_output_dimensions(&cinfo);
    return true;
}

// The least size of a Huffman-coded file: its first scan of a component codes the DC value of every
// 8 x 8 block of it (a sequential scan also an end-of-block), one code of at least one bit per block,
// so the file holds at least one bit per block of the component with the fewest blocks (a component is
// subsampled at most 4-fold each way: one bit per 32 x 32 pixels at best).
std::uint64_t least_file_size(const jpeg_decompress_struct &cinfo) {
    int max_h = 1, max_v = 1;
    for (int i = 0; i < cinfo.num_components; ++i) {
        max_h = std::max(max_h, cinfo.comp_info[i].h_samp_factor);
        max_v = std::max(max_v, cinfo.comp_info[i].v_samp_factor);
    }
    std::uint64_t fewest_blocks = UINT64_MAX;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const std::uint64_t across =
            (std::uint64_t(cinfo.image_width) * cinfo.comp_info[i].h_samp_factor + std::uint64_t(max_h) * 8 - 1) /
            (std::uint64_t(max_h) * 8);
        const std::uint64_t down =
            (std::uint64_t(cinfo.image_height) * cinfo.comp_info[i].v_samp_factor + std::uint64_t(max_v) * 8 - 1) /
            (std::uint64_t(max_v) * 8);
        fewest_blocks = std::min(fewest_blocks, across * down);
    }
    return (fewest_blocks + 7) / 8;
}

// Row by row into a buffer that grows with each decoded row.
bool read_rows(jpeg_decompress_struct &cinfo, JpegErrors &errors, DecodedImage &image) {
    if (setjmp(errors.jump))
        return false;
    const std::size_t row = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
    image.pixels.reserve(row * static_cast<std::size_t>(image.height));
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        const std::size_t y = cinfo.output_scanline;
        image.pixels.resize(row * (y + 1));
        JSAMPROW line = image.pixels.data() + row * y;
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
        if (error.empty() && least_file_size(cinfo) > size)
            error = too_large_for_file(cinfo.output_width, cinfo.output_height, size);
        ok = error.empty();
    }
    if (ok) {
        try {
            image.width = static_cast<int>(cinfo.output_width);
            image.height = static_cast<int>(cinfo.output_height);
            image.channels = cinfo.output_components;
            ok = read_rows(cinfo, errors, image);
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
