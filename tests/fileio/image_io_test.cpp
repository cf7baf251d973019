/*
 * Checks that pixels survive being written and read back, that the writers put the right bytes in
 * their headers, and that bad buffers, paths and files are refused. Test images come from
 * pattern(); flipped() and reorder() turn that buffer into the result a writer or loader should
 * give, and expect_bytes_near() compares the two. Round trips alone would miss an error that
 * writer and reader share, so decode() also runs a Python script that reads the files with PIL.
 * Where PIL is absent, the tests that need it fail instead of being skipped. Each test works in
 * its own TempDir, so file names can repeat between tests.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/fileio/image_io.h>

#include "image_io_test_support.h"
#include "mesh_io_test_support.h"

#include <tests/common/test_data.h>

namespace {

using tq::ImageIO;
using tq::test::MeshLogCapture;
using tq::test::TempDir;
using Bytes = std::vector<unsigned char>;

// A width x height x channels image whose every byte differs from its neighbours'.
Bytes pattern(int width, int height, int channels) {
    // Bytes come out row by row from the top, channels interleaved. Pixel (1, 2), channel 1 is 40
    // + 140 + 25 + 3 = 208; larger sums wrap at 256. The unequal factors for x, y and c make
    // swapped rows, columns or channels show up as different bytes.
    Bytes data;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                data.push_back(static_cast<unsigned char>((x * 40 + y * 70 + c * 25 + 3) % 256));
    return data;
}

// The rows in reverse order.
Bytes flipped(const Bytes &data, int width, int height, int channels) {
    // Rows are taken as tightly packed, so `data` must hold at least height * row bytes; the
    // iterator ranges below are not checked against its size.
    const std::size_t row = static_cast<std::size_t>(width * channels);
    Bytes out;
    for (int y = height - 1; y >= 0; --y)
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(y * row),
                   data.begin() + static_cast<std::ptrdiff_t>((y + 1) * row));
    return out;
}

// Each pixel's channels reordered: out channel k takes in channel order[k].
Bytes reorder(const Bytes &data, int channels, const std::vector<int> &order) {
    // `order` may be shorter than `channels`, which drops channels: with 4 channels and order {2,
    // 1, 0}, the pixel 10 20 30 40 becomes 30 20 10. An incomplete pixel at the end of the data is
    // left out.
    Bytes out;
    for (std::size_t p = 0; p + static_cast<std::size_t>(channels) <= data.size();
         p += static_cast<std::size_t>(channels))
        for (int k : order)
            out.push_back(data[p + static_cast<std::size_t>(k)]);
    return out;
}

// The size check has to come first, since the loop indexes both buffers by the length of
// `expected`. Its ASSERT leaves only this helper, so the calling test runs on after a mismatch.
// Taking the worst difference gives one failure per image instead of one per byte.
void expect_bytes_near(const Bytes &expected, const Bytes &actual, int tolerance) {
    ASSERT_EQ(expected.size(), actual.size());
    int worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<int>(expected[i]) - static_cast<int>(actual[i])));
    EXPECT_LE(worst, tolerance);
}

// ---- round trips through our own decoder ----

struct SaveCase {
    std::string extension;
    // Used twice: as the layout of the saved buffer and as the channel count requested from the
    // loader, so both buffers have the same size.
    int channels;
    int tolerance; // per byte; JPEG is lossy
};

class ImageSaveLoad : public ::testing::TestWithParam<SaveCase> {};

TEST_P(ImageSaveLoad, LoadsWhatWasSaved) {
    const SaveCase &format = GetParam();
    TempDir dir;
    // An odd width makes BMP row padding matter: 5 pixels of 3 bytes are 15 bytes, stored as 16.
    // Width and height differ so that swapping them is noticed.
    const int width = 5, height = 3;
    const Bytes data = pattern(width, height, format.channels);
    const std::string file = dir.file("image." + format.extension);
    ASSERT_TRUE(ImageIO::save(file, data, width, height, format.channels, false));

    Bytes loaded;
    int w = 0, h = 0, c = 0;
    ASSERT_TRUE(ImageIO::load(file, loaded, w, h, c, format.channels, false));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    expect_bytes_near(data, loaded, format.tolerance);

    // Saved flipped and loaded flipped gives the same bytes again.
    ASSERT_TRUE(ImageIO::save(file, data, width, height, format.channels, true));
    // The flip argument is false here, so the row reversal done by the save stays visible in the
    // loaded bytes, and the expectation is flipped(data) instead of data. The file from the first
    // half is overwritten.
    ASSERT_TRUE(ImageIO::load(file, loaded, w, h, c, format.channels, false));
    expect_bytes_near(flipped(data, width, height, format.channels), loaded, format.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageSaveLoad,
                         ::testing::Values(SaveCase{"png", 1, 0}, SaveCase{"png", 2, 0}, SaveCase{"png", 3, 0},
                                           SaveCase{"png", 4, 0}, SaveCase{"bmp", 3, 0}, SaveCase{"tga", 4, 0},
                                           SaveCase{"tga", 3, 0}, SaveCase{"jpg", 3, 8}),
                         [](const ::testing::TestParamInfo<SaveCase> &info) {
                             // GoogleTest needs unique names made of letters, digits and
                             // underscores; the extension alone would repeat, so the channel count
                             // is added, as in png1 and png4.
                             return info.param.extension + std::to_string(info.param.channels);
                         });

TEST(ImageIO, LoadReportsFileChannelsAndConvertsOnRequest) {
    TempDir dir;
    const int width = 4, height = 2;
    const Bytes rgb = pattern(width, height, 3);
    const std::string file = dir.file("rgb.png");
    ASSERT_TRUE(ImageIO::save(file, rgb, width, height, 3));

    Bytes data;
    int w = 0, h = 0, c = 0;
    // A requested channel count of 0 means no conversion: the buffer has as many channels as the
    // file, here 3.
    ASSERT_TRUE(ImageIO::load(file, data, w, h, c, 0, false));
    EXPECT_EQ(c, 3);
    EXPECT_EQ(data, rgb);

    ASSERT_TRUE(ImageIO::load(file, data, w, h, c, 0, true));
    EXPECT_EQ(data, flipped(rgb, width, height, 3)) << "flip puts the bottom row first";

    // Asking for 4 channels widens the buffer to 4 * 2 * 4 = 32 bytes, while `c` still reports 3.
    // Code that walks the buffer must therefore step by the requested count, not by `c`. The alpha
    // the file lacks is filled with 255.
    ASSERT_TRUE(ImageIO::load(file, data, w, h, c, 4, false));
    EXPECT_EQ(c, 3) << "channels stays what the file stores";
    ASSERT_EQ(data.size(), static_cast<std::size_t>(width * height * 4));
    for (std::size_t p = 0; p < static_cast<std::size_t>(width * height); ++p) {
        EXPECT_EQ(data[p * 4 + 0], rgb[p * 3 + 0]);
        EXPECT_EQ(data[p * 4 + 3], 255);
    }
}

TEST(ImageIO, SaveChoosesFormatByLowerCasedExtension) {
    TempDir dir;
    const Bytes data = pattern(2, 2, 4);
    {
        MeshLogCapture log;
        // A name without an extension is logged at error level, yet the save succeeds and appends
        // .png to the name.
        EXPECT_TRUE(ImageIO::save(dir.file("shot"), data, 2, 2, 4));
        EXPECT_TRUE(log.contains(el::Level::Error, "No extension specified. Default to png"));
    }
    EXPECT_TRUE(ImageIO::save(dir.file("upper.PNG"), data, 2, 2, 4));
    // A PNG begins with the byte 0x89 followed by the letters PNG, hence the skip of one byte.
    // This shows that the content is PNG, whatever the case of the extension.
    EXPECT_EQ(tq::test::read_file(dir.file("shot.png")).substr(1, 3), "PNG");
    EXPECT_EQ(tq::test::read_file(dir.file("upper.PNG")).substr(1, 3), "PNG");

    // The match is on exact extensions: "jpeg" is refused although "jpg" is accepted, and "ppm" is
    // refused here although save_ppm writes that format when called directly.
    for (const std::string extension : {"jpeg", "ppm", "tif"}) {
        MeshLogCapture log;
        EXPECT_FALSE(ImageIO::save(dir.file("refused." + extension), data, 2, 2, 4));
        EXPECT_TRUE(log.contains(el::Level::Error, "Unsupported file format: " + extension));
    }
    // Comparing the whole listing also shows that the refused saves left no file behind, and that
    // no file named plain "shot" was made.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"shot.png", "upper.PNG"}));
}

// ---- the own writers' headers ----

TEST(ImageIO, OwnWritersHeaders) {
    TempDir dir;
    // A width above 255 is needed to test both bytes of the little-endian width field: 300 = 1 *
    // 256 + 44, so byte 12 is 44 and byte 13 is 1. The file is the 18-byte header plus 2400 bytes
    // of pixels.
    ASSERT_TRUE(tq::io::save_tga(dir.file("a.tga"), pattern(300, 2, 4), 300, 2));
    const std::string tga = tq::test::read_file(dir.file("a.tga"));
    ASSERT_EQ(tga.size(), 18u + 300 * 2 * 4);
    EXPECT_EQ(static_cast<unsigned char>(tga[2]), 2);
    EXPECT_EQ(static_cast<unsigned char>(tga[12]), 44);
    EXPECT_EQ(static_cast<unsigned char>(tga[13]), 1);
    EXPECT_EQ(static_cast<unsigned char>(tga[14]), 2);
    EXPECT_EQ(static_cast<unsigned char>(tga[15]), 0);
    EXPECT_EQ(static_cast<unsigned char>(tga[16]), 32);
    // Bit 5 of the TGA descriptor marks the top row as stored first; readers that honour it would
    // show the picture upside down if it were clear.
    EXPECT_EQ(static_cast<unsigned char>(tga[17]), 0x20);

    ASSERT_TRUE(tq::io::save_bmp(dir.file("a.bmp"), pattern(2, 2, 4), 2, 2));
    const std::string bmp = tq::test::read_file(dir.file("a.bmp"));
    // 14 bytes of file header, 40 of info header and 2 * 2 * 4 = 16 of pixels make 70; the pixel
    // offset at byte 10 is therefore 54.
    ASSERT_EQ(bmp.size(), 70u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(bmp[2]), 70);
    EXPECT_EQ(static_cast<unsigned char>(bmp[10]), 54);
    EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 32);

    ASSERT_TRUE(tq::io::save_ppm(dir.file("a.ppm"), pattern(640, 480, 3), 640, 480));
    const std::string ppm = tq::test::read_file(dir.file("a.ppm"));
    EXPECT_EQ(ppm.substr(0, 15), "P6 640 480 255\n");
    EXPECT_EQ(ppm.size(), 15u + 640 * 480 * 3);
}

// ---- failures ----

TEST(ImageIO, WritersRefuseBuffersSmallerThanTheImage) {
    TempDir dir;
    const std::string keep = dir.file("keep.png");
    ASSERT_TRUE(ImageIO::save(keep, pattern(2, 2, 3), 2, 2, 3));
    const std::string before = tq::test::read_file(keep);

    // One byte short of what a 2 x 2 image needs, 11 of 12 here and 15 of 16 below, so that a
    // check that is off by one is caught.
    const Bytes short_rgb(2 * 2 * 3 - 1, 7);
    const Bytes short_rgba(2 * 2 * 4 - 1, 7);
    MeshLogCapture log;
    // Aimed at the existing file on purpose: the size must be checked before the target is opened,
    // or the old content would be lost.
    EXPECT_FALSE(ImageIO::save(keep, short_rgb, 2, 2, 3));
    EXPECT_FALSE(ImageIO::save(dir.file("b.png"), pattern(2, 2, 3), -2, 2, 3));
    EXPECT_FALSE(ImageIO::save(dir.file("c.png"), pattern(2, 2, 3), 2, 2, 5));
    EXPECT_FALSE(tq::io::save_bmp(dir.file("a.bmp"), short_rgba, 2, 2));
    EXPECT_FALSE(tq::io::save_ppm(dir.file("a.ppm"), short_rgb, 2, 2));
    EXPECT_FALSE(tq::io::save_tga(dir.file("a.tga"), short_rgba, 2, 2));
    // The buffer is large enough here; the refusal comes from the width, as a TGA stores it in 16
    // bits and 70000 exceeds 65535.
    EXPECT_FALSE(tq::io::save_tga(dir.file("b.tga"), Bytes(70000 * 4, 0), 70000, 1));
    EXPECT_FALSE(ImageIO::save(dir.file("empty.png"), Bytes(), 2, 2, 3));
    EXPECT_TRUE(log.contains(el::Level::Error, "Image data is empty"));
    // 2 * 2 * 4 = 16 is the size that the writers given `short_rgba` ask for; the message names
    // the required byte count.
    EXPECT_TRUE(log.contains(el::Level::Error, "needs 16"));

    EXPECT_EQ(tq::test::read_file(keep), before) << "a refused save leaves the old file";
    EXPECT_EQ(dir.files(), std::vector<std::string>{"keep.png"});
}

TEST(ImageIO, WriterReportsUnwritableTarget) {
    TempDir dir;
    MeshLogCapture log;
    EXPECT_FALSE(tq::io::save_ppm(dir.file("missing/a.ppm"), pattern(2, 2, 3), 2, 2));
    EXPECT_TRUE(log.contains(el::Level::Error, "Could not open file: " + dir.file("missing/a.ppm")));
    EXPECT_FALSE(ImageIO::save(dir.file("missing/a.png"), pattern(2, 2, 3), 2, 2, 3));
}

// One valid PNG's bytes, so that each malformed case changes one thing of it.
std::string valid_png(const TempDir &dir) {
    const std::string file = dir.file("valid.png");
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so
    // cannot be used in a function that returns a string.
    EXPECT_TRUE(ImageIO::save(file, pattern(8, 8, 3), 8, 8, 3));
    return tq::test::read_file(file);
}

TEST(ImageIO, LoadRejectsMalformedFiles) {
    TempDir dir;
    const std::string png = valid_png(dir);
    std::string huge = png; // IHDR width at byte 16: 0x7fffffff
    huge[16] = 0x7f, huge[17] = '\xff', huge[18] = '\xff', huge[19] = '\xff';
    std::string bad_crc_data = png; // first byte of the compressed stream
    // Offset 41 is 8 bytes of signature, 25 of the IHDR chunk and 8 of the IDAT length and type.
    // The low four bits of this zlib byte must be 8 for deflate; the XOR turns them into 13.
    bad_crc_data[41] = static_cast<char>(bad_crc_data[41] ^ 0x55);

    // Headers that claim far more pixels than the file holds, or than any image may have.
    auto le = [](std::string &b, std::size_t at, std::uint32_t v, int bytes) {
        // Writes the low byte first, as BMP and TGA store numbers: 10000 is 0x2710, so the bytes
        // are 0x10, 0x27. The caller must keep at + bytes within the string.
        for (int i = 0; i < bytes; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // The header takes 54 bytes, leaving 44 for pixels, while the claimed size needs 300,000,000.
    // The loader must fail on this mismatch.
    std::string bmp(98, '\0'); // 10000 x 10000 x 24 bits, uncompressed
    bmp[0] = 'B', bmp[1] = 'M';
    le(bmp, 2, 98, 4), le(bmp, 10, 54, 4), le(bmp, 14, 40, 4), le(bmp, 18, 10000, 4), le(bmp, 22, 10000, 4);
    le(bmp, 26, 1, 2), le(bmp, 28, 24, 2);
    std::string tga(42, '\0'); // 10000 x 10000 x 32 bits, uncompressed
    tga[2] = 2, tga[16] = 32, tga[17] = 0x28;
    le(tga, 12, 10000, 2), le(tga, 14, 10000, 2);
    std::string tga_rle = tga; // 60000 x 60000, run-length: beyond the pixel limit
    tga_rle[2] = 10;
    le(tga_rle, 12, 60000, 2), le(tga_rle, 14, 60000, 2);
    ASSERT_TRUE(ImageIO::save(dir.file("ok.jpg"), pattern(64, 64, 3), 64, 64, 3));
    const std::string jpeg = tq::test::read_file(dir.file("ok.jpg"));
    std::string jpeg_huge = jpeg; // SOF0 height and width 65500
    const std::size_t sof = jpeg_huge.find("\xFF\xC0");
    // Without this check a missing marker would make the writes below index far outside the
    // string. After the two marker bytes come a 2-byte length and one precision byte, so the
    // height starts at +5 and the width at +7, both high byte first: 0xFFDC = 65500.
    ASSERT_NE(sof, std::string::npos);
    jpeg_huge[sof + 5] = '\xFF', jpeg_huge[sof + 6] = '\xDC', jpeg_huge[sof + 7] = '\xFF', jpeg_huge[sof + 8] = '\xDC';

    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"bmp claiming more pixels than the file holds", bmp},
        {"tga claiming more pixels than the file holds", tga},
        {"run-length tga beyond the pixel limit", tga_rle},
        {"jpeg beyond the pixel limit", jpeg_huge},
        {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2)},
        {"jpeg start marker only", jpeg.substr(0, 3)},
        {"empty", ""},
        {"garbage", std::string(64, 'x')},
        {"signature only", png.substr(0, 8)},
        {"truncated header", png.substr(0, 20)},
        {"truncated data", png.substr(0, png.size() / 2)},
        {"huge width", huge},
        {"corrupt stream", bad_crc_data},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses this one name, including the BMP, TGA and JPEG bytes, so the cases
        // differ by content and not by extension.
        const std::string file = dir.file("bad.png");
        tq::test::write_file(file, c.bytes);
        // Filled beforehand so that the empty() check proves a failed load clears the caller's
        // buffer, not merely that nothing was added.
        Bytes data{1, 2, 3};
        int w = 0, h = 0, ch = 0;
        // Created anew for each case: the expected message is the same text every time, so a
        // shared capture could let an earlier case satisfy a later one.
        MeshLogCapture log;
        EXPECT_FALSE(ImageIO::load(file, data, w, h, ch, 0, false));
        EXPECT_TRUE(data.empty());
        EXPECT_TRUE(log.contains(el::Level::Error, "Failed load image file: " + file + ". "));
    }

    Bytes data{1};
    int w = 0, h = 0, ch = 0;
    MeshLogCapture log;
    EXPECT_FALSE(ImageIO::load(dir.file("missing.png"), data, w, h, ch, 0, false));
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(log.contains(el::Level::Error, "Failed load image file: " + dir.file("missing.png") + ". can't fopen"));
    // These bytes are the valid PNG, so the refusal below can only come from the requested channel
    // count of 5.
    tq::test::write_file(dir.file("ok.png"), png);
    EXPECT_FALSE(ImageIO::load(dir.file("ok.png"), data, w, h, ch, 5, false));
}

// ---- an independent decoder reads what our writers wrote ----

const char *const decoder_script = R"(import sys
from PIL import Image
img = Image.open(sys.argv[1])
img.load()
out = img.convert(sys.argv[3])
with open(sys.argv[2], "w") as f:
    f.write("%d %d\n" % (out.width, out.height))
    f.write(out.tobytes().hex())
)";

const char *const python = "/usr/bin/python3";

// Importing PIL tests the interpreter and the module in one go, since the shell also returns a
// nonzero status when the interpreter cannot be started. The result is not cached; each call
// starts a process.
bool decoder_available() {
    const std::string command = std::string(python) + " -c 'import PIL.Image' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Decodes `image` with the independent decoder into `mode` ("L", "LA", "RGB", "RGBA").
bool decode(const TempDir &dir, const std::string &image, const std::string &mode, int &width, int &height,
            Bytes &pixels) {
    const std::string script = dir.file("decode.py");
    const std::string output = dir.file("decoded.txt");
    tq::test::write_file(script, decoder_script);
    // The single quotes keep paths with spaces together, so a path must not itself contain a
    // single quote. `mode` goes in unquoted and has to be a plain word.
    const std::string command = std::string(python) + " '" + script + "' '" + image + "' '" + output + "' " + mode;
    // Returning here also keeps a decoded.txt left by an earlier call in the same folder from
    // being read as this image's result.
    if (std::system(command.c_str()) != 0)
        return false;
    std::ifstream in(output);
    std::string hex;
    // The script writes the size on one line and the pixels as a single run of hex digits, so
    // three extractions read the whole file. An image without pixels gives no third token and
    // counts as a failure.
    if (!(in >> width >> height >> hex))
        return false;
    pixels.clear();
    // Two hex digits make one byte, so "d0" becomes 208.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        pixels.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return true;
}

// The channel order that turns B G R A into the decoder's RGB or RGBA.
std::vector<int> bgra_to(const std::string &mode) {
    // Every mode but RGBA gets three entries, which makes reorder() drop the alpha byte.
    return mode == "RGBA" ? std::vector<int>{2, 1, 0, 3} : std::vector<int>{2, 1, 0};
}

// The part of `name` before the underscore selects the writer in the test body, and the whole name
// becomes the test's name, so renaming a case can change which writer it exercises.
struct DecodeCase {
    std::string name;
    std::string file;
    int channels;     // of the buffer handed to the writer
    std::string mode; // what the decoder converts to
    int tolerance;
};

class ImageIndependentDecoder : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ImageIndependentDecoder, ReadsOurPixels) {
    ASSERT_TRUE(decoder_available()) << python << " with PIL is missing: scripts/install-deps.sh installs python3-pil";
    const DecodeCase &format = GetParam();
    TempDir dir;
    const int width = 7, height = 3;
    const Bytes data = pattern(width, height, format.channels);
    const std::string file = dir.file(format.file);
    // "bmpraw_bgra" gives "bmpraw", which calls save_bmp directly; "bmp_rgb" gives "bmp", which
    // falls through to ImageIO::save in the last branch.
    const std::string writer = format.name.substr(0, format.name.find('_'));
    Bytes expected;
    if (writer == "bmpraw") { // B G R A, bottom row first
        ASSERT_TRUE(tq::io::save_bmp(file, data, width, height));
        // save_bmp stores the buffer as it is, and a BMP of positive height starts with its bottom
        // row. The buffer's first row thus appears at the bottom of the decoded picture, which is
        // why the expectation is flipped as well as reordered.
        expected = reorder(flipped(data, width, height, 4), 4, bgra_to(format.mode));
    } else if (writer == "ppmraw") {
        ASSERT_TRUE(tq::io::save_ppm(file, data, width, height));
        expected = data;
    } else if (writer == "tgaraw") { // B G R A, top row first
        ASSERT_TRUE(tq::io::save_tga(file, data, width, height));
        expected = reorder(data, 4, bgra_to(format.mode));
    } else {
        // Unlike the raw writers, ImageIO::save takes R G B (A) with the top row first for each
        // format here, so the decoder should return the input unchanged.
        ASSERT_TRUE(ImageIO::save(file, data, width, height, format.channels, false));
        expected = data;
    }

    int w = 0, h = 0;
    Bytes decoded;
    ASSERT_TRUE(decode(dir, file, format.mode, w, h, decoded));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    expect_bytes_near(expected, decoded, format.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ImageIndependentDecoder,
    ::testing::Values(DecodeCase{"png_grey", "a.png", 1, "L", 0}, DecodeCase{"png_greyalpha", "a.png", 2, "LA", 0},
                      DecodeCase{"png_rgb", "a.png", 3, "RGB", 0}, DecodeCase{"png_rgba", "a.png", 4, "RGBA", 0},
                      DecodeCase{"bmp_rgb", "a.bmp", 3, "RGB", 0}, DecodeCase{"tga_rgba", "a.tga", 4, "RGBA", 0},
                      DecodeCase{"jpg_rgb", "a.jpg", 3, "RGB", 8}, DecodeCase{"bmpraw_bgra", "a.bmp", 4, "RGB", 0},
                      DecodeCase{"ppmraw_rgb", "a.ppm", 3, "RGB", 0}, DecodeCase{"tgaraw_bgra", "a.tga", 4, "RGBA", 0}),
    [](const ::testing::TestParamInfo<DecodeCase> &info) { return info.param.name; });

// ---- BMP stored top row first, under a negative height ----

// `count` rows of `width` pixels of `bytes_per_pixel` bytes, each row padded to 4 bytes.
std::string bmp_rows(int width, int count, int bytes_per_pixel) {
    std::string rows;
    for (int y = 0; y < count; ++y) {
        for (int i = 0; i < width * bytes_per_pixel; ++i)
            rows += static_cast<char>((i * 40 + y * 70 + 3) % 256);
        // Rounding the total length up pads just the current row, because the rows before it
        // already end on a multiple of 4. For 7 pixels of 3 bytes the string grows to 21, then 24,
        // then 45, then 48.
        rows.resize((rows.size() + 3) / 4 * 4, '\0');
    }
    return rows;
}

// The same picture stored bottom row first: the height made positive and the rows turned round.
std::string bottom_up(const std::string &bmp) {
    // memcpy is used because the fields lie at unaligned offsets. The value is taken in host byte
    // order, which matches the file on a little-endian machine.
    const auto field = [&](std::size_t at) {
        std::int32_t value = 0;
        std::memcpy(&value, bmp.data() + at, 4);
        return value;
    };
    const std::size_t offset = static_cast<std::size_t>(field(10)), width = static_cast<std::size_t>(field(18));
    // The bit count is a 2-byte field, but field() reads 4 bytes; the mask removes the half of the
    // compression field that follows it.
    const std::size_t bits = static_cast<std::size_t>(field(28) & 0xFFFF);
    // The input must have a negative height. A positive one would turn negative here and become a
    // huge row count in the loop below.
    const std::int32_t height = -field(22);
    // The stored row length with padding: 7 pixels of 24 bits are 21 bytes, rounded up to 24.
    // Copying whole strides moves the padding along with its row.
    const std::size_t stride = (width * bits / 8 + 3) / 4 * 4;
    std::string out = bmp.substr(0, offset);
    std::memcpy(&out[22], &height, 4);
    // The test comes before the decrement, so an unsigned counter can run down to 0 without
    // wrapping: a height of 3 visits rows 2, 1, 0.
    for (std::size_t row = static_cast<std::size_t>(height); row-- > 0;)
        out += bmp.substr(offset + row * stride, stride);
    return out;
}

TEST(ImageIOBmp, TopDownRowsLoadAsTheIndependentDecoderReadsThem) {
    ASSERT_TRUE(decoder_available()) << python << " with PIL is missing: scripts/install-deps.sh installs python3-pil";
    const struct {
        const char *name;
        std::string bytes;
        int width, height;
    } cases[] = {
        {"bmp_top_down_13x7.bmp", tq::test::read_file(tav_test::bad_input_file("bmp_top_down_13x7.bmp")), 13, 7},
        {"24 bits", tq::test::bmp(7, -3, 24, bmp_rows(7, 3, 3)), 7, 3},
        {"32 bits", tq::test::bmp(5, -4, 32, bmp_rows(5, 4, 4)), 5, 4},
        {"8 bits, a palette", tq::test::bmp(6, -5, 8, bmp_rows(6, 5, 1)), 6, 5},
    };
    TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("top_down.bmp"), twin = dir.file("bottom_up.bmp");
        tq::test::write_file(file, c.bytes);
        tq::test::write_file(twin, bottom_up(c.bytes));
        int w = 0, h = 0;
        Bytes expected;
        // PIL's reading of the top-down file is the reference for all three loads below. Three
        // channels are requested throughout, so the 32-bit and palette files compare as RGB too.
        ASSERT_TRUE(decode(dir, file, "RGB", w, h, expected));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);

        Bytes data, twin_data, flipped_data;
        int width = 0, height = 0, channels = 0;
        ASSERT_TRUE(ImageIO::load(file, data, width, height, channels, 3, false));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(data, expected);
        ASSERT_TRUE(ImageIO::load(twin, twin_data, width, height, channels, 3, false));
        // The twin holds the same picture with its rows stored the other way round, so a loader
        // that ignored the sign of the height would fail on one of the two files.
        EXPECT_EQ(twin_data, expected);
        // The caller's flip must be applied on top of the file's own row order; if the two were
        // mixed up, a top-down file would come back unflipped here.
        ASSERT_TRUE(ImageIO::load(file, flipped_data, width, height, channels, 3, true));
        EXPECT_EQ(flipped_data, flipped(expected, c.width, c.height, 3));
    }
}

} // namespace
