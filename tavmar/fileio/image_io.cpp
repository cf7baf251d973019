#include <tavmar/fileio/image_io.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <tavmar/fileio/image_io_pixels.h>
#include <tavmar/fileio/image_io_raw.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/input_file.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/replacing_file.h>

// The codec is compiled here only, with internal linkage, so no other copy in the process can clash.
// Without its PNG, JPEG, PNM and PSD decoders: those files go to libpng, libjpeg and our own readers, and
// a file that reaches stb_image for want of their exact signature is not decoded as one of them.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_PNG
#define STBI_NO_JPEG
#define STBI_NO_PNM
#define STBI_NO_PSD
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace tq {

namespace {

void append_bytes(void *context, void *bytes, int size) {
    auto *out = static_cast<std::vector<unsigned char> *>(context);
    const auto *begin = static_cast<const unsigned char *>(bytes);
    out->insert(out->end(), begin, begin + size);
}

// What load() decodes (the file's content decides, not its extension) and what save() encodes.
const std::vector<std::string> kRead = {"png", "jpg", "jpeg", "bmp", "tga", "gif", "psd", "hdr", "pic", "pgm", "ppm"};
const std::vector<std::string> kWritten = {"png", "jpg", "bmp", "tga"};

// Encodes into memory; false when the encoder fails.
bool encode(const std::string &extension, const std::vector<unsigned char> &data, int width, int height, int channels,
            std::vector<unsigned char> &encoded) {
    if (extension == "png") {
        stbi_write_png_compression_level = 8;
        int length = 0;
        unsigned char *png = stbi_write_png_to_mem(data.data(), width * channels, width, height, channels, &length);
        if (png == nullptr)
            return false;
        encoded.assign(png, png + length);
        STBIW_FREE(png);
        return true;
    }
    if (extension == "jpg")
        return stbi_write_jpg_to_func(append_bytes, &encoded, width, height, channels, data.data(), 100) != 0;
    if (extension == "bmp")
        return stbi_write_bmp_to_func(append_bytes, &encoded, width, height, channels, data.data()) != 0;
    return stbi_write_tga_to_func(append_bytes, &encoded, width, height, channels, data.data()) != 0;
}

// The whole file; false when it cannot be read.
bool read_file(const std::string &file_name, std::vector<unsigned char> &bytes) {
    InputFile file(file_name);
    return file.is_open() && file.read_rest(bytes);
}

bool starts_with(const std::vector<unsigned char> &bytes, const char *signature, std::size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

// What stb_image reads through the callbacks: the file's bytes, and whether the decoder asked for bytes
// past their end, for which it would go on with zeros or with bytes never written.
struct CallbackSource {
    const unsigned char *bytes;
    std::size_t size;
    std::size_t position;
    const char *own_buffer; // where stb_image refills its read buffer: the target of its first read
    bool past_end;
};

// A refill of stb_image's own buffer takes what is left and reaches past the end only when nothing is
// left; a read into the pixels must be met in full.
int read_bytes(void *user, char *data, int size) {
    auto *source = static_cast<CallbackSource *>(user);
    if (source->own_buffer == nullptr)
        source->own_buffer = data;
    const std::size_t wanted = size > 0 ? static_cast<std::size_t>(size) : 0;
    const std::size_t left = source->size - source->position;
    if (wanted > left && (left == 0 || data != source->own_buffer))
        source->past_end = true;
    const std::size_t count = std::min(wanted, left);
    std::memcpy(data, source->bytes + source->position, count);
    source->position += count;
    return static_cast<int>(count);
}

// A skip reads nothing; what follows beyond the end is caught by the reads.
void skip_bytes(void *user, int count) {
    auto *source = static_cast<CallbackSource *>(user);
    if (count >= 0)
        source->position += std::min(static_cast<std::size_t>(count), source->size - source->position);
    else
        source->position -= std::min(static_cast<std::size_t>(-static_cast<long long>(count)), source->position);
}

int at_end(void *user) {
    const auto *source = static_cast<const CallbackSource *>(user);
    return source->position >= source->size ? 1 : 0;
}

// Decodes with stb_image, refusing an image whose decoder read past the end of the file.
unsigned char *stb_decode(const std::vector<unsigned char> &bytes, int &width, int &height, int &channels,
                          int requested, std::string &error) {
    CallbackSource source{bytes.data(), bytes.size(), 0, nullptr, false};
    const stbi_io_callbacks callbacks{read_bytes, skip_bytes, at_end};
    unsigned char *pixels = stbi_load_from_callbacks(&callbacks, &source, &width, &height, &channels, requested);
    if (pixels == nullptr) {
        error = stbi_failure_reason();
        return nullptr;
    }
    if (source.past_end) {
        stbi_image_free(pixels);
        error = "file ends before the image data does";
        return nullptr;
    }
    return pixels;
}

// Our own decoder for the file by its signature; null for the formats left to stb_image.
using OwnDecoder = bool (*)(const unsigned char *, std::size_t, io::internal::DecodedImage &, std::string &);
OwnDecoder own_decoder(const std::vector<unsigned char> &bytes) {
    if (starts_with(bytes, "\x89PNG\r\n\x1a\n", 8))
        return io::internal::decode_png;
    if (starts_with(bytes, "\xFF\xD8\xFF", 3))
        return io::internal::decode_jpeg;
    if (io::internal::is_binary_pnm(bytes.data(), bytes.size()))
        return io::internal::decode_pnm;
    if (starts_with(bytes, "8BPS", 4))
        return io::internal::decode_psd;
    return nullptr;
}

// PNG, JPEG, binary PNM and PSD through libpng, libjpeg and our own readers; the other formats through
// stb_image after their size has been checked against the pixel limit and against what the file can hold.
// stb_image flips by its own setting; the others are flipped here when `flip` asks for it.
bool decode(const std::vector<unsigned char> &bytes, bool flip, io::internal::DecodedImage &image, std::string &error) {
    if (const OwnDecoder own = own_decoder(bytes)) {
        const bool ok = own(bytes.data(), bytes.size(), image, error);
        if (ok && flip)
            io::internal::flip_rows(image);
        return ok;
    }
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        error = "file too large";
        return false;
    }
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels)) {
        error = stbi_failure_reason();
        return false;
    }
    // A BMP stored top row first has a negative height, which stb_image reports as it is and decodes as
    // its absolute value.
    const std::uint64_t rows = starts_with(bytes, "BM", 2) && height < 0
                                   ? std::uint64_t(0) - static_cast<std::uint64_t>(height)
                                   : static_cast<std::uint64_t>(height);
    error = io::internal::check_image_size(static_cast<std::uint64_t>(width), rows);
    if (!error.empty())
        return false;
    height = static_cast<int>(rows);
    error = io::internal::check_file_holds_image(bytes.data(), bytes.size(), width, height);
    if (!error.empty())
        return false;
    const int checked_width = width, checked_height = height;
    // stb_image decodes PIC as RGBA and converts to the channels asked for even when the decoding failed,
    // from a null buffer; asked for all four it hands the failure on, and the alpha is dropped here.
    const bool pic = starts_with(bytes, "\x53\x80\xF6\x34", 4);
    const int decoded_channels = pic ? 4 : 0;
    unsigned char *pixel_data = stb_decode(bytes, width, height, channels, decoded_channels, error);
    if (pixel_data == nullptr)
        return false;
    if (width != checked_width || height != checked_height) {
        stbi_image_free(pixel_data);
        error = "decoded size differs from the checked size";
        return false;
    }
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    image.width = width;
    image.height = height;
    image.channels = pic ? decoded_channels : channels;
    image.pixels.assign(pixel_data, pixel_data + pixels * static_cast<std::uint64_t>(image.channels));
    stbi_image_free(pixel_data);
    io::internal::convert_channels(image, channels);
    return true;
}

} // namespace

bool ImageIO::load(const std::string &file_name, std::vector<unsigned char> &data, int &width, int &height,
                   int &channels, int requested_channels, bool flip_vertically) {
    data.clear();
    if (requested_channels < 0 || requested_channels > 4) {
        LOG(ERROR) << "Failed load image file: " << file_name << ". requested channels must be 0 to 4, not "
                   << requested_channels;
        return false;
    }
    stbi_set_flip_vertically_on_load(flip_vertically);

    std::vector<unsigned char> bytes;
    if (!read_file(file_name, bytes)) {
        LOG(ERROR) << "Failed load image file: " << file_name << ". can't fopen";
        return false;
    }
    io::internal::DecodedImage image;
    std::string error;
    if (!decode(bytes, flip_vertically, image, error)) {
        LOG(ERROR) << "Failed load image file: " << file_name << ". " << error;
        return false;
    }
    width = image.width;
    height = image.height;
    channels = image.channels;
    if (requested_channels != 0)
        io::internal::convert_channels(image, requested_channels);
    data.swap(image.pixels);
    return true;
}

bool ImageIO::save(const std::string &file_name, const std::vector<unsigned char> &data, int width, int height,
                   int channels, bool flip_vertically) {
    if (data.empty()) {
        LOG(ERROR) << "Image data is empty";
        return false;
    }
    if (channels < 1 || channels > 4) {
        LOG(ERROR) << "ImageIO::save: " << file_name << ": channels must be 1 to 4, not " << channels;
        return false;
    }
    if (!io::internal::check_image_data("ImageIO::save", file_name, data, width, height, channels))
        return false;
    stbi_flip_vertically_on_write(flip_vertically);

    std::string name = file_name;
    std::string extension = file_system::extension(name, true);
    if (extension.empty()) {
        LOG(ERROR) << "No extension specified. Default to png";
        name += ".png";
        extension = "png";
    }
    const std::vector<std::string> &written = kWritten;
    if (std::find(written.begin(), written.end(), extension) == written.end()) {
        LOG(ERROR) << "Unsupported file format: " << extension;
        return false;
    }

    std::vector<unsigned char> encoded;
    if (!encode(extension, data, width, height, channels, encoded))
        return false;
    ReplacingFile file(name, true);
    if (!file.is_open())
        return false;
    file.stream().write(reinterpret_cast<const char *>(encoded.data()), static_cast<std::streamsize>(encoded.size()));
    return file.commit();
}

std::vector<std::string> ImageIO::readable_extensions() {
    return kRead;
}

std::vector<std::string> ImageIO::writable_extensions() {
    return kWritten;
}

} // namespace tq
