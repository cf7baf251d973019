#ifndef TAVMAR_RENDERER_RENDERER_H
#define TAVMAR_RENDERER_RENDERER_H

#include <string>
#include <vector>

#include <tavmar/renderer/export.h>

namespace tq {

class Graph;
class LinesDrawable;
class Model;
class PointCloud;
class PointsDrawable;
class SurfaceMesh;
class TrianglesDrawable;

// The named drawables that show one model: a list each of points, lines and triangles drawables, owned here
// and found by name (unique within a list). The renderer registers itself as the model's renderer; its owner
// deletes it before the model, with the OpenGL context current. GUI thread only.
class TAV_RENDERER_EXPORT Renderer {
public:
    // With a model: becomes its renderer and, when asked, makes the standard drawables of its kind.
    Renderer(Model *model, bool create_drawables = true);
    virtual ~Renderer();

    Renderer(const Renderer &) = delete;
    Renderer &operator=(const Renderer &) = delete;

    Model *model() { return model_; }
    const Model *model() const { return model_; }
    bool is_visible() const { return visible_; }
    void set_visible(bool b) { visible_ = b; }
    bool is_selected() const { return selected_; }
    // Also sets every drawable's selection.
    void set_selected(bool b);

    // Marks every drawable for rebuild.
    void update();

    // A name already in the list returns that drawable, with an error logged.
    PointsDrawable *add_points_drawable(const std::string &name);
    LinesDrawable *add_lines_drawable(const std::string &name);
    TrianglesDrawable *add_triangles_drawable(const std::string &name);

    // Null when there is none of that name (warned about when asked).
    PointsDrawable *get_points_drawable(const std::string &name, bool warning_if_not_found = true) const;
    LinesDrawable *get_lines_drawable(const std::string &name, bool warning_if_not_found = true) const;
    TrianglesDrawable *get_triangles_drawable(const std::string &name, bool warning_if_not_found = true) const;

    const std::vector<PointsDrawable *> &points_drawables() const { return points_drawables_; }
    const std::vector<LinesDrawable *> &lines_drawables() const { return lines_drawables_; }
    const std::vector<TrianglesDrawable *> &triangles_drawables() const { return triangles_drawables_; }

    // The standard drawables of the model's kind with the settings' defaults; the model's renderer must be set.
    static void create_default_drawables(Model *model);
    // The first colouring from the properties the model carries.
    static void set_default_rendering_state(PointCloud *model, PointsDrawable *drawable);
    static void set_default_rendering_state(Graph *model, PointsDrawable *drawable);
    static void set_default_rendering_state(SurfaceMesh *model, TrianglesDrawable *drawable);

private:
    Model *model_;
    bool visible_ = true;
    bool selected_ = false;
    std::vector<PointsDrawable *> points_drawables_;
    std::vector<LinesDrawable *> lines_drawables_;
    std::vector<TrianglesDrawable *> triangles_drawables_;
};

} // namespace tq

#endif
