// The "CFF " table as stb_truetype reads it. stbtt_InitFont takes the table to be 512 MiB long, so every
// index, dictionary and subroutine it finds is followed here against the table's real length; its
// assertions (an offset size outside 1 to 4, an index asked for an element it lacks, a real number or a
// reserved byte where it reads an integer, a seek beyond a buffer) are refused before it meets them.
// Every glyph's charstring is then run as stbtt__run_charstring runs it, without drawing: its hint masks
// stay inside their buffer, its subroutines exist, and its points stay within 16-bit coordinates.
#include <tavmar/renderer/font_check.h>

#include <array>
#include <vector>

namespace tq {
namespace internal {
namespace font_check {

namespace {

// Charstring bytes interpreted over all glyphs: bounds the check and, per glyph, stb_truetype's runs.
constexpr std::uint64_t kMaxCharstringSteps = std::uint64_t(1) << 25;
// Vertices of one glyph's outline.
constexpr std::uint64_t kMaxGlyphVertices = std::uint64_t(1) << 17;

// Bytes [begin, begin + size) of the CFF table, read with a cursor the way stb_truetype's buffers are:
// past the end a read gives 0 and the cursor stays.
struct Buffer {
    const unsigned char *data = nullptr;
    std::uint64_t size = 0;
    std::uint64_t cursor = 0;

    unsigned char peek() const { return cursor < size ? data[cursor] : 0; }
    unsigned char get8() { return cursor < size ? data[cursor++] : 0; }
    std::uint32_t get(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | get8();
        return v;
    }
    // A seek stb_truetype would assert against.
    bool skip(std::uint64_t count) {
        if (count > size - cursor)
            return false;
        cursor += count;
        return true;
    }
};

// A CFF index: its elements' offsets checked to lie inside it and to grow.
struct Index {
    std::uint64_t begin = 0, size = 0; // in the table
    std::uint32_t count = 0;
    int offset_size = 0;
};

class CffCheck {
public:
    CffCheck(const unsigned char *cff, std::uint64_t length, std::uint32_t glyph_count)
        : cff_(cff), length_(length), glyph_count_(glyph_count) {}

    bool fits() {
        if (length_ < 3)
            return false;
        Index names, top_dicts, strings, charstrings;
        if (!read_index(cff_[2], names) || !read_index(names.begin + names.size, top_dicts) || top_dicts.count == 0 ||
            !read_index(top_dicts.begin + top_dicts.size, strings) ||
            !read_index(strings.begin + strings.size, global_subrs_))
            return false;
        const Buffer top = element(top_dicts, 0);
        std::uint32_t charstrings_at = 0, charstring_type = 2, font_dicts_at = 0, fd_select_at = 0;
        if (!dict_fits(top) || !dict_ints(top, 17, 1, &charstrings_at) || !dict_ints(top, 0x106, 1, &charstring_type) ||
            !dict_ints(top, 0x124, 1, &font_dicts_at) || !dict_ints(top, 0x125, 1, &fd_select_at) ||
            !local_subrs(top, top_subrs_))
            return false;
        if (charstring_type != 2 || charstrings_at == 0 || !read_index(charstrings_at, charstrings) ||
            charstrings.count < glyph_count_)
            return false;
        if (font_dicts_at != 0 && (fd_select_at == 0 || !font_dicts_fit(font_dicts_at, fd_select_at)))
            return false;
        std::uint64_t steps = 0;
        for (std::uint32_t g = 0; g < glyph_count_; ++g)
            if (!charstring_fits(g, element(charstrings, g), steps))
                return false;
        return true;
    }

private:
    // The index at `at` of the table (where stb_truetype seeks to, which asserts beyond its 512 MiB).
    bool read_index(std::uint64_t at, Index &index) const {
        if (at > length_ || length_ - at < 2)
            return false;
        index.begin = at;
        index.count = read_u16(cff_ + at);
        index.size = 2;
        if (index.count == 0)
            return true;
        if (length_ - at < 3)
            return false;
        index.offset_size = cff_[at + 2];
        if (index.offset_size < 1 || index.offset_size > 4)
            return false;
        const std::uint64_t offsets = (std::uint64_t(index.count) + 1) * index.offset_size;
        if (offsets > length_ - at - 3)
            return false;
        Buffer table{cff_ + at + 3, offsets};
        std::uint32_t previous = 1;
        for (std::uint64_t i = 0; i <= index.count; ++i) {
            const std::uint32_t offset = table.get(index.offset_size);
            if (offset < previous)
                return false;
            previous = offset;
        }
        index.size = 3 + offsets + previous - 1;
        return index.size <= length_ - at;
    }

    Buffer element(const Index &index, std::uint32_t i) const {
        Buffer offsets{cff_ + index.begin + 3 + std::uint64_t(i) * index.offset_size,
                       2 * std::uint64_t(index.offset_size)};
        const std::uint32_t start = offsets.get(index.offset_size), end = offsets.get(index.offset_size);
        const std::uint64_t data = index.begin + 2 + (std::uint64_t(index.count) + 1) * index.offset_size;
        return Buffer{cff_ + data + start, end - start};
    }

    // The next entry of a dictionary as stbtt__dict_get walks it: its operands [begin, end) and its
    // operator. False on an operand byte of 31 or 255, which make stb_truetype assert.
    static bool next_entry(Buffer &dict, std::uint64_t &begin, std::uint64_t &end, int &op) {
        begin = dict.cursor;
        while (dict.peek() >= 28) {
            const unsigned char b0 = dict.get8();
            if (b0 == 31 || b0 == 255)
                return false;
            if (b0 != 30) {
                dict.get(b0 == 28 ? 2 : b0 == 29 ? 4 : b0 >= 247 ? 1 : 0);
                continue;
            }
            while (dict.cursor < dict.size) { // a real: nibbles up to one of 0xF
                const unsigned char v = dict.get8();
                if ((v & 0xF) == 0xF || (v >> 4) == 0xF)
                    break;
            }
        }
        end = dict.cursor;
        op = dict.get8();
        if (op == 12)
            op = dict.get8() | 0x100;
        return true;
    }

    static bool dict_fits(Buffer dict) {
        std::uint64_t begin = 0, end = 0;
        int op = 0;
        while (dict.cursor < dict.size)
            if (!next_entry(dict, begin, end, op))
                return false;
        return true;
    }

    // The first `count` integers of the first entry `key` of a dictionary checked by dict_fits, as
    // stb_truetype reads them (unchanged when the key is absent); false where it would meet a real.
    static bool dict_ints(Buffer dict, int key, int count, std::uint32_t *out) {
        std::uint64_t begin = 0, end = 0;
        int op = 0;
        while (dict.cursor < dict.size) {
            if (!next_entry(dict, begin, end, op))
                return false;
            if (op != key)
                continue;
            Buffer operands{dict.data + begin, end - begin};
            for (int i = 0; i < count && operands.cursor < operands.size; ++i) {
                const unsigned char b0 = operands.get8();
                if (b0 == 30)
                    return false;
                if (b0 >= 32 && b0 <= 246)
                    out[i] = static_cast<std::uint32_t>(b0 - 139);
                else if (b0 >= 247 && b0 <= 250)
                    out[i] = static_cast<std::uint32_t>((b0 - 247) * 256 + operands.get8() + 108);
                else if (b0 >= 251 && b0 <= 254)
                    out[i] = static_cast<std::uint32_t>(-(b0 - 251) * 256 - operands.get8() - 108);
                else
                    out[i] = operands.get(b0 == 28 ? 2 : 4);
            }
            return true;
        }
        return true;
    }

    // The local subroutines of a top or font dictionary (stbtt__get_subrs): the private dictionary it
    // names and the index that one names. An empty index when there are none.
    bool local_subrs(const Buffer &dict, Index &subrs) const {
        subrs = Index{};
        std::uint32_t private_dict[2] = {0, 0}, subrs_at = 0;
        if (!dict_ints(dict, 18, 2, private_dict))
            return false;
        if (private_dict[0] == 0 || private_dict[1] == 0)
            return true;
        const std::int64_t at = static_cast<std::int32_t>(private_dict[1]);
        const std::int64_t size = static_cast<std::int32_t>(private_dict[0]);
        const std::int64_t assumed_length = 512 * 1024 * 1024; // what stb_truetype takes the table to be
        if (at < 0 || size < 0 || at > assumed_length || size > assumed_length - at)
            return true; // an empty range to stb_truetype
        if (static_cast<std::uint64_t>(at + size) > length_)
            return false;
        const Buffer private_buffer{cff_ + at, static_cast<std::uint64_t>(size)};
        if (!dict_fits(private_buffer) || !dict_ints(private_buffer, 19, 1, &subrs_at))
            return false;
        if (subrs_at == 0)
            return true;
        const std::int64_t subrs_begin = static_cast<std::int32_t>(private_dict[1] + subrs_at);
        return subrs_begin >= 0 && read_index(static_cast<std::uint64_t>(subrs_begin), subrs);
    }

    // A CID font: the font dictionaries with their subroutines, and the selector that gives every glyph
    // of the font one of them.
    bool font_dicts_fit(std::uint32_t font_dicts_at, std::uint32_t fd_select_at) {
        Index font_dicts;
        if (!read_index(font_dicts_at, font_dicts) || fd_select_at >= length_)
            return false;
        font_subrs_.resize(font_dicts.count);
        for (std::uint32_t i = 0; i < font_dicts.count; ++i) {
            const Buffer dict = element(font_dicts, i);
            if (!dict_fits(dict) || !local_subrs(dict, font_subrs_[i]))
                return false;
        }
        Buffer select{cff_ + fd_select_at, length_ - fd_select_at};
        glyph_font_dict_.assign(glyph_count_, 0);
        const unsigned char format = select.get8();
        if (format == 0) {
            if (!select.skip(glyph_count_))
                return false;
            for (std::uint32_t g = 0; g < glyph_count_; ++g)
                glyph_font_dict_[g] = select.data[1 + g];
        } else if (format == 3) {
            if (select.size < 5)
                return false;
            const std::uint32_t ranges = select.get(2);
            if (3 * std::uint64_t(ranges) + 2 > select.size - select.cursor)
                return false;
            std::uint32_t start = select.get(2);
            if (start != 0)
                return false;
            for (std::uint32_t r = 0; r < ranges; ++r) {
                const unsigned char font_dict = select.get8();
                const std::uint32_t end = select.get(2);
                if (end < start)
                    return false;
                for (std::uint32_t g = start; g < end && g < glyph_count_; ++g)
                    glyph_font_dict_[g] = font_dict;
                start = end;
            }
            if (start < glyph_count_)
                return false; // glyphs without a font dictionary
        } else {
            return false;
        }
        for (const unsigned char font_dict : glyph_font_dict_)
            if (font_dict >= font_dicts.count)
                return false;
        cid_ = true;
        return true;
    }

    // Subroutine `n` of an index, with stb_truetype's bias; an empty buffer when there is none.
    Buffer subroutine(const Index &subrs, int n) const {
        const int count = static_cast<int>(subrs.count);
        n += count >= 33900 ? 32768 : count >= 1240 ? 1131 : 107;
        if (n < 0 || n >= count)
            return Buffer{};
        return element(subrs, static_cast<std::uint32_t>(n));
    }

    // The pen of a charstring: stb_truetype keeps it in floats and stores each point as a 16-bit integer.
    struct Pen {
        float x = 0.0f, y = 0.0f, first_x = 0.0f, first_y = 0.0f;
        std::uint64_t vertices = 0;
        bool in_range = true;

        // Where stb_truetype gives up on a charstring or ends it: no point so far beyond 16 bits, and not
        // too many points.
        bool fits() const { return in_range && vertices <= kMaxGlyphVertices; }
        void check(float px, float py) {
            in_range = in_range && px > -32768.0f && px < 32768.0f && py > -32768.0f && py < 32768.0f;
        }
        void close() {
            if (first_x != x || first_y != y) {
                check(first_x, first_y);
                ++vertices;
            }
        }
        void move(float dx, float dy) {
            close();
            first_x = x = x + dx;
            first_y = y = y + dy;
            check(x, y);
            ++vertices;
        }
        void line(float dx, float dy) {
            x += dx;
            y += dy;
            check(x, y);
            ++vertices;
        }
        void curve(float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
            const float cx1 = x + dx1, cy1 = y + dy1, cx2 = cx1 + dx2, cy2 = cy1 + dy2;
            x = cx2 + dx3;
            y = cy2 + dy3;
            check(cx1, cy1);
            check(cx2, cy2);
            check(x, y);
            ++vertices;
        }
    };

    // Runs glyph g's charstring as stbtt__run_charstring does. A charstring that stb_truetype gives up
    // on (a stack too short, an unknown operator, no end) has no outline and is harmless; false only for
    // what would leave a buffer, assert, or take too long or too much.
    bool charstring_fits(std::uint32_t g, Buffer b, std::uint64_t &steps) const {
        bool in_header = true, has_subrs = false;
        int mask_bits = 0, sp = 0, depth = 0;
        std::array<float, 48> s{};
        std::array<Buffer, 10> stack{};
        const Index *subrs = &top_subrs_;
        Pen pen;
        while (b.cursor < b.size) {
            if (++steps > kMaxCharstringSteps || !pen.fits())
                return false;
            bool clear_stack = true;
            const unsigned char b0 = b.get8();
            switch (b0) {
            case 0x13: // hintmask
            case 0x14: // cntrmask
                if (in_header)
                    mask_bits += sp / 2;
                in_header = false;
                if (!b.skip(static_cast<std::uint64_t>(mask_bits + 7) / 8))
                    return false;
                break;
            case 0x01: // hstem
            case 0x03: // vstem
            case 0x12: // hstemhm
            case 0x17: // vstemhm
                mask_bits += sp / 2;
                break;
            case 0x15: // rmoveto
                in_header = false;
                if (sp < 2)
                    return pen.fits();
                pen.move(s[sp - 2], s[sp - 1]);
                break;
            case 0x04: // vmoveto
                in_header = false;
                if (sp < 1)
                    return pen.fits();
                pen.move(0, s[sp - 1]);
                break;
            case 0x16: // hmoveto
                in_header = false;
                if (sp < 1)
                    return pen.fits();
                pen.move(s[sp - 1], 0);
                break;
            case 0x05: // rlineto
                if (sp < 2)
                    return pen.fits();
                for (int i = 0; i + 1 < sp; i += 2)
                    pen.line(s[i], s[i + 1]);
                break;
            case 0x06: // hlineto
            case 0x07: // vlineto
                if (sp < 1)
                    return pen.fits();
                for (int i = 0; i < sp; ++i)
                    ((i % 2 == 0) == (b0 == 0x06)) ? pen.line(s[i], 0) : pen.line(0, s[i]);
                break;
            case 0x1E: // vhcurveto
            case 0x1F: // hvcurveto
                if (sp < 4)
                    return pen.fits();
                for (int i = 0; i + 3 < sp; i += 4) {
                    const float last = sp - i == 5 ? s[i + 4] : 0.0f;
                    if (((i / 4) % 2 == 0) == (b0 == 0x1E))
                        pen.curve(0, s[i], s[i + 1], s[i + 2], s[i + 3], last);
                    else
                        pen.curve(s[i], 0, s[i + 1], s[i + 2], last, s[i + 3]);
                }
                break;
            case 0x08: // rrcurveto
                if (sp < 6)
                    return pen.fits();
                for (int i = 0; i + 5 < sp; i += 6)
                    pen.curve(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
                break;
            case 0x18: { // rcurveline
                if (sp < 8)
                    return pen.fits();
                int i = 0;
                for (; i + 5 < sp - 2; i += 6)
                    pen.curve(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
                if (i + 1 >= sp)
                    return pen.fits();
                pen.line(s[i], s[i + 1]);
                break;
            }
            case 0x19: { // rlinecurve
                if (sp < 8)
                    return pen.fits();
                int i = 0;
                for (; i + 1 < sp - 6; i += 2)
                    pen.line(s[i], s[i + 1]);
                if (i + 5 >= sp)
                    return pen.fits();
                pen.curve(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
                break;
            }
            case 0x1A:   // vvcurveto
            case 0x1B: { // hhcurveto
                if (sp < 4)
                    return pen.fits();
                int i = 0;
                float f = 0.0f;
                if (sp & 1)
                    f = s[i++];
                for (; i + 3 < sp; i += 4, f = 0.0f) {
                    if (b0 == 0x1B)
                        pen.curve(s[i], f, s[i + 1], s[i + 2], s[i + 3], 0.0f);
                    else
                        pen.curve(f, s[i], s[i + 1], s[i + 2], 0.0f, s[i + 3]);
                }
                break;
            }
            case 0x0A: // callsubr
                if (!has_subrs && cid_)
                    subrs = &font_subrs_[glyph_font_dict_[g]];
                has_subrs = true;
                [[fallthrough]];
            case 0x1D: { // callgsubr
                if (sp < 1)
                    return pen.fits();
                const int v = static_cast<int>(s[static_cast<std::size_t>(--sp)]);
                if (depth >= 10)
                    return pen.fits();
                stack[static_cast<std::size_t>(depth++)] = b;
                b = subroutine(b0 == 0x0A ? *subrs : global_subrs_, v);
                if (b.size == 0)
                    return pen.fits();
                clear_stack = false;
                break;
            }
            case 0x0B: // return
                if (depth <= 0)
                    return pen.fits();
                b = stack[static_cast<std::size_t>(--depth)];
                clear_stack = false;
                break;
            case 0x0E: // endchar
                pen.close();
                return pen.fits();
            case 0x0C:
                if (!flex(b.get8(), s, sp, pen))
                    return pen.fits();
                break;
            default:
                if (b0 != 255 && b0 != 28 && b0 < 32)
                    return pen.fits(); // reserved operator
                float f = 0.0f;
                if (b0 == 255)
                    f = static_cast<float>(static_cast<std::int32_t>(b.get(4))) / 0x10000;
                else if (b0 == 28)
                    f = static_cast<float>(static_cast<std::int16_t>(b.get(2)));
                else if (b0 <= 246)
                    f = static_cast<float>(static_cast<std::int16_t>(b0 - 139));
                else if (b0 <= 250)
                    f = static_cast<float>(static_cast<std::int16_t>((b0 - 247) * 256 + b.get8() + 108));
                else
                    f = static_cast<float>(static_cast<std::int16_t>(-(b0 - 251) * 256 - b.get8() - 108));
                if (sp >= 48)
                    return pen.fits();
                s[static_cast<std::size_t>(sp++)] = f;
                clear_stack = false;
                break;
            }
            if (clear_stack)
                sp = 0;
        }
        return pen.fits();
    }

    // The flex operators after the escape byte; false where stb_truetype gives up on the charstring.
    static bool flex(unsigned char b1, const std::array<float, 48> &s, int sp, Pen &pen) {
        switch (b1) {
        case 0x22: // hflex
            if (sp < 7)
                return false;
            pen.curve(s[0], 0, s[1], s[2], s[3], 0);
            pen.curve(s[4], 0, s[5], -s[2], s[6], 0);
            return true;
        case 0x23: // flex
            if (sp < 13)
                return false;
            pen.curve(s[0], s[1], s[2], s[3], s[4], s[5]);
            pen.curve(s[6], s[7], s[8], s[9], s[10], s[11]);
            return true;
        case 0x24: // hflex1
            if (sp < 9)
                return false;
            pen.curve(s[0], s[1], s[2], s[3], s[4], 0);
            pen.curve(s[5], 0, s[6], s[7], s[8], -(s[1] + s[3] + s[7]));
            return true;
        case 0x25: { // flex1
            if (sp < 11)
                return false;
            const float dx = s[0] + s[2] + s[4] + s[6] + s[8], dy = s[1] + s[3] + s[5] + s[7] + s[9];
            const bool horizontal = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy);
            pen.curve(s[0], s[1], s[2], s[3], s[4], s[5]);
            pen.curve(s[6], s[7], s[8], s[9], horizontal ? s[10] : -dx, horizontal ? -dy : s[10]);
            return true;
        }
        default:
            return false;
        }
    }

    const unsigned char *cff_;
    std::uint64_t length_;
    std::uint32_t glyph_count_;
    Index global_subrs_, top_subrs_;
    bool cid_ = false;
    std::vector<Index> font_subrs_;              // of each font dictionary of a CID font
    std::vector<unsigned char> glyph_font_dict_; // of each glyph of a CID font
};

} // namespace

bool cff_fits(const unsigned char *cff, std::uint64_t length, std::uint32_t glyph_count) {
    return CffCheck(cff, length, glyph_count).fits();
}

} // namespace font_check
} // namespace internal
} // namespace tq
