#include <tavmar/fileio/image_io_pixels.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace tq {
namespace io {
namespace internal {

namespace {

// Reads big-endian numbers and sections within the file; `ok` turns false at the first read past its end.
class PsdReader {
public:
    PsdReader(const unsigned char *bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    std::uint64_t number(std::size_t length) {
        if (size_ - at_ < length) {
            ok = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < length; ++i)
            value = value << 8 | bytes_[at_++];
        return value;
    }
    void skip(std::uint64_t length) {
        if (size_ - at_ < length)
            ok = false;
        else
            at_ += static_cast<std::size_t>(length);
    }
    std::size_t position() const { return at_; }
    std::size_t left() const { return size_ - at_; }

    bool ok = true;

private:
    const unsigned char *bytes_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct PsdHeader {
    std::uint64_t channels = 0, height = 0, width = 0, depth = 0, compression = 0;
};

// The header and the three sections before the pixel data (mode data, resources, layers); the reason when
// the file is not an RGB image of 8 or 16 bits, raw or run-length encoded.
std::string read_header(PsdReader &in, PsdHeader &header) {
    in.skip(4);
    const std::uint64_t version = in.number(2);
    in.skip(6);
    header.channels = in.number(2);
    header.height = in.number(4);
    header.width = in.number(4);
    header.depth = in.number(2);
    const std::uint64_t mode = in.number(2);
    for (int section = 0; section < 3 && in.ok; ++section)
        in.skip(in.number(4));
    header.compression = in.number(2);
    if (!in.ok)
        return "PSD file ends before its pixel data";
    if (version != 1)
        return "PSD version " + std::to_string(version) + " is not supported";
    if (header.channels > 16)
        return "PSD channel count " + std::to_string(header.channels) + " is beyond 16";
    if (header.depth != 8 && header.depth != 16)
        return "PSD bit depth " + std::to_string(header.depth) + " is not supported";
    if (mode != 3)
        return "PSD colour mode " + std::to_string(mode) + " is not supported (RGB only)";
    if (header.compression > 1)
        return "PSD compression " + std::to_string(header.compression) + " is not supported";
    return std::string();
}

// Unpacks PackBits into `count` bytes; false when the data ends first or a run passes the end.
bool unpack_bits(const unsigned char *bytes, std::size_t size, std::size_t &at, std::vector<unsigned char> &out,
                 std::size_t count) {
    out.clear();
    while (out.size() < count) {
        if (at >= size)
            return false;
        const unsigned int head = bytes[at++];
        if (head == 128)
            continue;
        const std::size_t length = head < 128 ? head + 1 : 257 - head;
        const std::size_t data = head < 128 ? length : 1;
        if (length > count - out.size() || data > size - at)
            return false;
        if (head < 128)
            out.insert(out.end(), bytes + at, bytes + at + length);
        else
            out.insert(out.end(), length, bytes[at]);
        at += data;
    }
    return true;
}

// Undoes the white matte that the merged image is composited on: c' = 255 - (255 - c) x 255 / a, for an
// alpha strictly between 0 and 255, clamped to 0 to 255 for colours below the matte.
void remove_white_matte(std::vector<unsigned char> &rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const unsigned char alpha = rgba[i + 3];
        if (alpha == 0 || alpha == 255)
            continue;
        const float ra = 1.0f / (alpha / 255.0f);
        const float inverse = 255.0f * (1 - ra);
        for (std::size_t c = 0; c < 3; ++c) {
            const float value = rgba[i + c] * ra + inverse;
            rgba[i + c] = value <= 0 ? 0 : static_cast<unsigned char>(value);
        }
    }
}

} // namespace

bool decode_psd(const unsigned char *bytes, std::size_t size, DecodedImage &image, std::string &error) {
    PsdReader in(bytes, size);
    PsdHeader header;
    error = read_header(in, header);
    if (error.empty())
        error = check_image_size(header.width, header.height);
    if (!error.empty())
        return false;
    const std::uint64_t pixels = header.width * header.height;
    const std::uint64_t sample_bytes = header.depth / 8;
    const std::uint64_t planes = std::min<std::uint64_t>(header.channels, 4);
    // Raw planes follow one another; run-length planes follow a table of row sizes, and PackBits stores
    // at most 128 bytes in 2.
    std::uint64_t least = planes * pixels * sample_bytes;
    if (header.compression == 1) {
        in.skip(header.height * header.channels * 2);
        least = planes * ((pixels * sample_bytes + 127) / 128) * 2;
    }
    if (!in.ok || planes == 0 || least > in.left()) {
        error = too_large_for_file(header.width, header.height, size);
        return false;
    }
    try {
        image.pixels.assign(pixels * 4, 0);
        std::vector<unsigned char> plane;
        std::size_t at = in.position();
        for (std::uint64_t channel = 0; channel < 4; ++channel) {
            unsigned char *out = image.pixels.data() + channel;
            if (channel >= planes) {
                for (std::uint64_t i = 0; i < pixels; ++i)
                    out[4 * i] = channel == 3 ? 255 : 0;
                continue;
            }
            const std::size_t plane_bytes = static_cast<std::size_t>(pixels * sample_bytes);
            if (header.compression == 0) {
                plane.assign(bytes + at, bytes + at + plane_bytes);
                at += plane_bytes;
            } else if (!unpack_bits(bytes, size, at, plane, plane_bytes)) {
                image = DecodedImage();
                error = "PSD run-length data of channel " + std::to_string(channel) + " is corrupt or ends early";
                return false;
            }
            // 16-bit samples keep their most significant byte
            for (std::uint64_t i = 0; i < pixels; ++i)
                out[4 * i] = plane[i * sample_bytes];
        }
    } catch (const std::bad_alloc &) {
        image = DecodedImage();
        error = "out of memory for the pixels";
        return false;
    }
    if (header.channels >= 4)
        remove_white_matte(image.pixels);
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    image.channels = 4;
    return true;
}

} // namespace internal
} // namespace io
} // namespace tq
