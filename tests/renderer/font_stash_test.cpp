// Fonts that lead stb_truetype astray are refused before it reads them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../common/log_records.h"
#include "font_test_support.h"
#include "gl_test_environment.h"
#include "gl_test_support.h"

#include <tests/common/test_data.h>

#include <tavmar/renderer/font_stash.h>
#include <tavmar/renderer/text_renderer.h>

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
    const std::size_t above = tav_test::first_glyph(
        roboto, [](int contours, int y_min, int y_max) { return contours > 0 && y_min >= 0 && y_max > 0; });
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

} // namespace
