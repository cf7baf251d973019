#include <tavmar/fileio/image_io_pixels.h>

#include <algorithm>
#include <climits>
#include <new>

namespace tq {
namespace io {
namespace internal {

namespace {

bool is_space(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The header of a binary PNM file: the magic number, then width, height and maximum value, separated by
// white space and comment lines ("#" to the end of the line), then one white-space byte.
class PnmHeader {
public:
    PnmHeader(const unsigned char *bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    // Reads the three numbers; the reason when the header is malformed.
    std::string read() {
        channels = bytes_[1] == '6' ? 3 : 1;
        at_ = 2;
        std::string error;
        if (!read_number("width", width, error) || !read_number("height", height, error) ||
            !read_number("maximum value", maximum, error))
            return error;
        if (maximum < 1 || maximum > 65535)
            return "PNM maximum value " + std::to_string(maximum) + " is outside 1 to 65535";
        if (at_ < size_ && !is_space(bytes_[at_]))
            return "PNM maximum value is not followed by white space";
        data_start = std::min(at_ + 1, size_);
        return std::string();
    }

    int channels = 0;
    std::uint64_t width = 0, height = 0, maximum = 0;
    std::size_t data_start = 0;

private:
    void skip_space_and_comments() {
        while (at_ < size_) {
            if (bytes_[at_] == '#') {
                while (at_ < size_ && bytes_[at_] != '\n' && bytes_[at_] != '\r')
                    ++at_;
            } else if (is_space(bytes_[at_])) {
                ++at_;
            } else {
                return;
            }
        }
    }

    // One decimal number; at most 20 of its digits are kept for the message of one beyond an int.
    bool read_number(const char *name, std::uint64_t &value, std::string &error) {
        skip_space_and_comments();
        std::string digits;
        value = 0;
        while (at_ < size_ && bytes_[at_] >= '0' && bytes_[at_] <= '9') {
            value = std::min<std::uint64_t>(value * 10 + (bytes_[at_] - '0'), std::uint64_t(1) << 40);
            if (digits.size() < 20)
                digits.push_back(static_cast<char>(bytes_[at_]));
            ++at_;
        }
        if (digits.empty())
            error = std::string("PNM ") + name + " is missing";
        else if (value > static_cast<std::uint64_t>(INT_MAX))
            error = std::string("PNM ") + name + " " + digits + " is beyond the range of an int";
        return error.empty();
    }

    const unsigned char *bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace

bool is_binary_pnm(const unsigned char *bytes, std::size_t size) {
    return size >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6');
}

bool decode_pnm(const unsigned char *bytes, std::size_t size, DecodedImage &image, std::string &error) {
    PnmHeader header(bytes, size);
    error = header.read();
    if (error.empty())
        error = check_image_size(header.width, header.height);
    if (!error.empty())
        return false;
    const std::uint64_t sample_bytes = header.maximum > 255 ? 2 : 1;
    const std::uint64_t samples = header.width * header.height * static_cast<std::uint64_t>(header.channels);
    const std::uint64_t held = size - header.data_start;
    if (held < samples * sample_bytes) {
        error = "PNM pixel data holds " + std::to_string(held) + " bytes, " + std::to_string(header.width) + " x " +
                std::to_string(header.height) + " needs " + std::to_string(samples * sample_bytes);
        return false;
    }
    try {
        // Each sample scaled to 8 bits as round(v x 255 / maximum); a sample above the maximum counts as
        // the maximum.
        std::vector<unsigned char> scale(header.maximum + 1);
        for (std::uint64_t v = 0; v <= header.maximum; ++v)
            scale[v] = static_cast<unsigned char>((v * 510 + header.maximum) / (2 * header.maximum));
        image.pixels.resize(samples);
        const unsigned char *in = bytes + header.data_start;
        for (std::uint64_t i = 0; i < samples; ++i) {
            const std::uint64_t v = sample_bytes == 2 ? (std::uint64_t(in[2 * i]) << 8) | in[2 * i + 1] : in[i];
            image.pixels[i] = v > header.maximum ? 255 : scale[v];
        }
    } catch (const std::bad_alloc &) {
        image = DecodedImage();
        error = "out of memory for the pixels";
        return false;
    }
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    image.channels = header.channels;
    return true;
}

} // namespace internal
} // namespace io
} // namespace tq
