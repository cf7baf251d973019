// Textures from bytes and files, stripes, and the texture cache.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/log_records.h"
#include "gl_test_environment.h"
#include "gl_test_support.h"

#include <tavmar/fileio/image_io.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/texture.h>
#include <tavmar/renderer/texture_manager.h>

namespace {

using tq::Texture;
using tq::TextureManager;

// Reads level 0 back into tightly packed rows. With the default pack alignment of 4, a 3 x 2 RGB
// image would have its second row start at byte 12 instead of 9 and end at 21, past the 18 bytes
// reserved. The pack alignment stays at 1 afterwards, and the active unit is left with no texture
// bound.
std::vector<unsigned char> download(const Texture &texture, GLenum format, int channels) {
    std::vector<unsigned char> data(static_cast<std::size_t>(texture.width() * texture.height() * channels));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture.id());
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, data.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return data;
}

// Asks the driver for the format it stores, which shows how the channel count was turned into a GL
// format.
GLint internal_format(const Texture &texture) {
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, texture.id());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, 0);
    return format;
}

TEST(Texture, UploadsAndDownloadsBytes) {
    // 8 is not GL's default of 4, so an upload that resets the alignment to the default instead of
    // restoring the caller's value is caught.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    const std::vector<unsigned char> data = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    // create() returns a raw pointer that the caller owns.
    std::unique_ptr<Texture> texture(Texture::create(data, 3, 1, 3, Texture::REPEAT, Texture::NEAREST));
    ASSERT_NE(texture, nullptr);
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 8) << "the unpack alignment is restored";
    // Puts GL's default back for the tests that follow.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    EXPECT_EQ(internal_format(*texture), GL_RGB8);
    EXPECT_EQ(download(*texture, GL_RGB, 3), data);
    EXPECT_EQ(texture->wrap_mode(), Texture::REPEAT);
    EXPECT_TRUE(texture->name().empty());

    texture->bind(3);
    texture->release();
    GLint active = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    // The binding query answers for the active unit, so unit 3 has to be made active first. Its
    // binding is then cleared by hand, because release() left it in place.
    glActiveTexture(GL_TEXTURE3);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(static_cast<unsigned int>(bound), texture->id()) << "release works on unit 0 only";
}

TEST(Texture, RefusesBadInput) {
    // The limit differs between drivers, so the oversized case is built from the value reported
    // here.
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    struct Case {
        std::vector<unsigned char> data;
        int width, height, channels, wrap, filter;
        std::string message;
    };
    // The order of the checks shows in the cases. Ten bytes match 2 x 1 x 5, so that case passes
    // the size check and fails on the channel count; wrap 2 with filter 7 has both modes wrong and
    // reports only the wrap mode.
    const std::vector<Case> cases = {
        {{}, 0, 0, 0, 0, 0, "Empty image data provided"},
        {std::vector<unsigned char>(5), 2, 1, 3, 0, 1, "Image data does not match the given size"},
        {std::vector<unsigned char>(10), 2, 1, 5, 0, 1, "Invalid format"},
        {std::vector<unsigned char>(6), 2, 1, 3, 2, 7, "Invalid wrap mode"},
        {std::vector<unsigned char>(6), 2, 1, 3, 0, 7, "Invalid filter mode"},
        // 65536 x 65536 x 4 bytes wraps a 32-bit product to 0: sized in 64 bits it cannot match.
        {std::vector<unsigned char>(1), 65536, 65536, 4, 0, 1, "Image data does not match the given size"},
        {std::vector<unsigned char>(static_cast<std::size_t>(max_size + 1)), max_size + 1, 1, 1, 0, 1,
         "Image of " + std::to_string(max_size + 1) + " x 1 pixels exceeds the largest texture size (" +
             std::to_string(max_size) + ")"},
    };
    for (const Case &c : cases) {
        tav_test::LogRecords log;
        // The modes are kept as integers and cast here, so values outside the enums can reach
        // create().
        EXPECT_EQ(Texture::create(c.data, c.width, c.height, c.channels, static_cast<Texture::WrapMode>(c.wrap),
                                  static_cast<Texture::FilterMode>(c.filter)),
                  nullptr)
            << c.message;
        // Compares the whole list, so a refusal has to log one error and no follow-up.
        EXPECT_EQ(log.errors(), std::vector<std::string>{c.message});
    }
}

TEST(Texture, LoadsImageFilesBottomRowFirst) {
    tav_test::TempDir dir;
    // Top row white, bottom row black, with alpha; and a grey one-channel image.
    const std::vector<unsigned char> rgba = {255, 255, 255, 128, 255, 255, 255, 128, 0, 0, 0, 255, 0, 0, 0, 255};
    ASSERT_TRUE(tq::ImageIO::save(dir / "alpha.png", rgba, 2, 2, 4, false));
    // One channel must stay one channel: the texture below is stored as GL_R8 and not widened to
    // RGB.
    ASSERT_TRUE(tq::ImageIO::save(dir / "grey.png", std::vector<unsigned char>{7, 9}, 2, 1, 1, false));
    tav_test::LogRecords log;
    std::unique_ptr<Texture> alpha(Texture::create(dir / "alpha.png"));
    std::unique_ptr<Texture> grey(Texture::create(dir / "grey.png"));
    ASSERT_NE(alpha, nullptr);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(alpha->channels(), 4);
    EXPECT_EQ(internal_format(*alpha), GL_RGBA8);
    EXPECT_EQ(internal_format(*grey), GL_R8);
    EXPECT_EQ(alpha->name(), dir / "alpha.png");
    // A row holds 2 pixels of 4 bytes, so texels[8] is the first byte of the second row. The
    // file's white top row ends up there and the black bottom row comes first.
    const std::vector<unsigned char> texels = download(*alpha, GL_RGBA, 4);
    EXPECT_EQ(texels[0], 0) << "row t = 0 is the bottom image row";
    EXPECT_EQ(texels[8], 255);
    EXPECT_TRUE(log.contains(el::Level::Info, "generated from image 'alpha.png'"));

    EXPECT_EQ(Texture::create(dir / "missing.png"), nullptr);
    EXPECT_TRUE(log.contains(el::Level::Error, "File does not exist: " + (dir / "missing.png")));
}

TEST(Texture, DiscretizeMakesUniformStripes) {
    std::vector<unsigned char> image(256 * 3);
    // A grey ramp whose value equals its column, so each output value tells which column it was
    // taken from.
    for (int x = 0; x < 256; ++x)
        for (int c = 0; c < 3; ++c)
            image[static_cast<std::size_t>(x * 3 + c)] = static_cast<unsigned char>(x);
    std::vector<unsigned char> striped = image;
    tq::discretize_image(striped, 256, 1, 3, 10);
    for (int x = 0; x < 256; ++x) {
        // Ten stripes over 256 columns are 256 / 10 = 25 columns wide, and each takes the colour
        // of its first column: column 37 becomes 25. The six left-over columns, 250 to 255, keep
        // their own values.
        const int expected = x < 250 ? (x / 25) * 25 : x;
        ASSERT_EQ(striped[static_cast<std::size_t>(x * 3)], expected) << x;
    }
    // No stripes, a negative number, and as many stripes as columns or more leave the image as it
    // was.
    for (const int stripes : {0, -3, 256, 300}) {
        std::vector<unsigned char> unchanged = image;
        tq::discretize_image(unchanged, 256, 1, 3, stripes);
        EXPECT_EQ(unchanged, image) << stripes;
    }
}

TEST(TextureManager, CachesFilesAndRemembersFailures) {
    tav_test::TempDir dir;
    ASSERT_TRUE(tq::ImageIO::save(dir / "map.png", std::vector<unsigned char>(16 * 3, 100), 16, 1, 3, false));
    Texture *first = TextureManager::request(dir / "map.png");
    ASSERT_NE(first, nullptr);
    // Spelling out wrap and filter modes on a later request still returns the cached object.
    EXPECT_EQ(TextureManager::request(dir / "map.png", Texture::REPEAT, Texture::NEAREST), first);
    // The stripe count is part of the cached name, so the plain map and its striped form live side
    // by side.
    Texture *striped = TextureManager::request(dir / "map.png", 8);
    ASSERT_NE(striped, nullptr);
    EXPECT_NE(striped, first);
    EXPECT_EQ(striped->name(), dir / "map.png" + "|8");

    tav_test::LogRecords log;
    EXPECT_EQ(TextureManager::request(dir / "missing.png"), nullptr);
    // The second request fails without another message, since the failure is remembered and the
    // file is not tried again.
    EXPECT_EQ(TextureManager::request(dir / "missing.png"), nullptr);
    EXPECT_EQ(log.errors(),
              (std::vector<std::string>{"File does not exist: " + (dir / "missing.png"),
                                        "Failed creating texture from image file: " + (dir / "missing.png") + ". 1"}));
    // The manager owns the textures it hands out. The test does not use striped after this
    // release, nor first after terminate().
    TextureManager::release(striped);
    EXPECT_NE(TextureManager::request(dir / "map.png", 8), nullptr);
    TextureManager::terminate();
    EXPECT_NE(TextureManager::request(dir / "map.png"), nullptr) << "after terminate the cache starts empty";
}

TEST(TextureManager, CategoryColoursAreFixed) {
    // Three colours of 8 texels each make a strip 24 texels wide; both numbers are in its name.
    Texture *strip = TextureManager::request(3, 8);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->width(), 24);
    EXPECT_EQ(strip->name(), "random|3|8");
    const std::vector<unsigned char> texels = download(*strip, GL_RGB, 3);
    // Colour i fills texels i * 8 to i * 8 + 7, so colour 1 starts at byte 8 * 3 = 24. Fixed
    // values keep a category's colour the same from run to run.
    const unsigned char expected[3][3] = {{232, 192, 54}, {133, 24, 247}, {42, 224, 78}};
    for (int i = 0; i < 3; ++i)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(texels[static_cast<std::size_t>((i * 8 + x) * 3 + c)], expected[i][c]) << i << " " << x;
    EXPECT_EQ(TextureManager::request(3, 8), strip);

    tav_test::LogRecords log;
    EXPECT_EQ(TextureManager::request(0, 8), nullptr);
    // The width would be 2^60 texels, beyond both int and memory. It has to be refused like an
    // empty strip, before anything is allocated.
    EXPECT_EQ(TextureManager::request(1 << 30, 1 << 30), nullptr);
    EXPECT_EQ(log.errors(),
              (std::vector<std::string>{"Empty image data provided", "Failed creating texture from image data",
                                        "Empty image data provided", "Failed creating texture from image data"}));
}

} // namespace
