#ifndef TESTS_FILEIO_IMAGE_IO_TEST_SUPPORT_H
#define TESTS_FILEIO_IMAGE_IO_TEST_SUPPORT_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/fileio/image_io.h>

#include "fileio_test_support.h"

namespace tq {
namespace test {

using Bytes = std::vector<unsigned char>;

struct Loaded {
    bool ok = false;
    Bytes data;
    int width = 0, height = 0, channels = 0;
    std::string error; // the reason after "Failed load image file: <name>. "
};

inline Loaded load(const std::string &file) {
    Loaded out;
    out.data = {1, 2, 3};
    LogCapture log;
    out.ok = ImageIO::load(file, out.data, out.width, out.height, out.channels, 0, false);
    const std::string prefix = "Failed load image file: " + file + ". ";
    for (const std::string &message : log.errors())
        if (message.rfind(prefix, 0) == 0)
            out.error = message.substr(prefix.size());
    return out;
}

inline Loaded load_bytes(const TempDir &dir, const std::string &bytes) {
    const std::string file = dir.file("image");
    tq::test::write_file(file, bytes);
    return load(file);
}

inline void expect_refused(const Loaded &loaded, const std::string &reason) {
    EXPECT_FALSE(loaded.ok);
    EXPECT_TRUE(loaded.data.empty());
    EXPECT_NE(loaded.error.find(reason), std::string::npos) << "reason: " << loaded.error;
}

// ---- small files of the formats stb_image decodes ----

inline std::string hdr_header(int width, int height) {
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
}

// A run-length scanline of `width` pixels, all of (128, 64, 32, 129): 1.0, 0.5, 0.25.
inline std::string rle_scanline(int width) {
    std::string line = {2, 2, static_cast<char>(width >> 8), static_cast<char>(width & 0xFF)};
    for (const int value : {128, 64, 32, 129}) {
        line += static_cast<char>(128 + width);
        line += static_cast<char>(value);
    }
    return line;
}

inline std::string flat_pixels(int count) {
    std::string pixels;
    for (int i = 0; i < count; ++i)
        pixels += std::string{'\x80', '\x40', '\x20', '\x81'};
    return pixels;
}

inline std::string gif(int width, int height) {
    std::string bytes = "GIF89a";
    append<std::uint16_t>(bytes, static_cast<std::uint16_t>(width));
    append<std::uint16_t>(bytes, static_cast<std::uint16_t>(height));
    bytes += std::string{'\x80', 0, 0};                   // a global table of 2 colours
    bytes += std::string{10, 20, 30, 40, 50, 60};         // the colours
    bytes += std::string{',', 0, 0, 0, 0, 2, 0, 2, 0, 0}; // a 2 x 2 frame at the origin
    // LZW, minimum code size 2: clear, 0, 0, 0 (3 bits), 0, end (4 bits)
    bytes += std::string{2, 3, 0x04, 0x00, 0x05, 0, ';'};
    return bytes;
}

// A BMP with a 40-byte header, `bits` per pixel (8 with a palette of 256 colours, 24 or 32, uncompressed) and
// a height that is negative for rows stored top row first, followed by `rows`: the stored rows in file order.
inline std::string bmp(int width, int height, int bits, const std::string &rows) {
    const std::uint32_t offset = 54 + (bits == 8 ? 1024 : 0);
    std::string bytes = "BM";
    append<std::uint32_t>(bytes, static_cast<std::uint32_t>(offset + rows.size()));
    append<std::uint32_t>(bytes, 0);
    append<std::uint32_t>(bytes, offset);
    append<std::uint32_t>(bytes, 40);
    append<std::int32_t>(bytes, width);
    append<std::int32_t>(bytes, height);
    append<std::uint16_t>(bytes, 1);
    append<std::uint16_t>(bytes, static_cast<std::uint16_t>(bits));
    bytes += std::string(24, '\0'); // no compression, sizes, resolutions, all colours used
    for (int i = 0; bits == 8 && i < 256; ++i)
        bytes += std::string{static_cast<char>(i), static_cast<char>(255 - i), static_cast<char>(i * 7), 0};
    return bytes + rows;
}

// A Photoshop header up to its pixel data: version 1, empty colour mode data, resources and layers.
inline std::string psd_header(int width, int height, int channels, int depth = 8, int mode = 3) {
    std::string bytes = "8BPS";
    append<std::uint16_t>(bytes, 1, true);
    bytes += std::string(6, '\0');
    append<std::uint16_t>(bytes, static_cast<std::uint16_t>(channels), true);
    append<std::uint32_t>(bytes, static_cast<std::uint32_t>(height), true);
    append<std::uint32_t>(bytes, static_cast<std::uint32_t>(width), true);
    append<std::uint16_t>(bytes, static_cast<std::uint16_t>(depth), true);
    append<std::uint16_t>(bytes, static_cast<std::uint16_t>(mode), true);
    return bytes + std::string(12, '\0');
}

// Raw 8-bit planes of 4 pixels, channel c all 60 + 50 c.
inline std::string psd(int width, int height, int channels) {
    std::string bytes = psd_header(width, height, channels);
    append<std::uint16_t>(bytes, 0, true); // raw planes
    for (int c = 0; c < channels; ++c)
        bytes += std::string(4, static_cast<char>(60 + c * 50));
    return bytes;
}

// PackBits planes: channel c all 60 + 50 c, in runs of at most 128.
inline std::string psd_rle(int width, int height, int channels) {
    std::string bytes = psd_header(width, height, channels);
    append<std::uint16_t>(bytes, 1, true);                                         // run-length planes
    bytes += std::string(static_cast<std::size_t>(height * channels * 2), '\x01'); // row sizes, unread
    for (int c = 0; c < channels; ++c)
        for (int left = width * height; left > 0; left -= 128)
            bytes += std::string{static_cast<char>(257 - std::min(left, 128)), static_cast<char>(60 + c * 50)};
    return bytes;
}

// A w x 1 picture with one packet of type `packet_type` (0 raw, 1 pure, 2 mixed run-length) of the channels
// `channel_bits` (0x80 red ... 0x10 alpha).
inline std::string pic(int width, int packet_type, int channel_bits, const std::string &samples) {
    std::string bytes = "\x53\x80\xF6\x34" + std::string(84, '\0') + "PICT";
    append<std::uint16_t>(bytes, static_cast<std::uint16_t>(width), true);
    append<std::uint16_t>(bytes, 1, true);
    bytes += std::string(8, '\0'); // ratio, fields, pad
    bytes += std::string{0, 8, static_cast<char>(packet_type), static_cast<char>(channel_bits)};
    return bytes + samples;
}

} // namespace test
} // namespace tq

#endif
