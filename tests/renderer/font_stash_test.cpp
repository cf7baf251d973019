// Fonts that lead stb_truetype astray: refused when it cannot read them safely, and drawn at every size
// when it can, however their glyphs lie.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stb/stb_truetype.h>

#include "../common/log_records.h"
#include "font_test_support.h"
#include "gl_test_environment.h"
#include "gl_test_support.h"

#include <tests/common/test_data.h>

#include <tavmar/renderer/font_stash.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/text_renderer.h>
#include <tavmar/util/string.h>

namespace {

using tav_test::Bytes;
using tav_test::font_path;
using tav_test::get16;
using tav_test::put16;
using tav_test::read_bytes;
using tav_test::table_offset;
using tq::TextRenderer;

TEST(FontStash, AddsFontsFromMemoryWithinTheirSize) {
    tq::internal::sth_stash *stash = tq::internal::sth_create(64, 64, 0, 0, 1.0f);
    ASSERT_NE(stash, nullptr);
    Bytes whole = read_bytes(font_path("en_Roboto-Medium.ttf"));
    EXPECT_GT(tq::internal::sth_add_font_from_memory(stash, whole.data(), whole.size()), 0);
    // Exactly as many bytes as given, so that a read beyond them is a read beyond the buffer.
    for (const std::size_t cut : {std::size_t(0), std::size_t(11), std::size_t(1000), whole.size() / 2}) {
        Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(tq::internal::sth_add_font_from_memory(stash, part.data(), part.size()), 0) << cut;
    }
    Bytes far_table = whole; // the first table's offset past the end of the file
    far_table[12 + 8] = 0x7F;
    EXPECT_EQ(tq::internal::sth_add_font_from_memory(stash, far_table.data(), far_table.size()), 0);
    ASSERT_NE(stash->fonts, nullptr);
    EXPECT_GT(stash->fonts->ascender, 0.5f) << "the font taken is the whole one";
    tq::internal::sth_delete(stash);
}

// The glyph index of a character, as the stash finds it.
int glyph_index(const Bytes &font, int codepoint) {
    stbtt_fontinfo info{};
    if (!stbtt_InitFont(&info, font.data(), 0))
        return 0;
    return stbtt_FindGlyphIndex(&info, codepoint);
}

// A Type 2 charstring number: a 16-bit integer, or a 16.16 fixed-point number.
void put_number(Bytes &charstring, int value) {
    const auto v = static_cast<std::uint16_t>(value);
    charstring.insert(charstring.end(), {28, static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
}

void put_fixed(Bytes &charstring, double value) {
    const auto v = static_cast<std::uint32_t>(static_cast<std::int32_t>(value * 65536.0));
    charstring.insert(charstring.end(), {255, static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                         static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
}

// A copy of bytes that ends where an unreadable page begins: a read beyond it stops the process.
class GuardedBytes {
public:
    explicit GuardedBytes(const Bytes &bytes) : size_(bytes.size()) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        mapped_ = (size_ + page - 1) / page * page + page;
        base_ = static_cast<unsigned char *>(
            mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ == MAP_FAILED) {
            ADD_FAILURE() << "no memory mapped";
            base_ = nullptr;
            return;
        }
        mprotect(base_ + mapped_ - page, page, PROT_NONE);
        if (size_ > 0)
            std::memcpy(data(), bytes.data(), size_);
    }
    ~GuardedBytes() {
        if (base_)
            munmap(base_, mapped_);
    }
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;

    unsigned char *data() { return base_ + mapped_ - static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) - size_; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_, mapped_ = 0;
    unsigned char *base_ = nullptr;
};

struct BadFont {
    std::string name;
    Bytes bytes;
};

// The reproducers of the fuzzer, and single changes to good fonts that each mislead stb_truetype in
// one way: read outside a glyph's slot or the buffer, recurse without end, or stop on an assertion.
std::vector<BadFont> bad_fonts() {
    std::vector<BadFont> fonts;
    fonts.push_back(
        {"a contour end point of 65520", read_bytes(tav_test::bad_input_file("font_glyph_endpts_past_buffer.ttf"))});
    // The directory gives maxp the offset 0, which stb_truetype takes for a missing table (65535 glyphs).
    fonts.push_back({"maxp at offset 0", read_bytes(tav_test::bad_input_file("font_maxp_offset_0.ttf"))});
    fonts.push_back({"maxp at offset 0 (CFF)", read_bytes(tav_test::bad_input_file("font_cff_maxp_offset_0.otf"))});
    // A component at (-32768, -32768) scaled by about 2: stb_truetype would convert -65536 to 16 bits.
    fonts.push_back({"a component moved out of 16 bits",
                     read_bytes(tav_test::bad_input_file("font_composite_offset_overflows_short.ttf"))});
    Bytes icomoon = read_bytes(tav_test::checked_file("/usr/share/qt5/doc/global/template/style", "icomoon.ttf"));
    if (icomoon.size() > 420) {
        icomoon[420] = 1; // the space's instruction length, 256: its points lie beyond its slot
        fonts.push_back({"instructions beyond the glyph's slot", icomoon});
    }

    const Bytes roboto = read_bytes(font_path("en_Roboto-Medium.ttf"));
    const std::vector<std::size_t> slots = tav_test::glyph_slots(roboto);
    const std::size_t composite = tav_test::first_glyph(roboto, [](int contours, int, int) { return contours < 0; });
    Bytes matching_points = roboto;
    // Its first component placed by matching points instead of offsets.
    matching_points.at(slots[composite] + 11) = static_cast<unsigned char>(roboto.at(slots[composite] + 11) & ~2u);
    fonts.push_back({"a component placed by matching points", matching_points});
    Bytes cycle = roboto;
    put16(cycle, slots[composite] + 12, composite);
    fonts.push_back({"a composite glyph that contains itself", cycle});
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
    reserved.at(tav_test::cff_top_dict(dancing)) = 31;
    fonts.push_back({"a CFF dictionary operand of a reserved kind", reserved});
    Bytes hint_mask = dancing; // stems of no width, then a stem and a one-byte mask where the charstring ends
    std::size_t g = 1;
    while (tav_test::cff_charstring(dancing, g).second - tav_test::cff_charstring(dancing, g).first < 8)
        ++g;
    const std::pair<std::size_t, std::size_t> charstring = tav_test::cff_charstring(dancing, g);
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
        GuardedBytes guarded(font.bytes);
        EXPECT_EQ(tq::internal::sth_add_font_from_memory(stash, guarded.data(), guarded.size()), 0);
        const std::string file = dir.path() + "/bad.ttf";
        tav_test::write_bytes(file, font.bytes);
        EXPECT_FALSE(text.add_font(file));
        EXPECT_TRUE(log.contains(el::Level::Error, "Could not load font: " + file));
    }
    EXPECT_EQ(stash->fonts, nullptr);
    tq::internal::sth_delete(stash);
    EXPECT_EQ(text.num_fonts(), 0);
}

// ---- composite glyphs whose components stb_truetype moves in floats and keeps in 16 bits ----

void put_be(Bytes &out, int value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<unsigned char>(static_cast<unsigned>(value) >> (8 * i)));
}

struct Rect {
    int x_min, y_min, x_max, y_max;
};

// A glyph of one contour: the rectangle's corners, on the curve, coordinates as 16-bit deltas.
Bytes rectangle_glyph(const Rect &r) {
    Bytes glyph;
    for (const int v : {1, r.x_min, r.y_min, r.x_max, r.y_max, 3, 0}) // contours, box, last point, no instructions
        put_be(glyph, v, 2);
    glyph.insert(glyph.end(), 4, 1);
    for (const std::vector<int> &axis :
         {std::vector<int>{r.x_min, r.x_max, r.x_max, r.x_min}, std::vector<int>{r.y_min, r.y_min, r.y_max, r.y_max}}) {
        int last = 0;
        for (const int v : axis) {
            put_be(glyph, v - last, 2);
            last = v;
        }
    }
    return glyph;
}

// A component record: offsets (e, f) as words or bytes, then the F2Dot14 values of the scale flag
// (0 none, 8 one scale, 0x40 an x and a y scale, 0x80 a two-by-two matrix).
struct Placement {
    int e, f;
    bool words;
    int scale_flag;
    std::vector<int> scales;
};

Placement offset(int e, int f) {
    return {e, f, true, 0, {}};
}

Placement byte_offset(int e, int f) {
    return {e, f, false, 0, {}};
}

Placement scaled(int e, int f, int scale_flag, const std::vector<int> &scales) {
    return {e, f, true, scale_flag, scales};
}

// A composite glyph of one component under a small header box.
Bytes composite_glyph(int component, const Placement &p) {
    Bytes glyph;
    for (const int v : {-1, 0, 0, 100, 100, 2 | (p.words ? 1 : 0) | p.scale_flag, component})
        put_be(glyph, v, 2);
    put_be(glyph, p.e, p.words ? 2 : 1);
    put_be(glyph, p.f, p.words ? 2 : 1);
    for (const int v : p.scales)
        put_be(glyph, v, 2);
    return glyph;
}

// A TrueType font of the glyphs (glyph 0 empty); "A", "B", "C" map to glyphs 1, 2 and 3.
Bytes truetype_font(const std::vector<Bytes> &glyphs) {
    const int count = static_cast<int>(glyphs.size()) + 1;
    Bytes cmap, glyf, head(54, 0), hhea(36, 0), hmtx, loca, maxp;
    for (const int v : {0, 1, 3, 1}) // version, one record: Windows Unicode
        put_be(cmap, v, 2);
    put_be(cmap, 12, 4);
    for (const int v : {6, 10 + 2 * (count - 1), 0, static_cast<int>('A'), count - 1}) // trimmed map from "A" on
        put_be(cmap, v, 2);
    for (int g = 1; g < count; ++g)
        put_be(cmap, g, 2);
    put_be(loca, 0, 4);
    put_be(loca, 0, 4);
    for (const Bytes &glyph : glyphs) {
        glyf.insert(glyf.end(), glyph.begin(), glyph.end());
        put_be(loca, static_cast<int>(glyf.size()), 4);
    }
    put16(head, 0, 1);                                // version 1.0
    put16(head, 18, 1000);                            // units per em
    put16(head, 50, 1);                               // long glyph offsets
    put16(hhea, 0, 1);                                // version 1.0
    put16(hhea, 4, 800);                              // ascender
    put16(hhea, 6, 0xFF38);                           // descender, -200
    put16(hhea, 34, static_cast<std::size_t>(count)); // metrics of every glyph
    for (int g = 0; g < count; ++g)
        put_be(hmtx, 500 << 16, 4);
    put_be(maxp, 0x5000, 4);
    put_be(maxp, count, 2);

    const std::pair<const char *, const Bytes *> tables[] = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head},
                                                             {"hhea", &hhea}, {"hmtx", &hmtx}, {"loca", &loca},
                                                             {"maxp", &maxp}};
    Bytes font;
    for (const int v : {1, 0, 7, 0, 0, 0}) // version 1.0, 7 tables
        put_be(font, v, 2);
    int at = 12 + 16 * 7;
    for (const auto &table : tables) {
        font.insert(font.end(), table.first, table.first + 4);
        put_be(font, 0, 4);
        put_be(font, at, 4);
        put_be(font, static_cast<int>(table.second->size()), 4);
        at += static_cast<int>((table.second->size() + 3) / 4 * 4);
    }
    for (const auto &table : tables) {
        font.insert(font.end(), table.second->begin(), table.second->end());
        font.resize((font.size() + 3) / 4 * 4, 0);
    }
    return font;
}

// stb_truetype's move of a component's vertices in double precision: (m (a x + c y + e), n (b x + d y + f))
// for points and control points, m and n the lengths of (a, b) and (c, d), truncated. False when a value
// leaves 16 bits.
bool place(const Placement &p, std::vector<stbtt_vertex> &vertices) {
    double a = 1, b = 0, c = 0, d = 1;
    const auto scale = [&](std::size_t i) { return static_cast<std::int16_t>(p.scales.at(i)) / 16384.0; };
    if (p.scale_flag == 8)
        a = d = scale(0);
    else if (p.scale_flag == 0x40)
        a = scale(0), d = scale(1);
    else if (p.scale_flag == 0x80)
        a = scale(0), b = scale(1), c = scale(2), d = scale(3);
    const double m = std::sqrt(a * a + b * b), n = std::sqrt(c * c + d * d);
    bool fits = true;
    const auto move = [&](short &x, short &y) {
        const double moved_x = std::trunc(m * (a * x + c * y + p.e)), moved_y = std::trunc(n * (b * x + d * y + p.f));
        fits = fits && moved_x >= -32768 && moved_x <= 32767 && moved_y >= -32768 && moved_y <= 32767;
        x = static_cast<short>(fits ? moved_x : 0), y = static_cast<short>(fits ? moved_y : 0);
    };
    for (stbtt_vertex &v : vertices) {
        move(v.x, v.y);
        move(v.cx, v.cy);
    }
    return fits;
}

std::vector<stbtt_vertex> glyph_shape(const stbtt_fontinfo &info, int glyph) {
    stbtt_vertex *vertices = nullptr;
    const int count = stbtt_GetGlyphShape(&info, glyph, &vertices);
    std::vector<stbtt_vertex> shape(vertices, vertices + std::max(count, 0));
    stbtt_FreeShape(&info, vertices);
    return shape;
}

// Rectangles placed at the edges of 16 bits, by offsets and by scales (stb_truetype scales the offsets
// too), directly and through a second level: a font is taken exactly when every moved point fits, and
// then its composite glyphs are the rectangle moved.
TEST(FontStash, TakesCompositeGlyphsOnlyWhileTheirPointsFit16Bits) {
    const Rect square{0, 0, 100, 100};
    const Placement none = offset(0, 0);
    const struct {
        const char *name;
        Rect leaf;
        Placement inner, outer;
        bool fits;
    } cases[] = {
        {"offset to 32767", square, offset(32667, 0), none, true},
        {"offset to 32768", square, offset(32668, 0), none, false},
        {"offsets to -32768", square, offset(-32768, -32768), none, true},
        {"offset to -32769", {-1, 0, 100, 100}, offset(-32768, 0), none, false},
        {"y offset to 32768", square, offset(0, 32668), none, false},
        {"byte offset to 32767", {0, 0, 32700, 100}, byte_offset(67, 0), none, true},
        {"byte offset to 32768", {0, 0, 32700, 100}, byte_offset(68, 0), none, false},
        {"scale -2, the offset doubled to 32766", square, scaled(16383, 0, 8, {-32768}), none, true},
        {"scale -2, the offset doubled to 32768", square, scaled(16384, 0, 8, {-32768}), none, false},
        {"scale 1.5 to 32767.5, kept as 32767", {-1, -1, 0, 0}, scaled(21845, 0, 8, {0x6000}), none, true},
        {"scale 1.5 to 32769", {-1, -1, 0, 0}, scaled(21846, 0, 8, {0x6000}), none, false},
        {"scale 1.5 to -32768.25, kept as -32768", {-1, -1, 0, 0}, scaled(-21844, 0, 8, {0x6000}), none, true},
        {"scale 1.5 to -32769.75", {-1, -1, 0, 0}, scaled(-21845, 0, 8, {0x6000}), none, false},
        {"y flipped to -32768", square, scaled(0, -32668, 0x40, {0x4000, -16384}), none, true},
        {"y flipped to -32769", square, scaled(0, -32669, 0x40, {0x4000, -16384}), none, false},
        {"x and y swapped, x to 32767", {0, 0, 100, 32700}, scaled(67, 0, 0x80, {0, 0x4000, 0x4000, 0}), none, true},
        {"x and y swapped, x to 32768", {0, 0, 100, 32700}, scaled(68, 0, 0x80, {0, 0x4000, 0x4000, 0}), none, false},
        {"two levels to 32767", square, offset(16000, 0), offset(16667, 0), true},
        {"two levels to 32768", square, offset(16000, 0), offset(16668, 0), false},
        {"the inner level to 32800, scaled back by the outer", square, offset(32700, 0), scaled(0, 0, 8, {0x2000}),
         false},
        {"offsets -32768 and a scale of 1.99994", square, scaled(-32768, -32768, 8, {0x7FFF}), none, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes font =
            truetype_font({rectangle_glyph(c.leaf), composite_glyph(1, c.inner), composite_glyph(2, c.outer)});
        stbtt_fontinfo info{};
        ASSERT_TRUE(stbtt_InitFont(&info, font.data(), 0));
        std::vector<stbtt_vertex> inner = glyph_shape(info, 1); // the rectangle: safe to take from stb_truetype
        ASSERT_EQ(inner.size(), 5u);
        const bool inner_fits = place(c.inner, inner);
        std::vector<stbtt_vertex> outer = inner;
        EXPECT_EQ(inner_fits && place(c.outer, outer), c.fits);

        GuardedBytes guarded(font);
        tq::internal::sth_stash *stash = tq::internal::sth_create(512, 512, 0, 0, 1.0f);
        ASSERT_NE(stash, nullptr);
        const int id = tq::internal::sth_add_font_from_memory(stash, guarded.data(), guarded.size());
        EXPECT_EQ(id > 0, c.fits);
        if (id <= 0 || !c.fits) {
            tq::internal::sth_delete(stash);
            continue;
        }
        for (const auto &level : {std::make_pair(2, &inner), std::make_pair(3, &outer)}) {
            const std::vector<stbtt_vertex> shape = glyph_shape(info, level.first);
            ASSERT_EQ(shape.size(), level.second->size());
            for (std::size_t i = 0; i < shape.size(); ++i) {
                const stbtt_vertex &v = shape[i], &w = (*level.second)[i];
                EXPECT_TRUE(v.type == w.type && v.x == w.x && v.y == w.y && v.cx == w.cx && v.cy == w.cy)
                    << "glyph " << level.first << " vertex " << i << ": (" << v.x << ", " << v.y << ") not (" << w.x
                    << ", " << w.y << ")";
            }
        }
        float end_x = 0.0f;
        tq::internal::sth_draw_text(stash, id, 40.0f, 0.0f, 0.0f, L"ABC", &end_x);
        EXPECT_GT(end_x, 0.0f);
        tq::internal::sth_delete(stash);
    }
}

// A font that stb_truetype reads safely, with characters whose glyphs its own rasteriser stops the
// process on at the size, DPI factor and cache size given.
struct AcceptedFont {
    std::string name;
    Bytes bytes;
    std::wstring text;
    float size;
    float dpi_scale;
    int cache;
};

std::vector<AcceptedFont> accepted_fonts() {
    std::vector<AcceptedFont> fonts;
    // A scale of 0.21 puts the ends of near-vertical edges on whole pixels.
    fonts.push_back({"hhea ascender 150, descender 0",
                     read_bytes(tav_test::bad_input_file("font_dejavu_hhea_150_0.ttf")), L"\u23CE\u2133A", 18.0f, 1.75f,
                     512});
    fonts.push_back(
        {"DejaVu at a scale of 0.5", read_bytes(font_path("en_Earth-Normal.ttf")), L"\u23CE", 596.0f, 2.0f, 1024});

    const Bytes roboto = read_bytes(font_path("en_Roboto-Medium.ttf"));
    const std::vector<std::size_t> slots = tav_test::glyph_slots(roboto);
    // The top of the box of "p" put on the baseline: its bitmap starts there, and its bowl lies above.
    const auto descending = static_cast<std::size_t>(glyph_index(roboto, 'p'));
    Bytes sunk_box = roboto;
    put16(sunk_box, slots[descending] + 8, 0);
    fonts.push_back({"an outline above a box that ends at the baseline", sunk_box, L"p", 100.0f, 1.0f, 512});

    // A glyph 900 pixels wide at 40 pixels whose right edge rises 1 unit over 860.5, written as a 16.16
    // number: its lower end lies on a whole pixel.
    Bytes fixed_point = read_bytes(font_path("en_DancingScript-Bold.ttf"));
    Bytes charstring;
    put_number(charstring, 0);
    put_number(charstring, 0);
    charstring.push_back(21); // rmoveto
    put_number(charstring, 26969);
    put_number(charstring, 0);
    charstring.push_back(5); // rlineto
    put_number(charstring, 1);
    put_fixed(charstring, -860.5);
    charstring.push_back(5);
    put_number(charstring, -26970);
    put_number(charstring, 0);
    charstring.push_back(5);
    charstring.push_back(14); // endchar
    const std::pair<std::size_t, std::size_t> slot =
        tav_test::cff_charstring(fixed_point, static_cast<std::size_t>(glyph_index(fixed_point, 'l')));
    EXPECT_GE(slot.second - slot.first, charstring.size());
    std::copy(charstring.begin(), charstring.end(), fixed_point.begin() + static_cast<std::ptrdiff_t>(slot.first));
    fonts.push_back({"a CFF charstring with a 16.16 number", fixed_point, L"l", 40.0f, 1.0f, 1024});
    return fonts;
}

// Ink in the cache textures of a stash.
std::size_t inked_texels(const tq::internal::sth_stash *stash) {
    std::size_t inked = 0;
    std::vector<unsigned char> texels(static_cast<std::size_t>(stash->width) * static_cast<std::size_t>(stash->height));
    for (const tq::internal::sth_page *page = stash->pages; page; page = page->next) {
        glBindTexture(GL_TEXTURE_2D, page->texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        for (const unsigned char texel : texels)
            inked += texel > 0;
    }
    return inked;
}

// Through the text renderer at every size, DPI factor and cache size of the viewers and beyond; at the
// size that stops stb_truetype's rasteriser the glyphs come out inked.
TEST(FontStash, DrawsEveryAcceptedFontAtEverySize) {
    tav_test::TempDir dir;
    for (AcceptedFont &font : accepted_fonts()) {
        SCOPED_TRACE(font.name);
        const std::string file = dir.path() + "/accepted.ttf";
        tav_test::write_bytes(file, font.bytes);
        const std::string text = tq::strings::from_wstring(font.text);
        for (const int cache : {512, 1024})
            for (const float dpi_scale : {1.0f, 1.75f, 2.0f})
                for (const float size : {18.0f, 40.0f, 100.0f, 250.0f, 500.0f}) {
                    TextRenderer renderer(dpi_scale, cache, false);
                    ASSERT_TRUE(renderer.add_font(file));
                    EXPECT_GE(renderer.draw(text, 0.0f, 32.0f, size, 0, tq::Vec<3, float>(1, 1, 1), false), 0.0f);
                }

        tq::internal::sth_stash *stash = tq::internal::sth_create(font.cache, font.cache, 0, 0, font.dpi_scale);
        ASSERT_NE(stash, nullptr);
        const int id = tq::internal::sth_add_font_from_memory(stash, font.bytes.data(), font.bytes.size());
        ASSERT_GT(id, 0);
        float end_x = 0.0f;
        tq::internal::sth_draw_text(stash, id, font.size, 0.0f, 0.0f, font.text.c_str(), &end_x);
        EXPECT_GT(end_x, 0.0f);
        int vertices = 0;
        for (const tq::internal::sth_page *page = stash->pages; page; page = page->next)
            vertices += page->vertex_count;
        EXPECT_EQ(vertices, 4 * static_cast<int>(font.text.size()));
        EXPECT_GT(inked_texels(stash), 100u * font.text.size());
        tq::internal::sth_delete(stash);
    }
}

} // namespace
