#include <tavmar/fileio/image_io.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <tavmar/fileio/atomic_output_file.h>
#include <tavmar/fileio/image_io_raw.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>

// The codec is compiled here only, with internal linkage, so no other copy in the process can clash.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace tq {

namespace {

// Closes a C file handle when it leaves scope.
struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

void append_bytes(void *context, void *bytes, int size) {
    auto *out = static_cast<std::vector<unsigned char> *>(context);
    const auto *begin = static_cast<const unsigned char *>(bytes);
    out->insert(out->end(), begin, begin + size);
}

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

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(file_name.c_str(), "rb"));
    if (!file) {
        LOG(ERROR) << "Failed load image file: " << file_name << ". can't fopen";
        return false;
    }
    unsigned char *pixels = stbi_load_from_file(file.get(), &width, &height, &channels, requested_channels);
    file.reset();
    if (pixels == nullptr) {
        LOG(ERROR) << "Failed load image file: " << file_name << ". " << stbi_failure_reason();
        return false;
    }
    const int stored_channels = requested_channels != 0 ? requested_channels : channels;
    const std::size_t size =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(stored_channels);
    data.assign(pixels, pixels + size);
    stbi_image_free(pixels);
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
    if (extension != "png" && extension != "jpg" && extension != "bmp" && extension != "tga") {
        LOG(ERROR) << "Unsupported file format: " << extension;
        return false;
    }

    std::vector<unsigned char> encoded;
    if (!encode(extension, data, width, height, channels, encoded))
        return false;
    io::internal::AtomicOutputFile file(name, true);
    if (!file.is_open())
        return false;
    file.stream().write(reinterpret_cast<const char *>(encoded.data()), static_cast<std::streamsize>(encoded.size()));
    return file.commit();
}

} // namespace tq
