#ifndef TAVMAR_RENDERER_TEXT_RENDERER_H
#define TAVMAR_RENDERER_TEXT_RENDERER_H

#include <string>
#include <vector>

#include <tavmar/basic/rect.h>
#include <tavmar/basic/vec.h>
#include <tavmar/renderer/export.h>

namespace tq {

namespace internal {
struct sth_stash;
}

// Screen-space text from TrueType font files, drawn over the current
// viewport with the program "text/text" (blended, depth test off during the draw and on afterwards).
// Positions are viewport pixels from the lower-left corner (y down from the top edge with upper_left);
// font sizes are pixel heights before the DPI factor; measurements are in unscaled pixels. A font index
// is the position of a successfully added font (0, 1, ...).
//
// Made once per context after the context exists and deleted while it is current. A draw or measure
// with no font or a font index out of range does nothing (and logs, at most a few times); text that is
// not valid UTF-8 draws its valid part. GL thread only.
class TAV_RENDERER_EXPORT TextRenderer {
public:
    enum Align { ALIGN_LEFT = 0, ALIGN_RIGHT = 1, ALIGN_CENTER = 2 };

    // The glyph cache textures are square, texture_size rounded up to a power of two.
    TextRenderer(float dpi_scale, int texture_size, bool mipmaps);
    ~TextRenderer();

    // A TrueType (or CFF OpenType) file at the path given; false (and no index used) when it cannot be
    // read or is malformed.
    bool add_font(const std::string &font_file);
    int num_fonts() const { return static_cast<int>(m_fontIds.size()); }

    // One line at once; returns the pen position after the last glyph, divided by the DPI factor.
    float draw(const std::string &text, float x, float y, float font_size, int font_id, const Vec<3, float> &color,
               bool upper_left) const;
    // The lines of the text ("\n"), aligned; returns the block's rectangle.
    Rectf draw(const std::string &text, float x, float y, float font_size, Align align, int font_id,
               const Vec<3, float> &color, float line_spacing, bool upper_left) const;

    // Height of the first font at that size.
    float font_height(float font_size) const;
    float string_width(const std::string &text, float font_size, int font_id) const;
    float string_height(const std::string &text, float font_size) const;
    Rectf string_bounding_rect(const std::string &text, float font_size) const;

    float character_spacing() const;
    void set_character_spacing(float spacing);
    bool kerning() const;
    void set_kerning(bool kerning);

    TextRenderer(const TextRenderer &) = delete;
    TextRenderer &operator=(const TextRenderer &) = delete;

private:
    Rectf _get_bbox(const std::string &text, float font_size, float x, float y, int font_id) const;
    void flush_draw(const Vec<3, float> &color) const;
    // The draws' checks: a stash and a font index in range.
    bool ready_to_draw(int font_id) const;

    int m_textureSize = 1;
    internal::sth_stash *m_stash = nullptr;
    std::vector<int> m_fontIds;
};

} // namespace tq

#endif
