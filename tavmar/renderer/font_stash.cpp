/*
 * Turns wide strings into textured quads, backed by a cache of rasterised glyphs in GL textures.
 * Drawing and measuring share one path: find_font picks the font, get_glyph answers each character
 * from that font's hash chains or, on a miss, sizes, places, draws and uploads the glyph, and
 * make_glyph_quad sets it at the pen and moves the pen on. Drawing then queues the quad on the
 * page whose texture holds the glyph, so one string can fill several queues. The stash owns its
 * pages and fonts as linked lists, and cached glyphs stay until sth_delete. Nothing here resets
 * vertex_count.
 */
#include <tavmar/renderer/font_stash.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include <tavmar/renderer/font_check.h>
#include <tavmar/renderer/glyph_raster.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/util/input_file.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace internal {

namespace {

// Starts at 1 because 0 reports failure. All stashes draw from this one counter, so an id handed
// out by one stash matches no font in another.
int next_font_id = 1;

// Mixes the bits of a code point and keeps the low 8, so the result always fits the 256 entries of
// a font's lookup table. Different code points can share a chain, which is why get_glyph still
// compares the full key.
unsigned int hash_chain(unsigned int a) {
    a += ~(a << 15);
    a ^= (a >> 10);
    a += (a << 3);
    a ^= (a >> 6);
    a += ~(a << 11);
    a ^= (a >> 16);
    return a & 255u;
}

sth_font *find_font(sth_stash *stash, int font_id) {
    for (sth_font *font = stash ? stash->fonts : nullptr; font; font = font->next)
        if (font->id == font_id)
            return font;
    return nullptr;
}

int page_count(const sth_stash *stash) {
    int count = 0;
    for (const sth_page *page = stash->pages; page; page = page->next)
        ++count;
    return count;
}

// A page with every field zero and its cleared cache texture; null when GL gives no texture name.
sth_page *make_page(sth_stash *stash) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0)
        return nullptr;
    auto *page = new sth_page;
    page->texture = texture;
    // The array is left uninitialised; only the first vertex_count entries hold data. At 16 bytes
    // a vertex this is about 1.2 MB for each page.
    page->vertices.reset(new sth_vertex[sth_max_vertices]);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, stash->width, stash->height, 0, GL_RED, GL_UNSIGNED_BYTE,
                 stash->empty_pixels.data());
    // GL's default minification filter needs mipmaps, which a new page does not have; without this
    // the texture would be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    return page;
}

// Takes over a font record over `bytes`: its metrics and its id. 0 when the data is no usable font.
int add_font_record(sth_stash *stash, std::unique_ptr<sth_font> font, unsigned char *bytes, std::size_t size) {
    // Has to come before stbtt_InitFont, which is given no size and so cannot tell where the data
    // ends.
    if (!font_fits(bytes, size))
        return 0;
    // -1 marks an empty chain; 0 would be a valid index into glyphs.
    for (int &entry : font->lookup)
        entry = -1;
    if (!stbtt_InitFont(&font->info, bytes, 0))
        return 0;
    int ascent = 0, descent = 0, line_gap = 0;
    stbtt_GetFontVMetrics(&font->info, &ascent, &descent, &line_gap);
    const float fh = static_cast<float>(ascent - descent);
    if (fh <= 0.0f)
        return 0;
    // Stored per unit of font height, so sth_vmetrics needs one multiplication by the size. With
    // ascent 1536, descent -512 and no line gap, fh is 2048 and the values are 0.75, -0.25 and
    // 1.0.
    font->ascender = static_cast<float>(ascent) / fh;
    font->descender = static_cast<float>(descent) / fh;
    font->line_height = (fh + static_cast<float>(line_gap)) / fh;
    font->id = next_font_id++;
    font->next = stash->fonts;
    // Ownership passes to the list only here, after every check, so a rejected font is freed by
    // its unique_ptr and uses up no id.
    stash->fonts = font.release();
    return stash->fonts->id;
}

// A place for a gw x gh bitmap: the last shelf of that height with room, or a new shelf; on a later page
// when this one is full (a new page is made at the end of the list).
bool place_glyph(sth_stash *stash, int gw, int gh, sth_page *&page, sth_shelf *&shelf) {
    // Rounds the height up to a multiple of 8 so that glyphs of similar height share shelves: 17
    // to 24 all give 24, and 25 gives 32.
    const int rh = (gh + 7) & ~7;
    for (page = stash->pages; page; page = page->next) {
        shelf = nullptr;
        for (int i = page->shelf_count - 1; i >= 0 && shelf == nullptr; --i)
            if (page->shelves[i].height == rh && page->shelves[i].x + gw + 1 <= stash->width)
                shelf = &page->shelves[i];
        if (shelf)
            return true;
        // A new shelf starts one row below the last one, and glyphs on a shelf are likewise one
        // column apart, so linear filtering does not pick up a neighbour's texels.
        const int py = page->shelf_count == 0
                           ? 0
                           : page->shelves[page->shelf_count - 1].y + page->shelves[page->shelf_count - 1].height + 1;
        if (py + rh <= stash->height && page->shelf_count < sth_max_shelves) {
            shelf = &page->shelves[page->shelf_count++];
            shelf->x = 0;
            shelf->y = static_cast<short>(py);
            shelf->height = static_cast<short>(rh);
            return true;
        }
        // The new page is linked at the end and the loop steps on to it, so the same shelf code
        // serves old and new pages.
        if (page->next == nullptr) {
            sth_page *added = make_page(stash);
            if (added == nullptr)
                return false;
            page->next = added;
            VLOG(1) << "allocating a new texture of " << stash->width << " x " << stash->height << " ("
                    << page_count(stash) << " used so far)";
        }
    }
    return false;
}

// Finds the glyph in its hash chain or rasterises and caches it; null when the font lacks it, it
// is too big for a page, or no page can be made. The pointer leads into font->glyphs, which may
// reallocate on the next miss, so finish with it before calling again. Failures are not cached and
// are worked out anew each time.
sth_glyph *get_glyph(sth_stash *stash, sth_font *font, unsigned int codepoint, short size_key) {
    const unsigned int chain = hash_chain(codepoint);
    for (int i = font->lookup[chain]; i != -1; i = font->glyphs[static_cast<std::size_t>(i)].next) {
        sth_glyph &glyph = font->glyphs[static_cast<std::size_t>(i)];
        if (glyph.codepoint == codepoint && glyph.size_key == size_key)
            return &glyph;
    }
    const int g = stbtt_FindGlyphIndex(&font->info, static_cast<int>(codepoint));
    // Index 0 is the font's missing-glyph entry, so such characters are refused here instead of
    // being drawn as a box.
    if (g <= 0 || g >= font->info.numGlyphs)
        return nullptr;
    // The size comes from the key, not from the caller's exact value, so the cached bitmap is the
    // same whichever size in that tenth arrived first.
    const float scale = stbtt_ScaleForPixelHeight(&font->info, static_cast<float>(size_key) / 10.0f) * stash->dpi_scale;
    int advance = 0, left_bearing = 0;
    stbtt_GetGlyphHMetrics(&font->info, g, &advance, &left_bearing);
    int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(&font->info, g, scale, scale, 0.0f, 0.0f, &bx0, &by0, &bx1, &by1);
    const int gw = bx1 - bx0 + stash->padding;
    const int gh = by1 - by0 + stash->padding;
    if (gw >= stash->width || gh >= stash->height)
        return nullptr;
    sth_page *page = nullptr;
    sth_shelf *shelf = nullptr;
    if (!place_glyph(stash, gw, gh, page, shelf))
        return nullptr;

    sth_glyph glyph;
    glyph.codepoint = codepoint;
    glyph.size_key = size_key;
    glyph.page = page;
    glyph.x0 = shelf->x;
    glyph.y0 = shelf->y;
    glyph.x1 = glyph.x0 + gw;
    glyph.y1 = glyph.y0 + gh;
    glyph.advance = static_cast<float>(advance) * scale;
    glyph.offset_x = static_cast<float>(bx0);
    glyph.offset_y = static_cast<float>(by0);
    // The new glyph becomes the head of its chain. The old head must be saved in next before
    // lookup is overwritten, or the rest of the chain would be lost.
    glyph.next = font->lookup[chain];
    font->glyphs.push_back(glyph);
    font->lookup[chain] = static_cast<int>(font->glyphs.size()) - 1;
    shelf->x = static_cast<short>(shelf->x + gw + 1);

    // A glyph without outline, such as a space, has an empty box when padding is 0. It needs no
    // upload, but its entry is kept for the advance.
    if (gw > 0 && gh > 0) {
        // A glyph too complex to draw stays cached blank.
        std::vector<unsigned char> bitmap(static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh), 0);
        rasterise_glyph(font->info, g, scale, bx0, by0, gw, gh, bitmap.data());
        glBindTexture(GL_TEXTURE_2D, page->texture);
        GLint alignment = 4;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        // Bitmap rows are packed without gaps. Under the usual alignment of 4, a 13 byte row would
        // be read as 16 and the glyph would come out sheared. The caller's setting is put back
        // below.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexSubImage2D(GL_TEXTURE_2D, 0, glyph.x0, glyph.y0, gw, gh, GL_RED, GL_UNSIGNED_BYTE, bitmap.data());
        // The smaller levels are derived from level 0, so they have to be rebuilt after each
        // upload for the new glyph to show in them.
        if (stash->mipmaps > 0) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 8.0f);
            glGenerateMipmap(GL_TEXTURE_2D);
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    return &font->glyphs.back();
}

struct Quad {
    float x0, y0, s0, t0, x1, y1, s1, t1;
};

// Places the glyph with the pen on the baseline and moves pen_x on by its advance. Corners are
// floored to whole pixels to keep the text sharp, while the pen keeps its fraction so that
// rounding does not add up along the line.
Quad make_glyph_quad(const sth_stash *stash, const sth_glyph &glyph, float &pen_x, float pen_y) {
    Quad q;
    q.x0 = std::floor(pen_x + glyph.offset_x);
    // offset_y counts downwards and the viewport upwards, hence the subtraction. With the baseline
    // at 100, an offset of -14 and a height of 16, the top is 114 and the bottom 98.
    q.y0 = std::floor(pen_y - glyph.offset_y);
    q.x1 = q.x0 + static_cast<float>(glyph.x1 - glyph.x0);
    q.y1 = q.y0 - static_cast<float>(glyph.y1 - glyph.y0);
    q.s0 = static_cast<float>(glyph.x0) * stash->inverse_width;
    q.t0 = static_cast<float>(glyph.y0) * stash->inverse_height;
    q.s1 = static_cast<float>(glyph.x1) * stash->inverse_width;
    q.t1 = static_cast<float>(glyph.y1) * stash->inverse_height;
    pen_x += glyph.advance;
    return q;
}

// Pixels per font unit for kerning. A font spanning 2048 units at size 32 gives 1/64, so a kerning
// value of -128 moves the pen by -2.
float kerning_scale(const sth_font *font, float size) {
    int ascent = 0, descent = 0, line_gap = 0;
    stbtt_GetFontVMetrics(&font->info, &ascent, &descent, &line_gap);
    return ascent - descent == 0 ? 0.0f : size / static_cast<float>(ascent - descent);
}

// The pen's kerning move after character c (0 when kerning is off, or for a glyph index outside the font).
float kerning(const sth_stash *stash, const sth_font *font, const wchar_t *c, float kern_scale) {
    if (stash->kerning <= 0)
        return 0.0f;
    // For the last character c[1] is the terminating zero, so reading it stays within the string.
    const int first = stbtt_FindGlyphIndex(&font->info, static_cast<int>(c[0]));
    const int second = stbtt_FindGlyphIndex(&font->info, static_cast<int>(c[1]));
    if (first < 0 || second < 0 || first >= font->info.numGlyphs || second >= font->info.numGlyphs)
        return 0.0f;
    return static_cast<float>(stbtt_GetGlyphKernAdvance(&font->info, first, second)) * kern_scale;
}

} // namespace

sth_stash *sth_create(int width, int height, int mipmaps, int padding, float dpi_scale) {
    if (width <= 0 || height <= 0)
        return nullptr;
    auto *stash = new sth_stash;
    stash->width = width;
    stash->height = height;
    stash->inverse_width = 1.0f / static_cast<float>(width);
    stash->inverse_height = 1.0f / static_cast<float>(height);
    stash->dpi_scale = dpi_scale;
    // Must be filled, and width and height set, before make_page, which uploads these zeros. They
    // are kept because every later page is cleared from them too.
    stash->empty_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    stash->pages = make_page(stash);
    if (stash->pages == nullptr) {
        delete stash;
        return nullptr;
    }
    stash->mipmaps = mipmaps;
    stash->padding = padding;
    return stash;
}

int sth_add_font(sth_stash *stash, const char *path) {
    if (stash == nullptr || path == nullptr)
        return 0;
    tq::InputFile in(path);
    // stb_truetype keeps offsets into the file in ints.
    if (!in.is_open() || in.size() == 0 || in.size() > static_cast<std::uint64_t>(INT_MAX))
        return 0;
    auto font = std::make_unique<sth_font>();
    font->data.resize(static_cast<std::size_t>(in.size()));
    if (!in.read_block(font->data.data(), font->data.size()))
        return 0;
    // Taken before the move because the order in which arguments are evaluated is not fixed.
    // Moving the unique_ptr leaves the vector's buffer where it is, so the address stays good.
    unsigned char *bytes = font->data.data();
    const std::size_t size = font->data.size();
    return add_font_record(stash, std::move(font), bytes, size);
}

int sth_add_font_from_memory(sth_stash *stash, unsigned char *data, std::size_t size) {
    if (stash == nullptr || data == nullptr)
        return 0;
    // data stays empty here; info reads the caller's bytes again whenever a new glyph is
    // rasterised.
    auto font = std::make_unique<sth_font>();
    return add_font_record(stash, std::move(font), data, size);
}

void sth_delete(sth_stash *stash) {
    if (stash == nullptr)
        return;
    // Each next pointer is read before its node is deleted. Glyphs hold plain pointers to pages,
    // and freeing the fonts afterwards does not follow them.
    for (sth_page *page = stash->pages; page;) {
        sth_page *next = page->next;
        if (page->texture != 0)
            glDeleteTextures(1, &page->texture);
        delete page;
        page = next;
    }
    for (sth_font *font = stash->fonts; font;) {
        sth_font *next = font->next;
        delete font;
        font = next;
    }
    delete stash;
}

void sth_draw_text(sth_stash *stash, int font_id, float size, float x, float y, const wchar_t *text, float *end_x) {
    if (stash == nullptr || text == nullptr)
        return;
    sth_font *font = find_font(stash, font_id);
    if (font == nullptr)
        return;
    // Sizes are told apart to a tenth of a pixel: 18.31 and 18.37 both become 183 and share one
    // set of glyphs.
    const short size_key = static_cast<short>(size * 10.0f);
    const float kern_scale = kerning_scale(font, size);
    float pen_x = x;
    for (const wchar_t *c = text; *c; ++c) {
        const unsigned int codepoint = static_cast<unsigned int>(*c);
        const sth_glyph *glyph = get_glyph(stash, font, codepoint, size_key);
        if (glyph == nullptr)
            continue;
        const Quad q = make_glyph_quad(stash, *glyph, pen_x, y);
        // Applied after this quad was placed, so the kerning shifts the next character, not this
        // one.
        pen_x += kerning(stash, font, c, kern_scale);
        sth_page *page = glyph->page;
        // A full queue drops the quad, but the pen still moves, so characters on other pages keep
        // their places and end_x is unaffected.
        if (page->vertex_count + 4 <= sth_max_vertices) {
            sth_vertex *v = &page->vertices[static_cast<std::size_t>(page->vertex_count)];
            v[0] = {q.x0, q.y0, q.s0, q.t0};
            v[1] = {q.x1, q.y0, q.s1, q.t0};
            v[2] = {q.x1, q.y1, q.s1, q.t1};
            v[3] = {q.x0, q.y1, q.s0, q.t1};
            page->vertex_count += 4;
        }
        pen_x += stash->character_spacing * stash->dpi_scale;
    }
    if (end_x)
        *end_x = pen_x / stash->dpi_scale;
}

// Runs the same layout as drawing without queueing quads, yet still rasterises glyphs not cached
// so far, so it needs the GL context as well. The four outputs are written before any check and
// must not be null. The final pen position counts towards max_x, which lets trailing spaces widen
// the box.
void sth_dim_text(sth_stash *stash, int font_id, float size, const wchar_t *text, float *min_x, float *min_y,
                  float *max_x, float *max_y) {
    *min_x = *min_y = *max_x = *max_y = 0.0f;
    if (stash == nullptr || text == nullptr)
        return;
    sth_font *font = find_font(stash, font_id);
    if (font == nullptr)
        return;
    const short size_key = static_cast<short>(size * 10.0f);
    const float kern_scale = kerning_scale(font, size);
    float pen_x = 0.0f;
    for (const wchar_t *c = text; *c; ++c) {
        const unsigned int codepoint = static_cast<unsigned int>(*c);
        const sth_glyph *glyph = get_glyph(stash, font, codepoint, size_key);
        if (glyph == nullptr)
            continue;
        const Quad q = make_glyph_quad(stash, *glyph, pen_x, 0.0f);
        pen_x += kerning(stash, font, c, kern_scale);
        pen_x += stash->character_spacing;
        *min_x = std::min(*min_x, q.x0);
        *max_x = std::max(*max_x, q.x1);
        *min_y = std::min(*min_y, q.y1);
        *max_y = std::max(*max_y, q.y0);
    }
    *max_x = std::max(*max_x, pen_x);
}

void sth_vmetrics(sth_stash *stash, int font_id, float size, float *ascender, float *descender, float *line_height) {
    const sth_font *font = find_font(stash, font_id);
    if (font == nullptr)
        return;
    if (ascender)
        *ascender = size * font->ascender;
    if (descender)
        *descender = size * font->descender;
    if (line_height)
        *line_height = size * font->line_height;
}

// The bias shifts which mipmap level is sampled, so without mipmaps there is nothing to do. It is
// stored in each texture and reaches the pages that exist at the time of the call.
void set_lod_bias(sth_stash *stash, float bias) {
    if (stash == nullptr || stash->mipmaps <= 0)
        return;
    for (sth_page *page = stash->pages; page; page = page->next) {
        glBindTexture(GL_TEXTURE_2D, page->texture);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, bias);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

} // namespace internal
} // namespace tq
