// Images whose headers claim more than their files hold, data that ends early, and the valid files next
// to them that must keep loading.
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/fileio/image_io.h>

#include "image_io_test_support.h"

#include <tests/common/test_data.h>

namespace {

using tq::ImageIO;
using namespace tq::test;

// ---- the reproducers, read in place ----

struct BadFile {
    const char *file;
    // A part of the expected error message, enough to show that the intended check refused the
    // file and not a later one.
    const char *reason;
};

class ImageBadInput : public ::testing::TestWithParam<BadFile> {};

TEST_P(ImageBadInput, FailsFastWithItsReason) {
    // Loads the file from where it lies instead of copying it, so the sizes quoted in the reasons
    // are those of the stored files.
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
                      BadFile{"ppm_width_9999999999.ppm", "PNM width 9999999999 is beyond the range of an int"},
                      BadFile{"pnm_header_only_2x3.pgm", "PNM pixel data holds 0 bytes, 2 x 3 needs 6"},
                      BadFile{"pnm_comment_1mb_no_data.pgm", "PNM pixel data holds 0 bytes, 1000 x 1000 needs 1000000"},
                      BadFile{"ppm_cut_1_byte.ppm", "PNM pixel data holds 272 bytes, 13 x 7 needs 273"},
                      BadFile{"bmp_cut_1_byte.bmp", "file ends before the image data does"},
                      BadFile{"tga_rle_cut_1_byte.tga", "file ends before the image data does"},
                      BadFile{"pic_no_channels.pic", "PIC packet 1 stores no channel"},
                      BadFile{"pic_14kb_16384x8192.pic", "cannot fit in a file of 14444 bytes"}),
    [](const ::testing::TestParamInfo<BadFile> &info) {
        // Test names may hold only letters, digits and underscores, so "pic_no_channels.pic"
        // becomes "pic_no_channels_pic". Two file names that differ only in punctuation would
        // clash.
        std::string name = info.param.file;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// ---- Radiance HDR scanlines ----

struct HdrCase {
    const char *name;
    std::string bytes;
    // When false, the error must mention HDR, so that a refusal for some unrelated reason does not
    // pass.
    bool loads;
};

TEST(ImageIOHdr, FollowsEveryScanlineWithinTheFile) {
    // A run-length scanline opens with four marker bytes, so index 4 is the first count. A count
    // above 128 repeats the next byte count - 128 times, and a smaller one is a dump of that many
    // literal bytes.
    const std::string line = rle_scanline(9);
    std::string zero_counts = line; // empty dumps before the first component's run are no-ops
    zero_counts.insert(4, std::string(3, '\0'));
    std::string long_run = line;
    // A run of 138 - 128 = 10 values, one more than the scanline is wide.
    long_run[4] = static_cast<char>(128 + 10);
    std::string long_dump = line; // a dump of 9 bytes where 1 follows
    long_dump[4] = 9;
    // Run-length scanlines need a width of at least 8, so 4 x 2 is flat. Flat pixels that follow a
    // run-length scanline must cover the whole 9 x 2 picture again: 18 of them load and 17 are
    // refused, although only 9 pixels seem to be left. The cut dump keeps 6 bytes: the marker, the
    // count 9 and one value.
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
        // The sizes are asserted before the pointer to the last pixel is formed, which would be
        // out of range for empty data.
        ASSERT_EQ(loaded.channels, 3);
        ASSERT_EQ(loaded.data.size(), static_cast<std::size_t>(loaded.width * loaded.height * 3));
        // stb_image's tone curve: 255 x value^(1 / 2.2), rounded.
        const unsigned char *last = &loaded.data[loaded.data.size() - 3];
        // The last pixel is the one that data running out early would spoil. Its components 1, 0.5
        // and 0.25 come out near 255, 186 and 136; the 0.5 added below is the decoder's rounding
        // before it truncates, and the tolerance of 1 covers the truncation.
        EXPECT_EQ(last[0], 255);
        EXPECT_NEAR(last[1], 255 * std::pow(0.5, 1 / 2.2) + 0.5, 1.0);
        EXPECT_NEAR(last[2], 255 * std::pow(0.25, 1 / 2.2) + 0.5, 1.0);
    }
}

// ---- GIF and PSD: a tiny valid file loads, the same file claiming a large picture does not ----

TEST(ImageIO, CompressedFormatsHoldAtMostTheirBestRatio) {
    TempDir dir;
    // The small file shows that the builder makes valid data, so the refusals below come from the
    // claimed size and not from a malformed file.
    const Loaded small_gif = load_bytes(dir, gif(2, 2));
    ASSERT_TRUE(small_gif.ok) << small_gif.error;
    EXPECT_EQ(small_gif.data, (Bytes{10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 255}));
    const Loaded small_psd = load_bytes(dir, psd(2, 2, 3));
    ASSERT_TRUE(small_psd.ok) << small_psd.error;
    EXPECT_EQ(small_psd.data[0], 60);
    EXPECT_EQ(small_psd.data[2], 160);

    // The builder gets only a larger width and height here, so the compressed data would have to
    // expand beyond what the format can reach.
    expect_refused(load_bytes(dir, gif(2000, 2000)), "image of 2000 x 2000 pixels cannot fit in a file of");
    expect_refused(load_bytes(dir, psd(200, 200, 3)), "image of 200 x 200 pixels cannot fit in a file of");
    // No channels means no pixel data to hold the picture, so this is refused at a size that loads
    // with three channels.
    expect_refused(load_bytes(dir, psd(2, 2, 0)), "cannot fit");
}

// ---- PSD: our own decoder of the merged image ----

TEST(ImageIOPsd, DecodesTheMergedImageAndRefusesWhatItCannot) {
    // Puts the two-byte compression field, most significant byte first, in front of the pixel
    // data: 0 is raw and 1 is run-length.
    const auto planes = [](int compression, const std::string &data) {
        std::string bytes;
        append<std::uint16_t>(bytes, static_cast<std::uint16_t>(compression), true);
        return bytes + data;
    };
    const std::string rgb_2x1 = {10, 20, 30, 40, 50, 60};     // R R G G B B
    // Run-length data starts with a two-byte length for each row of each channel. They are left at
    // zero and the file still has to load, so the decoder must follow the packets and not these
    // lengths.
    std::string rle_16 = planes(1, std::string(2 * 2, '\0')); // 2 x 1, 16 bits, two channels
    // 0xFD is -3 as a signed byte and repeats the next byte 1 + 3 = 4 times, which fills the first
    // plane with 7. The count 3 then copies 3 + 1 = 4 literal bytes, the samples 0x0102 and
    // 0x0304, whose high bytes are 1 and 3.
    rle_16 += std::string{static_cast<char>(0xFD), 7} + std::string{3, 1, 2, 3, 4};
    // Planes are stored one after another, so pixel 0 of the raw case takes 10, 30 and 50. In the
    // matte case 100 x 0.2 + 255 x 0.8 = 224, with 0.2 stored as alpha 51; a stored 0 would give
    // (0 - 204) / 0.2 = -1020 and is clamped to 0. The run beyond its plane writes 4 bytes where
    // the plane has 2.
    const struct {
        const char *name;
        std::string bytes;
        Bytes rgba;         // when it loads
        const char *reason; // else the reason
    } cases[] = {
        {"raw, 8 bits", psd_header(2, 1, 3) + planes(0, rgb_2x1), {10, 30, 50, 255, 20, 40, 60, 255}, ""},
        {"raw, 16 bits keep the high byte",
         psd_header(1, 1, 1, 16) + planes(0, std::string{9, 99}),
         {9, 0, 0, 255},
         ""},
        {"run-length, 16 bits", psd_header(2, 1, 2, 16) + rle_16, {7, 1, 0, 255, 7, 3, 0, 255}, ""},
        // matted against white: colour x under alpha a is stored as x a + 255 (1 - a); 224 is 100 under 0.2
        {"white matte removed, a colour below it clamped",
         psd_header(1, 2, 4) + planes(0, std::string{static_cast<char>(224), 0, 0, 0, 0, 0} + std::string{51, 51}),
         {100, 0, 0, 51, 0, 0, 0, 51},
         ""},
        {"more than 4 channels",
         psd_header(1, 1, 5) + planes(0, std::string{1, 2, 3, static_cast<char>(255), 5}),
         {1, 2, 3, 255},
         ""},
        {"version 2",
         [] {
             std::string b = psd_header(1, 1, 3) + "\0\0" + "abc";
             // The low byte of the version, which follows the four-byte signature, most
             // significant byte first.
             b[5] = 2;
             return b;
         }(),
         {},
         "PSD version 2 is not supported"},
        {"17 channels",
         psd_header(1, 1, 17) + planes(0, std::string(17, 'x')),
         {},
         "PSD channel count 17 is beyond 16"},
        {"1 bit", psd_header(1, 1, 3, 1) + planes(0, "abc"), {}, "PSD bit depth 1 is not supported"},
        {"greyscale", psd_header(1, 1, 1, 8, 1) + planes(0, "a"), {}, "PSD colour mode 1 is not supported"},
        {"compression 2", psd_header(1, 1, 3) + planes(2, "abc"), {}, "PSD compression 2 is not supported"},
        {"section beyond the file",
         psd_header(1, 1, 3).substr(0, 26) + "\x7F\0\0\0" + std::string(10, '\0'),
         {},
         "PSD file ends before its pixel data"},
        {"run beyond its plane",
         psd_header(2, 1, 1) + planes(1, std::string{0, 0, static_cast<char>(0xFD), 5}),
         {},
         "PSD run-length data of channel 0 is corrupt or ends early"},
        {"raw planes one byte short",
         psd_header(2, 1, 3) + planes(0, rgb_2x1.substr(1)),
         {},
         "image of 2 x 1 pixels cannot fit in a file of"},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Loaded loaded = load_bytes(dir, c.bytes);
        // An empty reason marks a case that must load.
        if (*c.reason != '\0') {
            expect_refused(loaded, c.reason);
            continue;
        }
        ASSERT_TRUE(loaded.ok) << loaded.error;
        // Four channels are reported whatever the file stores: missing colours come out as 0 and a
        // missing alpha as 255.
        EXPECT_EQ(loaded.channels, 4);
        ASSERT_EQ(loaded.data.size(), c.rgba.size());
        // A difference of 1 is allowed because removing the matte divides by the alpha and may
        // round either way.
        for (std::size_t i = 0; i < c.rgba.size(); ++i)
            EXPECT_NEAR(loaded.data[i], c.rgba[i], 1) << "byte " << i;
    }
}

// ---- PNM: the header's numbers are read before the decoder parses them into ints ----

TEST(ImageIOPnm, HeaderNumbersBeyondAnIntAreRefused) {
    const std::string pixels = {10, 20, 30, 40, 50, 60};
    // 4294967297 is 2^32 + 1 and 4294967551 is 2^32 + 255, so in 32 bits they would pass for a
    // height of 1 and a maximum of 255. 2147483647 still fits an int and has to be stopped by the
    // pixel limit instead. Digits inside comments must not be read as sizes.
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
        // The pixels must match too, since a header reader that lost its place in the comments
        // would take them from the wrong offset.
        EXPECT_EQ(loaded.data, Bytes(pixels.begin(), pixels.end()));
    }
}

TEST(ImageIOPnm, SamplesAreScaledByTheMaximumValue) {
    const auto file = [](const char *name) { return read_file(tav_test::bad_input_file(name)); };
    // Samples become sample x 255 / maximum, rounded to nearest: 128 of 256 is 127.5 and gives
    // 128, and 255 of 65535 is 0.99 and gives 1. A sample above the maximum is clamped to 255 and
    // does not wrap. A maximum over 255 means two bytes a sample, so 2 x 1 then needs 4 bytes.
    const struct {
        const char *name;
        std::string bytes;
        Bytes samples;      // the 8-bit samples, when it loads
        const char *reason; // else the reason
    } cases[] = {
        {"maximum 255", "P5 3 1 255\n" + std::string{0, '\x80', '\xFF'}, {0, 128, 255}, ""},
        {"maximum 7", file("pnm_maxval7.pgm"), {0, 36, 109, 182, 255, 255}, ""},
        {"maximum 1000, two bytes a sample", file("pnm_16bit_maxval1000.pgm"), {0, 51, 102, 153, 204, 255}, ""},
        {"maximum 1", "P5 2 1 1\n" + std::string{0, 1}, {0, 255}, ""},
        {"maximum 256, most significant byte first", "P5 2 1 256\n" + std::string{1, 0, 0, '\x80'}, {255, 128}, ""},
        {"maximum 65535, RGB", "P6 1 1 65535\n" + std::string{'\xFF', '\xFF', '\x80', 0, 0, '\xFF'}, {255, 128, 1}, ""},
        {"samples above the maximum", "P5 2 1 7\n" + std::string{8, '\xC8'}, {255, 255}, ""},
        {"bytes after the pixels", "P5 1 1 255\n" + std::string{9, 9, 9}, {9}, ""},
        {"maximum 0", "P5 2 1 0\n" + std::string{0, 0}, {}, "PNM maximum value 0 is outside 1 to 65535"},
        {"maximum 65536", "P5 1 1 65536\n" + std::string{0, 0}, {}, "PNM maximum value 65536 is outside 1 to 65535"},
        {"maximum missing", "P5 1 1 \n" + std::string{0, 0}, {}, "PNM maximum value is missing"},
        {"no white space after the maximum", "P5 1 1 255x" + std::string{0}, {}, "not followed by white space"},
        {"one byte short", "P5 2 1 255\n" + std::string{1}, {}, "PNM pixel data holds 1 bytes, 2 x 1 needs 2"},
        {"two-byte samples one byte short", "P5 2 1 1000\n" + std::string{0, 1, 2}, {}, "holds 3 bytes, 2 x 1 needs 4"},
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
        EXPECT_EQ(loaded.data, c.samples);
    }
}

TEST(ImageIOPnm, FlipsAndConvertsLikeTheOtherFormats) {
    TempDir dir;
    const std::string file = dir.file("rgb.ppm");
    write_file(file, "P6 1 2 255\n" + std::string{10, 20, 30, 40, 50, 60});
    Bytes data;
    int width = 0, height = 0, channels = 0;
    // Asks for four channels and a vertical flip. The data gains an alpha of 255 and starts with
    // the lower row, while the channel count returned stays that of the file, 3.
    ASSERT_TRUE(ImageIO::load(file, data, width, height, channels, 4, true));
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(data, (Bytes{40, 50, 60, 255, 10, 20, 30, 255}));
}

// ---- PIC: stb_image decodes RGBA and converts; a failed decoding must stay a failure ----

TEST(ImageIOPic, FailedPacketsFailAndGoodOnesKeepTheirChannels) {
    const std::string rgb = {10, 20, 30, 40, 50, 60};
    TempDir dir;
    // The mask 0xE0 selects red, green and blue, one bit each from the top; 0xF0 adds alpha. The
    // packet type 0 is uncompressed, 1 pure run-length and 2 mixed.
    const Loaded loaded = load_bytes(dir, pic(2, 0, 0xE0, rgb));
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.channels, 3);
    EXPECT_EQ(loaded.data, Bytes(rgb.begin(), rgb.end()));
    const std::string file = dir.file("rgb.pic");
    tq::test::write_file(file, pic(2, 0, 0xE0, rgb));
    Bytes rgba;
    int width = 0, height = 0, channels = 0;
    ASSERT_TRUE(ImageIO::load(file, rgba, width, height, channels, 4, false));
    // The count is that of the file even though the data was converted to RGBA.
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(rgba, (Bytes{10, 20, 30, 255, 40, 50, 60, 255}));
    const Loaded with_alpha = load_bytes(dir, pic(1, 0, 0xF0, std::string{1, 2, 3, 4}));
    ASSERT_TRUE(with_alpha.ok) << with_alpha.error;
    EXPECT_EQ(with_alpha.data, (Bytes{1, 2, 3, 4}));

    // Type 3 is none of the three packet types.
    expect_refused(load_bytes(dir, pic(2, 3, 0xE0, rgb)), "bad format");
    // 108 bytes come before the pixels and 4 of the 6 needed follow, which makes the 112 in the
    // message.
    expect_refused(load_bytes(dir, pic(2, 0, 0xE0, rgb.substr(0, 4))), "cannot fit in a file of 112 bytes");
    // The count 0 announces one raw pixel, so the data ends before the second pixel of the row.
    // This passes the size check, since mixed packets can be short, and has to fail in the
    // decoder.
    expect_refused(load_bytes(dir, pic(2, 2, 0xE0, '\0' + rgb.substr(0, 3))), "bad file");
    // 0x0F sets none of the four channel bits, so such a packet would fill no pixel.
    expect_refused(load_bytes(dir, pic(2, 0, 0x0F, rgb)), "PIC packet 1 stores no channel");
}

TEST(ImageIOPic, EveryRowNeedsARunPerPacket) {
    // 1000 rows of one pure run-length packet of one channel: at least 2 bytes a row
    TempDir dir;
    std::string rows;
    for (int y = 0; y < 1000; ++y)
        rows += std::string{2, 77};
    // The mask 0x80 leaves one channel, so a row is the count 2 and the value 77. The builder
    // writes a small height, which is replaced below, most significant byte first.
    std::string whole = pic(2, 1, 0x80, rows);
    whole[94] = static_cast<char>(1000 >> 8), whole[95] = static_cast<char>(1000 & 0xFF); // the height
    const Loaded loaded = load_bytes(dir, whole);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.height, 1000);
    // The file has 108 + 1000 x 2 = 2108 bytes, but 1200 rows would need at least 2400 for their
    // packets alone.
    whole[94] = static_cast<char>(1200 >> 8), whole[95] = static_cast<char>(1200 & 0xFF);
    expect_refused(load_bytes(dir, whole), "image of 2 x 1200 pixels cannot fit in a file of 2108 bytes");
}

// ---- BMP: stb_image reads pixels for every compression value it does not refuse ----

TEST(ImageIOBmp, ClaimedPixelsAreBoundedWhateverTheCompressionField) {
    // Builds a file of headers alone, 14 + 108 = 122 bytes, whose pixel offset is its very end.
    // This local lambda hides the shared bmp helper that the next test uses.
    const auto bmp = [](std::uint32_t compression, std::uint16_t bits) {
        std::string bytes = "BM";
        append<std::uint32_t>(bytes, 122);
        append<std::uint32_t>(bytes, 0);
        append<std::uint32_t>(bytes, 122); // pixel data offset
        append<std::uint32_t>(bytes, 108); // information header size
        // 10000 x 10000 stays below the limit of 134217728 pixels, so the refusal has to come from
        // the file size.
        append<std::uint32_t>(bytes, 10000);
        append<std::uint32_t>(bytes, 10000);
        append<std::uint16_t>(bytes, 1);
        append<std::uint16_t>(bytes, bits);
        append<std::uint32_t>(bytes, compression);
        // Zeros fill the remaining fields of the information header, so the size is the same in
        // every case.
        return bytes + std::string(122 - bytes.size(), '\0');
    };
    // The compression and bit depth vary because the check must hold for each combination that the
    // decoder would go on to read. Run-length is the exception: the decoder refuses it by itself,
    // with a different message.
    const struct {
        const char *name;
        std::string bytes;
        const char *reason;
    } cases[] = {
        {"none", bmp(0, 24), "image of 10000 x 10000 pixels cannot fit in a file of 122 bytes"},
        {"bit fields", bmp(3, 32), "cannot fit in a file of 122 bytes"},
        {"negative, read as none", bmp(0xC5000000u, 24), "cannot fit in a file of 122 bytes"},
        {"88 bits a pixel, read as 32", bmp(0, 88), "cannot fit in a file of 122 bytes"},
        {"run-length, refused by the decoder", bmp(1, 8), "unknown image type"},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(load_bytes(dir, c.bytes), c.reason);
    }
}

// A BMP stored top row first gives its height negative: the limits hold for its absolute value.
TEST(ImageIOBmp, TopDownSizeIsCheckedByItsAbsoluteHeight) {
    const std::string top_down = read_file(tav_test::bad_input_file("bmp_top_down_13x7.bmp"));
    // 16384 x 8192 is exactly 134217728 pixels and passes the limit, so it fails on the file size;
    // one more row fails on the limit. The absolute value of INT_MIN is 2147483648, which does not
    // fit an int, so it has to be taken in a wider type.
    const struct {
        const char *name;
        std::string bytes;
        const char *reason;
    } cases[] = {
        {"at the pixel limit", bmp(16384, -8192, 24, ""),
         "image of 16384 x 8192 pixels cannot fit in a file of 54 bytes"},
        {"over the pixel limit", bmp(16384, -8193, 24, ""),
         "image of 16384 x 8193 pixels exceeds the limit of 134217728 pixels"},
        {"the least int", bmp(1, INT_MIN, 24, ""), "image of 1 x 2147483648 pixels exceeds the limit"},
        {"13 x 7 without its last pixel byte", top_down.substr(0, top_down.size() - 2), // the last is padding
         "file ends before the image data does"},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(load_bytes(dir, c.bytes), c.reason);
    }
}

// ---- TGA: the header, the image id and the colour map come before the pixels ----

TEST(ImageIOTga, HeaderIdAndColourMapCountTowardsTheLeastSize) {
    // 2 x 1, indexed, a colour map of 2 BGR entries, origin top left
    std::string indexed = {0, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 1, 0, 8, 0x20};
    // The map holds (10, 20, 30) and (60, 50, 40) reversed, that is (40, 50, 60), stored as BGR.
    // The indices 1, 0 then put the second entry first. Header, map and indices take 18 + 6 + 2 =
    // 26 bytes.
    indexed += std::string{30, 20, 10, 60, 50, 40} + std::string{1, 0};
    std::string long_id = indexed; // an image id of 9 bytes would leave 1 byte for the colour map and pixels
    // The file would now need 18 + 9 + 6 + 2 = 35 bytes, and it still has 26.
    long_id[0] = 9;
    std::string big_map = indexed; // 300 colour map entries
    // The entry count has its low byte first: 44 + 1 x 256 = 300, which takes 900 bytes at 3 bytes
    // an entry.
    big_map[5] = 44, big_map[6] = 1;
    std::string cut_header(17, '\0'); // 10000 x 10000 uncompressed, the last header byte missing
    // 0x2710 is 10000, stored low byte first for both the width and the height.
    cut_header[2] = 2, cut_header[12] = 0x10, cut_header[13] = 0x27, cut_header[14] = 0x10, cut_header[15] = 0x27;
    cut_header[16] = 24;
    TempDir dir;
    const Loaded loaded = load_bytes(dir, indexed);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.data, (Bytes{40, 50, 60, 10, 20, 30}));
    expect_refused(load_bytes(dir, long_id), "image of 2 x 1 pixels cannot fit in a file of 26 bytes");
    expect_refused(load_bytes(dir, big_map), "image of 2 x 1 pixels cannot fit in a file of 26 bytes");
    expect_refused(load_bytes(dir, cut_header), "image of 10000 x 10000 pixels cannot fit in a file of 17 bytes");
}

// ---- PNG: hand-made files, stored (uncompressed) deflate ----

std::uint32_t crc32(const std::string &bytes) {
    // The PNG checksum, taken bit by bit from the lowest bit up: it starts from all ones and is
    // inverted at the end. In the inner loop, 0 - (crc & 1) is all ones or zero, so the polynomial
    // is applied only when the bit shifted out is set.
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
    // The length counts the data alone, while the checksum covers the type and the data.
    append<std::uint32_t>(out, static_cast<std::uint32_t>(data.size()), true);
    append<std::uint32_t>(out, crc32(type + data), true);
    // Puts the type and data between the length, bytes 0 to 3, and the checksum written just
    // before.
    out.insert(4, type + data);
    return out;
}

// A chunk header that declares `length` bytes, followed by only a few.
std::string cut_chunk(const std::string &type, std::uint32_t length) {
    std::string out;
    append<std::uint32_t>(out, length, true);
    // No checksum follows. The text doubles as the marker by which the chunk test finds where to
    // end the file.
    return out + type + "some text";
}

std::string zlib_stored(const std::string &raw) {
    std::string out = "\x78\x01";
    out += '\x01'; // one final stored block
    // A stored block gives its length in 16 bits and then the complement of it, low byte first, so
    // raw must stay below 65536 bytes.
    append<std::uint16_t>(out, static_cast<std::uint16_t>(raw.size()));
    append<std::uint16_t>(out, static_cast<std::uint16_t>(~raw.size()));
    out += raw;
    // Adler-32, which closes the zlib stream: a sums the bytes starting from 1, b sums the values
    // of a, both modulo 65521, and b goes into the upper half.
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
    // Each pass is the first column, the first row, the column step and the row step. The plain
    // layout is a single pass that starts at 0, 0 with steps of 1.
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const int plain[1][4] = {{0, 0, 1, 1}};
    const auto &steps = interlaced ? passes : plain;
    std::string raw;
    for (int p = 0; p < (interlaced ? 7 : 1); ++p) {
        const int *s = steps[p];
        // A pass without columns stores nothing, not even filter bytes. A picture 4 wide has none
        // in the second pass, which starts at column 4. A pass without rows needs no such check,
        // since its loop does not run.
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
    // Eight bits a sample, then the colour type, the compression and filter methods, both 0, and
    // the interlace flag.
    header += std::string{8, static_cast<char>(colour_type), 0, 0, static_cast<char>(interlaced ? 1 : 0)};
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + before_data + chunk("IDAT", zlib_stored(rows)) + after_data +
           chunk("IEND", "");
}

TEST(ImageIOPng, InterlacedAndPlainRowsGiveOnePicture) {
    // 11 x 7 is large enough for all seven passes to hold pixels. The values run from 1 to 76 x 3
    // + 1 = 229 without wrapping, so each pixel is unique and a misplaced one shows.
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
    // The length is given because the text holds a zero byte, at which a plain literal would end.
    const std::string text = chunk("tEXt", std::string("Comment\0fine", 12));
    const std::string cut_text = cut_chunk("tEXt", 0x7F000025u);
    const std::string cut_ztxt = cut_chunk("zTXt", 0x20000000u);
    const std::string cut_iccp = cut_chunk("iCCP", 0x7F000000u);
    TempDir dir;
    // Whole text chunks on both sides of the pixels must do no harm, so the refusals below are due
    // to the cut and not to the chunk type.
    EXPECT_TRUE(load_bytes(dir, png(4, 3, 0, false, rows, text, text)).ok);
    // A palette with transparency still becomes RGBA.
    const std::string palette = chunk("PLTE", std::string{1, 2, 3, 4, 5, 6}) + chunk("tRNS", std::string(1, '\0'));
    // The row is a filter byte and the indices 0 and 1. The transparency chunk has one entry, so
    // palette entry 0 gets alpha 0 and entry 1 stays at 255.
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
        // Drops the chunks written after the marker as well. In the first two cases the pixel data
        // before it is still complete, and the file is refused all the same.
        bytes.resize(bytes.find("some text") + 9); // the file ends inside the chunk
        expect_refused(load_bytes(dir, bytes), "file ends inside a chunk");
    }
}

// ---- highly compressible valid files keep loading ----

TEST(ImageIO, FlatPicturesAtHighCompressionLoad) {
    TempDir dir;
    const int size = 1024;
    // One value over 1024 x 1024 pixels compresses about as well as these formats can, so a size
    // check that is too strict would refuse these files.
    const Bytes flat(static_cast<std::size_t>(size) * size, 200);
    for (const char *extension : {"png", "jpg"}) {
        SCOPED_TRACE(extension);
        const std::string file = dir.file(std::string("flat.") + extension);
        ASSERT_TRUE(ImageIO::save(file, flat, size, size, 1));
        const Loaded loaded = load(file);
        ASSERT_TRUE(loaded.ok) << loaded.error;
        // Only the size is compared, because JPEG does not promise exact pixels.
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
    // Without this check a failed search would go on to change byte 0, since npos + 1 wraps to 0.
    ASSERT_NE(frame, std::string::npos);
    // Only the frame marker changes, from baseline C0 to C9, so the marker alone has to lead to
    // the refusal.
    bytes[frame + 1] = '\xC9'; // extended sequential, arithmetic-coded
    expect_refused(load_bytes(dir, bytes), "arithmetic-coded JPEG files are not supported");
}

} // namespace
