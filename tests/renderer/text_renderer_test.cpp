// Screen text: fonts of the resource folder, drawing at a known place, measuring, and the failure paths.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/log_records.h"
#include "font_test_support.h"
#include "gl_test_environment.h"
#include "gl_test_support.h"

#include <tests/common/test_data.h>

#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/text_renderer.h>

namespace {

using tav_test::font_path;
using tav_test::read_bytes;
using tq::TextRenderer;

// Size of the target, its viewport and the row stride used to index pixels; the text positions in
// the tests are chosen to fit inside it.
constexpr int width = 240;
constexpr int height = 64;

// A black framebuffer of width x height bound as the target of the text.
class TextTarget {
public:
    // The clear to opaque black gives the pixel counts their background: the tests draw white
    // text, so a bright red channel means ink. The viewport matches the framebuffer, so one unit
    // of the text position is one pixel at DPI factor 1.
    TextTarget() : fbo_(width, height, 0) {
        EXPECT_TRUE(fbo_.add_color_buffer(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE));
        EXPECT_TRUE(fbo_.add_depth_buffer(GL_DEPTH24_STENCIL8));
        fbo_.bind(GL_FRAMEBUFFER);
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // Later tests share the GL context, so the window's viewport has to come back along with the
    // framebuffer.
    ~TextTarget() {
        fbo_.release(GL_FRAMEBUFFER);
        glViewport(0, 0, tav_test::gl_window_width, tav_test::gl_window_height);
    }
    std::vector<unsigned char> pixels() {
        std::vector<unsigned char> rgba;
        fbo_.read_color(0, rgba, GL_RGBA, false);
        return rgba;
    }
    // Lit pixels inside and outside the rectangle [x0, x1) x [y0, y1), y from the bottom.
    void count(int x0, int y0, int x1, int y1, int &inside, int &outside) {
        // Reads the frame once per call. Four bytes belong to each pixel, so x = 18, y = 12 starts
        // at byte (12 * 240 + 18) * 4 = 11592. Red below 64 counts as unlit, which ignores the
        // faintest edge pixels of smoothed glyphs.
        const std::vector<unsigned char> rgba = pixels();
        inside = outside = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (rgba[(static_cast<std::size_t>(y) * width + x) * 4] < 64)
                    continue;
                (x >= x0 && x < x1 && y >= y0 && y < y1 ? inside : outside) += 1;
            }
    }

private:
    tq::FramebufferObject fbo_;
};

TEST(TextRenderer, DrawsTextAtItsPlace) {
    TextRenderer text(1.0f, 512, false);
    ASSERT_TRUE(text.add_font(font_path("en_Roboto-Medium.ttf")));
    ASSERT_TRUE(text.add_font(font_path("en_Earth-Normal.ttf")));
    ASSERT_TRUE(text.add_font(font_path("en_DancingScript-Bold.ttf")));
    // Fonts are numbered from 0 in the order they were added, so font 0 below is the first one.
    EXPECT_EQ(text.num_fonts(), 3);
    TextTarget target;
    // draw() returns the x where the text ends, not its width; the start of 20 is taken off before
    // comparing it with string_width(). The 3 pixels leave room for rounding between drawing and
    // measuring.
    const float end = text.draw("Tarnwick 42", 20.0f, 20.0f, 24.0f, 0, tq::Vec<3, float>(1, 1, 1), false);
    const float measured = text.string_width("Tarnwick 42", 24.0f, 0);
    EXPECT_NEAR(end - 20.0f, measured, 3.0f);
    int inside = 0, outside = 0;
    // Baseline at y = 20: ink between the descent and the ascent of a 24-pixel font, x from 20 on.
    target.count(18, 20 - 8, static_cast<int>(end) + 2, 20 + 24, inside, outside);
    // The frame is saved only on failure, since the image is written while the message is built.
    if (inside < 150 || outside > 0)
        ADD_FAILURE() << inside << " lit inside, " << outside
                      << " outside; frame: " << tav_test::save_frame("text_at_place", target.pixels(), width, height);
    // Both variables start at the opposite of the expected value, so a query that wrote nothing
    // would fail the test. Drawing has to leave depth testing on and blending off for whatever is
    // drawn next.
    GLboolean depth_test = GL_FALSE, blend = GL_TRUE;
    glGetBooleanv(GL_DEPTH_TEST, &depth_test);
    glGetBooleanv(GL_BLEND, &blend);
    EXPECT_TRUE(depth_test);
    EXPECT_FALSE(blend);
}

TEST(TextRenderer, EveryFontDrawsAndUpperLeftCountsFromTheTop) {
    TextRenderer text(1.0f, 512, false);
    for (const char *font : {"en_Roboto-Medium.ttf", "en_Earth-Normal.ttf", "en_DancingScript-Bold.ttf"})
        ASSERT_TRUE(text.add_font(font_path(font)));
    // Each font gets a fresh target, so ink of the previous font cannot count for this one.
    for (int font = 0; font < 3; ++font) {
        TextTarget target;
        // With the origin at the top, the ink belongs in rows 64 - 5 - 26 = 33 to 61 counted from
        // the bottom. Text placed from the bottom edge instead would land near row 5 and count as
        // outside.
        text.draw("Label", 10.0f, 5.0f, 20.0f, font, tq::Vec<3, float>(1, 1, 1), true);
        int inside = 0, outside = 0;
        // Upper left: the line's top near y = 5 from the top edge.
        target.count(8, height - 5 - 26, 120, height - 2, inside, outside);
        EXPECT_GT(inside, 80) << font;
        EXPECT_EQ(outside, 0) << font << "; frame: "
                              << tav_test::save_frame("text_upper_left_" + std::to_string(font), target.pixels(), width,
                                                      height);
    }
}

TEST(TextRenderer, WidthsGrowWithTheText) {
    TextRenderer text(1.0f, 512, false);
    ASSERT_TRUE(text.add_font(font_path("en_Roboto-Medium.ttf")));
    EXPECT_EQ(text.string_width("", 18.0f, 0), 0.0f);
    float previous = 0.0f;
    // Each label extends the one before, so the width has to grow strictly at each step, also
    // where a space is part of the addition.
    for (const std::string label : {"1", "12", "12.5", "12.5 m", "12.5 m tall"}) {
        const float w = text.string_width(label, 18.0f, 0);
        EXPECT_GT(w, previous) << label;
        previous = w;
    }
    // Twice the size should give about twice the width; 1.8 instead of 2 allows for rounding of
    // the glyph advances.
    EXPECT_GT(text.string_width("12.5 m", 36.0f, 0), 1.8f * text.string_width("12.5 m", 18.0f, 0));
    EXPECT_NEAR(text.font_height(20.0f), 20.0f, 0.5f);
    // The rectangle is measured from the baseline at y = 0: the tail of "g" reaches below it and
    // "A" rises above it.
    const tq::Rectf one = text.string_bounding_rect("Ag", 20.0f);
    EXPECT_LT(one.y_min(), 0.0f);
    EXPECT_GT(one.y_max(), 0.0f);
    EXPECT_NEAR(text.string_height("Ag", 20.0f), one.height(), 1e-4f);
}

TEST(TextRenderer, BlocksAlignTheirLines) {
    TextRenderer text(1.0f, 512, false);
    ASSERT_TRUE(text.add_font(font_path("en_Roboto-Medium.ttf")));
    TextTarget target;
    // The rectangle returned covers the whole block, so it is as wide as its longest line and
    // taller than a single line of 14 pixels.
    const tq::Rectf block = text.draw("wide line here\nshort\n", 10.0f, 10.0f, 14.0f, TextRenderer::ALIGN_RIGHT, 0,
                                      tq::Vec<3, float>(1, 1, 1), 0.0f, false);
    EXPECT_GT(block.width(), text.string_width("short", 14.0f, 0));
    EXPECT_GT(block.height(), 14.0f);
    // The short second line (above the first) ends where the wide one ends.
    const std::vector<unsigned char> rgba = target.pixels();
    int leftmost_upper = width;
    // Starts at row 23, above the ink of the first line, whose baseline is at 10. Left-aligned,
    // "short" would begin near x = 10; right-aligned, it begins beyond the middle of the wide
    // line.
    for (int y = 10 + 13; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (rgba[(static_cast<std::size_t>(y) * width + x) * 4] > 64)
                leftmost_upper = std::min(leftmost_upper, x);
    EXPECT_GT(leftmost_upper, 10 + static_cast<int>(text.string_width("wide line here", 14.0f, 0) / 2))
        << tav_test::save_frame("text_block_right", rgba, width, height);
    EXPECT_EQ(text.draw("", 10.0f, 10.0f, 14.0f, TextRenderer::ALIGN_LEFT, 0, tq::Vec<3, float>(1, 1, 1), 0.0f, false),
              tq::Rectf(0, 0, 0, 0));
}

TEST(TextRenderer, MissingFontsDoNothing) {
    tav_test::LogRecords log;
    // The DPI factor of 2 matters at the end of the test, where x = 40 comes back as 40 / 2 = 20.
    TextRenderer text(2.0f, 300, false);
    EXPECT_FALSE(text.add_font(font_path("absent.ttf")));
    EXPECT_EQ(text.num_fonts(), 0);
    EXPECT_TRUE(log.contains(el::Level::Error, "Could not load font: " + font_path("absent.ttf")));
    // Five failing draws leave three messages in the log: the renderer stops repeating the error,
    // so a missing font does not flood the log frame after frame.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(text.draw("abc", 40.0f, 10.0f, 15.0f, 0, tq::Vec<3, float>(1, 1, 1), false), 0.0f);
    EXPECT_EQ(text.string_width("abc", 15.0f, 0), 0.0f);
    EXPECT_EQ(text.string_width("abc", 15.0f, 7), 0.0f);
    EXPECT_EQ(text.font_height(15.0f), 0.0f);
    std::size_t no_font = 0;
    for (const std::string &message : log.errors())
        no_font += message == "No font exists. To add a font, please call add_font()";
    EXPECT_EQ(no_font, 3u);
    EXPECT_EQ(log.warnings().size(), 1u) << "measuring without a font warns once";

    ASSERT_TRUE(text.add_font(font_path("en_Roboto-Medium.ttf")));
    // One font is loaded, so 0 is the only valid id; 2 lies past the end and -1 before the start.
    // The number closing each message is a running count shared by both ids.
    EXPECT_EQ(text.draw("abc", 40.0f, 10.0f, 15.0f, 2, tq::Vec<3, float>(1, 1, 1), false), 0.0f);
    EXPECT_EQ(text.draw("abc", 40.0f, 10.0f, 15.0f, -1, tq::Vec<3, float>(1, 1, 1), false), 0.0f);
    EXPECT_TRUE(log.contains(el::Level::Error, "Font (ID: 2) does not exist. 1"));
    EXPECT_TRUE(log.contains(el::Level::Error, "Font (ID: -1) does not exist. 2"));
    EXPECT_EQ(text.draw("", 40.0f, 10.0f, 15.0f, 0, tq::Vec<3, float>(1, 1, 1), false), 20.0f)
        << "an empty text returns x over the DPI factor";
}

// A font file is the caller's choice; one cut short fails before stb_truetype reads past its end.
TEST(TextRenderer, LoadsFontsFromAnyFolderAndRefusesCutOnes) {
    tav_test::TempDir dir;
    tav_test::LogRecords log;
    TextRenderer text(1.0f, 512, false);
    std::vector<std::string> cut_files = {tav_test::bad_input_file("font_truncated_1000.ttf")};
    for (const char *font : {"en_Roboto-Medium.ttf", "en_Earth-Normal.ttf", "en_DancingScript-Bold.ttf"}) {
        const std::vector<unsigned char> bytes = read_bytes(font_path(font));
        ASSERT_FALSE(bytes.empty()) << font;
        // Cuts near the start, further in, and one byte short of the full file, so both a lost
        // table and a barely damaged end are covered.
        for (const std::size_t cut : {std::size_t(1000), std::size_t(20000), std::size_t(60000), bytes.size() - 1}) {
            // A cut at or past the file's size would not shorten it, and the iterator below would
            // run past the end of the bytes.
            if (cut >= bytes.size())
                continue;
            // Length and font name together keep the paths apart, and the log check below looks
            // for each path.
            cut_files.push_back(dir.path() + "/" + std::to_string(cut) + "_" + font);
            tav_test::write_bytes(cut_files.back(),
                                  tav_test::Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        }
        const std::string copy = dir.path() + "/" + font;
        tav_test::write_bytes(copy, bytes);
        // The intact copy loads from the same folder, so the refusals below come from the cut and
        // not from the place.
        EXPECT_TRUE(text.add_font(copy)) << copy;
    }
    for (const std::string &file : cut_files) {
        EXPECT_FALSE(text.add_font(file)) << file;
        EXPECT_TRUE(log.contains(el::Level::Error, "Could not load font: " + file));
    }
    // Refused files take no id: the last intact font is still number 2 and can be drawn with.
    EXPECT_EQ(text.num_fonts(), 3);
    TextTarget target;
    EXPECT_GT(text.draw("Tarnwick", 10.0f, 20.0f, 20.0f, 2, tq::Vec<3, float>(1, 1, 1), false), 10.0f);
}

// Kerning follows the pair adjustments of the font (Roboto has no kerning table of the older kind).
TEST(TextRenderer, KerningMovesKernedPairsCloser) {
    TextRenderer text(1.0f, 512, false);
    ASSERT_TRUE(text.add_font(font_path("en_Roboto-Medium.ttf")));
    // Measured before kerning is switched on. Six letters make five pairs, so about 4.5 pixels are
    // gained, clear of the 3 asked for.
    const float plain = text.string_width("AVAVAV", 30.0f, 0);
    text.set_kerning(true);
    EXPECT_LT(text.string_width("AVAVAV", 30.0f, 0), plain - 3.0f); // about 0.9 pixels a pair
}

// Without its shader the renderer draws nothing and keeps nothing queued for later frames.
TEST(TextRenderer, MissingShaderLeavesNoQueue) {
    TextRenderer text(1.0f, 512, false);
    ASSERT_TRUE(text.add_font(font_path("en_Roboto-Medium.ttf")));
    TextTarget target;
    {
        tav_test::TempDir empty;
        tav_test::ScopedResourceDir no_shaders(empty.path());
        // Without the reload, a text shader loaded by an earlier test could still be in use and
        // the failure would not happen.
        tq::ShaderManager::reload();
        tav_test::LogRecords log;
        // Several frames, because glyphs left queued by each failed draw would pile up.
        for (int frame = 0; frame < 4; ++frame)
            text.draw("queued text", 20.0f, 20.0f, 24.0f, 0, tq::Vec<3, float>(1, 1, 1), false);
        EXPECT_TRUE(log.contains(el::Level::Error, "Shader doesn't exist: text/text. 1"));
    }
    // The scope above has closed, so the shaders are looked up outside the empty folder again.
    tq::ShaderManager::reload();
    // The empty text adds no glyphs, so any lit pixel would come from a queue left by the failed
    // frames. The rectangle counted is the whole frame.
    text.draw("", 20.0f, 20.0f, 24.0f, 0, tq::Vec<3, float>(1, 1, 1), false);
    int inside = 0, outside = 0;
    target.count(0, 0, width, height, inside, outside);
    EXPECT_EQ(inside, 0) << "nothing of the failed frames is drawn later";
}

TEST(TextRenderer, HostileTextNeitherThrowsNorOverflows) {
    TextRenderer text(1.0f, 512, false);
    ASSERT_TRUE(text.add_font(font_path("en_Roboto-Medium.ttf")));
    TextTarget target;
    // Bytes 0xff and 0xfe never occur in UTF-8, and 0xc3 opens a two-byte sequence that the space
    // after it does not continue.
    EXPECT_NO_THROW(text.draw("ok \xff\xfe\xc3 ok", 10.0f, 10.0f, 16.0f, 0, tq::Vec<3, float>(1, 1, 1), false));
    EXPECT_GT(text.string_width("ok \xff ok", 16.0f, 0), 0.0f);
    // More glyphs in one call than a cache page queues: the rest is dropped, nothing overruns.
    const std::string flood(25000, 'x');
    EXPECT_GT(text.draw(flood, 0.0f, 10.0f, 10.0f, 0, tq::Vec<3, float>(1, 1, 1), false), 0.0f);
}

} // namespace
