#include <tavmar/fileio/image_io_pixels.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace tq {
namespace io {
namespace internal {

namespace {

bool starts_with(const unsigned char *bytes, std::size_t size, const char *signature, std::size_t length) {
    return size >= length && std::memcmp(bytes, signature, length) == 0;
}

std::uint64_t get_u16_le(const unsigned char *bytes, std::size_t size, std::size_t at) {
    return size < at + 2 ? 0 : bytes[at] | (std::uint64_t(bytes[at + 1]) << 8);
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

constexpr const char *kPicSignature = "\x53\x80\xF6\x34";

// A PIC packet: how one or more channels of every row are stored.
struct PicPacket {
    int type = 0;     // 0 uncompressed, 1 pure run-length, 2 mixed run-length
    int channels = 0; // bit 0x80 red, 0x40 green, 0x20 blue, 0x10 alpha
};

// The packets as stb_image reads them after the 104-byte header: chained, size, type and channel bytes,
// while the chained byte is not 0; at most 10. Empty when the file ends first.
std::vector<PicPacket> read_pic_packets(const unsigned char *bytes, std::size_t size) {
    std::vector<PicPacket> packets;
    for (std::size_t at = 104; packets.size() < 10 && at + 4 <= size; at += 4) {
        packets.push_back(PicPacket{bytes[at + 2], bytes[at + 3]});
        if (bytes[at] == 0)
            return packets;
    }
    return std::vector<PicPacket>();
}

// stb_image ends every run at the end of its row, so each row holds, per packet, at least one run per 65535
// pixels (mixed), per 255 pixels (pure) or every pixel (uncompressed), each of a count byte and a sample
// per channel; a packet of another type fails to decode. 0 when no packet list was read.
std::uint64_t pic_least_file_size(const std::vector<PicPacket> &packets, std::uint64_t width, std::uint64_t height) {
    if (packets.empty())
        return 0;
    std::uint64_t row = 0;
    for (const PicPacket &packet : packets) {
        std::uint64_t samples = 0;
        for (int bit = 0x80; bit >= 0x10; bit >>= 1)
            samples += (packet.channels & bit) != 0 ? 1 : 0;
        if (packet.type == 0)
            row += width * samples;
        else if (packet.type <= 2)
            row += ceil_div(width, packet.type == 1 ? 255 : 65535) * (1 + samples);
    }
    return 104 + 4 * packets.size() + height * row;
}

// The least size of a file that holds `pixels` pixels in the format stb_image reads it as, at the format's
// best compression (0 where no bound is known):
//   BMP   uncompressed: pixels x bits per pixel / 8, at most 4 bytes a pixel; stb_image refuses
//         compression 1, 2 and from 4 on (as a signed number), and reads any other value as none
//   TGA   the 18-byte header, the image id and the colour map of an indexed image, then uncompressed:
//         the pixel bytes; run-length: one packet byte and one pixel per 128 pixels
//   GIF   LZW: a table entry is longer than its string, so a code of b bits yields at most 2^b - 2
//         pixels: at most 4096 pixels per 12 bits
//   HDR   flat: 4 bytes per pixel (always below 8 or from 32768 pixels wide); run-length: 127 pixels of
//         one of the 4 components in 2 bytes, and 4 bytes per scanline
//   PIC   its header and packets, and for every row and packet the runs that fill the row
std::uint64_t least_file_size(const unsigned char *bytes, std::size_t size, std::uint64_t width, std::uint64_t height) {
    const std::uint64_t pixels = width * height;
    if (starts_with(bytes, size, "BM", 2)) {
        const std::uint64_t compression = get_u16_le(bytes, size, 30) | (get_u16_le(bytes, size, 32) << 16);
        const bool refused = compression == 1 || compression == 2 || (compression >= 4 && compression < 0x80000000u);
        return refused ? 0 : pixels * std::min<std::uint64_t>(get_u16_le(bytes, size, 28), 32) / 8;
    }
    if (starts_with(bytes, size, "GIF8", 4))
        return ceil_div(pixels * 3, 8192);
    if (starts_with(bytes, size, "#?", 2))
        return width < 8 || width >= 32768 ? pixels * 4 : ceil_div(pixels * 8, 127) + height * 4;
    if (starts_with(bytes, size, kPicSignature, 4))
        return pic_least_file_size(read_pic_packets(bytes, size), width, height);
    if (size < 18)
        return UINT64_MAX;
    const std::uint64_t pixel_bytes = (bytes[16] + 7u) / 8u;
    const bool indexed = bytes[2] == 1 || bytes[2] == 9;
    const std::uint64_t head = 18 + bytes[0] + (indexed ? get_u16_le(bytes, size, 5) * ((bytes[7] + 7u) / 8u) : 0);
    switch (bytes[2]) {
    case 1:
    case 2:
    case 3:
        return head + pixels * pixel_bytes;
    case 9:
    case 10:
    case 11:
        return head + ceil_div(pixels, 128) * (1 + pixel_bytes);
    default:
        return 0;
    }
}

// One header line as stb_image reads it (at most 1023 bytes kept, the rest of a longer line skipped);
// returns the position after it.
std::size_t read_hdr_line(const unsigned char *bytes, std::size_t size, std::size_t at, std::string &line) {
    line.clear();
    auto next = [&]() { return at < size ? bytes[at++] : 0; };
    unsigned char c = next();
    while (at < size && c != '\n') {
        line.push_back(static_cast<char>(c));
        if (line.size() == 1023) {
            while (at < size && next() != '\n') {
            }
            break;
        }
        c = next();
    }
    return at;
}

// Where the pixel data of a Radiance file starts: after the header lines, the empty line and the
// resolution line.
std::size_t hdr_data_start(const unsigned char *bytes, std::size_t size) {
    std::string line;
    std::size_t at = read_hdr_line(bytes, size, 0, line);
    do
        at = read_hdr_line(bytes, size, at, line);
    while (!line.empty());
    return read_hdr_line(bytes, size, at, line);
}

// Follows the scanlines of a Radiance file the way stb_image decodes them and checks that every byte it
// would read lies inside the file: run-length scanlines (2, 2, width) with their runs and dumps, or flat
// pixels of 4 bytes from the first scanline that is not run-length encoded on. Each step consumes a byte,
// so the walk takes time proportional to the file size.
std::string check_hdr_scanlines(const unsigned char *bytes, std::size_t size, std::uint64_t width,
                                std::uint64_t height) {
    std::size_t at = hdr_data_start(bytes, size);
    const std::uint64_t flat_bytes = width * height * 4;
    const std::string short_data = "HDR pixel data ends before its " + std::to_string(height) + " scanlines";
    if (width < 8 || width >= 32768)
        return size - at >= flat_bytes ? std::string() : short_data;
    for (std::uint64_t row = 0; row < height; ++row) {
        if (size - at < 4)
            return short_data;
        const unsigned char *head = bytes + at;
        if (head[0] != 2 || head[1] != 2 || (head[2] & 0x80) != 0)
            return size - at >= flat_bytes ? std::string() : short_data;
        if ((static_cast<std::uint64_t>(head[2]) << 8 | head[3]) != width)
            return "HDR scanline " + std::to_string(row) + " declares a length other than the width";
        at += 4;
        for (int component = 0; component < 4; ++component) {
            for (std::uint64_t filled = 0; filled < width;) {
                if (at >= size)
                    return short_data;
                std::uint64_t count = bytes[at++];
                std::uint64_t data_bytes = count;
                if (count > 128) {
                    count -= 128;
                    data_bytes = 1;
                }
                if (count > width - filled || data_bytes > size - at)
                    return "HDR scanline " + std::to_string(row) + " has a run beyond its end";
                at += data_bytes;
                filled += count;
            }
        }
    }
    return std::string();
}

} // namespace

std::string too_large_for_file(std::uint64_t width, std::uint64_t height, std::size_t size) {
    return "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels cannot fit in a file of " +
           std::to_string(size) + " bytes";
}

std::string check_file_holds_image(const unsigned char *bytes, std::size_t size, int width, int height) {
    const std::uint64_t w = static_cast<std::uint64_t>(width);
    const std::uint64_t h = static_cast<std::uint64_t>(height);
    if (starts_with(bytes, size, kPicSignature, 4)) {
        const std::vector<PicPacket> packets = read_pic_packets(bytes, size);
        for (std::size_t i = 0; i < packets.size(); ++i)
            if ((packets[i].channels & 0xF0) == 0)
                return "PIC packet " + std::to_string(i + 1) + " stores no channel";
    }
    if (least_file_size(bytes, size, w, h) > size)
        return too_large_for_file(w, h, size);
    if (starts_with(bytes, size, "#?", 2))
        return check_hdr_scanlines(bytes, size, w, h);
    return std::string();
}

} // namespace internal
} // namespace io
} // namespace tq
