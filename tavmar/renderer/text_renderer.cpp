/*
 * Measures and draws strings through a glyph cache (the stash), which holds queued glyph quads on
 * a linked list of texture pages. A draw checks the stash and the font index, converts the text to
 * wide characters, lets the stash queue quads in viewport pixels and then flushes them: a page
 * with vertices becomes one indexed draw call and its count returns to zero. The stash pointer is
 * null after a failed construction, so drawing and measuring test it, or the font list, before
 * use. Kerning, character spacing and the DPI factor live in the stash and are shared by the fonts
 * of one renderer.
 */
#include <tavmar/renderer/text_renderer.h>

#include <algorithm>

#include <tavmar/renderer/font_stash.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/opengl_error.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/vertex_array_object.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/string.h>

namespace tq {

namespace {

const char *const text_program = "text/text";

// Lines as successive line reads give them: no empty last line after a final "\n", none for "".
std::vector<std::string> split_lines(const std::string &text) {
    // For example "a\n\nb\n" gives "a", "" and "b": an empty line in the middle is kept, and after
    // the last "\n" start equals the size, which ends the loop.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Read from GL at each call, so a resized viewport is picked up by the next draw. It needs a
// current context.
float viewport_height() {
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    return static_cast<float>(viewport[3]);
}

// Drops every queued quad: nothing may pile up when a flush cannot draw.
void clear_queues(internal::sth_stash *stash) {
    for (internal::sth_page *page = stash->pages; page; page = page->next)
        page->vertex_count = 0;
}

} // namespace

// The texture side doubles from 1 until it reaches the request: 500 gives 512, 512 stays 512, and
// zero or less leaves 1.
TextRenderer::TextRenderer(float dpi_scale, int texture_size, bool mipmaps) {
    while (m_textureSize < texture_size)
        m_textureSize *= 2;
    m_stash = internal::sth_create(m_textureSize, m_textureSize, mipmaps ? 1 : 0, 0, dpi_scale);
    std::string message;
    if (!opengl::gl_error(message))
        LOG(ERROR) << "GL error: \n\tfile: " << file_system::simple_name(__FILE__) << "\n\tline: " << __LINE__
                   << "\n\tfunction: tq::TextRenderer::TextRenderer\n\tinfo: " << message;
    // A null stash does not throw; the object stays usable in the sense that add_font and the
    // draws log and return early. Kerning and extra spacing start switched off.
    if (m_stash) {
        m_stash->kerning = 0;
        m_stash->character_spacing = 0.0f;
    } else {
        LOG(ERROR) << "Construction of TextRenderer failed";
    }
}

TextRenderer::~TextRenderer() {
    internal::sth_delete(m_stash);
}

// The stash's own id is stored, while callers use its position in m_fontIds. Pushing only after
// success keeps those positions dense: if the second of three files fails, the third gets index 1.
bool TextRenderer::add_font(const std::string &font_file) {
    if (m_stash == nullptr) {
        LOG(ERROR) << "Construction of TextRenderer failed";
        return false;
    }
    const int id = internal::sth_add_font(m_stash, font_file.c_str());
    if (id <= 0) {
        LOG(ERROR) << "Could not load font: " << font_file;
        return false;
    }
    m_fontIds.push_back(id);
    VLOG(1) << "Loaded font '" << file_system::simple_name(font_file) << "' in texture (" << m_textureSize << " x "
            << m_textureSize << ")";
    return true;
}

// Both draws call this before they touch m_stash or index m_fontIds, and flush_draw relies on it
// for a non-null stash. The log limits keep a failing draw in a render loop from flooding the log.
bool TextRenderer::ready_to_draw(int font_id) const {
    if (m_stash == nullptr) {
        LOG_FIRST_N(3, ERROR, "Couldn't draw() due to the failure in initialization. ");
        return false;
    }
    // The cast to an unsigned type lets one comparison reject negative indices too, as -1 becomes
    // a huge value.
    if (static_cast<std::size_t>(font_id) >= m_fontIds.size()) {
        if (m_fontIds.empty())
            LOG_N_TIMES(3, ERROR) << "No font exists. To add a font, please call add_font()";
        else
            LOG_FIRST_N(3, ERROR, "Font (ID: " << font_id << ") does not exist. ");
        return false;
    }
    return true;
}

float TextRenderer::draw(const std::string &text, float x, float y, float font_size, int font_id,
                         const Vec<3, float> &color, bool upper_left) const {
    if (!ready_to_draw(font_id))
        return 0.0f;
    // Turns a distance from the top edge into a baseline measured from the bottom. With a viewport
    // 600 high, y = 10 and a font height of 20 the result is 600 - 10 - 1 - 20 = 569. The height
    // is that of font 0, whatever font_id is.
    if (upper_left)
        y = viewport_height() - y - 1.0f - font_height(font_size);
    const std::wstring wide = strings::to_wstring(text);
    float end = 0.0f;
    // The stash writes the pen position to end; the quads reach the screen only in flush_draw.
    internal::sth_draw_text(m_stash, m_fontIds[static_cast<std::size_t>(font_id)], font_size, x, y, wide.c_str(), &end);
    flush_draw(color);
    return end;
}

// Works in two passes, because the shift of a line depends on the widest line, which is known only
// once all are measured. The quads of all lines are queued before a single flush. Text without
// lines returns the zero rectangle.
Rectf TextRenderer::draw(const std::string &text, float x, float y, float font_size, Align align, int font_id,
                         const Vec<3, float> &color, float line_spacing, bool upper_left) const {
    if (!ready_to_draw(font_id))
        return Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    const float height = viewport_height();
    const float dpi_scale = m_stash->dpi_scale;
    const std::vector<std::string> lines = split_lines(text);
    std::vector<float> offsets(lines.size()), widths(lines.size());
    Rectf rect(0.0f, 0.0f, 0.0f, 0.0f);
    float widest = 0.0f;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        offsets[i] = (line_spacing + 1.0f) * font_size * 0.9f * static_cast<float>(i) * dpi_scale;
        const Rectf box = _get_bbox(lines[i], font_size, x, y + offsets[i] / dpi_scale, font_id);
        // The first box replaces the rectangle instead of being merged, since merging with the
        // zero rectangle would stretch the block to the origin.
        rect = i == 0 ? box
                      : Rectf(std::min(rect.x_min(), box.x_min()), std::min(rect.y_min(), box.y_min()),
                              std::max(rect.x_max(), box.x_max()), std::max(rect.y_max(), box.y_max()));
        widths[i] = box.x_max() - box.x_min();
        widest = std::max(widest, widths[i]);
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Left alignment keeps 0. For widths 100 and 60 the shorter line moves by 40 when
        // right-aligned and by 20 when centred; the widths are unscaled, so the shift is
        // multiplied by dpi_scale when drawn.
        float shift = 0.0f;
        if (align == ALIGN_RIGHT)
            shift = widest - widths[i];
        else if (align == ALIGN_CENTER)
            shift = (widest - widths[i]) * 0.5f;
        // With upper_left the offset is subtracted, which puts later lines further down the
        // screen. Height 600, offset 54, font height 20 and y = 10 give 600 - 54 - 1 - 20 - 10 =
        // 515.
        const float baseline = upper_left ? height - offsets[i] - 1.0f - font_height(font_size) - y : y + offsets[i];
        const std::wstring wide = strings::to_wstring(lines[i]);
        internal::sth_draw_text(m_stash, m_fontIds[static_cast<std::size_t>(font_id)], font_size, x + shift * dpi_scale,
                                baseline, wide.c_str(), nullptr);
    }
    flush_draw(color);
    return rect;
}

// Shared by the aligned draw, which passes one line at a time, and by the string_* measurements,
// which pass whole texts at the origin. It queues nothing itself. Empty text runs no loop pass and
// gives the zero rectangle.
Rectf TextRenderer::_get_bbox(const std::string &text, float font_size, float x, float y, int font_id) const {
    Rectf rect(0.0f, 0.0f, 0.0f, 0.0f);
    if (m_stash == nullptr || static_cast<std::size_t>(font_id) >= m_fontIds.size()) {
        LOG_N_TIMES(1, WARNING) << "Text measured without a loaded font; its size is 0";
        return rect;
    }
    const std::vector<std::string> lines = split_lines(text);
    const float dpi_scale = m_stash->dpi_scale;
    float first_height = 0.0f;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::wstring wide = strings::to_wstring(lines[i]);
        float min_x = 0.0f, min_y = 0.0f, max_x = 0.0f, max_y = 0.0f;
        // The size is divided by the DPI factor to get unscaled measurements: at a factor of 2,
        // size 20 is measured as 10.
        internal::sth_dim_text(m_stash, m_fontIds[static_cast<std::size_t>(font_id)], font_size / dpi_scale,
                               wide.c_str(), &min_x, &min_y, &max_x, &max_y);
        rect.x_min() = x + min_x;
        rect.y_min() = y + min_y;
        rect.x_max() = std::max(rect.x_max(), x + max_x);
        rect.y_max() = std::max(rect.y_max(), y + max_y);
        if (i == 0)
            first_height = rect.y_max() - rect.y_min();
    }
    if (lines.size() <= 1)
        rect.y_min() -= rect.y_max() - rect.y_min();
    else
        rect.y_min() -= 2.0f * first_height;
    return rect;
}

float TextRenderer::font_height(float font_size) const {
    // Testing the font list also covers a null stash, because add_font stores an id only when the
    // stash exists.
    if (m_fontIds.empty()) {
        LOG_FIRST_N(3, ERROR, "No font exists. To add a font, please call add_font(). ");
        return 0.0f;
    }
    float ascender = 0.0f, descender = 0.0f;
    internal::sth_vmetrics(m_stash, m_fontIds[0], font_size, &ascender, &descender, nullptr);
    // The descender is normally negative, reaching below the baseline, so subtracting it adds its
    // depth: 15 - (-5) = 20.
    return ascender - descender;
}

float TextRenderer::string_width(const std::string &text, float font_size, int font_id) const {
    const Rectf rect = _get_bbox(text, font_size, 0.0f, 0.0f, font_id);
    return rect.x_max() - rect.x_min();
}

// Takes no font index and measures with font 0, so it matches string_width only when that is
// called with font 0.
float TextRenderer::string_height(const std::string &text, float font_size) const {
    const Rectf rect = _get_bbox(text, font_size, 0.0f, 0.0f, 0);
    return rect.y_max() - rect.y_min();
}

Rectf TextRenderer::string_bounding_rect(const std::string &text, float font_size) const {
    return _get_bbox(text, font_size, 0.0f, 0.0f, 0);
}

float TextRenderer::character_spacing() const {
    return m_stash ? m_stash->character_spacing : 0.0f;
}

// Changes the one value in the stash, so it applies to the renderer as a whole rather than to a
// font. Without a stash the call is ignored and the getter keeps returning 0.
void TextRenderer::set_character_spacing(float spacing) {
    if (m_stash)
        m_stash->character_spacing = spacing;
}

bool TextRenderer::kerning() const {
    return m_stash && m_stash->kerning > 0;
}

void TextRenderer::set_kerning(bool kerning) {
    if (m_stash)
        m_stash->kerning = kerning ? 1 : 0;
}

// Uploads and draws what the stash has queued, one page at a time because each page has its own
// texture. It is const although it resets the page counts, as those belong to the stash behind the
// pointer.
void TextRenderer::flush_draw(const Vec<3, float> &color) const {
    // The program is looked up by name at each flush and built from its files only when the
    // manager has none, so later flushes and other renderers can find it there.
    ShaderProgram *program = ShaderManager::get_program(text_program);
    if (program == nullptr)
        program =
            ShaderManager::create_program_from_files(text_program, {{ShaderProgram::POSITION, "coords"}}, {}, false);
    if (program == nullptr) {
        LOG_FIRST_N(3, ERROR, "Shader doesn't exist: " << text_program << ". ");
        // Without this the quads would stay queued and appear in some later flush, in that flush's
        // colour.
        clear_queues(m_stash);
        return;
    }
    GLint viewport[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // At least 1, so that a viewport of zero size does not cause a division by zero below.
    const float width = static_cast<float>(std::max(viewport[2], 1));
    const float height = static_cast<float>(std::max(viewport[3], 1));
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    program->bind();
    std::vector<internal::sth_vertex> vertices;
    std::vector<unsigned int> indices;
    for (internal::sth_page *page = m_stash->pages; page; page = page->next) {
        const int count = page->vertex_count;
        if (count <= 0)
            continue;
        // Works on a copy, leaving the page's own vertices in pixels. The mapping takes 0..width
        // to -1..1: at width 800, x = 400 becomes 0 and x = 800 becomes 1.
        vertices.assign(page->vertices.get(), page->vertices.get() + count);
        for (internal::sth_vertex &v : vertices) {
            v.x = 2.0f * v.x / width - 1.0f;
            v.y = 2.0f * v.y / height - 1.0f;
        }
        indices.clear();
        // Four vertices form a quad of two triangles that share the edge from corner 0 to corner
        // 2. Quad 1 yields the indices 4, 5, 6, 4, 6, 7.
        for (unsigned int k = 0; k < static_cast<unsigned int>(count / 4); ++k)
            for (const unsigned int corner : {0u, 1u, 2u, 0u, 2u, 3u})
                indices.push_back(4 * k + corner);
        VertexArrayObject vao;
        unsigned int vertex_buffer = 0, index_buffer = 0;
        vao.create_array_buffer(vertex_buffer, ShaderProgram::POSITION, vertices.data(),
                                vertices.size() * sizeof(internal::sth_vertex), 4, true);
        vao.create_element_buffer(index_buffer, indices.data(), indices.size() * sizeof(unsigned int), true);
        program->bind_texture("textureID", page->texture, 0, GL_TEXTURE_2D);
        program->set_uniform("font_color", static_cast<const void *>(color.data()));
        vao.bind();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer);
        // The null pointer is a byte offset into the bound element buffer, so that buffer must be
        // bound at this point.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        vao.release();
        program->release_texture(GL_TEXTURE_2D);
        // The buffers are made anew for each page and flush, so they have to be freed here, after
        // the draw call that reads them.
        VertexArrayObject::release_buffer(vertex_buffer);
        VertexArrayObject::release_buffer(index_buffer);
        // Marks the page as drawn; otherwise the next flush would draw the same quads again.
        page->vertex_count = 0;
    }
    program->release();
    // These states are set, not restored: a caller that had blending on or depth testing off must
    // set that again after drawing text.
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

} // namespace tq
