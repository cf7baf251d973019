// Images whose headers claim more than their files hold, data that ends early, and the valid files next
// to them that must keep loading.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/fileio/image_io.h>

#include "fileio_test_support.h"

#include <tests/common/test_data.h>

namespace {

using tq::ImageIO;
using tq::test::append;
using tq::test::LogCapture;
using tq::test::TempDir;
using Bytes = std::vector<unsigned char>;

struct Loaded {
    bool ok = false;
    Bytes data;
    int width = 0, height = 0, channels = 0;
    std::string error; // the reason after "Failed load image file: <name>. "
};

Loaded load(const std::string &file) {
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

Loaded load_bytes(const TempDir &dir, const std::string &bytes) {
    const std::string file = dir.file("image");
    tq::test::write_file(file, bytes);
    return load(file);
}

void expect_refused(const Loaded &loaded, const std::string &reason) {
    EXPECT_FALSE(loaded.ok);
    EXPECT_TRUE(loaded.data.empty());
    EXPECT_NE(loaded.error.find(reason), std::string::npos) << "reason: " << loaded.error;
}

// ---- the reproducers, read in place ----

struct BadFile {
    const char *file;
    const char *reason;
};

class ImageBadInput : public ::testing::TestWithParam<BadFile> {};

TEST_P(ImageBadInput, FailsFastWithItsReason) {
    expect_refused(load(tav_test::bad_input_file(GetParam().file)), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ImageBadInput,
    ::testing::Values(BadFile{"gif_35_bytes_11585sq.gif", "cannot fit in a file of 35 bytes"},
                      BadFile{"psd_40_bytes_11585sq.psd", "cannot fit in a file of 40 bytes"},
                      BadFile{"hdr_53_bytes_11585sq.hdr", "cannot fit in a file of 53 bytes"},
                      BadFile{"jpeg_8x8_sof_11585sq.jpg", "cannot fit in a file of 286 bytes"},
                      BadFile{"png_ihdr_11585sq.png", "cannot fit in a file of 69 bytes"},
                      BadFile{"jpeg_cut_scan_eoi.jpg", "premature end of data segment"},
                      BadFile{"jpeg_cut_scan.jpg", "Premature end of JPEG file"},
                      BadFile{"png_text_length_2130706469.png", "file ends inside a chunk"},
                      BadFile{"png_text_length_536870949.png", "file ends inside a chunk"},
                      BadFile{"hdr_rle_eof_hang.hdr", "HDR pixel data ends"},
                      BadFile{"hdr_hang_289_bytes.hdr", "HDR pixel data ends"},
                      BadFile{"pic_bad_packet_null.pic", "bad format"},
                      BadFile{"ppm_width_4294967298.ppm", "PNM width 4294967298 is beyond the range of an int"},
                      BadFile{"ppm_width_9999999999.ppm", "PNM width 9999999999 is beyond the range of an int"}),
    [](const ::testing::TestParamInfo<BadFile> &info) {
        std::string name = info.param.file;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// ---- Radiance HDR scanlines ----

std::string hdr_header(int width, int height) {
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
}

// A run-length scanline of `width` pixels, all of (128, 64, 32, 129): 1.0, 0.5, 0.25.
std::string rle_scanline(int width) {
    std::string line = {2, 2, static_cast<char>(width >> 8), static_cast<char>(width & 0xFF)};
    for (const int value : {128, 64, 32, 129}) {
        line += static_cast<char>(128 + width);
        line += static_cast<char>(value);
    }
    return line;
}

std::string flat_pixels(int count) {
    std::string pixels;
    for (int i = 0; i < count; ++i)
        pixels += std::string{'\x80', '\x40', '\x20', '\x81'};
    return pixels;
}

struct HdrCase {
    const char *name;
    std::string bytes;
    bool loads;
};

TEST(ImageIOHdr, FollowsEveryScanlineWithinTheFile) {
    const std::string line = rle_scanline(9);
    std::string zero_counts = line; // empty dumps before the first component's run are no-ops
    zero_counts.insert(4, std::string(3, '\0'));
    std::string long_run = line;
    long_run[4] = static_cast<char>(128 + 10);
    std::string long_dump = line; // a dump of 9 bytes where 1 follows
    long_dump[4] = 9;
    const HdrCase cases[] = {
        {"run-length", hdr_header(9, 2) + line + line, true},
        {"empty dumps inside the data", hdr_header(9, 2) + line + zero_counts, true},
        {"flat from the first scanline", hdr_header(9, 2) + flat_pixels(18), true},
        {"flat below eight pixels wide", hdr_header(4, 2) + flat_pixels(8), true},
        {"flat from the second scanline", hdr_header(9, 2) + line + flat_pixels(18), true},
        {"last scanline missing", hdr_header(9, 2) + line, false},
        {"empty dump at the end of the data", hdr_header(9, 1) + line.substr(0, 4) + std::string(1, '\0'), false},
        {"run beyond the scanline", hdr_header(9, 1) + long_run, false},
        {"dump beyond the data", hdr_header(9, 1) + long_dump.substr(0, 6), false},
        {"run value missing", hdr_header(9, 1) + line.substr(0, 5), false},
        {"flat data one byte short", hdr_header(4, 2) + flat_pixels(8).substr(1), false},
        {"flat after a scanline, short", hdr_header(9, 2) + line + flat_pixels(17), false},
    };
    TempDir dir;
    for (const HdrCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = load_bytes(dir, c.bytes);
        EXPECT_EQ(loaded.ok, c.loads) << loaded.error;
        if (!c.loads) {
            expect_refused(loaded, "HDR");
            continue;
        }
        ASSERT_EQ(loaded.channels, 3);
        ASSERT_EQ(loaded.data.size(), static_cast<std::size_t>(loaded.width * loaded.height * 3));
        // stb_image's tone curve: 255 x value^(1 / 2.2), rounded.
        const unsigned char *last = &loaded.data[loaded.data.size() - 3];
        EXPECT_EQ(last[0], 255);
        EXPECT_NEAR(last[1], 255 * std::pow(0.5, 1 / 2.2) + 0.5, 1.0);
        EXPECT_NEAR(last[2], 255 * std::pow(0.25, 1 / 2.2) + 0.5, 1.0);
    }
}

// ---- GIF and PSD: a tiny valid file loads, the same file claiming a large picture does not ----

std::string gif(int width, int height) {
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

std::string psd(int width, int height, int channels) {
    std::string bytes = "8BPS";
    append<std::uint16_t>(bytes, 1, true);
    bytes += std::string(6, '\0');
    append<std::uint16_t>(bytes, static_cast<std::uint16_t>(channels), true);
    append<std::uint32_t>(bytes, static_cast<std::uint32_t>(height), true);
    append<std::uint32_t>(bytes, static_cast<std::uint32_t>(width), true);
    append<std::uint16_t>(bytes, 8, true); // bits per channel
    append<std::uint16_t>(bytes, 3, true); // RGB
    bytes += std::string(12, '\0');        // no colour table, resources, layers
    append<std::uint16_t>(bytes, 0, true); // raw planes
    for (int c = 0; c < channels; ++c)
        bytes += std::string(4, static_cast<char>(60 + c * 50));
    return bytes;
}

TEST(ImageIO, CompressedFormatsHoldAtMostTheirBestRatio) {
    TempDir dir;
    const Loaded small_gif = load_bytes(dir, gif(2, 2));
    ASSERT_TRUE(small_gif.ok) << small_gif.error;
    EXPECT_EQ(small_gif.data, (Bytes{10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255}));
    const Loaded small_psd = load_bytes(dir, psd(2, 2, 3));
    ASSERT_TRUE(small_psd.ok) << small_psd.error;
    EXPECT_EQ(small_psd.data[0], 60);
    EXPECT_EQ(small_psd.data[2], 160);

    expect_refused(load_bytes(dir, gif(2000, 2000)), "image of 2000 x 2000 pixels cannot fit in a file of");
    expect_refused(load_bytes(dir, psd(200, 200, 3)), "image of 200 x 200 pixels cannot fit in a file of");
    expect_refused(load_bytes(dir, psd(2, 2, 0)), "cannot fit");
}

// ---- PNM: the header's numbers are read before the decoder parses them into ints ----

TEST(ImageIOPnm, HeaderNumbersBeyondAnIntAreRefused) {
    const std::string pixels = {10, 20, 30, 40, 50, 60};
    const struct {
        const char *name;
        std::string bytes;
        const char *reason; // empty: loads as 2 x 1 RGB
    } cases[] = {
        {"plain", "P6\n2 1\n255\n" + pixels, ""},
        {"comments with digits", "P6 #99999999999\n2 # 4294967298\n 1 255\n" + pixels, ""},
        {"width one beyond an int", "P6\n2147483648 1\n255\n" + pixels, "PNM width 2147483648 is beyond"},
        {"height wrapping to 1", "P6\n2 4294967297\n255\n" + pixels, "PNM height 4294967297 is beyond"},
        {"maximum value wrapping to 255", "P6\n2 1\n4294967551\n" + pixels, "PNM maximum value 4294967551 is"},
        {"width at the int's limit", "P5\n2147483647 1\n255\n" + pixels, "exceeds the limit"},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = load_bytes(dir, c.bytes);
        if (*c.reason != '\0') {
            expect_refused(loaded, c.reason);
            continue;
        }
        ASSERT_TRUE(loaded.ok) << loaded.error;
        EXPECT_EQ(loaded.width, 2);
        EXPECT_EQ(loaded.height, 1);
        EXPECT_EQ(loaded.data, Bytes(pixels.begin(), pixels.end()));
    }
}

// ---- PIC: stb_image decodes RGBA and converts; a failed decoding must stay a failure ----

// A w x 1 picture with one uncompressed packet of the channels `channel_bits` (0x80 red ... 0x10 alpha).
std::string pic(int width, int packet_type, int channel_bits, const std::string &samples) {
    std::string bytes = "\x53\x80\xF6\x34" + std::string(84, '\0') + "PICT";
    append<std::uint16_t>(bytes, static_cast<std::uint16_t>(width), true);
    append<std::uint16_t>(bytes, 1, true);
    bytes += std::string(8, '\0'); // ratio, fields, pad
    bytes += std::string{0, 8, static_cast<char>(packet_type), static_cast<char>(channel_bits)};
    return bytes + samples;
}

TEST(ImageIOPic, FailedPacketsFailAndGoodOnesKeepTheirChannels) {
    const std::string rgb = {10, 20, 30, 40, 50, 60};
    TempDir dir;
    const Loaded loaded = load_bytes(dir, pic(2, 0, 0xE0, rgb));
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.channels, 3);
    EXPECT_EQ(loaded.data, Bytes(rgb.begin(), rgb.end()));
    const std::string file = dir.file("rgb.pic");
    tq::test::write_file(file, pic(2, 0, 0xE0, rgb));
    Bytes rgba;
    int width = 0, height = 0, channels = 0;
    ASSERT_TRUE(ImageIO::load(file, rgba, width, height, channels, 4, false));
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(rgba, (Bytes{10, 20, 30, 255, 40, 50, 60, 255}));
    const Loaded with_alpha = load_bytes(dir, pic(1, 0, 0xF0, std::string{1, 2, 3, 4}));
    ASSERT_TRUE(with_alpha.ok) << with_alpha.error;
    EXPECT_EQ(with_alpha.data, (Bytes{1, 2, 3, 4}));

    expect_refused(load_bytes(dir, pic(2, 3, 0xE0, rgb)), "bad format");
    expect_refused(load_bytes(dir, pic(2, 0, 0xE0, rgb.substr(0, 4))), "bad file");
}

// ---- PNG: hand-made files, stored (uncompressed) deflate ----

std::uint32_t crc32(const std::string &bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char b : bytes) {
        crc ^= static_cast<unsigned char>(b);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string chunk(const std::string &type, const std::string &data) {
    std::string out;
    append<std::uint32_t>(out, static_cast<std::uint32_t>(data.size()), true);
    append<std::uint32_t>(out, crc32(type + data), true);
    out.insert(4, type + data);
    return out;
}

// A chunk header that declares `length` bytes, followed by only a few.
std::string cut_chunk(const std::string &type, std::uint32_t length) {
    std::string out;
    append<std::uint32_t>(out, length, true);
    return out + type + "some text";
}

std::string zlib_stored(const std::string &raw) {
    std::string out = "\x78\x01";
    out += '\x01'; // one final stored block
    append<std::uint16_t>(out, static_cast<std::uint16_t>(raw.size()));
    append<std::uint16_t>(out, static_cast<std::uint16_t>(~raw.size()));
    out += raw;
    std::uint32_t a = 1, b = 0;
    for (const char c : raw) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    append<std::uint32_t>(out, (b << 16) | a, true);
    return out;
}

// The rows of an 8-bit one-sample image as the file stores them (filter 0), plain or in Adam7 passes.
std::string stored_rows(const Bytes &pixels, int width, int height, bool interlaced) {
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const int plain[1][4] = {{0, 0, 1, 1}};
    const auto &steps = interlaced ? passes : plain;
    std::string raw;
    for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
        const int *s = steps[p];
        if (s[0] >= width)
            continue;
        for (int y = s[1]; y < height; y += s[3]) {
            raw += '\0';
            for (int x = s[0]; x < width; x += s[2])
                raw += static_cast<char>(pixels[static_cast<std::size_t>(y * width + x)]);
        }
    }
    return raw;
}

std::string png(int width, int height, int colour_type, bool interlaced, const std::string &rows,
                const std::string &before_data = "", const std::string &after_data = "") {
    std::string header;
    append<std::uint32_t>(header, static_cast<std::uint32_t>(width), true);
    append<std::uint32_t>(header, static_cast<std::uint32_t>(height), true);
    header += std::string{8, static_cast<char>(colour_type), 0, 0, static_cast<char>(interlaced ? 1 : 0)};
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + before_data + chunk("IDAT", zlib_stored(rows)) + after_data +
           chunk("IEND", "");
}

TEST(ImageIOPng, InterlacedAndPlainRowsGiveOnePicture) {
    const int width = 11, height = 7;
    Bytes grey;
    for (int i = 0; i < width * height; ++i)
        grey.push_back(static_cast<unsigned char>(i * 3 + 1));
    TempDir dir;
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "plain");
        const Loaded loaded =
            load_bytes(dir, png(width, height, 0, interlaced, stored_rows(grey, width, height, interlaced)));
        ASSERT_TRUE(loaded.ok) << loaded.error;
        EXPECT_EQ(loaded.channels, 1);
        EXPECT_EQ(loaded.data, grey);
    }
}

TEST(ImageIOPng, ChunksBesideThePixelsAreSkippedUnread) {
    const Bytes grey(4 * 3, 77);
    const std::string rows = stored_rows(grey, 4, 3, false);
    const std::string text = chunk("tEXt", std::string("Comment\0fine", 12));
    const std::string cut_text = cut_chunk("tEXt", 0x7F000025u);
    const std::string cut_ztxt = cut_chunk("zTXt", 0x20000000u);
    const std::string cut_iccp = cut_chunk("iCCP", 0x7F000000u);
    TempDir dir;
    EXPECT_TRUE(load_bytes(dir, png(4, 3, 0, false, rows, text, text)).ok);
    // A palette with transparency still becomes RGBA.
    const std::string palette = chunk("PLTE", std::string{1, 2, 3, 4, 5, 6}) + chunk("tRNS", std::string(1, '\0'));
    const Loaded indexed = load_bytes(dir, png(2, 1, 3, false, std::string{0, 0, 1}, palette));
    ASSERT_TRUE(indexed.ok) << indexed.error;
    EXPECT_EQ(indexed.data, (Bytes{1, 2, 3, 0, 4, 5, 6, 255}));

    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"text of 2 GB after the pixels", png(4, 3, 0, false, rows, "", cut_text)},
        {"compressed text of 512 MB after the pixels", png(4, 3, 0, false, rows, "", cut_ztxt)},
        {"colour profile of 2 GB before the pixels", png(4, 3, 0, false, rows, cut_iccp)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.bytes;
        bytes.resize(bytes.find("some text") + 9); // the file ends inside the chunk
        expect_refused(load_bytes(dir, bytes), "file ends inside a chunk");
    }
}

// ---- highly compressible valid files keep loading ----

TEST(ImageIO, FlatPicturesAtHighCompressionLoad) {
    TempDir dir;
    const int size = 1024;
    const Bytes flat(static_cast<std::size_t>(size) * size, 200);
    for (const char *extension : {"png", "jpg"}) {
        SCOPED_TRACE(extension);
        const std::string file = dir.file(std::string("flat.") + extension);
        ASSERT_TRUE(ImageIO::save(file, flat, size, size, 1));
        const Loaded loaded = load(file);
        ASSERT_TRUE(loaded.ok) << loaded.error;
        EXPECT_EQ(loaded.width, size);
        EXPECT_EQ(loaded.height, size);
    }
}

TEST(ImageIOJpeg, RefusesArithmeticCoding) {
    TempDir dir;
    const std::string file = dir.file("a.jpg");
    ASSERT_TRUE(ImageIO::save(file, Bytes(16 * 16 * 3, 90), 16, 16, 3));
    std::string bytes = tq::test::read_file(file);
    const std::size_t frame = bytes.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    bytes[frame + 1] = '\xC9'; // extended sequential, arithmetic-coded
    expect_refused(load_bytes(dir, bytes), "arithmetic-coded JPEG files are not supported");
}

} // namespace
