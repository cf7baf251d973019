/*
 * Routes each upload from a model to the function that assembles its arrays, and passes the result
 * on to the drawable. The general update() finds that function at run time through
 * drawable_arrays(), while the typed overloads name it directly. All of them go through upload(),
 * which hands over only when the assembly returned true, so a refused upload leaves the drawable's
 * buffers as they were.
 */
#include <tavmar/renderer/buffer.h>

#include <tavmar/core/graph.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/renderer/buffer_arrays.h>
#include <tavmar/renderer/buffer_assembly.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/util/logging.h>

namespace tq {

namespace buffer {

namespace internal {

// The drawable's type is tested before its name, so a name counts only within its own type: a
// lines drawable named "locks" on a surface mesh gets the ordinary edges.
bool drawable_arrays(Model *model, State &state, Drawable::Type type, const std::string &name, Arrays &out) {
    if (model->points().empty()) {
        LOG(WARNING) << "Model has no valid geometry";
        return false;
    }
    // Both pieces continue a sentence: the first begins with the quote that closes the drawable's
    // name, and the model kind goes between them.
    const char *const hint = "' is not a standard drawable for ";
    const char *const advice =
        ". To update its rendering buffer, you must call its 'set_update_func()' to provide an update function";
    if (auto *mesh = dynamic_cast<SurfaceMesh *>(model)) {
        if (type == Drawable::DT_POINTS)
            return name == "locks" ? locked_vertex_arrays(*mesh, out) : points_arrays(*mesh, state, out);
        if (type == Drawable::DT_LINES)
            return name == "borders" ? border_arrays(*mesh, out) : lines_arrays(*mesh, state, out);
        if (type == Drawable::DT_TRIANGLES)
            return triangle_arrays(*mesh, state, out);
        return false;
    }
    if (auto *cloud = dynamic_cast<PointCloud *>(model)) {
        if (type == Drawable::DT_POINTS)
            return points_arrays(*cloud, state, out);
        // The limit of one message belongs to each log statement, so lines and triangles warn
        // separately, and only the first drawable refused is named in the log.
        if (type == Drawable::DT_LINES)
            LOG_N_TIMES(1, WARNING) << "Lines drawable '" << name << hint << "point clouds" << advice;
        else if (type == Drawable::DT_TRIANGLES)
            LOG_N_TIMES(1, WARNING) << "Triangles drawable '" << name << hint << "point clouds" << advice;
        return false;
    }
    if (auto *graph = dynamic_cast<Graph *>(model)) {
        if (type == Drawable::DT_POINTS)
            return points_arrays(*graph, state, out);
        if (type == Drawable::DT_LINES)
            return lines_arrays(*graph, state, out);
        if (type == Drawable::DT_TRIANGLES)
            LOG_N_TIMES(1, WARNING) << "Triangles drawable '" << name << hint << "graphs" << advice;
        return false;
    }
    if (auto *mesh = dynamic_cast<PolyMesh *>(model)) {
        if (type == Drawable::DT_POINTS)
            return points_arrays(*mesh, state, out);
        if (type == Drawable::DT_LINES)
            return lines_arrays(*mesh, state, out);
        // Only the exact name "faces:border" selects the border faces; a triangles drawable with
        // another name gets the interior ones.
        if (type == Drawable::DT_TRIANGLES)
            return triangle_arrays(*mesh, state, name == "faces:border", out);
    }
    // A model of some other class ends here, without a message.
    return false;
}

} // namespace internal

namespace {

// Assembles with `assemble(arrays)` and hands over what it made.
template <class Assemble> void upload(Drawable *drawable, const Assemble &assemble) {
    // A new Arrays has every action at RELEASE, so what the assembly does not set counts as
    // released. Arrays borrowed from the model are handed over within this same call, before the
    // model can change.
    Arrays arrays;
    if (assemble(arrays))
        hand_over(arrays, drawable);
}

} // namespace

// The drawable is also passed as the colouring state, so a fallback to uniform colouring during
// assembly changes the drawable itself.
void update(Model *model, Drawable *drawable) {
    upload(drawable, [&](Arrays &a) {
        return internal::drawable_arrays(model, *drawable, drawable->type(), drawable->name(), a);
    });
}

void update(Graph *model, LinesDrawable *drawable) {
    upload(drawable, [&](Arrays &a) { return internal::lines_arrays(*model, *drawable, a); });
}

void update(Graph *model, PointsDrawable *drawable) {
    upload(drawable, [&](Arrays &a) { return internal::points_arrays(*model, *drawable, a); });
}

void update(PointCloud *model, PointsDrawable *drawable) {
    upload(drawable, [&](Arrays &a) { return internal::points_arrays(*model, *drawable, a); });
}

void update(PolyMesh *model, LinesDrawable *drawable) {
    upload(drawable, [&](Arrays &a) { return internal::lines_arrays(*model, *drawable, a); });
}

void update(PolyMesh *model, PointsDrawable *drawable) {
    upload(drawable, [&](Arrays &a) { return internal::points_arrays(*model, *drawable, a); });
}

// The name test repeats the one in drawable_arrays(); keep the two alike, or the general and the
// typed update would fill the same drawable differently. The borders are assembled without the
// colouring state.
void update(SurfaceMesh *model, LinesDrawable *drawable) {
    upload(drawable, [&](Arrays &a) {
        return drawable->name() == "borders" ? internal::border_arrays(*model, a)
                                             : internal::lines_arrays(*model, *drawable, a);
    });
}

// As with "borders", this test must match drawable_arrays(), and the locked vertices ignore the
// colouring state.
void update(SurfaceMesh *model, PointsDrawable *drawable) {
    upload(drawable, [&](Arrays &a) {
        return drawable->name() == "locks" ? internal::locked_vertex_arrays(*model, a)
                                           : internal::points_arrays(*model, *drawable, a);
    });
}

void update(SurfaceMesh *model, TrianglesDrawable *drawable) {
    upload(drawable, [&](Arrays &a) { return internal::triangle_arrays(*model, *drawable, a); });
}

// Here the caller's flag decides, not the name. A later general update goes by the name again, so
// a drawable filled with border true but not named "faces:border" would then get interior faces.
void update(PolyMesh *model, TrianglesDrawable *drawable, bool border) {
    upload(drawable, [&](Arrays &a) { return internal::triangle_arrays(*model, *drawable, border, a); });
}

// The field and scale are not stored here. The general update() cannot rebuild these segments: for
// a point cloud's lines it only warns and uploads nothing.
void update(PointCloud *model, LinesDrawable *drawable, const std::string &vector_field, float scale) {
    upload(drawable, [&](Arrays &a) { return internal::vector_field_arrays(*model, vector_field, scale, a); });
}

// The general update() would replace these segments with the mesh's edges, since it knows nothing
// of the field.
void update(PolyMesh *model, LinesDrawable *drawable, const std::string &vector_field, State::Location location,
            float scale) {
    upload(drawable,
           [&](Arrays &a) { return internal::vector_field_arrays(*model, vector_field, location, scale, a); });
}

void update(SurfaceMesh *model, LinesDrawable *drawable, const std::string &vector_field, State::Location location,
            float scale) {
    upload(drawable,
           [&](Arrays &a) { return internal::vector_field_arrays(*model, vector_field, location, scale, a); });
}

} // namespace buffer

} // namespace tq
