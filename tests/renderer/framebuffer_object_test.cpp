// Off-screen framebuffers: attachments and their rules, sizing, binding, read-back, blits and snapshots.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/log_records.h"
#include "gl_test_environment.h"
#include "gl_test_support.h"

#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/opengl.h>

namespace {

using tq::FramebufferObject;

// Width and height differ, so swapped axes show up as wrong pixels. A row of three-byte pixels
// takes 24 bytes, a multiple of 4, so the default pack alignment of OpenGL adds no padding. The
// expected text "render buffer width = 8" further down has to follow any change here.
constexpr int width = 8;
constexpr int height = 6;

// Red everywhere, green over the left half of the top two rows, blue over the bottom row's right half.
void draw_pattern(FramebufferObject &fbo) {
    // A failed ASSERT leaves this function but not its caller, which then goes on with an undrawn
    // framebuffer. ASSERT macros need a function returning void.
    ASSERT_TRUE(fbo.bind(GL_FRAMEBUFFER));
    fbo.activate_draw_buffer(0);
    glViewport(0, 0, fbo.width(), fbo.height());
    glClearColor(1, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // glClear heeds the scissor box but not the viewport, so scissored clears set exact pixels
    // without any shader or geometry. At 8 by 6 the green box covers x 0 to 3 and y 4 to 5.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, fbo.height() - 2, fbo.width() / 2, 2);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(fbo.width() / 2, 0, fbo.width() / 2, 1);
    glClearColor(0, 0, 1, 1);
    // The blue box, x 4 to 7 at y 0, also gets depth 0.5 while the rest stays at 1.0, which gives
    // the depth reads a spot to tell apart.
    glClearDepth(0.5);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The scissor test and the clear depth belong to the context, not to the framebuffer. Left as
    // they were, they would cut or alter clears in later tests.
    glDisable(GL_SCISSOR_TEST);
    glClearDepth(1.0);
    fbo.release(GL_FRAMEBUFFER);
}

// The expected colour of pixel (x, y), y from the bottom.
std::vector<unsigned char> expected_rgba(int x, int y) {
    // These conditions have to match the boxes in draw_pattern. At 8 by 6, (1, 5) is green, (7, 0)
    // is blue and (0, 0) is red.
    if (y >= height - 2 && x < width / 2)
        return {0, 255, 0, 255};
    if (y == 0 && x >= width / 2)
        return {0, 0, 255, 255};
    return {255, 0, 0, 255};
}

// Builds a framebuffer with one colour attachment, a texture or a render buffer, and a depth
// buffer, then draws the pattern. The attachments come before drawing because there has to be
// something to clear. The checks are EXPECT, since ASSERT can't be used in a function that returns
// a value.
std::unique_ptr<FramebufferObject> pattern_fbo(int samples, bool texture) {
    auto fbo = std::make_unique<FramebufferObject>(width, height, samples);
    if (texture)
        EXPECT_TRUE(fbo->add_color_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST));
    else
        EXPECT_TRUE(fbo->add_color_buffer(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE));
    EXPECT_TRUE(fbo->add_depth_buffer(GL_DEPTH24_STENCIL8));
    draw_pattern(*fbo);
    return fbo;
}

// The parameters are the sample count, where 0 means no multisampling, and whether the colour
// attachment is a texture (true) or a render buffer (false).
class FramebufferPattern : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(FramebufferPattern, ReadsBackThePatternInBothRowOrders) {
    const int samples = std::get<0>(GetParam());
    auto fbo = pattern_fbo(samples, std::get<1>(GetParam()));
    EXPECT_EQ(fbo->samples(), samples);
    std::vector<unsigned char> bottom_up, top_down;
    ASSERT_TRUE(fbo->read_color(0, bottom_up, GL_RGBA, false));
    ASSERT_TRUE(fbo->read_color(0, top_down, GL_RGBA, true));
    ASSERT_EQ(bottom_up.size(), static_cast<std::size_t>(width * height * 4));
    // Differences are counted rather than reported pixel by pixel, so a broken picture gives one
    // failure with a saved frame. A pixel wrong in both row orders counts twice.
    int mismatches = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::vector<unsigned char> want = expected_rgba(x, y);
            // Both pointers address the same pixel. For (1, 4) the bottom-up offset is (4 * 8 + 1)
            // * 4 = 132, and top-down, where that is row 1, it is (1 * 8 + 1) * 4 = 36.
            const unsigned char *got = &bottom_up[(static_cast<std::size_t>(y) * width + x) * 4];
            const unsigned char *flipped = &top_down[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4];
            mismatches += std::vector<unsigned char>(got, got + 4) != want;
            mismatches += std::vector<unsigned char>(flipped, flipped + 4) != want;
        }
    if (mismatches > 0)
        ADD_FAILURE() << mismatches << " pixels differ; frame: "
                      << tav_test::save_frame("fbo_pattern_" + std::to_string(samples), bottom_up, width, height);
    unsigned char pixel[4] = {0, 0, 0, 0};
    // The single-pixel read takes x, then y from the bottom, then the attachment index. (1, 5)
    // lies in the green box, so an exchange of rows would return red.
    ASSERT_TRUE(fbo->read_color(pixel, 1, height - 1, 0));
    EXPECT_EQ(std::vector<unsigned char>(pixel, pixel + 4), expected_rgba(1, height - 1));
    std::vector<unsigned char> bgr;
    ASSERT_TRUE(fbo->read_color(0, bgr, GL_BGR, false));
    // The first pixel is (0, 0), which is red: blue comes first as 0 and red last as 255.
    EXPECT_EQ(bgr[0], 0);
    EXPECT_EQ(bgr[2], 255) << "B, G, R order";
    float depth = 0.0f;
    // (7, 0) lies in the blue box, the one place with depth 0.5; a read of the wrong row would
    // give 1.0.
    ASSERT_TRUE(fbo->read_depth(depth, width - 1, 0));
    EXPECT_NEAR(depth, 0.5f, 1e-3f);
}

// Two sample counts times two attachment kinds make four runs. Multisampled contents have to be
// resolved before they can be read, so the runs with 4 samples cover that path too.
INSTANTIATE_TEST_SUITE_P(SamplesAndAttachments, FramebufferPattern,
                         ::testing::Combine(::testing::Values(0, 4), ::testing::Values(true, false)));

TEST(FramebufferObject, MultisampledTexturesResolveOnRequest) {
    auto fbo = pattern_fbo(4, true);
    EXPECT_EQ(fbo->texture_target(), static_cast<unsigned int>(GL_TEXTURE_2D_MULTISAMPLE));
    // The raw name is the multisampled texture, which glGetTexImage can't read; the resolved one
    // is an ordinary 2D texture holding the averaged samples.
    const unsigned int raw = fbo->color_texture(0, false);
    const unsigned int resolved = fbo->color_texture(0, true);
    EXPECT_NE(raw, 0u);
    EXPECT_NE(resolved, 0u);
    EXPECT_NE(raw, resolved);
    EXPECT_EQ(fbo->color_texture(0, true), resolved) << "the resolve framebuffer is reused";
    std::vector<unsigned char> texels(static_cast<std::size_t>(width * height * 4));
    glBindTexture(GL_TEXTURE_2D, resolved);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(std::vector<unsigned char>(texels.begin(), texels.begin() + 4), expected_rgba(0, 0));

    // The log starts after the successful calls, so the list below holds just the two refusals.
    // Both return 0: one index has no attachment, the other names a render buffer, which has no
    // texture to give.
    tav_test::LogRecords log;
    EXPECT_EQ(fbo->color_texture(5, false), 0u);
    auto buffers = pattern_fbo(0, false);
    EXPECT_EQ(buffers->color_texture(0, true), 0u);
    EXPECT_EQ(log.errors(),
              (std::vector<std::string>{"Color attachment 5 does not exist", "Color attachment 0 is not a texture"}));
}

TEST(FramebufferObject, ColorFormatRules) {
    // The arguments of one refused attachment, the call to make (texture or render buffer), and
    // the first of the two errors it logs. Messages are compared whole, so they have to match the
    // logged text exactly.
    struct Case {
        GLenum internal_format, format, type;
        bool texture;
        const char *message;
    };
    const Case cases[] = {
        {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, true, "Color format must be GL_RGBA"},
        {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, true, "The provided type is not accepted"},
        {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false,
         "Tnternal format must be in GL_[components][size][type] format"},
        {GL_R32F, GL_DEPTH_COMPONENT, GL_FLOAT, false, "The provided format is not accepted"},
        {GL_RG32F, GL_RED, GL_FLOAT, true, "Color format must be GL_RG"},
    };
    // One framebuffer goes through all the cases, so an attachment left behind by any refusal
    // would show in the count of 0 after the loop.
    FramebufferObject fbo(4, 4, 0);
    for (const Case &c : cases) {
        // A new log for each case keeps the errors of earlier cases out of the comparison.
        tav_test::LogRecords log;
        const bool added = c.texture ? fbo.add_color_texture(c.internal_format, c.format, c.type, GL_NEAREST)
                                     : fbo.add_color_buffer(c.internal_format, c.format, c.type);
        EXPECT_FALSE(added) << c.message;
        EXPECT_EQ(log.errors(), (std::vector<std::string>{c.message, "Attaching Color buffer failed"}));
    }
    EXPECT_EQ(fbo.num_color_attachments(), 0);
    EXPECT_TRUE(fbo.is_valid()) << "a framebuffer without attachments counts as valid";
    EXPECT_TRUE(fbo.has_stencil());
    EXPECT_FALSE(fbo.has_depth_attachment());
    // Without a depth attachment the framebuffer still reports 24 depth bits, and a stencil above.
    EXPECT_EQ(fbo.depth_bits(), 24);
}

TEST(FramebufferObject, SampleCountsAreClamped) {
    GLint max_samples = 0;
    // The limit depends on the driver, so the expected values and the message are built from it.
    // With a limit of 8, the request is 16, the result is 8 and one warning is logged.
    glGetIntegerv(GL_MAX_SAMPLES, &max_samples);
    tav_test::LogRecords log;
    FramebufferObject too_many(4, 4, max_samples * 2);
    EXPECT_EQ(too_many.samples(), max_samples);
    // A negative count becomes 0 without a warning, as the single entry in the list below shows.
    FramebufferObject negative(4, 4, -1);
    EXPECT_EQ(negative.samples(), 0);
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{"MSAA is available with " + std::to_string(max_samples) + " samples (" +
                                       std::to_string(max_samples * 2) + " requested, max support is " +
                                       std::to_string(max_samples) + ")"});
}

TEST(FramebufferObject, EnsureSizeRebuildsOnlyOnChangeAndKeepsAMinimisedFramebuffer) {
    FramebufferObject fbo(16, 16, 0);
    ASSERT_TRUE(fbo.add_color_texture(GL_R32F, GL_RED, GL_FLOAT, GL_LINEAR));
    ASSERT_TRUE(fbo.add_depth_texture(GL_DEPTH_COMPONENT32F, GL_LINEAR, GL_COMPARE_REF_TO_TEXTURE, GL_LEQUAL));
    // The texture name serves as the sign of a rebuild: the same name and size after a call mean
    // that the attachments were left alone.
    const unsigned int before = fbo.color_texture(0, false);
    fbo.ensure_size(16, 16);
    EXPECT_EQ(fbo.color_texture(0, false), before);

    tav_test::LogRecords log;
    // Both calls have a zero width, one with a usable height. Either has to leave the size, the
    // textures and the validity as they were, so that the framebuffer still works when the window
    // comes back.
    fbo.ensure_size(0, 0);
    fbo.ensure_size(0, 7);
    EXPECT_TRUE(fbo.is_valid());
    EXPECT_EQ(fbo.width(), 16);
    EXPECT_EQ(fbo.color_texture(0, false), before);
    EXPECT_TRUE(log.messages().empty()) << "a minimised window logs nothing";

    // One side grows and the other shrinks, which calls for new storage. The new attachments have
    // to repeat the formats and sampling settings of the old ones.
    fbo.ensure_size(32, 8);
    ASSERT_TRUE(fbo.is_valid());
    EXPECT_EQ(fbo.width(), 32);
    EXPECT_EQ(fbo.num_color_attachments(), 1);
    EXPECT_EQ(fbo.depth_bits(), 32);
    GLint compare = 0, filter = 0, texture_width = 0;
    // Texture names are fetched again after the resize, because the earlier ones may be gone.
    // GL_COMPARE_REF_TO_TEXTURE and GL_LINEAR are not the OpenGL defaults of these parameters, so
    // reading them back shows that they were set again. The width is checked rather than a changed
    // name, since OpenGL may hand a deleted name out again.
    glBindTexture(GL_TEXTURE_2D, fbo.depth_texture(false));
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, &compare);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &texture_width);
    glBindTexture(GL_TEXTURE_2D, fbo.color_texture(0, false));
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(compare, GL_COMPARE_REF_TO_TEXTURE);
    EXPECT_EQ(filter, GL_LINEAR);
    EXPECT_EQ(texture_width, 32);
}

// An incomplete framebuffer is never reported as complete.
TEST(FramebufferObject, IncompleteAttachmentMakesItInvalid) {
    FramebufferObject fbo(4, 4, 0);
    GLuint colour = 0;
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    tav_test::LogRecords log;
    // GL_RGBA8 has no depth component, so OpenGL rejects the texture at the depth attachment point
    // as incomplete. The failure has to last: afterwards is_valid and bind report false as well.
    EXPECT_FALSE(fbo.attach_depth_texture(GL_TEXTURE_2D, colour, GL_DEPTH_ATTACHMENT));
    EXPECT_FALSE(fbo.is_valid());
    EXPECT_EQ(log.errors(), std::vector<std::string>{"Framebuffer incomplete attachment."});
    EXPECT_FALSE(fbo.bind(GL_FRAMEBUFFER));
}

TEST(FramebufferObject, BindKeepsAndRestoresTheEarlierFramebuffer) {
    GLuint outer = 0;
    glGenFramebuffers(1, &outer);
    // glGenFramebuffers just reserves a name; the framebuffer object exists once the name has been
    // bound.
    glBindFramebuffer(GL_FRAMEBUFFER, outer);
    {
        auto fbo = pattern_fbo(0, true);
        // Building the pattern binds and releases its own framebuffer, so the starting state is
        // set again explicitly.
        glBindFramebuffer(GL_FRAMEBUFFER, outer);
        EXPECT_TRUE(fbo->bind(GL_FRAMEBUFFER));
        // The second bind must not record the framebuffer itself as the earlier one, or the
        // release below would restore it instead of outer.
        EXPECT_TRUE(fbo->bind(GL_FRAMEBUFFER));
        EXPECT_TRUE(fbo->is_bound(GL_FRAMEBUFFER));
        fbo->release(GL_FRAMEBUFFER);
        GLint bound = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), outer);

        EXPECT_TRUE(fbo->bind(GL_FRAMEBUFFER));
        // outer is deleted while it is remembered but not bound. In a core profile, binding a
        // deleted name is an error, so release has to notice and fall back to 0.
        glDeleteFramebuffers(1, &outer);
        fbo->release(GL_FRAMEBUFFER);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(bound, 0) << "a deleted earlier framebuffer gives way to 0";
        EXPECT_TRUE(fbo->release(GL_FRAMEBUFFER)) << "releasing an unbound framebuffer changes nothing";
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST(FramebufferObject, BlitsAndCopies) {
    // The source has 4 samples and the target none, so the blit also resolves. OpenGL wants equal
    // region sizes for that, hence the shared width and height.
    auto source = pattern_fbo(4, true);
    FramebufferObject target(width, height, 0);
    ASSERT_TRUE(target.add_color_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST));
    // The depth format equals that of the source's depth buffer, which OpenGL requires for a depth
    // blit.
    ASSERT_TRUE(target.add_depth_texture(GL_DEPTH24_STENCIL8, GL_NEAREST, GL_NONE, GL_LEQUAL));
    FramebufferObject::blit_framebuffer(&target, source.get(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    unsigned char pixel[4] = {0, 0, 0, 0};
    ASSERT_TRUE(target.read_color(pixel, width - 1, 0, 0));
    EXPECT_EQ(std::vector<unsigned char>(pixel, pixel + 4), expected_rgba(width - 1, 0));

    tav_test::LogRecords log;
    // GL_LINEAR is not allowed for depth. The call logs an error, yet the depth still arrives as
    // 0.5, so the copy goes ahead in spite of the filter asked for.
    FramebufferObject::blit_framebuffer(&target, source.get(), GL_DEPTH_BUFFER_BIT, GL_LINEAR);
    float depth = 0.0f;
    ASSERT_TRUE(target.read_depth(depth, width - 1, 0));
    EXPECT_NEAR(depth, 0.5f, 1e-3f);
    FramebufferObject::blit_framebuffer(&target, 0, 0, 2, 2, source.get(), 0, 0, 4, 4, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    EXPECT_EQ(log.errors(), (std::vector<std::string>{"filter must be GL_NEAREST for depth blit",
                                                      "source and target FBO regions should have the same size"}));

    // A 0 asks for a new texture, whose name is written back into copy. The second call passes
    // that name in and has to reuse it. The caller owns the texture and deletes it below.
    unsigned int copy = 0;
    ASSERT_TRUE(source->copy_color_to_texture(copy, 0, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR));
    const unsigned int first = copy;
    ASSERT_TRUE(source->copy_color_to_texture(copy, 0, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR));
    EXPECT_EQ(copy, first) << "an existing texture is overwritten";
    std::vector<unsigned char> texels(static_cast<std::size_t>(width * height * 4));
    glBindTexture(GL_TEXTURE_2D, copy);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &copy);
    // Texture rows start at the bottom, so the top left pixel begins at 5 * 8 * 4 = 160, inside
    // the green box.
    const std::size_t top_left = static_cast<std::size_t>((height - 1) * width) * 4;
    EXPECT_EQ(std::vector<unsigned char>(texels.begin() + top_left, texels.begin() + top_left + 4),
              expected_rgba(0, height - 1));
}

TEST(FramebufferObject, ReadErrors) {
    auto fbo = pattern_fbo(0, true);
    FramebufferObject no_depth(4, 4, 0);
    ASSERT_TRUE(no_depth.add_color_buffer(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE));
    // Three bytes of 7 and a depth of -1 are marks: a failed read has to leave the caller's
    // variables alone, which the size and the depth value show.
    std::vector<unsigned char> bytes(3, 7);
    std::vector<float> depths;
    float depth = -1.0f;
    tav_test::LogRecords log;
    EXPECT_FALSE(fbo->read_color(0, bytes, GL_RED, false));
    EXPECT_EQ(bytes.size(), 3u);
    EXPECT_FALSE(fbo->read_color(2, bytes, GL_RGBA, false));
    EXPECT_FALSE(no_depth.read_depth(depth, 0, 0));
    EXPECT_FALSE(no_depth.read_depth(depths, false));
    EXPECT_FALSE(no_depth.snapshot_depth("/tmp/never_written.png"));
    EXPECT_EQ(depth, -1.0f);
    // One entry for each of the five failing calls, in call order, so adding or moving a call
    // changes this list.
    EXPECT_EQ(log.errors(), (std::vector<std::string>{
                                "to read Color buffer, the format must be one of GL_RGB, GL_BGR, GL_RGBA, and GL_BGRA.",
                                "Color attachment 2 does not exist", "depth attachment does not exist",
                                "depth attachment does not exist", "depth attachment does not exist"}));
}

// A multisampled framebuffer whose picture cannot be resolved reads nothing and says so.
TEST(FramebufferObject, FailedResolveIsAFailure) {
    FramebufferObject fbo(4, 4, 4);
    GLuint outside = 0;
    glGenTextures(1, &outside);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, outside);
    // The sample count matches the framebuffer's and the integer format can be rendered to, so
    // attaching succeeds. The failure comes later, when OpenGL refuses to blit integer colours
    // into a normalised format.
    glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 4, GL_RGBA32UI, 4, 4, GL_TRUE);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    ASSERT_TRUE(fbo.attach_color_texture(GL_TEXTURE_2D_MULTISAMPLE, outside, GL_COLOR_ATTACHMENT0));
    std::vector<unsigned char> bytes;
    tav_test::LogRecords log;
    EXPECT_FALSE(fbo.read_color(0, bytes, GL_RGBA, false)) << "an integer picture cannot resolve into RGBA8";
    EXPECT_TRUE(log.contains(el::Level::Error, "Resolving the multisampled framebuffer failed"));
    // An OpenGL error stays recorded until it is read, so the one from the refused blit would
    // otherwise turn up in a later check.
    tav_test::drain_gl_errors();
}

TEST(FramebufferObject, DiagnosticsNameTheAttachments) {
    auto fbo = pattern_fbo(0, false);
    // Called before the log starts, so that the log holds what the three print calls write.
    fbo->activate_draw_buffers(0, 9);
    tav_test::LogRecords log;
    fbo->print_attachments();
    fbo->print_draw_buffers();
    fbo->print_read_buffer();
    const std::vector<std::string> lines = log.messages();
    // Compares whole lines, leading tab included, so a line that merely contains the text doesn't
    // count.
    auto has = [&lines](const std::string &text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
    EXPECT_TRUE(has("\tthis attachment is a render buffer"));
    EXPECT_TRUE(has("\trender buffer internal format = 0x8058")) << "GL_RGBA8 in hexadecimal";
    EXPECT_TRUE(has("\trender buffer width = 8"));
    EXPECT_TRUE(has("\tthis attachment is empty"));
    EXPECT_TRUE(has("\tGL_COLOR_ATTACHMENT0"));
    EXPECT_TRUE(has("read buffer = "));
    GLint max_draw_buffers = 0;
    // The limit depends on the driver. With 8 draw buffers the last name expected is
    // GL_COLOR_ATTACHMENT7.
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &max_draw_buffers);
    EXPECT_TRUE(has("\tGL_COLOR_ATTACHMENT" + std::to_string(max_draw_buffers - 1)))
        << "activate_draw_buffers(0, 9) is cut to GL_MAX_DRAW_BUFFERS";
}

// Snapshots in every format, decoded by an independent decoder: upright, channels in RGB order.
TEST(FramebufferObject, SnapshotsInEveryFormat) {
    auto fbo = pattern_fbo(0, true);
    tav_test::TempDir dir;
    // The upper-case entry checks that the case of the extension doesn't matter.
    const std::vector<std::string> extensions = {"png", "jpg", "ppm", "bmp", "tga", "PNG"};
    std::vector<std::string> files;
    for (const std::string &extension : extensions) {
        files.push_back(dir / ("shot." + extension));
        ASSERT_TRUE(fbo->snapshot_color(0, files.back())) << extension;
    }
    // The files are decoded together in one call, and images[i] belongs to files[i] and
    // extensions[i].
    const std::vector<tav_test::DecodedImage> images = tav_test::decode_with_pillow(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string &extension = extensions[i];
        const tav_test::DecodedImage &image = images[i];
        ASSERT_EQ(image.width, width) << extension;
        ASSERT_EQ(image.height, height) << extension;
        // JPEG is lossy and blurs the sharp colour edges of so small a picture, so it gets a
        // margin of 40 per channel; the other formats have to be exact.
        const int tolerance = extension == "jpg" ? 40 : 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Image rows count from the top and expected_rgba from the bottom: image pixel (0,
                // 0) is framebuffer pixel (0, 5), which is green.
                const std::vector<unsigned char> want = expected_rgba(x, height - 1 - y);
                // Three channels are compared; alpha is left out.
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(image.at(x, y)[c], want[c], tolerance) << extension << " at " << x << "," << y;
            }
    }
    tav_test::LogRecords log;
    // The extension has to be "jpg"; the longer spelling is refused and named in the error.
    EXPECT_FALSE(fbo->snapshot_color(0, dir / "shot.jpeg"));
    EXPECT_EQ(log.errors(), std::vector<std::string>{"unsupported image format: jpeg"});

    ASSERT_TRUE(fbo->snapshot_depth(dir / "depth.ppm"));
    // A name without an extension is written as PNG with ".png" added, which is why the decoder is
    // given depth.png below.
    ASSERT_TRUE(fbo->snapshot_depth(dir / "depth"));
    for (const tav_test::DecodedImage &depth : tav_test::decode_with_pillow({dir / "depth.ppm", dir / "depth.png"})) {
        ASSERT_EQ(depth.width, width);
        EXPECT_EQ(depth.at(0, 0)[0], 255) << "depth 1.0 is white";
        // The bottom right image pixel is framebuffer pixel (7, 0) in the blue box. Its depth
        // gives 0.5 * 255 = 127.5, stored as 127.
        EXPECT_EQ(depth.at(width - 1, height - 1)[0], 127) << "depth 0.5 is 127, bottom row last";
    }
}

} // namespace
