#ifndef TAVMAR_VIEWER_MULTI_VIEWER_H
#define TAVMAR_VIEWER_MULTI_VIEWER_H

#include <string>
#include <vector>

#include <tavmar/viewer/viewer.h>

namespace tq {

class ShaderProgram;
class VertexArrayObject;

// A viewer whose window is a grid of rows x cols views, separated by black lines. Each view shows the models
// and drawables assigned to it, all through the viewer's one camera, whose screen is one view; mouse input in
// a view drives the camera as if that view were the whole window. A model shown in a view must have been
// added to the viewer (which draws it through its renderer); a model or drawable that the viewer frees leaves
// every view. The grid's shape is fixed; a grid without rows or columns is refused (logged): it has no view and
// the window shows its background only.
class TAV_VIEWER_EXPORT MultiViewer : public Viewer {
public:
    // One cell of the grid; the models and drawables are not owned.
    struct View {
        std::vector<const Model *> models;
        std::vector<const Drawable *> drawables;
        // x, y, width, height in framebuffer pixels, origin at the bottom left (the OpenGL viewport).
        int viewport[4] = {0, 0, 0, 0};
    };

    // An 800 x 600 window of rows x cols views (4 samples, OpenGL 4.3 core, resizable).
    MultiViewer(int rows, int cols, const std::string &title = "Tarnwick");
    ~MultiViewer() override;

    // Row 0 is the top row, column 0 the left column. Null or a position outside the grid is refused (logged).
    void assign(int row, int col, const Model *model);
    // The drawable is made visible.
    void assign(int row, int col, const Drawable *drawable);

    Vec3f point_under_pixel(int x, int y, bool &found) override;

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    const View &view(int row, int col) const { return m_views[row][col]; }
    // The size of one view in window coordinates.
    int view_width() const { return m_viewWidth; }
    int view_height() const { return m_viewHeight; }
    // The division lines' vertices (x, y pairs in normalised device coordinates).
    const std::vector<float> &division_vertices() const { return m_divisionVertices; }

protected:
    void draw() const override;
    void draw_division() const;
    void init() override;
    void post_resize(int w, int h) override;
    void update_division();

    bool mouse_press_event(int x, int y, int button, int modifiers) override;
    bool mouse_release_event(int x, int y, int button, int modifiers) override;
    bool mouse_drag_event(int x, int y, int dx, int dy, int button, int modifiers) override;

    void removing_model(const Model *model) override;
    void removing_drawable(const Drawable *drawable) override;
    void release_gl_resources() override;
    // Each view at its own place in the image with its own frustum, then the division lines.
    void draw_snapshot_tile(const SnapshotTile &tile) const override;

    // The contents of one view with the current viewport and projection.
    void draw_view(const View &view) const;
    // Window coordinates folded into the view under them (a view of no size leaves them).
    int fold_x(int x) const { return m_viewWidth > 0 ? x % m_viewWidth : x; }
    int fold_y(int y) const { return m_viewHeight > 0 ? y % m_viewHeight : y; }

    int m_rows;
    int m_cols;
    std::vector<std::vector<View>> m_views;
    VertexArrayObject *m_divisionVAO = nullptr;
    ShaderProgram *m_divisionProgram = nullptr;
    unsigned int m_divisionVertexBuffer = 0;
    bool m_showDivision = true;
    int m_viewWidth = 0;
    int m_viewHeight = 0;
    std::vector<float> m_divisionVertices;
};

} // namespace tq

#endif
