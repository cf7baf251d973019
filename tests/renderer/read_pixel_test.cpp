// Read-back of the bound framebuffer and its snapshots.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/log_records.h"
#include "gl_test_environment.h"
#include "gl_test_support.h"

#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/read_pixel.h>

namespace {

// A bound framebuffer of 6 x 6 pixels whose pixel (x, y) has red x * 40 and green y * 40.
class BoundFramebuffer : public ::testing::Test {
protected:
    void SetUp() override {
        fbo_ = std::make_unique<tq::FramebufferObject>(6, 6, samples());
        ASSERT_TRUE(fbo_->add_color_buffer(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE));
        ASSERT_TRUE(fbo_->add_depth_buffer(GL_DEPTH24_STENCIL8));
        ASSERT_TRUE(fbo_->bind(GL_FRAMEBUFFER));
        glEnable(GL_SCISSOR_TEST);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                glScissor(x, y, 1, 1);
                glClearColor(static_cast<float>(x * 40) / 255.0f, static_cast<float>(y * 40) / 255.0f, 0.0f, 1.0f);
                glClearDepth(0.25 + 0.1 * x);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            }
        glDisable(GL_SCISSOR_TEST);
        glClearDepth(1.0);
    }
    void TearDown() override {
        fbo_->release(GL_FRAMEBUFFER);
        glViewport(0, 0, tav_test::gl_window_width, tav_test::gl_window_height);
    }
    virtual int samples() const { return 0; }

    std::unique_ptr<tq::FramebufferObject> fbo_;
};

class BoundMultisampledFramebuffer : public BoundFramebuffer {
    int samples() const override { return 4; }
};

TEST_F(BoundFramebuffer, ReadsTheViewportWhereverItIs) {
    glViewport(0, 0, 3, 3);
    std::vector<unsigned char> rows;
    ASSERT_TRUE(tq::opengl::read_color(rows, GL_RGB, true));
    ASSERT_EQ(rows.size(), 27u);
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[1], 80) << "flipped: the first row is the top row, y = 2";
    EXPECT_EQ(rows[3 * 3 + 1], 40) << "the middle row stays";

    glViewport(2, 3, 2, 2);
    ASSERT_TRUE(tq::opengl::read_color(rows, GL_RGBA, false));
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[0], 80) << "the viewport's own corner (2, 3)";
    EXPECT_EQ(rows[1], 120);
    std::vector<float> depths;
    ASSERT_TRUE(tq::opengl::read_depth(depths, false));
    ASSERT_EQ(depths.size(), 4u);
    EXPECT_NEAR(depths[1], 0.55f, 1e-3f);

    unsigned char pixel[4] = {0, 0, 0, 0};
    ASSERT_TRUE(tq::opengl::read_color(pixel, 5, 1));
    EXPECT_EQ(pixel[0], 200);
    EXPECT_EQ(pixel[1], 40);

    tav_test::LogRecords log;
    std::vector<unsigned char> untouched(2, 9);
    EXPECT_FALSE(tq::opengl::read_color(untouched, GL_RED, false));
    EXPECT_EQ(untouched, std::vector<unsigned char>(2, 9));
    EXPECT_EQ(log.errors(),
              std::vector<std::string>{
                  "To read color buffer, the format must be one of GL_RGB, GL_BGR, GL_RGBA, and GL_BGRA."});
}

TEST_F(BoundMultisampledFramebuffer, ResolvesBeforeReading) {
    glViewport(0, 0, 6, 6);
    std::vector<unsigned char> rows;
    ASSERT_TRUE(tq::opengl::read_color_ms(0, rows, GL_RGBA, false));
    ASSERT_EQ(rows.size(), 6u * 6u * 4u);
    EXPECT_EQ(rows[(2 * 6 + 3) * 4], 120);
    EXPECT_EQ(rows[(2 * 6 + 3) * 4 + 1], 80);
    unsigned char pixel[4] = {0, 0, 0, 0};
    ASSERT_TRUE(tq::opengl::read_color_ms(0, pixel, 4, 5));
    EXPECT_EQ(pixel[0], 160);
    EXPECT_EQ(pixel[1], 200);
    float depth = 0.0f;
    ASSERT_TRUE(tq::opengl::read_depth_ms(depth, 2, 4));
    EXPECT_NEAR(depth, 0.45f, 1e-3f);
}

// A refused resolve (a pixel left of or below the framebuffer, an attachment that is not there) raises no GL
// error, and a resolve neither reads nor clears an error that an earlier call left pending.
TEST_F(BoundMultisampledFramebuffer, ResolvesKeepTheCallersGlErrors) {
    glViewport(0, 0, 6, 6);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    float depth = -1.0f;
    unsigned char pixel[4] = {0, 0, 0, 0};
    struct Refused {
        const char *name;
        std::function<bool()> call;
    };
    const Refused refused[] = {
        {"depth at x = -5", [&] { return tq::opengl::read_depth_ms(depth, -5, 0); }},
        {"depth at y = -1", [&] { return tq::opengl::read_depth_ms(depth, 0, -1); }},
        {"colour at x = -5", [&] { return tq::opengl::read_color_ms(0, pixel, -5, 2); }},
        {"colour attachment 3", [&] { return tq::opengl::read_color_ms(3, pixel, 1, 1); }},
        {"colour attachment -1", [&] { return tq::opengl::read_color_ms(-1, pixel, 1, 1); }},
    };
    for (const Refused &r : refused) {
        tav_test::LogRecords log;
        EXPECT_FALSE(r.call()) << r.name;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << r.name;
        EXPECT_EQ(log.errors(), std::vector<std::string>{"Resolving the multisampled framebuffer failed"}) << r.name;
    }
    EXPECT_EQ(depth, -1.0f);

    std::vector<unsigned char> rows;
    std::vector<float> depths;
    glEnable(0x1234); // GL_INVALID_ENUM, left for its caller
    ASSERT_TRUE(tq::opengl::read_depth_ms(depth, 2, 4));
    ASSERT_TRUE(tq::opengl::read_color_ms(0, pixel, 4, 5));
    ASSERT_TRUE(tq::opengl::read_color_ms(0, rows, GL_RGBA, false));
    ASSERT_TRUE(tq::opengl::read_depth_ms(depths, false));
    EXPECT_NEAR(depth, 0.45f, 1e-3f);
    EXPECT_EQ(pixel[0], 160);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BoundFramebuffer, SnapshotsAreUpright) {
    glViewport(0, 0, 6, 6);
    tav_test::TempDir dir;
    const std::vector<std::string> names = {"shot.png", "shot.BMP", "shot.tga", "shot.ppm"};
    std::vector<std::string> files;
    for (const std::string &name : names) {
        files.push_back(dir / name);
        ASSERT_TRUE(tq::opengl::snapshot_color(files.back())) << name;
    }
    const std::vector<tav_test::DecodedImage> images = tav_test::decode_with_pillow(files);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string &name = names[i];
        const tav_test::DecodedImage &image = images[i];
        ASSERT_EQ(image.width, 6) << name;
        EXPECT_EQ(image.at(5, 0)[0], 200) << name << ": top right is x = 5";
        EXPECT_EQ(image.at(5, 0)[1], 200) << name << ": top right is y = 5";
        EXPECT_EQ(image.at(0, 5)[1], 0) << name << ": bottom left is y = 0";
    }
    tav_test::LogRecords log;
    EXPECT_FALSE(tq::opengl::snapshot_color(dir / "shot.gif"));
    EXPECT_EQ(log.errors(), std::vector<std::string>{"Unknown file format: gif"});
    ASSERT_TRUE(tq::opengl::snapshot_depth(dir / "depth"));
    const tav_test::DecodedImage depth = tav_test::decode_with_pillow(dir / "depth.png");
    ASSERT_EQ(depth.width, 6);
    EXPECT_EQ(depth.at(0, 0)[0], 63);
}

// Without a framebuffer object bound there is nothing to resolve: no read, no file, a clean failure.
TEST(ReadPixel, MultisampleReadersNeedABoundFramebuffer) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    tav_test::TempDir dir;
    tav_test::LogRecords log;
    float depth = -1.0f;
    EXPECT_FALSE(tq::opengl::read_depth_ms(depth, 0, 0));
    EXPECT_EQ(depth, -1.0f);
    for (const char *name : {"shot.png", "shot.bmp", "shot.tga", "shot.ppm"})
        EXPECT_FALSE(tq::opengl::snapshot_color_ms(0, dir / name)) << name;
    EXPECT_FALSE(tq::opengl::snapshot_depth_ms(dir / "depth.ppm"));
    std::vector<std::string> files;
    tq::file_system::get_files(dir.path(), files);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(log.errors(), std::vector<std::string>(6, "No framebuffer is bound. You might missed makeCurrent()?"));
}

} // namespace
