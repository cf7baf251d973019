#include <tavmar/renderer/font_check.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace tq {
namespace internal {

using font_check::read_u16;
using font_check::read_u32;
using font_check::Span;

namespace {

// Steps of the kerning walk over the pair adjustments: coverage entries and pair sets checked. It bounds
// both the check and the walk stb_truetype makes for every pair of characters.
constexpr std::uint64_t kMaxPositioningSteps = std::uint64_t(1) << 20;

// A table of the font file, inside it once the directory is checked; absent, of length 0, otherwise.
struct FontTable : Span {
    bool present = false;
};

// The table as stb_truetype finds it: the first record with the tag, and none when that record gives
// the offset 0 (the header lies there, so stb_truetype takes 0 for a missing table).
FontTable find_table(const unsigned char *data, const char *tag) {
    FontTable table;
    const std::uint32_t count = read_u16(data + 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char *record = data + 12 + 16 * i;
        if (std::memcmp(record, tag, 4) == 0) {
            if (read_u32(record + 8) != 0) {
                table.offset = read_u32(record + 8);
                table.length = read_u32(record + 12);
                table.present = true;
            }
            break;
        }
    }
    return table;
}

// The character map stb_truetype picks (the last Unicode one), with every read it makes for a code
// point inside the cmap table: its arrays, the binary search of format 4 and its glyph index ranges.
bool character_map_fits(const unsigned char *data, const FontTable &cmap) {
    const unsigned char *table = data + cmap.offset;
    if (cmap.length < 4 || 4 + 8 * std::uint64_t(read_u16(table + 2)) > cmap.length)
        return false;
    std::uint64_t map = 0;
    for (std::uint32_t i = 0; i < read_u16(table + 2); ++i) {
        const unsigned char *record = table + 4 + 8 * i;
        const std::uint32_t platform = read_u16(record), encoding = read_u16(record + 2);
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))
            map = read_u32(record + 4);
    }
    if (map == 0 || map + 16 > cmap.length)
        return false;
    const unsigned char *sub = table + map;
    const std::uint64_t room = cmap.length - map;
    switch (read_u16(sub)) {
    case 0:
        return read_u16(sub + 2) <= room;
    case 6:
        return 10 + 2 * std::uint64_t(read_u16(sub + 8)) <= room;
    case 12:
    case 13:
        return 16 + 12 * std::uint64_t(read_u32(sub + 12)) <= room;
    case 4: {
        const std::uint64_t segments = read_u16(sub + 6) / 2;
        const std::uint64_t search_range = read_u16(sub + 8) / 2, range_shift = read_u16(sub + 12) / 2;
        if (segments == 0 || 16 + 8 * segments > room || search_range + range_shift > segments)
            return false;
        for (std::uint64_t i = 0; i < segments; ++i) {
            const std::uint64_t end = read_u16(sub + 14 + 2 * i), start = read_u16(sub + 16 + 2 * (segments + i));
            const std::uint64_t range_offset = read_u16(sub + 16 + 6 * segments + 2 * i);
            if (range_offset != 0 && start <= end &&
                16 + 6 * segments + 2 * i + range_offset + 2 * (end - start) + 2 > room)
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

// Reads of the pair adjustment walk, each checked against the GPOS table; offsets are 16-bit and
// relative to the structure that holds them.
class PositioningCheck {
public:
    PositioningCheck(const unsigned char *gpos, std::uint64_t length, std::uint32_t glyph_count)
        : gpos_(gpos), length_(length), glyph_count_(glyph_count) {}

    bool fits() {
        if (length_ < 4)
            return false;
        if (read_u16(gpos_) != 1 || read_u16(gpos_ + 2) != 0)
            return true; // the walk reads no further than the version
        if (length_ < 10)
            return false;
        const std::uint64_t list = read_u16(gpos_ + 8);
        if (!inside(list, 2))
            return false;
        const std::uint64_t lookups = read_u16(gpos_ + list);
        if (!inside(list + 2, 2 * lookups))
            return false;
        for (std::uint64_t i = 0; i < lookups; ++i) {
            const std::uint64_t lookup = list + read_u16(gpos_ + list + 2 + 2 * i);
            if (!inside(lookup, 6) || !take_steps(1))
                return false;
            if (read_u16(gpos_ + lookup) != 2) // pair adjustment
                continue;
            const std::uint64_t subtables = read_u16(gpos_ + lookup + 4);
            if (!inside(lookup + 6, 2 * subtables))
                return false;
            for (std::uint64_t s = 0; s < subtables; ++s)
                if (!take_steps(1) || !pair_subtable_fits(lookup + read_u16(gpos_ + lookup + 6 + 2 * s)))
                    return false;
        }
        return true;
    }

private:
    bool inside(std::uint64_t at, std::uint64_t count) const { return at <= length_ && count <= length_ - at; }

    bool take_steps(std::uint64_t count) {
        steps_ += count;
        return steps_ <= kMaxPositioningSteps;
    }

    // The largest index the coverage table can give a glyph of the font, or -1 when it gives none; false
    // when the table leaves the GPOS table.
    bool coverage_fits(std::uint64_t at, std::int64_t &last_index) {
        last_index = -1;
        if (!inside(at, 4))
            return false;
        const std::uint64_t count = read_u16(gpos_ + at + 2);
        switch (read_u16(gpos_ + at)) {
        case 1:
            last_index = static_cast<std::int64_t>(count) - 1;
            return inside(at + 4, 2 * count);
        case 2:
            if (!inside(at + 4, 6 * count) || !take_steps(count))
                return false;
            for (std::uint64_t r = 0; r < count; ++r) {
                const unsigned char *range = gpos_ + at + 4 + 6 * r;
                const std::int64_t first = read_u16(range);
                const std::int64_t last = std::min<std::int64_t>(read_u16(range + 2), std::int64_t(glyph_count_) - 1);
                if (first <= last)
                    last_index = std::max<std::int64_t>(last_index, read_u16(range + 4) + last - first);
            }
            return true;
        default:
            return true; // no index
        }
    }

    bool class_definition_fits(std::uint64_t at) const {
        if (!inside(at, 2))
            return false;
        switch (read_u16(gpos_ + at)) {
        case 1:
            return inside(at, 6) && inside(at + 6, 2 * std::uint64_t(read_u16(gpos_ + at + 4)));
        case 2:
            return inside(at, 4) && inside(at + 4, 6 * std::uint64_t(read_u16(gpos_ + at + 2)));
        default:
            return true;
        }
    }

    // A pair adjustment subtable: the walk reads its coverage whatever its format, and then, for the one
    // value format it understands (an x advance of the first glyph), the pair set of each coverage index
    // (its offset and count even for an index beyond the pair sets) or the class definitions and records.
    bool pair_subtable_fits(std::uint64_t at) {
        std::int64_t last_index = -1;
        if (!inside(at, 4) || !coverage_fits(at + read_u16(gpos_ + at + 2), last_index))
            return false;
        const std::uint32_t format = read_u16(gpos_ + at);
        if (last_index < 0 || (format != 1 && format != 2))
            return true;
        if (!inside(at, 8))
            return false;
        if (read_u16(gpos_ + at + 4) != 4 || read_u16(gpos_ + at + 6) != 0)
            return true;
        if (format == 2) {
            if (!inside(at, 16) || !class_definition_fits(at + read_u16(gpos_ + at + 8)) ||
                !class_definition_fits(at + read_u16(gpos_ + at + 10)))
                return false;
            const std::uint64_t classes = std::uint64_t(read_u16(gpos_ + at + 12)) * read_u16(gpos_ + at + 14);
            return inside(at + 16, 2 * classes);
        }
        const std::uint64_t indices = static_cast<std::uint64_t>(last_index) + 1;
        if (!inside(at, 10) || !inside(at + 10, 2 * indices) || !take_steps(indices))
            return false;
        const std::uint64_t pair_sets = read_u16(gpos_ + at + 8);
        for (std::uint64_t i = 0; i < indices; ++i) {
            const std::uint64_t set = at + read_u16(gpos_ + at + 10 + 2 * i);
            if (!inside(set, 2) || (i < pair_sets && !inside(set + 2, 4 * std::uint64_t(read_u16(gpos_ + set)))))
                return false;
        }
        return true;
    }

    const unsigned char *gpos_;
    std::uint64_t length_;
    std::uint32_t glyph_count_;
    std::uint64_t steps_ = 0;
};

bool kerning_fits(const unsigned char *data, const FontTable &kern) {
    if (!kern.present)
        return true;
    const unsigned char *k = data + kern.offset;
    return kern.length >= 12 &&
           !(read_u16(k + 2) >= 1 && read_u16(k + 8) == 1 && 18 + 6 * std::uint64_t(read_u16(k + 10)) > kern.length);
}

} // namespace

// The table directory and every table lie inside the file, the tables stb_truetype needs are there and
// as long as what it reads of them (character map, metrics for every glyph, kerning pairs, the pair
// adjustment walk), and the outlines follow their own checks. Glyph indices from the character map are
// checked where they are used (get_glyph, kerning).
bool font_fits(const unsigned char *data, std::size_t size) {
    // stb_truetype keeps offsets in ints.
    if (size < 12 || size > static_cast<std::size_t>(INT_MAX))
        return false;
    const bool font = std::memcmp(data, "\0\1\0\0", 4) == 0 || std::memcmp(data, "true", 4) == 0 ||
                      std::memcmp(data, "OTTO", 4) == 0 || std::memcmp(data, "typ1", 4) == 0 ||
                      std::memcmp(data, "1\0\0\0", 4) == 0;
    const std::uint64_t count = read_u16(data + 4);
    if (!font || 12 + 16 * count > size)
        return false;
    for (std::uint64_t i = 0; i < count; ++i)
        if (std::uint64_t(read_u32(data + 12 + 16 * i + 8)) + read_u32(data + 12 + 16 * i + 12) > size)
            return false;

    const FontTable head = find_table(data, "head"), hhea = find_table(data, "hhea"), maxp = find_table(data, "maxp");
    const FontTable hmtx = find_table(data, "hmtx"), cmap = find_table(data, "cmap");
    if (head.length < 54 || hhea.length < 36 || maxp.length < 6 || !hmtx.present || !character_map_fits(data, cmap))
        return false;
    const std::uint32_t glyphs = read_u16(data + maxp.offset + 4);
    const std::uint64_t long_metrics = std::min<std::uint64_t>(read_u16(data + hhea.offset + 34), glyphs);
    if (read_u16(data + hhea.offset + 34) == 0 || 4 * long_metrics + 2 * (glyphs - long_metrics) > hmtx.length)
        return false;
    const FontTable gpos = find_table(data, "GPOS");
    if (!kerning_fits(data, find_table(data, "kern")) ||
        (gpos.present && !PositioningCheck(data + gpos.offset, gpos.length, glyphs).fits()))
        return false;

    const FontTable glyf = find_table(data, "glyf"), loca = find_table(data, "loca");
    if (!glyf.present) {
        const FontTable cff = find_table(data, "CFF ");
        return cff.present && font_check::cff_fits(data + cff.offset, cff.length, glyphs);
    }
    const std::uint32_t long_offsets = read_u16(data + head.offset + 50);
    return long_offsets <= 1 && loca.present &&
           font_check::glyph_outlines_fit(data, glyf, loca, long_offsets == 1, glyphs);
}

} // namespace internal
} // namespace tq
