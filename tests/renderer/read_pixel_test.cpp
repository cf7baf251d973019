// Read-back of the bound framebuffer and its snapshots.
#include <algorithm>
#include <climits>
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

// A framebuffer of 6 x 6 pixels, bound, whose pixel (x, y) has red x * 40, green y * 40 and depth 0.25 + 0.1 x;
// its attachments are render buffers or textures.
std::unique_ptr<tq::FramebufferObject> bound_pattern(int samples, bool textures) {
    // With samples at 0 the attachments are single-sampled. A higher count gives the same pattern,
    // because a clear writes the same value to all samples of a pixel and resolving them returns
    // that value.
    auto fbo = std::make_unique<tq::FramebufferObject>(6, 6, samples);
    if (textures) {
        EXPECT_TRUE(fbo->add_color_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST));
        EXPECT_TRUE(fbo->add_depth_texture(GL_DEPTH24_STENCIL8, GL_NEAREST, GL_NONE, GL_LEQUAL));
    } else {
        EXPECT_TRUE(fbo->add_color_buffer(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE));
        EXPECT_TRUE(fbo->add_depth_buffer(GL_DEPTH24_STENCIL8));
    }
    EXPECT_TRUE(fbo->bind(GL_FRAMEBUFFER));
    // glClear obeys the scissor rectangle, so a rectangle of 1 x 1 turns each clear into a write
    // of a single pixel. This draws the pattern without a shader, and the viewport has no
    // influence on it.
    glEnable(GL_SCISSOR_TEST);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            glScissor(x, y, 1, 1);
            // Steps of 40 stay within a byte, 5 * 40 = 200 at most, and dividing by 255 makes the
            // stored byte come out as the same whole number.
            glClearColor(static_cast<float>(x * 40) / 255.0f, static_cast<float>(y * 40) / 255.0f, 0.0f, 1.0f);
            // Depth runs from 0.25 at x = 0 to 0.75 at x = 5. Both are well inside the range 0 to
            // 1, so neither clamping nor a cleared depth of 1.0 can be taken for a pattern value.
            glClearDepth(0.25 + 0.1 * x);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }
    glDisable(GL_SCISSOR_TEST);
    // Back to GL's default clear depth, which other tests in the context may count on.
    glClearDepth(1.0);
    // The framebuffer is returned still bound for drawing and reading; the caller has to release
    // it.
    return fbo;
}

class BoundFramebuffer : public ::testing::Test {
protected:
    // samples() is virtual, and SetUp runs after construction, so the derived fixture's count is
    // used. The same call in the constructor would reach the base version.
    void SetUp() override { fbo_ = bound_pattern(samples(), false); }
    // Binding and viewport belong to the shared context and outlive the fixture, so both are put
    // back here.
    void TearDown() override {
        fbo_->release(GL_FRAMEBUFFER);
        glViewport(0, 0, tav_test::gl_window_width, tav_test::gl_window_height);
    }
    virtual int samples() const { return 0; }

    std::unique_ptr<tq::FramebufferObject> fbo_;
};

// Replaces just the sample count; the inherited SetUp then builds the same pattern with four
// samples per pixel.
class BoundMultisampledFramebuffer : public BoundFramebuffer {
    int samples() const override { return 4; }
};

TEST_F(BoundFramebuffer, ReadsTheViewportWhereverItIs) {
    glViewport(0, 0, 3, 3);
    std::vector<unsigned char> rows;
    ASSERT_TRUE(tq::opengl::read_color(rows, GL_RGB, true));
    // 3 x 3 pixels of 3 bytes, tightly packed. With GL's default pack alignment of 4, the 9-byte
    // rows would be padded to 12 and the indices below would be wrong.
    ASSERT_EQ(rows.size(), 27u);
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[1], 80) << "flipped: the first row is the top row, y = 2";
    EXPECT_EQ(rows[3 * 3 + 1], 40) << "the middle row stays";

    glViewport(2, 3, 2, 2);
    ASSERT_TRUE(tq::opengl::read_color(rows, GL_RGBA, false));
    ASSERT_EQ(rows.size(), 16u);
    // Pixel (2, 3) has red 2 * 40 = 80 and green 3 * 40 = 120, so reading starts at the corner of
    // the viewport and not at (0, 0).
    EXPECT_EQ(rows[0], 80) << "the viewport's own corner (2, 3)";
    EXPECT_EQ(rows[1], 120);
    std::vector<float> depths;
    ASSERT_TRUE(tq::opengl::read_depth(depths, false));
    ASSERT_EQ(depths.size(), 4u);
    // The second value is pixel (3, 3): 0.25 + 0.1 * 3 = 0.55.
    EXPECT_NEAR(depths[1], 0.55f, 1e-3f);

    unsigned char pixel[4] = {0, 0, 0, 0};
    // The one-pixel reader counts from the corner of the framebuffer. Pixel (5, 1) lies outside
    // the current viewport and is still read, with red 5 * 40 = 200 and green 40.
    ASSERT_TRUE(tq::opengl::read_color(pixel, 5, 1));
    EXPECT_EQ(pixel[0], 200);
    EXPECT_EQ(pixel[1], 40);

    tav_test::LogRecords log;
    // Neither the size of 2 nor the value 9 could come from a read of this viewport, so an
    // unchanged vector shows that the format was refused before the output was resized.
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
    // The first argument is the index of the colour attachment to resolve.
    ASSERT_TRUE(tq::opengl::read_color_ms(0, rows, GL_RGBA, false));
    ASSERT_EQ(rows.size(), 6u * 6u * 4u);
    // Row 2, column 3 of unflipped rows of 6 pixels with 4 bytes each, so pixel (3, 2): red 120
    // and green 80.
    EXPECT_EQ(rows[(2 * 6 + 3) * 4], 120);
    EXPECT_EQ(rows[(2 * 6 + 3) * 4 + 1], 80);
    unsigned char pixel[4] = {0, 0, 0, 0};
    ASSERT_TRUE(tq::opengl::read_color_ms(0, pixel, 4, 5));
    EXPECT_EQ(pixel[0], 160);
    EXPECT_EQ(pixel[1], 200);
    float depth = 0.0f;
    ASSERT_TRUE(tq::opengl::read_depth_ms(depth, 2, 4));
    // At x = 2 the depth is 0.25 + 0.2 = 0.45.
    EXPECT_NEAR(depth, 0.45f, 1e-3f);
}

// The readers without a resolve refuse a multisampled framebuffer bound for reading, which GL does not read
// pixels from (it would raise an error and leave the output as it was): false, the output untouched, no GL
// error, one error record naming the reader that reads it. What is bound for drawing does not count.
TEST_F(BoundMultisampledFramebuffer, ReadersWithoutAResolveRefuseIt) {
    glViewport(0, 0, 6, 6);
    float depth = -1.0f;
    unsigned char pixel[4] = {7, 7, 7, 7};
    std::vector<float> depths(2, -1.0f);
    std::vector<unsigned char> colors(2, 7);
    // The name does more than label a failure: the expected record is built from it, with _ms
    // added to name the reader that does resolve.
    const struct {
        const char *name;
        std::function<bool()> read;
    } readers[] = {
        {"read_depth", [&] { return tq::opengl::read_depth(depth, 2, 4); }},
        {"read_color", [&] { return tq::opengl::read_color(pixel, 4, 5); }},
        {"read_depth", [&] { return tq::opengl::read_depth(depths, false); }},
        {"read_color", [&] { return tq::opengl::read_color(colors, GL_RGBA, true); }},
    };
    for (const auto &reader : readers) {
        // Created anew for each reader, so the comparison below also proves that a refusal logs
        // exactly one record.
        tav_test::LogRecords log;
        EXPECT_FALSE(reader.read()) << reader.name;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << reader.name;
        EXPECT_EQ(log.errors(), std::vector<std::string>{"The bound framebuffer is multisampled: read it with " +
                                                         std::string(reader.name) + "_ms"});
    }
    // Checked once after the loop, since none of the four readers may have written to its output.
    EXPECT_EQ(depth, -1.0f);
    EXPECT_EQ(std::vector<unsigned char>(pixel, pixel + 4), std::vector<unsigned char>(4, 7));
    EXPECT_EQ(depths, std::vector<float>(2, -1.0f));
    EXPECT_EQ(colors, std::vector<unsigned char>(2, 7));

    // Bound for drawing only, it leaves the single-sampled framebuffer bound for reading to be read; bound for
    // reading only, it is refused.
    const auto single = bound_pattern(0, false);
    // bound_pattern has just bound the new object for both targets, so the read binding gives its
    // GL name. The name is needed below to bind it for drawing alone.
    GLint single_name = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &single_name);
    // Splits the bindings: multisampled for drawing, single-sampled for reading. The read must
    // succeed, so the check has to look at the read binding.
    fbo_->bind(GL_DRAW_FRAMEBUFFER);
    EXPECT_TRUE(tq::opengl::read_depth(depth, 2, 4));
    EXPECT_NEAR(depth, 0.45f, 1e-3f);
    fbo_->bind(GL_READ_FRAMEBUFFER);
    // The reverse split: the multisampled object is now bound for reading and the single-sampled
    // one for drawing, and the same kind of read is refused.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(single_name));
    EXPECT_FALSE(tq::opengl::read_color(pixel, 4, 5));
    GLint draw = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    EXPECT_EQ(draw, single_name) << "the draw binding is kept";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    single->release(GL_FRAMEBUFFER);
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
        std::string message;
    };
    const std::string unresolvable = "Resolving the multisampled framebuffer failed";
    // A pixel off the framebuffer is reported with its coordinates, while a missing attachment
    // gives the general message. Index -1 checks that a negative attachment is turned down without
    // a GL error too.
    const Refused refused[] = {
        {"depth at x = -5", [&] { return tq::opengl::read_depth_ms(depth, -5, 0); },
         "Pixel (-5, 0) is outside the 6 x 6 framebuffer"},
        {"depth at y = -1", [&] { return tq::opengl::read_depth_ms(depth, 0, -1); },
         "Pixel (0, -1) is outside the 6 x 6 framebuffer"},
        {"colour at x = -5", [&] { return tq::opengl::read_color_ms(0, pixel, -5, 2); },
         "Pixel (-5, 2) is outside the 6 x 6 framebuffer"},
        {"colour attachment 3", [&] { return tq::opengl::read_color_ms(3, pixel, 1, 1); }, unresolvable},
        {"colour attachment -1", [&] { return tq::opengl::read_color_ms(-1, pixel, 1, 1); }, unresolvable},
    };
    for (const Refused &r : refused) {
        tav_test::LogRecords log;
        EXPECT_FALSE(r.call()) << r.name;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << r.name;
        EXPECT_EQ(log.errors(), std::vector<std::string>{r.message}) << r.name;
    }
    // Still the starting value after the refused depth reads; the successful reads below overwrite
    // it.
    EXPECT_EQ(depth, -1.0f);

    std::vector<unsigned char> rows;
    std::vector<float> depths;
    // The four reads below must succeed with this error pending, so a reader may not take an error
    // flag it did not raise for a failure of its own.
    glEnable(0x1234); // GL_INVALID_ENUM, left for its caller
    ASSERT_TRUE(tq::opengl::read_depth_ms(depth, 2, 4));
    ASSERT_TRUE(tq::opengl::read_color_ms(0, pixel, 4, 5));
    ASSERT_TRUE(tq::opengl::read_color_ms(0, rows, GL_RGBA, false));
    ASSERT_TRUE(tq::opengl::read_depth_ms(depths, false));
    EXPECT_NEAR(depth, 0.45f, 1e-3f);
    EXPECT_EQ(pixel[0], 160);
    // The flag is still there after four resolves, and the next read shows that none of them added
    // another.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Every reader of the bound framebuffer, and the framebuffer object's own, on a 6 x 6 framebuffer with or
// without samples, its attachments render buffers or textures.
class FramebufferEdges : public ::testing::TestWithParam<std::tuple<int, bool>> {
protected:
    // The parameter pair holds the sample count first and then whether the attachments are
    // textures.
    void SetUp() override { fbo_ = bound_pattern(samples(), std::get<1>(GetParam())); }
    void TearDown() override {
        fbo_->release(GL_FRAMEBUFFER);
        glViewport(0, 0, tav_test::gl_window_width, tav_test::gl_window_height);
    }
    int samples() const { return std::get<0>(GetParam()); }

    struct Reader {
        std::string name;
        std::function<bool(int x, int y)> read;
    };
    // The one-pixel readers, into depth_ and rgba_.
    std::vector<Reader> pixel_readers() {
        std::vector<Reader> readers;
        if (samples() == 0) {
            readers.push_back({"read_depth", [this](int x, int y) { return tq::opengl::read_depth(depth_, x, y); }});
            readers.push_back({"read_color", [this](int x, int y) { return tq::opengl::read_color(rgba_, x, y); }});
        } else {
            readers.push_back(
                {"read_depth_ms", [this](int x, int y) { return tq::opengl::read_depth_ms(depth_, x, y); }});
            readers.push_back(
                {"read_color_ms", [this](int x, int y) { return tq::opengl::read_color_ms(0, rgba_, x, y); }});
        }
        readers.push_back({"object read_depth", [this](int x, int y) { return fbo_->read_depth(depth_, x, y); }});
        readers.push_back({"object read_color", [this](int x, int y) { return fbo_->read_color(rgba_, x, y, 0); }});
        return readers;
    }
    // The readers of the viewport, into depths_ and colors_.
    std::vector<std::function<bool()>> viewport_readers() {
        if (samples() == 0)
            return {[this] { return tq::opengl::read_depth(depths_, false); },
                    [this] { return tq::opengl::read_color(colors_, GL_RGBA, false); }};
        return {[this] { return tq::opengl::read_depth_ms(depths_, false); },
                [this] { return tq::opengl::read_color_ms(0, colors_, GL_RGBA, false); }};
    }
    // The fill values cannot be mistaken for a result: depth is never negative, 7 is not a
    // multiple of 40, and no viewport used with these vectors gives two values.
    void reset_outputs() {
        depth_ = -1.0f;
        std::fill(rgba_, rgba_ + 4, 7);
        depths_.assign(2, -1.0f);
        colors_.assign(2, 7);
    }

    std::unique_ptr<tq::FramebufferObject> fbo_;
    float depth_ = -1.0f;
    unsigned char rgba_[4] = {7, 7, 7, 7};
    std::vector<float> depths_;
    std::vector<unsigned char> colors_;
};

// A pixel beyond any edge is refused like one left of the framebuffer: false, the output untouched, no GL
// error, one error record; it would otherwise come back as depth 0 or colour 0, which a pick takes for a hit.
TEST_P(FramebufferEdges, PixelsOffTheFramebufferAreRefused) {
    const struct {
        // Valid coordinates run from 0 to 5, so 6 is the first one past the edge. The extreme
        // integers make sure that the bounds check itself does not overflow, as x + 1 would for
        // INT_MAX.
        int x, y;
    } outside[] = {{-5, 0}, {0, -1}, {6, 0}, {9, 2}, {2, 6}, {0, 9}, {6, 6}, {INT_MAX, 0}, {0, INT_MAX}, {INT_MIN, 3}};
    for (const Reader &reader : pixel_readers())
        for (const auto &p : outside) {
            const std::string what = reader.name + " at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
            // Reset before each read, so that a value written by one reader cannot hide or imitate
            // the result of the next.
            reset_outputs();
            tav_test::LogRecords log;
            EXPECT_FALSE(reader.read(p.x, p.y)) << what;
            EXPECT_EQ(depth_, -1.0f) << what;
            EXPECT_EQ(std::vector<unsigned char>(rgba_, rgba_ + 4), std::vector<unsigned char>(4, 7)) << what;
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
            // The list is compared as a whole, so a second record or a different text fails as
            // well. The coordinates are reported as they were passed in.
            EXPECT_EQ(log.errors(),
                      std::vector<std::string>{"Pixel (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                                               ") is outside the 6 x 6 framebuffer"})
                << what;
        }
}

// The corners are pixels of the framebuffer and are read.
TEST_P(FramebufferEdges, CornerPixelsAreRead) {
    for (const Reader &reader : pixel_readers())
        for (const int x : {0, 5})
            for (const int y : {0, 5}) {
                const std::string what = reader.name + " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                reset_outputs();
                ASSERT_TRUE(reader.read(x, y)) << what;
                // The name decides which output is checked, so a depth reader added to
                // pixel_readers must have depth in its name. At x = 5 the depth is 0.75, or the
                // red value is 200.
                if (reader.name.find("depth") != std::string::npos) {
                    EXPECT_NEAR(depth_, 0.25f + 0.1f * static_cast<float>(x), 1e-3f) << what;
                } else {
                    EXPECT_EQ(rgba_[0], x * 40) << what;
                    EXPECT_EQ(rgba_[1], y * 40) << what;
                }
            }
}

// A viewport that reaches beyond the framebuffer is refused by the readers of the viewport; the whole
// framebuffer is read.
TEST_P(FramebufferEdges, ViewportsOffTheFramebufferAreRefused) {
    const struct {
        // The first two are too large by one pixel. In {1, 1, 6, 6} the size fits but the far edge
        // is 1 + 6 = 7, likewise 5 + 2 = 7 in {5, 0, 2, 2}. The last one starts left of the
        // framebuffer.
        int x, y, width, height;
    } outside[] = {{0, 0, 7, 6}, {0, 0, 6, 7}, {1, 1, 6, 6}, {5, 0, 2, 2}, {-1, 0, 3, 3}};
    for (const auto &v : outside) {
        glViewport(v.x, v.y, v.width, v.height);
        const std::string message = "Viewport (" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " +
                                    std::to_string(v.width) + ", " + std::to_string(v.height) +
                                    ") reaches outside the 6 x 6 framebuffer";
        for (const auto &read : viewport_readers()) {
            // Both vectors are reset and checked although a reader fills just one of them, so a
            // write to either shows up.
            reset_outputs();
            tav_test::LogRecords log;
            EXPECT_FALSE(read()) << message;
            EXPECT_EQ(depths_, std::vector<float>(2, -1.0f)) << message;
            EXPECT_EQ(colors_, std::vector<unsigned char>(2, 7)) << message;
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << message;
            EXPECT_EQ(log.errors(), std::vector<std::string>{message});
        }
    }
    // The exact size of the framebuffer is the largest viewport that is accepted, which pins the
    // limit from the other side.
    glViewport(0, 0, 6, 6);
    for (const auto &read : viewport_readers())
        EXPECT_TRUE(read());
    // Both vectors had two elements after the last refusal, so these sizes come from the two reads
    // above: 6 * 6 depths, and four bytes for each of the 36 pixels.
    EXPECT_EQ(depths_.size(), 36u);
    EXPECT_EQ(colors_.size(), 36u * 4u);
}

// Two sample counts with two kinds of attachment make four runs of each test.
INSTANTIATE_TEST_SUITE_P(SamplesAndAttachments, FramebufferEdges,
                         ::testing::Combine(::testing::Values(0, 4), ::testing::Values(false, true)));

// A framebuffer without the image read gives nothing; on the default framebuffer, whose size GL does not
// report, a pixel left of or below it is refused and one inside it is read.
TEST(ReadPixel, ReadsNeedAnImageOnTheFramebuffer) {
    tq::FramebufferObject colour_only(4, 4, 0);
    ASSERT_TRUE(colour_only.add_color_buffer(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE));
    ASSERT_TRUE(colour_only.bind(GL_FRAMEBUFFER));
    float depth = -1.0f;
    unsigned char pixel[4] = {7, 7, 7, 7};
    {
        // Closed by its own scope, so that these records are not mixed with those of the default
        // framebuffer below.
        tav_test::LogRecords log;
        EXPECT_FALSE(tq::opengl::read_depth(depth, 1, 1));
        // The colour attachment stays in place; with no read buffer selected there is still no
        // image to read from. This is state of the framebuffer object and does not carry over to
        // the default framebuffer.
        glReadBuffer(GL_NONE);
        EXPECT_FALSE(tq::opengl::read_color(pixel, 1, 1));
        EXPECT_EQ(log.errors(), (std::vector<std::string>{"The bound framebuffer has no depth image to read",
                                                          "The bound framebuffer has no colour image to read"}));
    }
    colour_only.release(GL_FRAMEBUFFER);

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    {
        tav_test::LogRecords log;
        EXPECT_FALSE(tq::opengl::read_depth(depth, -5, 0));
        EXPECT_FALSE(tq::opengl::read_color(pixel, 0, -1));
        // The messages carry no size here, unlike those for a framebuffer object, because GL does
        // not report one for the default framebuffer.
        EXPECT_EQ(log.errors(), (std::vector<std::string>{"Pixel (-5, 0) is outside the framebuffer",
                                                          "Pixel (0, -1) is outside the framebuffer"}));
    }
    // Has to be checked before the successful read below, which overwrites pixel.
    EXPECT_EQ(depth, -1.0f);
    EXPECT_EQ(std::vector<unsigned char>(pixel, pixel + 4), std::vector<unsigned char>(4, 7));
    EXPECT_TRUE(tq::opengl::read_color(pixel, 0, 0));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(BoundFramebuffer, SnapshotsAreUpright) {
    glViewport(0, 0, 6, 6);
    tav_test::TempDir dir;
    // The format is chosen by the extension, and BMP in capitals checks that its case does not
    // matter.
    const std::vector<std::string> names = {"shot.png", "shot.BMP", "shot.tga", "shot.ppm"};
    std::vector<std::string> files;
    for (const std::string &name : names) {
        files.push_back(dir / name);
        ASSERT_TRUE(tq::opengl::snapshot_color(files.back())) << name;
    }
    // All files are decoded in one call; images[i] then belongs to names[i].
    const std::vector<tav_test::DecodedImage> images = tav_test::decode_with_pillow(files);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string &name = names[i];
        const tav_test::DecodedImage &image = images[i];
        ASSERT_EQ(image.width, 6) << name;
        // Row 0 of an image is its top, while y = 0 is the bottom in GL. The pixel at column 5,
        // row 0 must therefore be framebuffer pixel (5, 5), with red and green both 200.
        EXPECT_EQ(image.at(5, 0)[0], 200) << name << ": top right is x = 5";
        EXPECT_EQ(image.at(5, 0)[1], 200) << name << ": top right is y = 5";
        EXPECT_EQ(image.at(0, 5)[1], 0) << name << ": bottom left is y = 0";
    }
    tav_test::LogRecords log;
    EXPECT_FALSE(tq::opengl::snapshot_color(dir / "shot.gif"));
    EXPECT_EQ(log.errors(), std::vector<std::string>{"Unknown file format: gif"});
    // The name has no extension, and the file is then found as depth.png.
    ASSERT_TRUE(tq::opengl::snapshot_depth(dir / "depth"));
    const tav_test::DecodedImage depth = tav_test::decode_with_pillow(dir / "depth.png");
    ASSERT_EQ(depth.width, 6);
    // Pixel x = 0 has depth 0.25, and 0.25 * 255 = 63.75 is written as 63: the fraction is
    // dropped, not rounded.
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
    // An empty folder shows that the failed snapshots did not leave so much as an empty file
    // behind.
    tq::file_system::get_files(dir.path(), files);
    EXPECT_TRUE(files.empty());
    // One record per call: one depth read, four colour snapshots and one depth snapshot make six.
    EXPECT_EQ(log.errors(), std::vector<std::string>(6, "No framebuffer is bound. You might missed makeCurrent()?"));
}

} // namespace
