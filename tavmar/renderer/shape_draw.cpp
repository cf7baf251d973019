// Immediate drawing of overlays, screen quads and gizmos.

#include <tavmar/renderer/shape.h>

#include <string>

#include <tavmar/algorithm/tessellator.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/shader_program.h>
#include <tavmar/renderer/vertex_array_object.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/setting.h>

namespace tq {

namespace shape {

namespace {

// These strings serve twice, as the key ShaderManager looks a program up by and as the name of the
// files it is built from, so screen_program can pick the vertex inputs by comparing names.
const char *const color_program = "screen_space/screen_space_color";
const char *const texture_program = "screen_space/screen_space_texture";
const char *const depth_program = "screen_space/screen_space_depth_texture";

// Tries the manager's existing program first and builds from files only on a miss, so the drawing
// functions can ask for it at each call. The result may be null and has to be tested before use.
ShaderProgram *screen_program(const std::string &name) {
    ShaderProgram *program = ShaderManager::get_program(name);
    if (program)
        return program;
    std::vector<ShaderProgram::Attribute> attributes;
    // The vertex input names depend on the program. The last branch serves both the colour texture
    // and the depth texture program, so a new program with other input names needs its own branch.
    if (name == color_program)
        attributes = {{ShaderProgram::POSITION, "ndc_position"}};
    else if (name == "lines/lines_plain_color")
        attributes = {{ShaderProgram::POSITION, "vtx_position"}, {ShaderProgram::COLOR, "vtx_color"}};
    else
        attributes = {{ShaderProgram::POSITION, "vtx_position"}, {ShaderProgram::TEXCOORD, "tex_coord"}};
    return ShaderManager::create_program_from_files(name, attributes, {}, false);
}

// Splits a rectangle along the diagonal from corner 0 to corner 2. This only works for corner
// lists that run around the outline, as rect_corners and full_screen_corners do; a list in strip
// order would give overlapping triangles.
const std::vector<unsigned int> &quad_indices() {
    static const std::vector<unsigned int> indices = {0, 1, 2, 0, 2, 3};
    return indices;
}
// Matched by index with the corner lists: (0, 0) lands on left bottom and (1, 1) on right top.
const std::vector<Vec2f> &standard_texcoords() {
    static const std::vector<Vec2f> t = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    return t;
}
// The standard coordinates with the two components swapped: both bottom corners have first
// coordinate 0 and both top corners 1.
const std::vector<Vec2f> &upright_texcoords() {
    static const std::vector<Vec2f> t = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    return t;
}
// Same corner order as rect_corners, so quad_indices and standard_texcoords fit both.
const std::vector<Vec2f> &full_screen_corners() {
    static const std::vector<Vec2f> c = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    return c;
}

// The rectangle's corners in NDC: (left, bottom), (right, bottom), (right, top), (left, top).
std::vector<Vec2f> rect_corners(const Rectf &rect, int width, int height) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // Turns the y-down rectangle into y-up rows by taking its lower edge, y_max, from the viewport
    // height. For height 100 and a rectangle with y from 10 to 30, y0 is 69, so bottom becomes
    // 0.38 and top, 20 rows higher, 0.78.
    const float y0 = h - rect.y_max() - 1.0f;
    // Maps 0..w onto -1..1, so the viewport size must not be zero. With width 200, x_min 50 and a
    // rectangle 100 wide, left is -0.5 and right 0.5.
    const float left = 2.0f * rect.x_min() / w - 1.0f;
    const float right = 2.0f * (rect.x_min() + rect.width()) / w - 1.0f;
    const float bottom = 2.0f * y0 / h - 1.0f;
    const float top = 2.0f * (y0 + rect.height()) / h - 1.0f;
    return {{left, bottom}, {right, bottom}, {right, top}, {left, top}};
}

// Uses the same flip with the extra 1 as rect_corners, so lines and polygons line up with
// rectangles given in the same pixels. In a viewport 100 high, y = 0 maps to 0.98 and y = 99 to
// -1.
Vec2f to_ndc(const Vec2f &p, int width, int height) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    return Vec2f(2.0f * p.x / w - 1.0f, 2.0f * (h - p.y - 1.0f) / h - 1.0f);
}

// One draw of 2D positions (and texture coordinates, and indices) with the bound program's uniforms set by
// the caller; every GL object is made here and deleted before returning.
void draw_2d(ShaderProgram *program, const std::vector<Vec2f> &positions, const std::vector<Vec2f> *texcoords,
             const std::vector<unsigned int> *indices, GLenum mode, unsigned int texture) {
    VertexArrayObject vao;
    // The names of buffers that are not needed stay 0 until they are handed to release_buffer at
    // the end.
    unsigned int position_buffer = 0, texcoord_buffer = 0, element_buffer = 0;
    // The attribute numbers 0 for positions and 3 for texture coordinates have to agree with the
    // locations the programs give POSITION and TEXCOORD. Sizes are in bytes, with 2 floats per
    // element.
    vao.create_array_buffer(position_buffer, 0, positions.data(), positions.size() * sizeof(Vec2f), 2, true);
    if (texcoords)
        vao.create_array_buffer(texcoord_buffer, 3, texcoords->data(), texcoords->size() * sizeof(Vec2f), 2, true);
    if (indices)
        vao.create_element_buffer(element_buffer, indices->data(), indices->size() * sizeof(unsigned int), true);

    program->bind();
    if (texcoords)
        program->bind_texture("textureID", texture, 0, GL_TEXTURE_2D);
    // The element buffer binding belongs to the bound vertex array, so the array has to be bound
    // before the element buffer is attached below.
    vao.bind();
    // With indices the draw is in triangles whatever mode says; mode counts only for the unindexed
    // outlines and lines. The null pointer is an offset of 0 into the bound element buffer.
    if (indices) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, element_buffer);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices->size()), GL_UNSIGNED_INT, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
        glDrawArrays(mode, 0, static_cast<GLsizei>(positions.size()));
    }
    if (texcoords)
        program->release_texture(GL_TEXTURE_2D);
    vao.release();
    program->release();
    VertexArrayObject::release_buffer(position_buffer);
    VertexArrayObject::release_buffer(texcoord_buffer);
    VertexArrayObject::release_buffer(element_buffer);
}

// The positions draw_2d uploads have no z, so the depth travels as a uniform next to the colour.
void set_color(ShaderProgram *program, const Vec4f &color, float depth) {
    program->set_uniform("screen_color", color.data())->set_uniform("depth", depth);
}

// Positions (x, y, depth) and texture coordinates of 4 corners as one triangle strip, with the caller's program.
void draw_strip(unsigned int position_attrib, unsigned int texcoord_attrib, const float xy[8], float depth) {
    const float positions[12] = {xy[0], xy[1], depth, xy[2], xy[3], depth, xy[4], xy[5], depth, xy[6], xy[7], depth};
    // In strip order, left bottom, right bottom, left top, right top, which differs from the
    // around-the-outline order of the indexed quads. The corners in xy must come in this same
    // order or the image is twisted.
    static const float texcoords[8] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    GLuint vao = 0, buffers[2] = {0, 0};
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(2, buffers);
    // glVertexAttribPointer records the buffer bound to GL_ARRAY_BUFFER at that moment, so each
    // buffer is bound before its own attribute is described. Unbinding it afterwards does not
    // disturb the recorded source.
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(positions), positions, GL_STATIC_DRAW);
    glEnableVertexAttribArray(position_attrib);
    glVertexAttribPointer(position_attrib, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(texcoords), texcoords, GL_STATIC_DRAW);
    glEnableVertexAttribArray(texcoord_attrib);
    glVertexAttribPointer(texcoord_attrib, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindVertexArray(0);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
    // Deleting right after the draw call is allowed: GL keeps the storage until the commands
    // already issued have finished with it.
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &vao);
}

// The plain-colour lines program with the gizmo's uniforms, bound; null when it cannot be had.
ShaderProgram *bind_gizmo_program(const Mat4f &mvp, const Mat4f &manip) {
    ShaderProgram *program = screen_program("lines/lines_plain_color");
    if (!program)
        return nullptr;
    // The program is left bound for the drawable's draw, and the caller has to release it
    // afterwards.
    program->bind();
    // Uniform values persist in the program between draws, so the clipping, selection and
    // highlight switches are put back to 0 here in case another draw with this program turned them
    // on.
    program->set_uniform("MVP", mvp.data())
        ->set_uniform("MANIP", manip.data())
        ->set_uniform("per_vertex_color", 1)
        ->set_uniform("clippingPlaneEnabled", 0)
        ->set_uniform("selected", 0)
        ->set_uniform("highlight", 0)
        ->set_uniform("highlight_color", setting::highlight_color.data());
    return program;
}

} // namespace

void draw_quad_wire(const Rectf &rect, const Vec4f &color, int width, int height, float depth) {
    ShaderProgram *program = screen_program(color_program);
    if (!program) {
        LOG_FIRST_N(3, ERROR, "Shader doesn't exist: " << color_program << ". ");
        return;
    }
    set_color(program, color, depth);
    // The line loop adds the closing segment from the last corner to the first, so four corners
    // give the four edges.
    draw_2d(program, rect_corners(rect, width, height), nullptr, nullptr, GL_LINE_LOOP, 0);
}

void draw_quad_filled(const Rectf &rect, const Vec4f &color, int width, int height, float depth) {
    ShaderProgram *program = screen_program(color_program);
    if (!program) {
        LOG_FIRST_N(3, ERROR, "Shader doesn't exist: " << color_program << ". ");
        return;
    }
    set_color(program, color, depth);
    draw_2d(program, rect_corners(rect, width, height), nullptr, &quad_indices(), GL_TRIANGLES, 0);
}

void draw_quad_filled(const Rectf &rect, unsigned int texture, int width, int height, float depth) {
    ShaderProgram *program = screen_program(texture_program);
    if (!program) {
        LOG_FIRST_N(3, ERROR, "Shader doesn't exist: " << texture_program << ". ");
        return;
    }
    program->set_uniform("depth", depth);
    draw_2d(program, rect_corners(rect, width, height), &standard_texcoords(), &quad_indices(), GL_TRIANGLES, texture);
}

void draw_quad_filled_vertical(const Rectf &rect, unsigned int texture, int width, int height, float depth) {
    ShaderProgram *program = screen_program(texture_program);
    if (!program) {
        LOG_FIRST_N(3, ERROR, "Shader doesn't exist: " << texture_program << ". ");
        return;
    }
    program->set_uniform("depth", depth);
    // Differs from the textured draw_quad_filled only in the texture coordinates, so changes to
    // one usually belong in the other as well.
    draw_2d(program, rect_corners(rect, width, height), &upright_texcoords(), &quad_indices(), GL_TRIANGLES, texture);
}

void draw_depth_texture(const Rectf &rect, unsigned int texture, int width, int height, float depth) {
    ShaderProgram *program = screen_program(depth_program);
    if (!program) {
        LOG_FIRST_N(3, ERROR, "Shader doesn't exist: " << depth_program << ". ");
        return;
    }
    program->set_uniform("depth", depth);
    draw_2d(program, rect_corners(rect, width, height), &standard_texcoords(), &quad_indices(), GL_TRIANGLES, texture);
}

void draw_line_wire(const Vec2f &from, const Vec2f &to, const Vec4f &color, int width, int height, float depth) {
    ShaderProgram *program = screen_program(color_program);
    if (!program) {
        LOG_FIRST_N(3, ERROR, "Shader does not exist: " << color_program << ". ");
        return;
    }
    set_color(program, color, depth);
    draw_2d(program, {to_ndc(from, width, height), to_ndc(to, width, height)}, nullptr, nullptr, GL_LINE_STRIP, 0);
}

void draw_polygon_wire(const Polygon2f &polygon, const Vec4f &color, int width, int height, float depth) {
    // Tested before the program is looked up, so a degenerate polygon does not trigger a shader
    // build.
    if (polygon.size() < 3)
        return;
    ShaderProgram *program = screen_program(color_program);
    if (!program)
        return;
    std::vector<Vec2f> points;
    points.reserve(polygon.size());
    for (const Vec2f &p : polygon)
        points.push_back(to_ndc(p, width, height));
    set_color(program, color, depth);
    draw_2d(program, points, nullptr, nullptr, GL_LINE_LOOP, 0);
}

// Converts the vertices to NDC, lets the tessellator cut the contour into triangles, which also
// handles concave outlines, and draws those with the indexed path of draw_2d.
void draw_polygon_filled(const Polygon2f &polygon, const Vec4f &color, int width, int height, float depth) {
    if (polygon.size() < 3)
        return;
    ShaderProgram *program = screen_program(color_program);
    if (!program)
        return;
    Tessellator tessellator;
    // The contour lies in the plane z = 0, so its normal is given as the z axis; the real depth is
    // applied later through the uniform.
    tessellator.begin_polygon(Vec3f(0.0f, 0.0f, 1.0f));
    tessellator.begin_contour();
    for (const Vec2f &p : polygon) {
        const Vec2f q = to_ndc(p, width, height);
        tessellator.add_vertex(Vec3f(q.x, q.y, 0.0f), 0);
    }
    tessellator.end_contour();
    tessellator.end_polygon();

    // The triangles index the tessellator's own vertex list, whose order and length need not match
    // the polygon, since crossing edges can add vertices. The positions are therefore read back
    // from there.
    std::vector<Vec2f> points;
    for (const Tessellator::Vertex *v : tessellator.vertices())
        points.emplace_back(static_cast<float>(v->values[0]), static_cast<float>(v->values[1]));
    std::vector<unsigned int> indices;
    for (const auto &triangle : tessellator.elements())
        indices.insert(indices.end(), triangle.begin(), triangle.end());
    // An outline without area, such as points on one line, can give no triangles, and there is
    // then nothing to upload.
    if (indices.empty())
        return;
    set_color(program, color, depth);
    draw_2d(program, points, nullptr, &indices, GL_TRIANGLES, 0);
}

void draw_full_screen_quad(unsigned int texture, float depth) {
    ShaderProgram *program = screen_program(texture_program);
    if (!program) {
        LOG_FIRST_N(3, ERROR, "Shader doesn't exist: " << texture_program << ". ");
        return;
    }
    program->set_uniform("depth", depth);
    draw_2d(program, full_screen_corners(), &standard_texcoords(), &quad_indices(), GL_TRIANGLES, texture);
}

void draw_full_screen_quad(unsigned int position_attrib, unsigned int texcoord_attrib, float depth) {
    static const float xy[8] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    draw_strip(position_attrib, texcoord_attrib, xy, depth);
}

void draw_quad(unsigned int position_attrib, unsigned int texcoord_attrib, int x, int y, int w, int h, int vpw, int vph,
               float depth) {
    // The input already has its origin at the bottom left, so unlike in rect_corners there is no
    // flip and no extra 1. For vpw 200, x 50 and w 100 this gives x0 = -0.5 and x1 = 0.5.
    const float x0 = 2.0f * static_cast<float>(x) / static_cast<float>(vpw) - 1.0f;
    const float x1 = 2.0f * static_cast<float>(x + w) / static_cast<float>(vpw) - 1.0f;
    const float y0 = 2.0f * static_cast<float>(y) / static_cast<float>(vph) - 1.0f;
    const float y1 = 2.0f * static_cast<float>(y + h) / static_cast<float>(vph) - 1.0f;
    const float xy[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    draw_strip(position_attrib, texcoord_attrib, xy, depth);
}

void draw_box_wire(LinesDrawable *drawable, const Mat4f &mvp, const Mat4f &manip, bool corners_only) {
    if (!drawable)
        return;
    // Checked before the geometry is built, so without a program the drawable stays untouched and
    // a later call can still fill it.
    if (!screen_program("lines/lines_plain_color"))
        return;
    // A vertex buffer name of 0 marks a drawable not yet filled. Once it is filled, corners_only
    // has no further effect, so the full cube and the corner stubs need separate drawables.
    if (drawable->vertex_buffer() == 0) {
        std::vector<Vec3f> points, colors;
        create_box(points, colors, corners_only);
        drawable->update_vertex_buffer(points, false);
        drawable->update_color_buffer(colors, false);
    }
    ShaderProgram *program = bind_gizmo_program(mvp, manip);
    drawable->gl_draw();
    program->release();
}

void draw_sphere_big_circles(LinesDrawable *drawable, const Mat4f &mvp, const Mat4f &manip, bool axes) {
    if (!drawable)
        return;
    if (!screen_program("lines/lines_plain_color"))
        return;
    if (drawable->vertex_buffer() == 0) {
        std::vector<Vec3f> circle;
        std::vector<unsigned int> circle_indices;
        // 50 points and 100 indices per circle, so the three circles take 150 points and 300
        // indices; the axes add 6 of each.
        create_circle(50, circle, circle_indices);
        const unsigned int n = static_cast<unsigned int>(circle.size());
        std::vector<Vec3f> points, colors;
        std::vector<unsigned int> indices;
        // The names tell which axis the finished circle goes around, not the axis of rotation: a
        // quarter turn about x carries the xy circle into the xz plane, and one about y carries it
        // into the yz plane.
        const Mat4f around_y = Mat4f::rotation(Vec3f(1.0f, 0.0f, 0.0f), 1.5707964f);
        const Mat4f around_x = Mat4f::rotation(Vec3f(0.0f, 1.0f, 0.0f), 1.5707964f);
        // Null means the circle is used as generated, in the xy plane around z. The colours follow
        // the same order, z blue, y green, x red.
        const Mat4f *transforms[3] = {nullptr, &around_y, &around_x};
        const Vec3f circle_colors[3] = {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
        for (unsigned int c = 0; c < 3; ++c) {
            for (const Vec3f &p : circle) {
                points.push_back(transforms[c] ? (*transforms[c]) * p : p);
                colors.push_back(circle_colors[c]);
            }
            // Shifts the indices past the circles already added: with n = 50, index 7 of the third
            // circle becomes 107.
            for (unsigned int index : circle_indices)
                indices.push_back(c * n + index);
        }
        if (axes) {
            const Vec3f ends[3][2] = {{{-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
                                      {{0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
                                      {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 1.0f}}};
            for (unsigned int a = 0; a < 3; ++a) {
                // The colours are stored in the order z, y, x while the axes run x, y, z, hence
                // the reversed index.
                const Vec3f color = circle_colors[2 - a];
                points.push_back(ends[a][0]);
                points.push_back(ends[a][1]);
                colors.push_back(color);
                colors.push_back(color);
                // Counted after both ends are pushed, so the last two points form the segment: for
                // the first axis count is 152 and the indices are 150 and 151.
                const unsigned int count = static_cast<unsigned int>(points.size());
                indices.push_back(count - 2);
                indices.push_back(count - 1);
            }
        }
        drawable->update_vertex_buffer(points, false);
        drawable->update_color_buffer(colors, false);
        drawable->update_element_buffer(indices);
        // Switches to colouring by a vertex property, to match the colour buffer with its one
        // colour per point.
        drawable->set_property_coloring(State::VERTEX, "");
    }
    ShaderProgram *program = bind_gizmo_program(mvp, manip);
    drawable->gl_draw();
    program->release();
}

} // namespace shape

} // namespace tq
