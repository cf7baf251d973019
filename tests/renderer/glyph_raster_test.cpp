// The glyph scan converter: against stb_truetype's rasteriser on every glyph of the resource fonts,
// against exact areas on outlines of a font made here, and on outlines that leave their bitmap.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <stb/stb_truetype.h>

#include "font_test_support.h"

#include <tavmar/renderer/glyph_raster.h>

namespace {

using tav_test::Bytes;

struct OutlinePoint {
    int x, y;
    bool on_curve;
};
using Contour = std::vector<OutlinePoint>;

void append16(Bytes &out, int value) {
    out.push_back(static_cast<unsigned char>(static_cast<unsigned>(value) >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

void append32(Bytes &out, std::uint32_t value) {
    append16(out, static_cast<int>(value >> 16));
    append16(out, static_cast<int>(value & 0xFFFF));
}

// A TrueType font of two glyphs: an empty glyph 0 and glyph 1 (character "A") made of the contours,
// with 16-bit coordinates. Its box is the outline's unless given.
Bytes make_font(const std::vector<Contour> &contours, const int *box = nullptr) {
    Bytes glyph;
    int x_min = 32767, y_min = 32767, x_max = -32768, y_max = -32768;
    for (const Contour &contour : contours)
        for (const OutlinePoint &p : contour) {
            x_min = std::min(x_min, p.x), y_min = std::min(y_min, p.y);
            x_max = std::max(x_max, p.x), y_max = std::max(y_max, p.y);
        }
    if (box)
        x_min = box[0], y_min = box[1], x_max = box[2], y_max = box[3];
    append16(glyph, static_cast<int>(contours.size()));
    for (const int v : {x_min, y_min, x_max, y_max})
        append16(glyph, v);
    int end = -1;
    for (const Contour &contour : contours)
        append16(glyph, end += static_cast<int>(contour.size()));
    append16(glyph, 0); // no instructions
    for (const Contour &contour : contours)
        for (const OutlinePoint &p : contour)
            glyph.push_back(p.on_curve ? 1 : 0); // 16-bit x and y deltas
    for (const bool x_pass : {true, false}) {
        int previous = 0;
        for (const Contour &contour : contours)
            for (const OutlinePoint &p : contour) {
                append16(glyph, (x_pass ? p.x : p.y) - previous);
                previous = x_pass ? p.x : p.y;
            }
    }

    Bytes head(54, 0), hhea(36, 0), maxp, hmtx, loca, cmap;
    head[1] = 1, head[18] = 0x03, head[19] = 0xE8, head[51] = 1; // version 1, 1000 units per em, long offsets
    hhea[1] = 1, hhea[4] = 0x03, hhea[5] = 0x20, hhea[6] = 0xFF, hhea[7] = 0x38,
    hhea[35] = 2; // ascent 800, descent -200
    append32(maxp, 0x00005000);
    append16(maxp, 2);
    for (int g = 0; g < 2; ++g) {
        append16(hmtx, 1000);
        append16(hmtx, 0);
    }
    append32(loca, 0);
    append32(loca, 0);
    append32(loca, static_cast<std::uint32_t>(glyph.size()));
    append16(cmap, 0); // one Unicode map of format 4: "A" to glyph 1
    append16(cmap, 1);
    append16(cmap, 3);
    append16(cmap, 1);
    append32(cmap, 12);
    for (const int v : std::initializer_list<int>{4, 32, 0, 4, 4, 1, 0, 'A', 0xFFFF, 0, 'A', 0xFFFF, 1 - 'A', 1, 0, 0})
        append16(cmap, v);

    const std::vector<std::pair<const char *, const Bytes *>> tables = {
        {"cmap", &cmap}, {"glyf", &glyph}, {"head", &head}, {"hhea", &hhea},
        {"hmtx", &hmtx}, {"loca", &loca},  {"maxp", &maxp}};
    Bytes font;
    append32(font, 0x00010000);
    append16(font, static_cast<int>(tables.size()));
    for (int i = 0; i < 3; ++i)
        append16(font, 0);
    std::uint32_t offset = static_cast<std::uint32_t>(12 + 16 * tables.size());
    for (const auto &table : tables) {
        font.insert(font.end(), table.first, table.first + 4);
        append32(font, 0);
        append32(font, offset);
        append32(font, static_cast<std::uint32_t>(table.second->size()));
        offset += static_cast<std::uint32_t>((table.second->size() + 3) / 4 * 4);
    }
    for (const auto &table : tables) {
        font.insert(font.end(), table.second->begin(), table.second->end());
        font.resize((font.size() + 3) / 4 * 4, 0);
    }
    return font;
}

struct Bitmap {
    int x0 = 0, y0 = 0, width = 0, height = 0;
    std::vector<unsigned char> pixels;
    int at(int x, int y) const { // pixel coordinates of the glyph; 0 outside
        x -= x0, y -= y0;
        return x < 0 || y < 0 || x >= width || y >= height
                   ? 0
                   : pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)];
    }
};

// Glyph g at `scale` into the window (x0, y0, width, height); false when the scan converter gives up.
bool draw(const stbtt_fontinfo &info, int g, float scale, Bitmap &bitmap) {
    bitmap.pixels.assign(static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height), 77);
    return tq::internal::rasterise_glyph(info, g, scale, bitmap.x0, bitmap.y0, bitmap.width, bitmap.height,
                                         bitmap.pixels.data());
}

// The glyph's box at `scale`, as the font stash takes it.
Bitmap box_of(const stbtt_fontinfo &info, int g, float scale) {
    Bitmap bitmap;
    int x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(&info, g, scale, scale, 0.0f, 0.0f, &bitmap.x0, &bitmap.y0, &x1, &y1);
    bitmap.width = x1 - bitmap.x0;
    bitmap.height = y1 - bitmap.y0;
    return bitmap;
}

// Pixels of normal glyphs stay as stb_truetype drew them: at most one step apart, where its float
// rounding lands on the other side of a half.
TEST(GlyphRaster, MatchesStbTruetypeOnEveryGlyphOfTheResourceFonts) {
    for (const char *name : {"en_Roboto-Medium.ttf", "en_Earth-Normal.ttf", "en_DancingScript-Bold.ttf"}) {
        const Bytes font = tav_test::read_bytes(tav_test::font_path(name));
        stbtt_fontinfo info{};
        ASSERT_TRUE(stbtt_InitFont(&info, font.data(), 0)) << name;
        for (const float pixels : {18.0f, 24.0f, 31.5f, 100.0f}) {
            const float scale = stbtt_ScaleForPixelHeight(&info, pixels);
            std::size_t compared = 0, differing = 0;
            int worst = 0;
            for (int g = 0; g < info.numGlyphs; ++g) {
                Bitmap ours = box_of(info, g, scale);
                if (ours.width <= 0 || ours.height <= 0)
                    continue;
                std::vector<unsigned char> theirs(ours.pixels.size());
                EXPECT_TRUE(draw(info, g, scale, ours));
                theirs.resize(ours.pixels.size());
                stbtt_MakeGlyphBitmapSubpixel(&info, theirs.data(), ours.width, ours.height, ours.width, scale, scale,
                                              0.0f, 0.0f, g);
                for (std::size_t i = 0; i < theirs.size(); ++i) {
                    const int difference = std::abs(static_cast<int>(ours.pixels[i]) - theirs[i]);
                    worst = std::max(worst, difference);
                    differing += difference > 0;
                }
                compared += theirs.size();
            }
            EXPECT_LE(worst, 1) << name << " at " << pixels;
            EXPECT_LT(differing, compared / 500) << name << " at " << pixels << ": " << differing << " of " << compared;
        }
    }
}

struct Window {
    int x0, y0, width, height;
};

struct AreaCase {
    const char *name;
    std::vector<Contour> contours;
    float scale;
    Window window;
    std::vector<std::vector<int>> rows; // top row first
};

// Coverage is the area inside the outline, nonzero winding, with edges on and between pixel borders.
TEST(GlyphRaster, CoversEachPixelByTheAreaInside) {
    const Contour square = {{1, 0, true}, {1, 8, true}, {9, 8, true}, {9, 0, true}}; // 0.5 to 4.5, 0 to 4 px
    const std::vector<AreaCase> cases = {
        {"a square with its sides across pixels", {square}, 0.5f, {0, -4, 5, 4}, {4, {128, 255, 255, 255, 128}}},
        {"a right triangle",
         {{{0, 0, true}, {0, 8, true}, {8, 0, true}}},
         0.5f,
         {0, -4, 4, 4},
         {{128, 0, 0, 0}, {255, 128, 0, 0}, {255, 255, 128, 0}, {255, 255, 255, 128}}},
        {"squares overlapping the same way round",
         {{{0, 0, true}, {0, 2, true}, {8, 2, true}, {8, 0, true}},
          {{4, 0, true}, {4, 2, true}, {12, 2, true}, {12, 0, true}}},
         0.5f,
         {0, -1, 6, 1},
         {{255, 255, 255, 255, 255, 255}}},
        {"a square inside another the other way round: a hole",
         {{{0, 0, true}, {0, 2, true}, {12, 2, true}, {12, 0, true}},
          {{4, 0, true}, {8, 0, true}, {8, 2, true}, {4, 2, true}}},
         0.5f,
         {0, -1, 6, 1},
         {{255, 255, 0, 0, 255, 255}}},
        {"a square cut by the window", {square}, 0.5f, {2, -3, 4, 2}, {{255, 255, 128, 0}, {255, 255, 128, 0}}},
    };
    for (const AreaCase &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes font = make_font(c.contours);
        stbtt_fontinfo info{};
        ASSERT_TRUE(stbtt_InitFont(&info, font.data(), 0));
        Bitmap bitmap{c.window.x0, c.window.y0, c.window.width, c.window.height, {}};
        ASSERT_TRUE(draw(info, 1, c.scale, bitmap));
        for (int y = 0; y < bitmap.height; ++y)
            for (int x = 0; x < bitmap.width; ++x)
                EXPECT_NEAR(bitmap.at(bitmap.x0 + x, bitmap.y0 + y),
                            c.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)], 1)
                    << "pixel " << x << ", " << y;
    }
}

// The ink of a curved outline is its area: a parabolic arch of base b and height h holds 2/3 b h.
TEST(GlyphRaster, CurvesHoldTheirArea) {
    const Bytes font = make_font({{{0, 0, true}, {80, 160, false}, {160, 0, true}}}); // height 80 units
    stbtt_fontinfo info{};
    ASSERT_TRUE(stbtt_InitFont(&info, font.data(), 0));
    for (const float scale : {0.25f, 1.0f, 3.0f}) {
        Bitmap bitmap = box_of(info, 1, scale);
        ASSERT_TRUE(draw(info, 1, scale, bitmap));
        double ink = 0.0;
        for (const unsigned char pixel : bitmap.pixels)
            ink += pixel / 255.0;
        const double area = 2.0 / 3.0 * 160.0 * 80.0 * scale * scale;
        // The flattened arch lies inside the curve, within 0.35 pixels of it along its 240 units.
        EXPECT_NEAR(ink, area, 0.35 * 240.0 * scale) << scale;
    }
}

// A window anywhere over the glyph, inside or beyond its box, shows the same pixels as the box.
TEST(GlyphRaster, AnyWindowShowsTheSamePixels) {
    const Bytes font = tav_test::read_bytes(tav_test::font_path("en_Earth-Normal.ttf"));
    stbtt_fontinfo info{};
    ASSERT_TRUE(stbtt_InitFont(&info, font.data(), 0));
    for (const int character : std::initializer_list<int>{'@', 'g', 0x23CE}) {
        const int g = stbtt_FindGlyphIndex(&info, character);
        const float scale = stbtt_ScaleForPixelHeight(&info, 60.0f);
        Bitmap whole = box_of(info, g, scale);
        ASSERT_TRUE(draw(info, g, scale, whole));
        const int w = whole.width, h = whole.height;
        const int windows[][4] = {{-7, -5, w + 14, h + 10}, {3, 4, w / 2, h / 3},   {w - 3, 0, 9, h},
                                  {0, -h + 2, w, h},        {-w, -h, 3 * w, 3 * h}, {w / 2, h / 2, 1, 1}};
        for (const auto &window : windows) {
            Bitmap part{whole.x0 + window[0], whole.y0 + window[1], window[2], window[3], {}};
            ASSERT_TRUE(draw(info, g, scale, part));
            int worst = 0;
            for (int y = part.y0; y < part.y0 + part.height; ++y)
                for (int x = part.x0; x < part.x0 + part.width; ++x)
                    worst = std::max(worst, std::abs(part.at(x, y) - whole.at(x, y)));
            EXPECT_LE(worst, 1) << character << " in " << window[0] << ", " << window[1] << ", " << window[2] << " x "
                                << window[3];
        }
    }
}

// An outline far larger than its box is cut to the box; one that needs more points or pixel steps than
// the budgets, or a scale that is no scale, leaves the bitmap blank.
TEST(GlyphRaster, OutlinesBeyondTheirBoxOrBudget) {
    const int small_box[] = {0, 0, 100, 100};
    const Bytes huge = make_font(
        {{{-32000, -32000, true}, {-32000, 32000, true}, {32000, 32000, true}, {32000, -32000, true}}}, small_box);
    stbtt_fontinfo info{};
    ASSERT_TRUE(stbtt_InitFont(&info, huge.data(), 0));
    for (const float scale : {1.0f, 1000.0f}) {
        Bitmap bitmap = box_of(info, 1, scale);
        ASSERT_LT(bitmap.width, 1000000);
        bitmap.width = std::min(bitmap.width, 300);
        bitmap.height = std::min(bitmap.height, 300);
        ASSERT_TRUE(draw(info, 1, scale, bitmap)) << scale;
        EXPECT_TRUE(std::all_of(bitmap.pixels.begin(), bitmap.pixels.end(), [](unsigned char p) { return p == 255; }));
    }

    // 100 arches whose control points lie 32000 units away: at this scale each flattens to over 10^4
    // points.
    Contour arches;
    for (int i = 0; i < 100; ++i) {
        arches.push_back({i * 100, 0, true});
        arches.push_back({i * 100 + 50, 32000, false});
    }
    const Bytes costly = make_font({arches}, small_box);
    ASSERT_TRUE(stbtt_InitFont(&info, costly.data(), 0));
    Bitmap bitmap{0, -8, 8, 8, {}};
    EXPECT_FALSE(draw(info, 1, 5e4f, bitmap));
    EXPECT_TRUE(std::all_of(bitmap.pixels.begin(), bitmap.pixels.end(), [](unsigned char p) { return p == 0; }));
    EXPECT_TRUE(draw(info, 1, 0.1f, bitmap)) << "the same outline at a normal scale";

    Contour zigzag; // 20000 edges across 1000 rows: more pixel steps than the budget
    for (int i = 0; i < 20000; ++i)
        zigzag.push_back({i % 2, i % 2 * 1000, true});
    const Bytes crossing = make_font({zigzag});
    ASSERT_TRUE(stbtt_InitFont(&info, crossing.data(), 0));
    Bitmap tall{0, -1000, 4, 1000, {}};
    EXPECT_FALSE(draw(info, 1, 1.0f, tall));
    EXPECT_TRUE(std::all_of(tall.pixels.begin(), tall.pixels.end(), [](unsigned char p) { return p == 0; }));
    zigzag.resize(2000);
    const Bytes fewer = make_font({zigzag});
    ASSERT_TRUE(stbtt_InitFont(&info, fewer.data(), 0));
    EXPECT_TRUE(draw(info, 1, 1.0f, tall)) << "a tenth of the edges";
    for (const float scale : {0.0f, -1.0f, NAN, INFINITY, 3e38f}) {
        EXPECT_FALSE(draw(info, 1, scale, bitmap)) << scale;
        EXPECT_TRUE(std::all_of(bitmap.pixels.begin(), bitmap.pixels.end(), [](unsigned char p) { return p == 0; }));
    }
}

} // namespace
