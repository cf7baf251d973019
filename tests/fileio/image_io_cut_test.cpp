// Files cut short: every prefix of a whole image is refused, or loads as exactly the whole image (the bytes
// cut off held no pixels). No decoder may make up the pixels that are missing.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/fileio/image_io.h>
#include <tavmar/fileio/image_io_bmp.h>
#include <tavmar/fileio/image_io_tga.h>

#include "image_io_test_support.h"

#include <tests/common/test_data.h>

namespace {

using tq::ImageIO;
using namespace tq::test;

// Loads `whole`, which must load, and each of its prefixes.
void expect_prefixes_refused_or_whole(const TempDir &dir, const std::string &whole) {
    // The whole file is the reference for its prefixes. An ASSERT here returns from this helper
    // alone, so a caller that loops over cases goes on to its next one.
    const Loaded full = load_bytes(dir, whole);
    ASSERT_TRUE(full.ok) << full.error;
    // Starts with the empty file and stops one byte before the end, so the shortest cut removes a
    // single byte.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const Loaded cut = load_bytes(dir, whole.substr(0, length));
        if (!cut.ok) {
            // A refused load must also hand back no data, or pixels decoded before the error could
            // be taken for a picture.
            ASSERT_TRUE(cut.data.empty());
            continue;
        }
        // Joined into one condition so that a mismatch reports the prefix length instead of both
        // pixel buffers.
        ASSERT_TRUE(cut.width == full.width && cut.height == full.height && cut.channels == full.channels &&
                    cut.data == full.data)
            << "the first " << length << " of " << whole.size() << " bytes load with other pixels";
    }
}

// A width x height x channels image with runs of equal pixels and single ones.
Bytes runs_and_steps(int width, int height, int channels) {
    Bytes data;
    // The first half of the pixels, rounded down, are equal and the rest change by 37 modulo 256,
    // so a run-length encoder meets both repeats and single pixels. For 7 x 3, pixels 0 to 9 hold
    // 40 + c and pixel 10 starts with 370 % 256 = 114.
    for (int i = 0; i < width * height; ++i)
        for (int c = 0; c < channels; ++c)
            data.push_back(static_cast<unsigned char>(i < width * height / 2 ? 40 + c : (i * 37 + c * 11) % 256));
    return data;
}

// The bytes of a file written by one of our writers.
template <class Write> std::string written(const TempDir &dir, const std::string &name, Write write) {
    const std::string file = dir.file(name);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(write(file));
    return read_file(file);
}

TEST(ImageIOCut, PrefixesOfEveryFormatAreRefusedOrWhole) {
    TempDir dir;
    const Bytes rgb = runs_and_steps(7, 3, 3);
    const Bytes rgba = runs_and_steps(7, 3, 4);
    const std::string three = {10, 20, 30}, six = {10, 20, 30, 40, 50, 60};
    const std::string hdr_line = rle_scanline(9);
    // Each entry holds a whole valid file. In the hand-made PIC packets, '\x81' repeats one pixel
    // 129 - 127 = 2 times and '\x01' announces 1 + 1 = 2 raw pixels. The last PPM needs 1 x 2
    // pixels x 3 samples x 2 bytes = 12 bytes.
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"bmp, rows padded",
         written(dir, "a.bmp", [&](const std::string &f) { return ImageIO::save(f, rgb, 7, 3, 3); })},
        {"bmp, own writer",
         written(dir, "b.bmp", [&](const std::string &f) { return tq::io::save_bmp(f, rgba, 7, 3); })},
        {"bmp, top row first", read_file(tav_test::bad_input_file("bmp_top_down_13x7.bmp"))},
        {"tga, run-length",
         written(dir, "a.tga", [&](const std::string &f) { return ImageIO::save(f, rgb, 7, 3, 3); })},
        {"tga, own writer",
         written(dir, "b.tga", [&](const std::string &f) { return tq::io::save_tga(f, rgba, 7, 3); })},
        {"png", written(dir, "a.png", [&](const std::string &f) { return ImageIO::save(f, rgb, 7, 3, 3); })},
        {"jpeg", written(dir, "a.jpg", [&](const std::string &f) { return ImageIO::save(f, rgb, 7, 3, 3); })},
        {"gif", gif(2, 2)},
        {"psd, raw", psd(2, 2, 3)},
        {"psd, run-length", psd_rle(150, 2, 4)},
        {"hdr, run-length", hdr_header(9, 2) + hdr_line + hdr_line},
        {"hdr, flat", hdr_header(4, 2) + flat_pixels(8)},
        {"pic, uncompressed", pic(2, 0, 0xE0, six)},
        {"pic, pure run-length", pic(2, 1, 0xE0, '\x02' + three)},
        {"pic, mixed repeat", pic(2, 2, 0xF0, '\x81' + three + '\x04')},
        {"pic, mixed raw", pic(2, 2, 0xE0, '\x01' + six)},
        {"pgm", "P5 3 2 255\n" + std::string{1, 2, 3, 4, 5, 6}},
        {"ppm, two bytes a sample", "P6 1 2 1000\n" + std::string(12, '\x01')},
    };
    for (const auto &c : cases) {
        // The helper's failures carry the helper's own position, so the trace is what tells which
        // format failed.
        SCOPED_TRACE(c.name);
        expect_prefixes_refused_or_whole(dir, c.bytes);
    }
}

TEST(ImageIOCut, ReproducersAreRefusedWhereTheirWholeFilesLoad) {
    const auto bad_input = [](const char *name) { return read_file(tav_test::bad_input_file(name)); };
    const struct {
        const char *cut;
        std::string whole; // the control, or the cut file with its last byte back
        int width, height;
    } cases[] = {
        {"bmp_cut_1_byte.bmp", bad_input("control_bmp_full.bmp"), 13, 7},
        {"tga_rle_cut_1_byte.tga", bad_input("tga_rle_cut_1_byte.tga") + '\x01', 13, 7},
        {"ppm_cut_1_byte.ppm", bad_input("ppm_cut_1_byte.ppm") + '\x01', 13, 7},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cut);
        // Shows that the cut file lacks exactly the last byte of the whole one, so that nothing
        // else can explain why one loads and the other does not.
        ASSERT_EQ(bad_input(c.cut), c.whole.substr(0, c.whole.size() - 1));
        const Loaded whole = load_bytes(dir, c.whole);
        ASSERT_TRUE(whole.ok) << whole.error;
        EXPECT_EQ(whole.width, c.width);
        EXPECT_EQ(whole.height, c.height);
        // Stricter than the prefix check below, which would also accept this cut if it loaded as
        // the whole picture: here a pixel byte is missing, so it has to be refused.
        EXPECT_FALSE(load(tav_test::bad_input_file(c.cut)).ok);
        expect_prefixes_refused_or_whole(dir, c.whole);
    }
}

// ---- files written by another encoder ----

const char *const encoder_script = R"(import sys
from PIL import Image
path, format, mode, width, height, pixels = sys.argv[1:7]
options = dict(option.split("=") for option in sys.argv[7:])
size, pixels = (int(width), int(height)), bytes.fromhex(pixels)
image = Image.frombytes("I", size, pixels, "raw", mode) if mode == "I;16" else Image.frombytes(mode, size, pixels)
image.save(path, format, **options)
)";

const char *const python = "/usr/bin/python3";

std::string hex(const Bytes &bytes) {
    // Two digits a byte, high half first, as the script's bytes.fromhex reads them: 165 becomes
    // "a5". Hex lets zero bytes and shell characters pass through a command line.
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char b : bytes)
        out += {digits[b >> 4], digits[b & 15]};
    return out;
}

struct EncoderCase {
    const char *name;
    const char *format; // PIL's
    const char *mode;   // PIL's: L, RGB, RGBA, or I;16 (samples of two bytes, least significant first)
    // Goes onto the command line unquoted as key=value words, which the script splits at "=" and
    // passes to save; empty means no options.
    const char *options;
    // Also the channel count of the source pixels, except for I;16, whose source has two bytes for
    // its one sample.
    int channels; // what the loaded picture is converted to
};

class ImageFromOtherEncoder : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(ImageFromOtherEncoder, LoadsWholeAndRefusesOrKeepsItsPrefixes) {
    // Checked first so that a missing package is reported as such and not as a failed encoding.
    ASSERT_EQ(std::system((std::string(python) + " -c 'import PIL.Image' >/dev/null 2>&1").c_str()), 0)
        << python << " with PIL is missing: scripts/install-deps.sh installs python3-pil";
    const EncoderCase &format = GetParam();
    const int width = 7, height = 5;
    const bool wide = std::string(format.mode) == "I;16";
    const Bytes source = runs_and_steps(width, height, wide ? 2 : format.channels);
    Bytes expected = source;
    // Adding half the divisor rounds to the nearest value. The first pixel has the bytes 40 and
    // 41, so the sample is 40 + 41 x 256 = 10536, and (10536 x 510 + 65535) / 131070 gives 41.
    if (wide) { // two-byte samples scaled to 8 bits by their maximum, 65535
        expected.clear();
        for (std::size_t i = 0; i < source.size(); i += 2)
            expected.push_back(static_cast<unsigned char>(((source[i] | source[i + 1] << 8) * 510 + 65535) / 131070));
    }

    TempDir dir;
    const std::string script = dir.file("encode.py");
    // The name has no extension, so the loader has to tell the format from the contents.
    const std::string file = dir.file("encoded");
    write_file(script, encoder_script);
    // The mode is quoted because the shell would end the command at the semicolon of I;16.
    const std::string command = std::string(python) + " " + script + " " + file + " " + format.format + " '" +
                                format.mode + "' " + std::to_string(width) + " " + std::to_string(height) + " " +
                                hex(source) + " " + format.options;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    Bytes data;
    int w = 0, h = 0, c = 0;
    ASSERT_TRUE(ImageIO::load(file, data, w, h, c, format.channels, false));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    // Exact equality is possible because the formats and modes listed below lose nothing for these
    // pixels.
    EXPECT_EQ(data, expected);
    // Loads the file again through load_bytes, so the prefixes are compared with that result and
    // not with the converted pixels above.
    expect_prefixes_refused_or_whole(dir, read_file(file));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ImageFromOtherEncoder,
    ::testing::Values(EncoderCase{"bmp_rgb", "BMP", "RGB", "", 3}, EncoderCase{"bmp_palette", "BMP", "L", "", 1},
                      EncoderCase{"tga_rgba", "TGA", "RGBA", "", 4},
                      EncoderCase{"tga_rle", "TGA", "RGB", "compression=tga_rle", 3},
                      EncoderCase{"gif_grey", "GIF", "L", "", 1}, EncoderCase{"ppm_rgb", "PPM", "RGB", "", 3},
                      EncoderCase{"pgm_grey", "PPM", "L", "", 1}, EncoderCase{"pgm_16bit", "PPM", "I;16", "", 1}),
    [](const ::testing::TestParamInfo<EncoderCase> &info) { return std::string(info.param.name); });

} // namespace
