// One frame of the viewer: the models and drawables, the texts, the camera path, the pivot cross, the
// Ctrl-drag rectangle and the corner axes.

#include <tavmar/viewer/viewer.h>

#include <algorithm>
#include <string>

#include <tavmar/renderer/opengl.h> // GLEW before GLFW's GL header

#include <GLFW/glfw3.h>

#include <tavmar/core/surface_mesh.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/key_frame_interpolator.h>
#include <tavmar/renderer/renderer.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/shape.h>
#include <tavmar/renderer/text_renderer.h>
#include <tavmar/renderer/transform.h>
#include <tavmar/util/resource.h>
#include <tavmar/util/setting.h>

namespace tq {

namespace {

// The corner-axes square in pixels: one value for the process, fixed at the first draw.
int corner_size = -1;

} // namespace

// Sets the GL state that later frames rely on, so the context must be current and m_camera must
// exist. The camera works in screen coordinates while the viewport is in framebuffer pixels: on a
// display with a content scale of 2, an 800 x 600 window gives the camera 800 x 600 and the
// viewport 1600 x 1200.
void Viewer::init() {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glClearDepth(1.0);
    glClearColor(m_backgroundColor[0], m_backgroundColor[1], m_backgroundColor[2], m_backgroundColor[3]);

    m_camera->setScreenWidthAndHeight(m_width, m_height);
    glViewport(0, 0, framebuffer_width(), framebuffer_height());

    // A repeated init replaces the text renderer; deleting null on the first call is harmless.
    delete m_textRenderer;
    m_textRenderer = new TextRenderer(m_dpiScaling, 512, false);
    const std::string resources = resource::directory();
    // The order of the two fonts matters: post_draw uses index 0 for the title and index 1 for the
    // frame rate.
    m_textRenderer->add_font(resources + "/fonts/en_DancingScript-Bold.ttf");
    m_textRenderer->add_font(resources + "/fonts/en_Roboto-Medium.ttf");
}

void Viewer::pre_draw() {
    glfwMakeContextCurrent(m_window);
    // Alpha is forced to 1 here, whatever m_backgroundColor holds, so the window's background is
    // opaque.
    glClearColor(m_backgroundColor[0], m_backgroundColor[1], m_backgroundColor[2], 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Draws the bare scene only. It neither clears the buffers nor adds texts, pivot cross or axes;
// those belong to pre_draw and post_draw, so an off-screen tile can reuse this method.
void Viewer::draw() const {
    for (const Model *model : m_models)
        draw_model(model);
    for (const Drawable *d : m_drawables)
        if (d->is_visible())
            d->draw(m_camera);
}

void Viewer::draw_model(const Model *model) const {
    const Renderer *renderer = model->renderer();
    if (!renderer || !renderer->is_visible())
        return;
    // Counts the line sets really drawn, not those that exist: hidden lines must not cause the
    // faces to be offset.
    int lines_drawn = 0;
    for (const LinesDrawable *d : renderer->lines_drawables()) {
        if (d->is_visible()) {
            d->draw(m_camera);
            ++lines_drawn;
        }
    }
    for (const PointsDrawable *d : renderer->points_drawables())
        if (d->is_visible())
            d->draw(m_camera);
    // Edges drawn over faces stay visible.
    if (lines_drawn > 0) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // The offset is 0.5 times the polygon's depth slope plus a negligible constant. A face
        // whose depth changes by 0.002 per pixel moves back by about 0.001, which leaves the lines
        // already in the depth buffer in front of it.
        glPolygonOffset(0.5f, -0.0001f);
    }
    for (const TrianglesDrawable *d : renderer->triangles_drawables())
        if (d->is_visible())
            d->draw(m_camera);
    // Polygon offset is global GL state; left on, it would also shift the next model and the
    // viewer's own drawables.
    if (lines_drawn > 0)
        glDisable(GL_POLYGON_OFFSET_FILL);
}

// Adds the overlays after draw(), on top of a finished scene.
void Viewer::post_draw() {
    // Both fonts must be present because indices 0 and 1 are used below; with fewer, no text is
    // drawn at all.
    if (m_textRenderer && m_textRenderer->num_fonts() >= 2) {
        // Positions are scaled to framebuffer pixels: at a scaling of 2 the title goes to (40, 40)
        // and the frame rate to (40, 100).
        m_textRenderer->draw("Tarnwick", 20.0f * m_dpiScaling, 20.0f * m_dpiScaling, 25.0f, 0, Vec3f(0, 0, 0), true);
        if (m_showFrameRate)
            m_textRenderer->draw(m_fpsString, 20.0f * m_dpiScaling, 50.0f * m_dpiScaling, 16.0f, 1, Vec3f(0, 0, 0),
                                 true);
    }

    if (m_showCameraPath && !m_kfi->is_interpolation_started()) {
        m_kfi->draw_path(m_camera, 2.0f, Vec4f(1.0f, 1.0f, 0.5f, 1.0f));
        // The camera symbols scale with the scene: a radius of 10 gives a size of 0.5.
        m_kfi->draw_cameras(m_camera, 0.05f * m_camera->sceneRadius(), Vec4f(0.5f, 0.8f, 0.5f, 1.0f));
    }

    if (m_showPivotPoint) {
        // draw_pivot_point fetches this program by the same name and uses it without a null test,
        // so it has to be created here first.
        const std::string name = "lines/lines_plain_color";
        ShaderProgram *program = ShaderManager::get_program(name);
        if (!program)
            program = ShaderManager::create_program_from_files(
                name, {{ShaderProgram::POSITION, "vtx_position"}, {ShaderProgram::COLOR, "vtx_color"}}, {}, false);
        if (!program)
            return;
        draw_pivot_point();
    }

    draw_rubber_band();
    draw_corner_axes();
}

void Viewer::post_resize(int, int) {}

// Draws the cross in window coordinates around the projected pivot, so its size does not change
// with zoom or distance.
void Viewer::draw_pivot_point() {
    ShaderProgram *program = ShaderManager::get_program("lines/lines_plain_color");
    const Vec3f p = m_camera->projectedCoordinatesOf(m_camera->pivotPoint());
    const float s = 10.0f * m_dpiScaling;
    LinesDrawable cross("pivot_point");
    // Two segments, the horizontal one first. With the pivot at (400, 300) and a scaling of 1 they
    // run from (390, 300) to (410, 300) and from (400, 290) to (400, 310).
    cross.update_vertex_buffer(
        {Vec3f(p.x - s, p.y, 0.5f), Vec3f(p.x + s, p.y, 0.5f), Vec3f(p.x, p.y - s, 0.5f), Vec3f(p.x, p.y + s, 0.5f)});

    // Bottom is m_height and top is 0, so y grows downwards like the projected coordinates.
    const Mat4f mvp =
        transform::ortho(0.0f, static_cast<float>(m_width), static_cast<float>(m_height), 0.0f, 0.0f, -1.0f);
    const Mat4f identity = Mat4f::identity();
    const Vec4f color(0.0f, 0.0f, 1.0f, 1.0f);
    // The cross must show even when the pivot lies inside or behind a model. The test is switched
    // on again below because pre_draw does not do so for the next frame.
    glDisable(GL_DEPTH_TEST);
    program->bind();
    // The program is shared with the model drawables: their manipulator and clipping must not reach the cross.
    program->set_uniform("MVP", mvp.data())
        ->set_uniform("MANIP", identity.data())
        ->set_uniform("clippingPlaneEnabled", false)
        ->set_uniform("per_vertex_color", false)
        ->set_uniform("default_color", color.data());
    cross.gl_draw();
    program->release();
    glEnable(GL_DEPTH_TEST);
}

// Shows the selection rectangle only while the left button is held with Ctrl alone; the comparison
// is exact, so Ctrl+Shift draws nothing.
void Viewer::draw_rubber_band() const {
    if (m_pressedButton != GLFW_MOUSE_BUTTON_LEFT || m_modifiers != GLFW_MOD_CONTROL)
        return;
    // Sorting the corners allows a drag in any direction: a press at (300, 200) with the cursor
    // now at (100, 250) gives x from 100 to 300 and y from 200 to 250.
    const Rectf rect(static_cast<float>(std::min(m_mousePressedX, m_mouseCurrentX)),
                     static_cast<float>(std::min(m_mousePressedY, m_mouseCurrentY)),
                     static_cast<float>(std::max(m_mousePressedX, m_mouseCurrentX)),
                     static_cast<float>(std::max(m_mousePressedY, m_mouseCurrentY)));
    // Only a rectangle without any extent is skipped; a purely horizontal or vertical drag still
    // passes.
    if (rect.width() <= 0.0f && rect.height() <= 0.0f)
        return;
    shape::draw_quad_wire(rect, Vec4f(0.0f, 0.0f, 1.0f, 1.0f), m_width, m_height, -1.0f);
    glEnable(GL_BLEND);
    // With alpha 0.2 the fill tints what lies below: white becomes (0.8, 0.8, 1).
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    shape::draw_quad_filled(rect, Vec4f(0.0f, 0.0f, 1.0f, 0.2f), m_width, m_height, -0.9f);
    glDisable(GL_BLEND);
}

void Viewer::draw_corner_axes() const {
    const std::string name = "surface/surface";
    ShaderProgram *program = ShaderManager::get_program(name);
    if (!program)
        program = ShaderManager::create_program_from_files(name,
                                                           {{ShaderProgram::POSITION, "vtx_position"},
                                                            {ShaderProgram::TEXCOORD, "vtx_texcoord"},
                                                            {ShaderProgram::COLOR, "vtx_color"},
                                                            {ShaderProgram::NORMAL, "vtx_normal"}},
                                                           {}, false);
    if (!program)
        return;

    // The geometry is built at the first draw and kept; the member is mutable so that this const
    // method can fill it.
    if (!m_drawableAxes) {
        std::vector<Vec3f> points;
        std::vector<Vec3f> normals;
        std::vector<Vec3f> colors;
        const Vec3f o(0, 0, 0);
        const Vec3f red(1, 0, 0);
        const Vec3f green(0, 1, 0);
        const Vec3f blue(0, 0, 1);
        // Each shaft ends at 0.5, where its cone starts and runs on to 0.7. Nothing reaches beyond
        // the -1 to 1 box of the projection below, whichever way the axes are turned.
        shape::create_cylinder(0.03, 10, o, Vec3f(0.5f, 0, 0), red, points, normals, colors);
        shape::create_cylinder(0.03, 10, o, Vec3f(0, 0.5f, 0), green, points, normals, colors);
        shape::create_cylinder(0.03, 10, o, Vec3f(0, 0, 0.5f), blue, points, normals, colors);
        shape::create_cone(0.06, 20, Vec3f(0.5f, 0, 0), Vec3f(0.7f, 0, 0), red, points, normals, colors);
        shape::create_cone(0.06, 20, Vec3f(0, 0.5f, 0), Vec3f(0, 0.7f, 0), green, points, normals, colors);
        shape::create_cone(0.06, 20, Vec3f(0, 0, 0.5f), Vec3f(0, 0, 0.7f), blue, points, normals, colors);
        shape::create_sphere(o, 0.06, 20, 20, Vec3f(0, 1, 1), points, normals, colors);
        m_drawableAxes = new TrianglesDrawable("corner_axes");
        m_drawableAxes->update_vertex_buffer(points);
        m_drawableAxes->update_normal_buffer(normals);
        m_drawableAxes->update_color_buffer(colors);
        m_drawableAxes->set_property_coloring(State::VERTEX, "");
    }
    if (!m_drawableAxes->is_visible())
        return;

    // A negative value means not yet set; a scaling of 1.5 gives a square of 150 pixels.
    if (corner_size < 0)
        corner_size = static_cast<int>(m_dpiScaling * 100.0f);
    int viewport[4];
    // Saved because the small corner viewport would otherwise stay in force for later drawing.
    glGetIntegerv(GL_VIEWPORT, viewport);
    glViewport(0, 0, corner_size, corner_size);
    // Squeezes the axes into the nearest hundredth of the depth range, so they cover scene content
    // deeper than 0.01 without a depth clear and still hide one another correctly.
    glDepthRangef(0.0f, 0.01f);

    const Mat4f projection = transform::ortho(-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f);
    // Only the camera's rotation is used: the axes turn with the view but stay centred and equally
    // large when the camera moves or zooms.
    const Mat4f view = m_camera->orientation().inverse().matrix();
    const Mat4f mvp = projection * view;
    const Mat4f manip = Mat4f::identity();
    const Mat3f normal = Mat3f::identity();
    const Vec4f &light = setting::light_position;
    // The light position is kept in camera coordinates; the inverse model-view matrix takes it to
    // world space, so the light follows the camera.
    const Vec4f world_light = inverse(m_camera->modelViewMatrix()) * light;
    const Vec3f camera_position = m_camera->position();

    program->bind();
    // A GL program keeps its uniform values between uses, and this one is fetched from the shared
    // manager, so values left by another user, such as a manipulator, clipping or a highlight, are
    // overwritten here.
    program->set_uniform("MVP", mvp.data())
        ->set_uniform("MANIP", manip.data())
        ->set_uniform("NORMAL", normal.data())
        ->set_uniform("lighting", true)
        ->set_uniform("two_sides_lighting", false)
        ->set_uniform("smooth_shading", true)
        ->set_uniform("wLightPos", world_light.data())
        ->set_uniform("wCamPos", camera_position.data())
        ->set_uniform("ssaoEnabled", false)
        ->set_uniform("per_vertex_color", true)
        ->set_uniform("distinct_back_color", false)
        ->set_block_uniform("Material", "ambient", setting::material_ambient.data())
        ->set_block_uniform("Material", "specular", setting::material_specular.data())
        ->set_block_uniform("Material", "shininess", &setting::material_shininess)
        ->set_uniform("highlight", false)
        ->set_uniform("clippingPlaneEnabled", false)
        ->set_uniform("selected", false)
        ->set_uniform("highlight_color", setting::highlight_color.data())
        ->set_uniform("use_texture", false);
    m_drawableAxes->gl_draw();
    program->release();

    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // Without this reset the next frame's scene would be squeezed into the same thin depth slice.
    glDepthRangef(0.0f, 1.0f);
}

// Writes each face's index at the average of its vertices, if that point is visible. Visibility is
// judged from the depth buffer, so the mesh must already have been drawn into the current
// framebuffer.
void Viewer::draw_face_labels(Model *model, TextRenderer *texter, int font_id, const Vec3f &color) const {
    const SurfaceMesh *mesh = dynamic_cast<const SurfaceMesh *>(model);
    if (!mesh || !texter)
        return;
    for (const SurfaceMesh::Face f : mesh->faces()) {
        Vec3f center(0, 0, 0);
        int count = 0;
        for (const SurfaceMesh::Vertex v : mesh->vertices(f)) {
            center += mesh->position(v);
            ++count;
        }
        // Avoids a division by zero for a face without vertices.
        if (count == 0)
            continue;
        center /= static_cast<float>(count);
        const Vec3f p = m_camera->projectedCoordinatesOf(center);
        // Turns window coordinates with y down into framebuffer pixels with y up: for a height of
        // 600 and a scaling of 2, the point (50, 100) is read at (100, 998). The fallback 1 counts
        // as background, so a failed read gives no label.
        const float depth =
            read_depth(static_cast<int>(p.x * m_dpiScaling),
                       static_cast<int>((static_cast<float>(m_height) - 1.0f - p.y) * m_dpiScaling), 1.0f);
        // The point must lie on the surface seen at that pixel: a stored depth of 0.5 accepts a
        // point at 0.5004 but rejects one at 0.62, which is hidden behind it.
        if (depth < 1.0f && p.z < 1.0f && std::abs(depth - p.z) < 0.001f)
            texter->draw(std::to_string(f.idx()), p.x * m_dpiScaling, p.y * m_dpiScaling, 16.0f, font_id, color, true);
    }
}

// Works like draw_face_labels, but on the points themselves. The cast only filters out other kinds
// of model; the number shown is the position in points(), counted from 0.
void Viewer::draw_vertex_labels(Model *model, TextRenderer *texter, int font_id, const Vec3f &color) const {
    if (!dynamic_cast<const SurfaceMesh *>(model) || !texter)
        return;
    const std::vector<Vec3f> &points = model->points();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3f p = m_camera->projectedCoordinatesOf(points[i]);
        const float depth =
            read_depth(static_cast<int>(p.x * m_dpiScaling),
                       static_cast<int>((static_cast<float>(m_height) - 1.0f - p.y) * m_dpiScaling), 1.0f);
        if (depth < 1.0f && p.z < 1.0f && std::abs(depth - p.z) < 0.001f)
            texter->draw(std::to_string(i), p.x * m_dpiScaling, p.y * m_dpiScaling, 16.0f, font_id, color, true);
    }
}

} // namespace tq
