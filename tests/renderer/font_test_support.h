#ifndef TESTS_RENDERER_FONT_TEST_SUPPORT_H
#define TESTS_RENDERER_FONT_TEST_SUPPORT_H

// Font files for the text tests: the resource fonts, reading and patching their bytes, and finding
// glyph outlines and CFF charstrings in them.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/util/file_system.h>

namespace tav_test {

using Bytes = std::vector<unsigned char>;

// A font of the resource folder beside the test executable.
inline std::string font_path(const std::string &name) {
    return tq::file_system::executable_directory() + "/../resources/fonts/" + name;
}

inline Bytes read_bytes(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string &file, const Bytes &bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::size_t get16(const Bytes &font, std::size_t at) {
    return static_cast<std::size_t>(font.at(at)) << 8 | font.at(at + 1);
}

inline std::size_t get32(const Bytes &font, std::size_t at) {
    return get16(font, at) << 16 | get16(font, at + 2);
}

inline void put16(Bytes &font, std::size_t at, std::size_t value) {
    font.at(at) = static_cast<unsigned char>(value >> 8);
    font.at(at + 1) = static_cast<unsigned char>(value);
}

// The directory record of a table: tag, checksum, offset, length.
inline std::size_t table_record(const Bytes &font, const char *tag) {
    for (std::size_t i = 0; i < get16(font, 4); ++i)
        if (std::equal(tag, tag + 4, font.begin() + static_cast<std::ptrdiff_t>(12 + 16 * i)))
            return 12 + 16 * i;
    ADD_FAILURE() << "no table " << tag;
    return 0;
}

inline std::size_t table_offset(const Bytes &font, const char *tag) {
    return get32(font, table_record(font, tag) + 8);
}

// Where each glyph's outline starts in the file; the last entry ends the last glyph.
inline std::vector<std::size_t> glyph_slots(const Bytes &font) {
    const std::size_t glyf = table_offset(font, "glyf"), loca = table_offset(font, "loca");
    const bool long_offsets = get16(font, table_offset(font, "head") + 50) == 1;
    std::vector<std::size_t> slots;
    for (std::size_t g = 0; g <= get16(font, table_offset(font, "maxp") + 4); ++g)
        slots.push_back(glyf + (long_offsets ? get32(font, loca + 4 * g) : 2 * get16(font, loca + 2 * g)));
    return slots;
}

// The first glyph with an outline of which `wanted` holds (its contour count and box are in the header).
inline std::size_t first_glyph(const Bytes &font,
                               const std::function<bool(int contours, int y_min, int y_max)> &wanted) {
    const std::vector<std::size_t> slots = glyph_slots(font);
    const auto signed16 = [&](std::size_t at) { return static_cast<int>(static_cast<std::int16_t>(get16(font, at))); };
    for (std::size_t g = 0; g + 1 < slots.size(); ++g)
        if (slots[g + 1] > slots[g] && wanted(signed16(slots[g]), signed16(slots[g] + 4), signed16(slots[g] + 8)))
            return g;
    ADD_FAILURE() << "no such glyph";
    return 0;
}

// The first byte of the top dictionary of a CFF font (after the header and the one-name index).
inline std::size_t cff_top_dict(const Bytes &font) {
    const std::size_t cff = table_offset(font, "CFF ");
    const std::size_t names = cff + font.at(cff + 2);
    const std::size_t name_size = font.at(names + 2);
    const std::size_t top_dicts = names + 3 + 2 * name_size + font.at(names + 3 + 2 * name_size - 1) - 1;
    return top_dicts + 3 + 2 * font.at(top_dicts + 2);
}

// The charstrings' index of a CFF font: the integer operand of operator 17 of the top dictionary.
inline std::size_t cff_charstrings(const Bytes &font) {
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

// Where the charstring of glyph `g` lies: [first, second).
inline std::pair<std::size_t, std::size_t> cff_charstring(const Bytes &font, std::size_t g) {
    const std::size_t index = cff_charstrings(font);
    const std::size_t offset_size = font.at(index + 2);
    const auto offset = [&](std::size_t i) {
        std::size_t value = 0;
        for (std::size_t k = 0; k < offset_size; ++k)
            value = value << 8 | font.at(index + 3 + i * offset_size + k);
        return value;
    };
    const std::size_t data = index + 2 + (get16(font, index) + 1) * offset_size;
    return {data + offset(g), data + offset(g + 1)};
}

} // namespace tav_test

#endif
