// Screen text: fonts of the resource folder, drawing at a known place, measuring, and the failure paths.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/log_records.h"
#include "gl_test_environment.h"
#include "gl_test_support.h"

#include <tests/common/test_data.h>

#include <tavmar/renderer/font_stash.h>
#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/text_renderer.h>
#include <tavmar/util/resource.h>

namespace {

using tq::TextRenderer;

constexpr int width = 240;
constexpr int height = 64;

std::string font_path(const std::string &name) {
    return tq::resource::directory() + "/fonts/" + name;
}

// A black framebuffer of width x height bound as the target of the text.
class TextTarget {
public:
    TextTarget() : fbo_(width, height, 0) {
        EXPECT_TRUE(fbo_.add_color_buffer(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE));
        EXPECT_TRUE(fbo_.add_depth_buffer(GL_DEPTH24_STENCIL8));
        fbo_.bind(GL_FRAMEBUFFER);
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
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
    EXPECT_EQ(text.num_fonts(), 3);
    TextTarget target;
    const float end = text.draw("Tarnwick 42", 20.0f, 20.0f, 24.0f, 0, tq::Vec<3, float>(1, 1, 1), false);
    const float measured = text.string_width("Tarnwick 42", 24.0f, 0);
    EXPECT_NEAR(end - 20.0f, measured, 3.0f);
    int inside = 0, outside = 0;
    // Baseline at y = 20: ink between the descent and the ascent of a 24-pixel font, x from 20 on.
    target.count(18, 20 - 8, static_cast<int>(end) + 2, 20 + 24, inside, outside);
    if (inside < 150 || outside > 0)
        ADD_FAILURE() << inside << " lit inside, " << outside
                      << " outside; frame: " << tav_test::save_frame("text_at_place", target.pixels(), width, height);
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
    for (int font = 0; font < 3; ++font) {
        TextTarget target;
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
    for (const std::string label : {"1", "12", "12.5", "12.5 m", "12.5 m tall"}) {
        const float w = text.string_width(label, 18.0f, 0);
        EXPECT_GT(w, previous) << label;
        previous = w;
    }
    EXPECT_GT(text.string_width("12.5 m", 36.0f, 0), 1.8f * text.string_width("12.5 m", 18.0f, 0));
    EXPECT_NEAR(text.font_height(20.0f), 20.0f, 0.5f);
    const tq::Rectf one = text.string_bounding_rect("Ag", 20.0f);
    EXPECT_LT(one.y_min(), 0.0f);
    EXPECT_GT(one.y_max(), 0.0f);
    EXPECT_NEAR(text.string_height("Ag", 20.0f), one.height(), 1e-4f);
}

TEST(TextRenderer, BlocksAlignTheirLines) {
    TextRenderer text(1.0f, 512, false);
    ASSERT_TRUE(text.add_font(font_path("en_Roboto-Medium.ttf")));
    TextTarget target;
    const tq::Rectf block = text.draw("wide line here\nshort\n", 10.0f, 10.0f, 14.0f, TextRenderer::ALIGN_RIGHT, 0,
                                      tq::Vec<3, float>(1, 1, 1), 0.0f, false);
    EXPECT_GT(block.width(), text.string_width("short", 14.0f, 0));
    EXPECT_GT(block.height(), 14.0f);
    // The short second line (above the first) ends where the wide one ends.
    const std::vector<unsigned char> rgba = target.pixels();
    int leftmost_upper = width;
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
    TextRenderer text(2.0f, 300, false);
    EXPECT_FALSE(text.add_font(font_path("absent.ttf")));
    EXPECT_EQ(text.num_fonts(), 0);
    EXPECT_TRUE(log.contains(el::Level::Error, "Could not load font: " + font_path("absent.ttf")));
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
    EXPECT_EQ(text.draw("abc", 40.0f, 10.0f, 15.0f, 2, tq::Vec<3, float>(1, 1, 1), false), 0.0f);
    EXPECT_EQ(text.draw("abc", 40.0f, 10.0f, 15.0f, -1, tq::Vec<3, float>(1, 1, 1), false), 0.0f);
    EXPECT_TRUE(log.contains(el::Level::Error, "Font (ID: 2) does not exist. 1"));
    EXPECT_TRUE(log.contains(el::Level::Error, "Font (ID: -1) does not exist. 2"));
    EXPECT_EQ(text.draw("", 40.0f, 10.0f, 15.0f, 0, tq::Vec<3, float>(1, 1, 1), false), 20.0f)
        << "an empty text returns x over the DPI factor";
}

std::vector<unsigned char> read_bytes(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A font file is the caller's choice; one cut short fails before the rasteriser reads past its end.
TEST(TextRenderer, LoadsFontsFromAnyFolderAndRefusesCutOnes) {
    tav_test::TempDir dir;
    tav_test::LogRecords log;
    TextRenderer text(1.0f, 512, false);
    std::vector<std::string> cut_files = {tav_test::bad_input_file("font_truncated_1000.ttf")};
    for (const char *font : {"en_Roboto-Medium.ttf", "en_Earth-Normal.ttf", "en_DancingScript-Bold.ttf"}) {
        const std::vector<unsigned char> bytes = read_bytes(font_path(font));
        ASSERT_FALSE(bytes.empty()) << font;
        for (const std::size_t cut : {std::size_t(1000), std::size_t(20000), std::size_t(60000), bytes.size() - 1}) {
            if (cut >= bytes.size())
                continue;
            cut_files.push_back(dir.path() + "/" + std::to_string(cut) + "_" + font);
            std::ofstream(cut_files.back(), std::ios::binary)
                .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(cut));
        }
        const std::string copy = dir.path() + "/" + font;
        std::ofstream(copy, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(text.add_font(copy)) << copy;
    }
    for (const std::string &file : cut_files) {
        EXPECT_FALSE(text.add_font(file)) << file;
        EXPECT_TRUE(log.contains(el::Level::Error, "Could not load font: " + file));
    }
    EXPECT_EQ(text.num_fonts(), 3);
    TextTarget target;
    EXPECT_GT(text.draw("Tarnwick", 10.0f, 20.0f, 20.0f, 2, tq::Vec<3, float>(1, 1, 1), false), 10.0f);
}

TEST(FontStash, AddsFontsFromMemoryWithinTheirSize) {
    tq::internal::sth_stash *stash = tq::internal::sth_create(64, 64, 0, 0, 1.0f);
    ASSERT_NE(stash, nullptr);
    std::vector<unsigned char> whole = read_bytes(font_path("en_Roboto-Medium.ttf"));
    EXPECT_GT(tq::internal::sth_add_font_from_memory(stash, whole.data(), whole.size()), 0);
    // Exactly as many bytes as given, so that a read beyond them is a read beyond the buffer.
    for (const std::size_t cut : {std::size_t(0), std::size_t(11), std::size_t(1000), whole.size() / 2}) {
        std::vector<unsigned char> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(tq::internal::sth_add_font_from_memory(stash, part.data(), part.size()), 0) << cut;
    }
    std::vector<unsigned char> far_table = whole; // the first table's offset past the end of the file
    far_table[12 + 8] = 0x7F;
    EXPECT_EQ(tq::internal::sth_add_font_from_memory(stash, far_table.data(), far_table.size()), 0);
    ASSERT_NE(stash->fonts, nullptr);
    EXPECT_GT(stash->fonts->ascender, 0.5f) << "the font taken is the whole one";
    tq::internal::sth_delete(stash);
}

// ---- fonts that pass a look at their tables but lead the rasteriser astray ----

using Bytes = std::vector<unsigned char>;

std::size_t get16(const Bytes &font, std::size_t at) {
    return static_cast<std::size_t>(font.at(at)) << 8 | font.at(at + 1);
}

std::size_t get32(const Bytes &font, std::size_t at) {
    return get16(font, at) << 16 | get16(font, at + 2);
}

void put16(Bytes &font, std::size_t at, std::size_t value) {
    font.at(at) = static_cast<unsigned char>(value >> 8);
    font.at(at + 1) = static_cast<unsigned char>(value);
}

std::size_t table_offset(const Bytes &font, const char *tag) {
    for (std::size_t i = 0; i < get16(font, 4); ++i)
        if (std::equal(tag, tag + 4, font.begin() + static_cast<std::ptrdiff_t>(12 + 16 * i)))
            return get32(font, 12 + 16 * i + 8);
    ADD_FAILURE() << "no table " << tag;
    return 0;
}

// Where each glyph's outline starts in the file; the last entry ends the last glyph.
std::vector<std::size_t> glyph_slots(const Bytes &font) {
    const std::size_t glyf = table_offset(font, "glyf"), loca = table_offset(font, "loca");
    const bool long_offsets = get16(font, table_offset(font, "head") + 50) == 1;
    std::vector<std::size_t> slots;
    for (std::size_t g = 0; g <= get16(font, table_offset(font, "maxp") + 4); ++g)
        slots.push_back(glyf + (long_offsets ? get32(font, loca + 4 * g) : 2 * get16(font, loca + 2 * g)));
    return slots;
}

// The first glyph with an outline of which `wanted` holds (its contour count and box are in the header).
std::size_t first_glyph(const Bytes &font, const std::function<bool(int contours, int y_min, int y_max)> &wanted) {
    const std::vector<std::size_t> slots = glyph_slots(font);
    const auto signed16 = [&](std::size_t at) { return static_cast<int>(static_cast<std::int16_t>(get16(font, at))); };
    for (std::size_t g = 0; g + 1 < slots.size(); ++g)
        if (slots[g + 1] > slots[g] && wanted(signed16(slots[g]), signed16(slots[g] + 4), signed16(slots[g] + 8)))
            return g;
    ADD_FAILURE() << "no such glyph";
    return 0;
}

// The first byte of the top dictionary of a CFF font (after the header and the one-name index).
std::size_t cff_top_dict(const Bytes &font) {
    const std::size_t cff = table_offset(font, "CFF ");
    const std::size_t names = cff + font.at(cff + 2);
    const std::size_t name_size = font.at(names + 2);
    const std::size_t top_dicts = names + 3 + 2 * name_size + font.at(names + 3 + 2 * name_size - 1) - 1;
    return top_dicts + 3 + 2 * font.at(top_dicts + 2);
}

// The charstrings' index of a CFF font: the integer operand of operator 17 of the top dictionary.
std::size_t cff_charstrings(const Bytes &font) {
    std::size_t at = cff_top_dict(font), last = 0;
    for (;;) {
        const std::size_t b0 = font.at(at++);
        if (b0 == 17)
            return table_offset(font, "CFF ") + last;
        if (b0 == 28) {
            last = get16(font, at);
            at += 2;
        } else if (b0 == 29) {
            last = get32(font, at);
            at += 4;
        } else if (b0 >= 32 && b0 <= 246) {
            last = b0 - 139;
        } else if (b0 >= 247 && b0 <= 250) {
            last = (b0 - 247) * 256 + font.at(at++) + 108;
        } else if ((b0 >= 251 && b0 <= 254) || b0 == 12) {
            ++at; // a negative number, or the second byte of an operator
        } else if (b0 == 30) {
            while ((font.at(at) & 0xF) != 0xF && (font.at(at) >> 4) != 0xF)
                ++at;
            ++at;
        }
    }
}

// Where the charstring of the first glyph from `g` on with at least `size` bytes lies: [first, second).
std::pair<std::size_t, std::size_t> cff_charstring(const Bytes &font, std::size_t g, std::size_t size) {
    const std::size_t index = cff_charstrings(font);
    const std::size_t offset_size = font.at(index + 2);
    const auto offset = [&](std::size_t i) {
        std::size_t value = 0;
        for (std::size_t k = 0; k < offset_size; ++k)
            value = value << 8 | font.at(index + 3 + i * offset_size + k);
        return value;
    };
    const std::size_t data = index + 2 + (get16(font, index) + 1) * offset_size;
    while (offset(g + 1) - offset(g) < size)
        ++g;
    return {data + offset(g), data + offset(g + 1)};
}

struct BadFont {
    std::string name;
    Bytes bytes;
};

// The reproducers of the fuzzer, and single changes to good fonts that each mislead the rasteriser in
// one way: read outside a glyph's slot or the buffer, recurse without end, or stop on an assertion.
std::vector<BadFont> bad_fonts() {
    std::vector<BadFont> fonts;
    fonts.push_back(
        {"a contour end point of 65520", read_bytes(tav_test::bad_input_file("font_glyph_endpts_past_buffer.ttf"))});
    Bytes icomoon = read_bytes(tav_test::checked_file("/usr/share/qt5/doc/global/template/style", "icomoon.ttf"));
    if (icomoon.size() > 420) {
        icomoon[420] = 1; // the space's instruction length, 256: its points lie beyond its slot
        fonts.push_back({"instructions beyond the glyph's slot", icomoon});
    }

    const Bytes roboto = read_bytes(font_path("en_Roboto-Medium.ttf"));
    const std::vector<std::size_t> slots = glyph_slots(roboto);
    const std::size_t composite = first_glyph(roboto, [](int contours, int, int) { return contours < 0; });
    Bytes matching_points = roboto;
    // Its first component placed by matching points instead of offsets.
    matching_points.at(slots[composite] + 11) = static_cast<unsigned char>(roboto.at(slots[composite] + 11) & ~2u);
    fonts.push_back({"a component placed by matching points", matching_points});
    Bytes cycle = roboto;
    put16(cycle, slots[composite] + 12, composite);
    fonts.push_back({"a composite glyph that contains itself", cycle});
    const std::size_t above =
        first_glyph(roboto, [](int contours, int y_min, int y_max) { return contours > 0 && y_min >= 0 && y_max > 0; });
    Bytes sunk_box = roboto; // the box moved below the baseline, the outline stays above it
    put16(sunk_box, slots[above] + 4, static_cast<std::uint16_t>(-get16(roboto, slots[above] + 8)));
    put16(sunk_box, slots[above] + 8, 0);
    fonts.push_back({"an outline above a box that ends at the baseline", sunk_box});
    Bytes lookups = roboto;
    const std::size_t gpos = table_offset(roboto, "GPOS");
    put16(lookups, gpos + get16(roboto, gpos + 8), 0xFFFF);
    fonts.push_back({"more pair adjustment lookups than the table holds", lookups});

    const Bytes dancing = read_bytes(font_path("en_DancingScript-Bold.ttf"));
    Bytes offset_size = dancing;
    const std::size_t cff = table_offset(dancing, "CFF ");
    offset_size.at(cff + dancing.at(cff + 2) + 2) = 5;
    fonts.push_back({"a CFF index of 5-byte offsets", offset_size});
    Bytes reserved = dancing;
    reserved.at(cff_top_dict(dancing)) = 31;
    fonts.push_back({"a CFF dictionary operand of a reserved kind", reserved});
    Bytes hint_mask = dancing; // stems of no width, then a stem and a one-byte mask where the charstring ends
    const std::pair<std::size_t, std::size_t> charstring = cff_charstring(dancing, 1, 8);
    const unsigned char tail[] = {0x8B, 0x8B, 0x12, 0x13}; // 0, 0, hstemhm, hintmask
    const auto end = hint_mask.begin() + static_cast<std::ptrdiff_t>(charstring.second);
    std::fill(hint_mask.begin() + static_cast<std::ptrdiff_t>(charstring.first), end - 4, 0x01);
    std::copy(std::begin(tail), std::end(tail), end - 4);
    fonts.push_back({"a CFF hint mask beyond its charstring", hint_mask});
    return fonts;
}

TEST(FontStash, RefusesFontsTheRasteriserCannotFollow) {
    tav_test::TempDir dir;
    tav_test::LogRecords log;
    TextRenderer text(1.0f, 512, false);
    tq::internal::sth_stash *stash = tq::internal::sth_create(64, 64, 0, 0, 1.0f);
    ASSERT_NE(stash, nullptr);
    for (BadFont &font : bad_fonts()) {
        SCOPED_TRACE(font.name);
        // From memory exactly as many bytes as the font has, so that a read beyond them leaves the buffer.
        EXPECT_EQ(tq::internal::sth_add_font_from_memory(stash, font.bytes.data(), font.bytes.size()), 0);
        const std::string file = dir.path() + "/bad.ttf";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char *>(font.bytes.data()), static_cast<std::streamsize>(font.bytes.size()));
        EXPECT_FALSE(text.add_font(file));
        EXPECT_TRUE(log.contains(el::Level::Error, "Could not load font: " + file));
    }
    EXPECT_EQ(stash->fonts, nullptr);
    tq::internal::sth_delete(stash);
    EXPECT_EQ(text.num_fonts(), 0);
}

// Kerning follows the pair adjustments of the font (Roboto has no kerning table of the older kind).
TEST(TextRenderer, KerningMovesKernedPairsCloser) {
    TextRenderer text(1.0f, 512, false);
    ASSERT_TRUE(text.add_font(font_path("en_Roboto-Medium.ttf")));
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
        tq::ShaderManager::reload();
        tav_test::LogRecords log;
        for (int frame = 0; frame < 4; ++frame)
            text.draw("queued text", 20.0f, 20.0f, 24.0f, 0, tq::Vec<3, float>(1, 1, 1), false);
        EXPECT_TRUE(log.contains(el::Level::Error, "Shader doesn't exist: text/text. 1"));
    }
    tq::ShaderManager::reload();
    text.draw("", 20.0f, 20.0f, 24.0f, 0, tq::Vec<3, float>(1, 1, 1), false);
    int inside = 0, outside = 0;
    target.count(0, 0, width, height, inside, outside);
    EXPECT_EQ(inside, 0) << "nothing of the failed frames is drawn later";
}

TEST(TextRenderer, HostileTextNeitherThrowsNorOverflows) {
    TextRenderer text(1.0f, 512, false);
    ASSERT_TRUE(text.add_font(font_path("en_Roboto-Medium.ttf")));
    TextTarget target;
    EXPECT_NO_THROW(text.draw("ok \xff\xfe\xc3 ok", 10.0f, 10.0f, 16.0f, 0, tq::Vec<3, float>(1, 1, 1), false));
    EXPECT_GT(text.string_width("ok \xff ok", 16.0f, 0), 0.0f);
    // More glyphs in one call than a cache page queues: the rest is dropped, nothing overruns.
    const std::string flood(25000, 'x');
    EXPECT_GT(text.draw(flood, 0.0f, 10.0f, 10.0f, 0, tq::Vec<3, float>(1, 1, 1), false), 0.0f);
}

} // namespace
