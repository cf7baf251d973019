/*
 * Shows a grid of views in one window, each with its own models and drawables but all seen through
 * one shared camera. update_division() derives the view size, the viewports and the dividing lines
 * from the window size, and must run again after each resize. draw() and draw_snapshot_tile() then
 * walk the same grid for the window and for image tiles. Since the camera's screen is a single
 * view, mouse positions are folded into one before they reach the base class or the camera. Views
 * hold plain pointers, which the removing functions take out again.
 */
#include <tavmar/viewer/multi_viewer.h>

#include <algorithm>
#include <cfloat>

#include <tavmar/renderer/opengl.h> // GLEW before GLFW's GL header

#include <GLFW/glfw3.h>

#include <tavmar/core/model.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/renderer.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/vertex_array_object.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace {

const char *const division_program = "screen_space/screen_space_color";

// Removes every occurrence, since assign() lets the same item be added to a view more than once.
template <class T> void erase_all(std::vector<const T *> &list, const T *item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Draws line vertices (x, y pairs in normalised device coordinates) in black over the current viewport.
void draw_lines(ShaderProgram *program, VertexArrayObject *vao, std::size_t vertex_count) {
    const Vec4f black(0.0f, 0.0f, 0.0f, 1.0f);
    // Bound before the uniforms are set and until the draw call is done, since both act on the
    // current program.
    program->bind();
    program->set_uniform("screen_color", black.data())->set_uniform("depth", -1.0f);
    vao->bind();
    // The count is in vertices, not floats or lines, so callers pass the number of floats divided
    // by 2.
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(vertex_count));
    vao->release();
    program->release();
}

} // namespace

MultiViewer::MultiViewer(int rows, int cols, const std::string &title)
    : Viewer(title, 4, 4, 3, false, true, 24, 8, 800, 600), m_rows(rows), m_cols(cols) {
    if (rows <= 0 || cols <= 0) {
        LOG(ERROR) << "A grid of views needs at least one row and one column (rows: " << rows << ", cols: " << cols
                   << "); the grid has no view";
        // With both counts at 0, assign() rejects each position and update_division() returns
        // before it divides by them.
        m_rows = 0;
        m_cols = 0;
        return;
    }
    m_views.assign(m_rows, std::vector<View>(m_cols));
    m_viewWidth = static_cast<int>(static_cast<float>(m_width) / m_cols);
    m_viewHeight = static_cast<int>(static_cast<float>(m_height) / m_rows);
}

MultiViewer::~MultiViewer() {
    if (m_window) {
        // Deleting GL objects needs their context to be current. This body runs before the base
        // class destructor.
        glfwMakeContextCurrent(m_window);
        release_gl_resources();
    }
    m_views.clear();
}

void MultiViewer::release_gl_resources() {
    VertexArrayObject::release_buffer(m_divisionVertexBuffer);
    delete m_divisionVAO;
    // Cleared so that a second call deletes nothing and update_division() can create a new object.
    m_divisionVAO = nullptr;
}

void MultiViewer::assign(int row, int col, const Model *model) {
    if (!model) {
        LOG(ERROR) << "Null model cannot be assigned to a view";
        return;
    }
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols) {
        LOG(ERROR) << "View position (" << row << ", " << col << ") is out of range. #rows: " << m_rows
                   << ", #cols: " << m_cols;
        return;
    }
    // Only the pointer is stored. Whether the viewer holds the model is tested at each draw, so a
    // model may be assigned before it is added.
    m_views[row][col].models.push_back(model);
}

void MultiViewer::assign(int row, int col, const Drawable *drawable) {
    if (!drawable) {
        LOG(ERROR) << "Null drawable cannot be assigned to a view";
        return;
    }
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols) {
        LOG(ERROR) << "View position (" << row << ", " << col << ") is out of range. #rows: " << m_rows
                   << ", #cols: " << m_cols;
        return;
    }
    // draw_view() skips hidden drawables, so assigning one also makes it visible. The flag belongs
    // to the drawable, not to the view.
    const_cast<Drawable *>(drawable)->set_visible(true);
    m_views[row][col].drawables.push_back(drawable);
}

void MultiViewer::init() {
    Viewer::init();
    update_division();
    // An already registered program is reused. If none can be created, only the dividing lines are
    // lost, because both places that draw them test the pointer.
    m_divisionProgram = ShaderManager::get_program(division_program);
    if (!m_divisionProgram)
        m_divisionProgram = ShaderManager::create_program_from_files(
            division_program, {{ShaderProgram::POSITION, "ndc_position"}}, {}, false);
    if (!m_divisionProgram)
        LOG(ERROR) << "Shader doesn't exist: " << division_program;
}

// The arguments are not used: update_division() reads m_width and m_height, which must already
// hold the new size.
void MultiViewer::post_resize(int, int) {
    update_division();
}

void MultiViewer::update_division() {
    if (m_views.empty() || m_views[0].empty())
        return;
    if (!m_divisionVAO)
        m_divisionVAO = new VertexArrayObject;

    m_viewWidth = static_cast<int>(static_cast<float>(m_width) / m_cols);
    m_viewHeight = static_cast<int>(static_cast<float>(m_height) / m_rows);
    // The camera gets the size of one view, not of the window, so its projection has the
    // proportions of a cell.
    m_camera->setScreenWidthAndHeight(m_viewWidth, m_viewHeight);

    for (int i = 0; i < m_rows; ++i) {
        for (int k = 0; k < m_cols; ++k) {
            int *viewport = m_views[i][k].viewport;
            // Row 0 is the top row, while GL counts from the bottom. In an 800 x 600 window with a
            // 2 x 2 grid, view (0, 1) starts at x = 400, y = 600 - 300 = 300; at a scaling of 2
            // that becomes 800 and 600.
            viewport[0] = static_cast<int>(static_cast<float>(k * m_viewWidth) * m_dpiScaling);
            viewport[1] = static_cast<int>(static_cast<float>(m_height - (i + 1) * m_viewHeight) * m_dpiScaling);
            viewport[2] = static_cast<int>(static_cast<float>(m_viewWidth) * m_dpiScaling);
            viewport[3] = static_cast<int>(static_cast<float>(m_viewHeight) * m_dpiScaling);
        }
    }

    m_divisionVertices.clear();
    // Lines lie only between cells, so n rows give n - 1 of them. With 2 rows in a height of 600
    // the line is at 300 * 2 / 600 - 1 = 0, the middle in device coordinates.
    for (int c = 1; c < m_rows; ++c) {
        const float y = static_cast<float>(c * m_viewHeight) * 2.0f / static_cast<float>(m_height) - 1.0f;
        m_divisionVertices.insert(m_divisionVertices.end(), {-1.0f, y, 1.0f, y});
    }
    for (int j = 1; j < m_cols; ++j) {
        const float x = static_cast<float>(j * m_viewWidth) * 2.0f / static_cast<float>(m_width) - 1.0f;
        m_divisionVertices.insert(m_divisionVertices.end(), {x, -1.0f, x, 1.0f});
    }
    // A 1 x 1 grid has no lines and uploads nothing; draw_division() tests the same vector.
    if (!m_divisionVertices.empty())
        m_divisionVAO->create_array_buffer(m_divisionVertexBuffer, 0, m_divisionVertices.data(),
                                           m_divisionVertices.size() * sizeof(float), 2, true);
}

void MultiViewer::draw() const {
    int viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    for (const std::vector<View> &row : m_views) {
        for (const View &view : row) {
            glViewport(view.viewport[0], view.viewport[1], view.viewport[2], view.viewport[3]);
            draw_view(view);
        }
    }
    // The lines are given in coordinates of the whole window, so its viewport must be back before
    // they are drawn.
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    if (m_showDivision)
        draw_division();
}

void MultiViewer::draw_view(const View &view) const {
    for (const Model *model : view.models) {
        // A model the viewer does not hold has no renderer to draw it with.
        if (std::find(m_models.begin(), m_models.end(), model) != m_models.end())
            draw_model(model);
    }
    // Unlike models, drawables are drawn without asking whether the viewer holds them, so a
    // pointer here must stay valid until it is removed.
    for (const Drawable *d : view.drawables)
        if (d->is_visible())
            d->draw(m_camera);
}

void MultiViewer::draw_division() const {
    if (m_divisionProgram && m_divisionVAO && !m_divisionVertices.empty())
        draw_lines(m_divisionProgram, m_divisionVAO, m_divisionVertices.size() / 2);
}

void MultiViewer::draw_snapshot_tile(const SnapshotTile &tile) const {
    // A cell is drawn only when set_snapshot_view() accepts it for this tile.
    for (const std::vector<View> &row : m_views)
        for (const View &view : row)
            if (set_snapshot_view(tile, view.viewport))
                draw_view(view);
    if (!m_showDivision || !m_divisionProgram || m_divisionVertices.empty())
        return;

    // The window's lines at their place in the image, in the tile's device coordinates (at scaling 1 with one
    // tile the same numbers as the window's).
    int fw = 0;
    int fh = 0;
    framebuffer_size(fw, fh);
    // Factors from window units to image pixels: a framebuffer as large as the window and a tile
    // scaling of 2 give 2.
    const float to_image_x = static_cast<float>(fw) / static_cast<float>(m_width) * tile.scaling;
    const float to_image_y = static_cast<float>(fh) / static_cast<float>(m_height) * tile.scaling;
    const float tile_left = static_cast<float>(tile.x);
    // tile.y counts from the top of the image, the lines from the bottom. In an image 1200 high, a
    // tile with y = 400 and height 400 has its bottom at 400.
    const float tile_bottom = static_cast<float>(tile.image_height - tile.y - tile.height);
    const float tw = static_cast<float>(tile.width);
    const float th = static_cast<float>(tile.height);
    std::vector<float> vertices;
    for (int c = 1; c < m_rows; ++c) {
        // Continuing those numbers, a line at window height 300 is at 600 in the image and gets
        // (600 - 400) * 2 / 400 - 1 = 0. Lines beyond the tile fall outside -1 to 1 and are
        // clipped.
        const float y = (static_cast<float>(c * m_viewHeight) * to_image_y - tile_bottom) * 2.0f / th - 1.0f;
        vertices.insert(vertices.end(), {-1.0f, y, 1.0f, y});
    }
    for (int j = 1; j < m_cols; ++j) {
        const float x = (static_cast<float>(j * m_viewWidth) * to_image_x - tile_left) * 2.0f / tw - 1.0f;
        vertices.insert(vertices.end(), {x, -1.0f, x, 1.0f});
    }
    // A temporary array and buffer serve this tile alone, so the window's own line buffer keeps
    // its contents.
    VertexArrayObject vao;
    unsigned int buffer = 0;
    if (vao.create_array_buffer(buffer, 0, vertices.data(), vertices.size() * sizeof(float), 2, false)) {
        glViewport(0, 0, tile.width, tile.height);
        draw_lines(m_divisionProgram, &vao, vertices.size() / 2);
    }
    VertexArrayObject::release_buffer(buffer);
}

void MultiViewer::removing_model(const Model *model) {
    // A model's drawables may also have been assigned to views one by one, so they are collected
    // as well. This needs the model's renderer to still exist.
    std::vector<const Drawable *> owned;
    if (const Renderer *renderer = model->renderer()) {
        owned.insert(owned.end(), renderer->points_drawables().begin(), renderer->points_drawables().end());
        owned.insert(owned.end(), renderer->lines_drawables().begin(), renderer->lines_drawables().end());
        owned.insert(owned.end(), renderer->triangles_drawables().begin(), renderer->triangles_drawables().end());
    }
    for (std::vector<View> &row : m_views) {
        for (View &view : row) {
            erase_all(view.models, model);
            for (const Drawable *d : owned)
                erase_all(view.drawables, d);
        }
    }
}

void MultiViewer::removing_drawable(const Drawable *drawable) {
    for (std::vector<View> &row : m_views)
        for (View &view : row)
            erase_all(view.drawables, drawable);
}

bool MultiViewer::mouse_press_event(int x, int y, int button, int modifiers) {
    const bool result = Viewer::mouse_press_event(x, y, button, modifiers);
    // Set after the base class call so that it overrides whatever that call chose.
    m_showPivotPoint = false; // no pivot marker in a grid
    return result;
}

bool MultiViewer::mouse_release_event(int x, int y, int button, int modifiers) {
    // The press position is folded like the release position, so the base class compares two
    // points in the coordinates of one view.
    m_mousePressedX = fold_x(m_mousePressedX);
    m_mousePressedY = fold_y(m_mousePressedY);
    return Viewer::mouse_release_event(fold_x(x), fold_y(y), button, modifiers);
}

bool MultiViewer::mouse_drag_event(int x, int y, int dx, int dy, int button, int modifiers) {
    // dx and dy are differences, not positions, and are passed on unfolded.
    return Viewer::mouse_drag_event(fold_x(x), fold_y(y), dx, dy, button, modifiers);
}

Vec3f MultiViewer::point_under_pixel(int x, int y, bool &found) {
    // Depth is read at the real window pixel, with y flipped because GL counts rows from the
    // bottom: at height 600, y = 0 reads row 599. The unprojection below needs the folded position
    // instead, because the camera knows only one view.
    const float depth = read_depth(x, m_height - 1 - y, FLT_MAX);
    // A depth of 1 is the far plane, so nothing was drawn at that pixel.
    found = depth < 1.0f;
    if (!found)
        return Vec3f(0.0f, 0.0f, 0.0f);
    return m_camera->unprojectedCoordinatesOf(
        Vec3f(static_cast<float>(fold_x(x)), static_cast<float>(fold_y(y)), depth), nullptr);
}

} // namespace tq
