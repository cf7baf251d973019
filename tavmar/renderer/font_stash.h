#ifndef TAVMAR_RENDERER_FONT_STASH_H
#define TAVMAR_RENDERER_FONT_STASH_H

// Library-internal: the glyph cache of the text renderer. It holds TrueType fonts, rasterises glyphs on
// demand (outlines from stb_truetype, drawn by glyph_raster.h), caches each glyph per code point and
// size in single-channel GL textures packed in shelves, lays out wide strings into textured quads queued
// per cache texture, and measures strings. It draws nothing: tq::TextRenderer draws and empties the
// queues. Pixels of the current viewport, y up; sizes are pixel heights before the DPI factor. GL thread
// only, with the context current.

#include <cstddef>
#include <memory>
#include <vector>

#include <stb/stb_truetype.h>

#include <tavmar/renderer/export.h>

namespace tq {
namespace internal {

struct sth_shelf {
    short x = 0;      // first free column
    short y = 0;      // top row in the texture
    short height = 0; // a multiple of 8
};

struct sth_vertex {
    float x, y, s, t; // viewport pixels, cache texture coordinates
};

// Most quads a page queues between two draws; further glyphs of one layout are dropped.
constexpr int sth_max_vertices = 76800;
constexpr int sth_max_shelves = 128;

struct sth_page {
    unsigned int texture = 0;
    sth_shelf shelves[sth_max_shelves];
    int shelf_count = 0;
    std::unique_ptr<sth_vertex[]> vertices; // sth_max_vertices, made with the page
    int vertex_count = 0;
    sth_page *next = nullptr;
};

struct sth_glyph {
    unsigned int codepoint = 0;
    short size_key = 0; // size x 10, truncated
    sth_page *page = nullptr;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // the bitmap's rectangle in the page
    float advance = 0.0f;               // pixels, DPI factor included
    float offset_x = 0.0f, offset_y = 0.0f;
    int next = -1; // next glyph of the same hash chain
};

struct sth_font {
    int id = 0;
    stbtt_fontinfo info{};
    std::vector<unsigned char> data; // the whole font file when loaded from a file; empty over a caller's buffer
    std::vector<sth_glyph> glyphs;
    int lookup[256];
    float ascender = 0.0f, descender = 0.0f, line_height = 0.0f; // normalised by ascent - descent
    sth_font *next = nullptr;
};

struct sth_stash {
    int width = 0, height = 0;
    float inverse_width = 0.0f, inverse_height = 0.0f;
    std::vector<unsigned char> empty_pixels;
    sth_page *pages = nullptr;
    sth_font *fonts = nullptr;
    int padding = 0;
    int mipmaps = 0;
    int kerning = 0;
    float character_spacing = 0.0f;
    float dpi_scale = 1.0f;
};

// Making, filling, laying out and deleting a stash is exported for the tests.

// Null when the first cache texture cannot be made.
TAV_RENDERER_EXPORT sth_stash *sth_create(int width, int height, int mipmaps, int padding, float dpi_scale);
// Loads a TrueType (or CFF OpenType) file. The font's process-wide id, or 0 when the file cannot be read
// or is no font that stb_truetype can read without leaving the file or stopping on one of its
// assertions (checked before it parses the file, font_check.h).
TAV_RENDERER_EXPORT int sth_add_font(sth_stash *stash, const char *path);
// The same over `size` bytes at `data`, which stay the caller's and must outlive the stash.
TAV_RENDERER_EXPORT int sth_add_font_from_memory(sth_stash *stash, unsigned char *data, std::size_t size);
TAV_RENDERER_EXPORT void sth_delete(sth_stash *stash);
// Queues one quad per drawable character with the pen from (x, y) on the baseline; `end_x` receives
// the final pen x divided by the DPI factor. Characters the font lacks are skipped without advancing.
TAV_RENDERER_EXPORT void sth_draw_text(sth_stash *stash, int font_id, float size, float x, float y, const wchar_t *text,
                                       float *end_x);
// The box of the text laid out from the origin; it always contains the origin.
void sth_dim_text(sth_stash *stash, int font_id, float size, const wchar_t *text, float *min_x, float *min_y,
                  float *max_x, float *max_y);
void sth_vmetrics(sth_stash *stash, int font_id, float size, float *ascender, float *descender, float *line_height);
void set_lod_bias(sth_stash *stash, float bias);

} // namespace internal
} // namespace tq

#endif
