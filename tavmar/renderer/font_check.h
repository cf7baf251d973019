#ifndef TAVMAR_RENDERER_FONT_CHECK_H
#define TAVMAR_RENDERER_FONT_CHECK_H

// Library-internal: checks of a font file before stb_truetype reads it. stb_truetype trusts every
// offset, count and outline in the file and stops the process on some of its assertions, so a font
// reaches it only when everything it will read has been followed here: the table directory (read as it
// reads it) and the tables it needs, the character map, the metrics, the kerning walk, and every glyph
// outline (TrueType glyph slots, composite graphs and the places of their components, CFF indexes,
// dictionaries and charstrings; every point stb_truetype stores within 16 bits). The checks' work is
// bounded, and with it stb_truetype's per glyph: a font that needs more (kerning lookups, outline
// vertices, charstring steps beyond the budgets of font_check*.cpp) is refused as well.
// A font is taken or refused whole; one bad glyph refuses it. Glyphs are drawn by glyph_raster.h, not
// by stb_truetype's rasteriser.

#include <cstddef>
#include <cstdint>

namespace tq {
namespace internal {

// Whether stb_truetype stays inside a font file of `size` bytes at `data` and clear of its assertions.
bool font_fits(const unsigned char *data, std::size_t size);

namespace font_check {

inline std::uint32_t read_u16(const unsigned char *p) {
    return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}

inline std::uint32_t read_u32(const unsigned char *p) {
    return read_u16(p) << 16 | read_u16(p + 2);
}

// Bytes [offset, offset + length) of the file, inside it.
struct Span {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// The outlines of a "glyf" table: every glyph's slot in `glyf` (as "loca" gives them) and, for composite
// glyphs, the graph of their components and the points stb_truetype moves them to.
bool glyph_outlines_fit(const unsigned char *data, const Span &glyf, const Span &loca, bool long_offsets,
                        std::uint32_t glyph_count);

// The "CFF " table of an OpenType font: its indexes and dictionaries as stbtt_InitFont reads them, and
// the charstring of every glyph as stb_truetype runs it.
bool cff_fits(const unsigned char *cff, std::uint64_t length, std::uint32_t glyph_count);

} // namespace font_check

} // namespace internal
} // namespace tq

#endif
