/*
 * Keeps the points, lines and triangles drawables that show one model, and gives a model a default
 * set picked by its concrete type. The constructor registers the renderer with the model, then
 * create_default_drawables finds the renderer back through the model and hands both to a helper
 * for that type. The helper adds drawables by name and styles them from the global settings; for
 * some of them set_default_rendering_state then picks a colouring from the properties the model
 * holds at that moment. The three lists are the shared state: adding, lookup, selection, update
 * and deletion all work on them.
 */
#include <tavmar/renderer/renderer.h>

#include <tavmar/core/graph.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/setting.h>

namespace tq {

namespace {

// Linear search by name; null when nothing matches, whether or not a warning is asked for, so
// callers must check the result.
template <class D> D *find_drawable(const std::vector<D *> &list, const std::string &name, bool warn) {
    for (D *d : list)
        if (d->name() == name)
            return d;
    if (warn)
        LOG(WARNING) << "The requested drawable '" << name << "' does not exist or not created.";
    return nullptr;
}

// discard: a new drawable drops whole primitives cut by the clipping plane.
template <class D> D *add_drawable(std::vector<D *> &list, const std::string &name, Model *model, bool discard) {
    // Names are unique within one list only: a points drawable and a lines drawable may share a
    // name, as each kind has its own list.
    for (D *d : list)
        if (d->name() == name) {
            LOG(ERROR) << "Drawable already exists: " << name;
            // The existing drawable is handed back as it was, with its discard flag unchanged, so
            // the result is not null and callers can style it without a check. Running the default
            // creation twice therefore logs errors and restyles the same drawables instead of
            // doubling them.
            return d;
        }
    D *d = new D(name);
    d->set_model(model);
    d->set_plane_clip_discard_primitive(discard);
    // From here on the list owns the drawable; ~Renderer deletes it.
    list.push_back(d);
    return d;
}

// The first property name, in the container's order, under which an int, an unsigned int or a float
// property exists; empty when none.
template <class M>
std::string first_numeric_property(const M *model, const std::vector<std::string> &names,
                                   bool (*has)(const M *, const std::string &)) {
    // With names p, q, r where p holds vectors, q ints and r floats, the result is q: p fails the
    // test and r is not reached. The container's order decides, so the order in which a model
    // lists its properties can change its default look.
    for (const std::string &name : names)
        if (has(model, name))
            return name;
    return std::string();
}

// Tests existence under each of the three types in turn; the stored values are not looked at. The
// `template` keyword is required because the type of m depends on M.
template <class M> bool numeric_vertex_property(const M *m, const std::string &name) {
    return m->template get_vertex_property<int>(name) || m->template get_vertex_property<unsigned int>(name) ||
           m->template get_vertex_property<float>(name);
}

bool numeric_face_property(const SurfaceMesh *m, const std::string &name) {
    return m->get_face_property<int>(name) || m->get_face_property<unsigned int>(name) ||
           m->get_face_property<float>(name);
}

PointsDrawable::ImpostorType spheres(bool on) {
    return on ? PointsDrawable::SPHERE : PointsDrawable::PLAIN;
}
LinesDrawable::ImpostorType cylinders(bool on) {
    return on ? LinesDrawable::CYLINDER : LinesDrawable::PLAIN;
}

// The colour set here comes from the same setting as the uniform fallback in
// set_default_rendering_state, which runs last and has the final say on the colouring.
void create_point_cloud_drawables(PointCloud *cloud, Renderer *r) {
    PointsDrawable *vertices = r->add_points_drawable("vertices");
    vertices->set_visible(setting::point_cloud_vertices_visible);
    vertices->set_color(setting::point_cloud_vertices_color);
    vertices->set_impostor_type(spheres(setting::point_cloud_vertices_impostors));
    vertices->set_point_size(setting::point_cloud_vertices_size);
    Renderer::set_default_rendering_state(cloud, vertices);
}

// Only the faces take their colouring from the mesh's properties; vertices, edges and borders get
// a uniform colour from the settings.
void create_surface_mesh_drawables(SurfaceMesh *mesh, Renderer *r) {
    TrianglesDrawable *faces = r->add_triangles_drawable("faces");
    faces->set_smooth_shading(setting::surface_mesh_faces_phong_shading);
    faces->set_visible(setting::surface_mesh_faces_visible);
    faces->set_color(setting::surface_mesh_faces_color);
    faces->set_opacity(setting::surface_mesh_faces_opacity);
    Renderer::set_default_rendering_state(mesh, faces);

    PointsDrawable *vertices = r->add_points_drawable("vertices");
    vertices->set_visible(setting::surface_mesh_vertices_visible);
    vertices->set_uniform_coloring(setting::surface_mesh_vertices_color);
    vertices->set_impostor_type(spheres(setting::surface_mesh_vertices_imposters));
    vertices->set_point_size(setting::surface_mesh_vertices_size);

    LinesDrawable *edges = r->add_lines_drawable("edges");
    edges->set_visible(setting::surface_mesh_edges_visible);
    edges->set_uniform_coloring(setting::surface_mesh_edges_color);
    edges->set_impostor_type(cylinders(setting::surface_mesh_edges_imposters));
    edges->set_line_width(setting::surface_mesh_edges_size);

    LinesDrawable *borders = r->add_lines_drawable("borders");
    borders->set_visible(setting::surface_mesh_borders_visible);
    borders->set_uniform_coloring(setting::surface_mesh_borders_color);
    borders->set_impostor_type(cylinders(setting::surface_mesh_borders_imposters));
    borders->set_line_width(setting::surface_mesh_borders_size);

    // Looked up once, at creation: a mesh that gains the property later has no "locks" drawable
    // until one is added.
    if (get_property(*mesh, prop::locked)) {
        PointsDrawable *locks = r->add_points_drawable("locks");
        locks->set_uniform_coloring(Vec4f(1.0f, 1.0f, 0.0f, 1.0f));
        locks->set_impostor_type(PointsDrawable::SPHERE);
        // Larger than the ordinary vertices so that the yellow spheres are not hidden inside them:
        // a vertex size of 8 gives 13 here.
        locks->set_point_size(setting::surface_mesh_vertices_size + 5.0f);
    }
}

// Only the vertices are coloured from properties. The edges get a colour but no colouring call, so
// how they are coloured stays as the drawable was constructed.
void create_graph_drawables(Graph *graph, Renderer *r) {
    PointsDrawable *vertices = r->add_points_drawable("vertices");
    vertices->set_visible(setting::graph_vertices_visible);
    vertices->set_color(setting::graph_vertices_color);
    vertices->set_impostor_type(spheres(setting::graph_vertices_imposters));
    vertices->set_point_size(setting::graph_vertices_size);
    Renderer::set_default_rendering_state(graph, vertices);

    LinesDrawable *edges = r->add_lines_drawable("edges");
    edges->set_visible(setting::graph_edges_visible);
    edges->set_color(setting::graph_edges_color);
    edges->set_impostor_type(cylinders(setting::graph_edges_imposters));
    edges->set_line_width(setting::graph_edges_size);
}

// Takes no model because nothing here depends on the mesh's properties. The faces are split into
// two drawables that share one visibility setting but differ in colour, so both must be changed
// together to show or hide all faces.
void create_poly_mesh_drawables(Renderer *r) {
    TrianglesDrawable *border = r->add_triangles_drawable("faces:border");
    border->set_visible(setting::poly_mesh_faces_visible);
    border->set_uniform_coloring(setting::poly_mesh_faces_color);
    border->set_lighting_two_sides(true);
    border->set_distinct_back_color(true);

    TrianglesDrawable *interior = r->add_triangles_drawable("faces:interior");
    interior->set_visible(setting::poly_mesh_faces_visible);
    interior->set_uniform_coloring(setting::triangles_drawable_backside_color);
    interior->set_lighting_two_sides(true);
    interior->set_distinct_back_color(true);

    PointsDrawable *vertices = r->add_points_drawable("vertices");
    vertices->set_visible(setting::poly_mesh_vertices_visible);
    vertices->set_uniform_coloring(setting::poly_mesh_vertices_color);
    vertices->set_impostor_type(spheres(setting::poly_mesh_vertices_imposters));
    vertices->set_point_size(setting::poly_mesh_vertices_size);

    LinesDrawable *edges = r->add_lines_drawable("edges");
    edges->set_visible(setting::poly_mesh_edges_visible);
    edges->set_uniform_coloring(setting::poly_mesh_edges_color);
    edges->set_impostor_type(cylinders(setting::poly_mesh_edges_imposters));
    edges->set_line_width(setting::poly_mesh_edges_size);
}

} // namespace

// A null model is allowed and leaves a renderer without drawables; they can still be added by
// name, with a null model.
Renderer::Renderer(Model *model, bool create_drawables) : model_(model) {
    if (model_ == nullptr)
        return;
    // Must come before the default creation, which reaches this renderer through model->renderer()
    // and would otherwise find none, or an earlier one.
    model_->set_renderer(this);
    if (create_drawables)
        create_default_drawables(model_);
}

// Pointers handed out by the add and get functions dangle after this; callers must not delete them
// or keep them longer than the renderer.
Renderer::~Renderer() {
    for (PointsDrawable *d : points_drawables_)
        delete d;
    for (LinesDrawable *d : lines_drawables_)
        delete d;
    for (TrianglesDrawable *d : triangles_drawables_)
        delete d;
}

// Overwrites the flag of each drawable in the lists now, including one that was selected on its
// own. add_drawable does not pass the flag on to drawables added later.
void Renderer::set_selected(bool b) {
    for (PointsDrawable *d : points_drawables_)
        d->set_selected(b);
    for (LinesDrawable *d : lines_drawables_)
        d->set_selected(b);
    for (TrianglesDrawable *d : triangles_drawables_)
        d->set_selected(b);
    selected_ = b;
}

void Renderer::update() {
    for (PointsDrawable *d : points_drawables_)
        d->update();
    for (LinesDrawable *d : lines_drawables_)
        d->update();
    for (TrianglesDrawable *d : triangles_drawables_)
        d->update();
}

PointsDrawable *Renderer::add_points_drawable(const std::string &name) {
    return add_drawable(points_drawables_, name, model_, false);
}

LinesDrawable *Renderer::add_lines_drawable(const std::string &name) {
    // Cells cut by the clipping plane lose whole faces and edges.
    return add_drawable(lines_drawables_, name, model_, dynamic_cast<PolyMesh *>(model_) != nullptr);
}

TrianglesDrawable *Renderer::add_triangles_drawable(const std::string &name) {
    // The cast gives null for a null model as well, so discarding whole primitives is switched on
    // for a PolyMesh only. It is decided when the drawable is created.
    return add_drawable(triangles_drawables_, name, model_, dynamic_cast<PolyMesh *>(model_) != nullptr);
}

PointsDrawable *Renderer::get_points_drawable(const std::string &name, bool warning_if_not_found) const {
    return find_drawable(points_drawables_, name, warning_if_not_found);
}

LinesDrawable *Renderer::get_lines_drawable(const std::string &name, bool warning_if_not_found) const {
    return find_drawable(lines_drawables_, name, warning_if_not_found);
}

TrianglesDrawable *Renderer::get_triangles_drawable(const std::string &name, bool warning_if_not_found) const {
    return find_drawable(triangles_drawables_, name, warning_if_not_found);
}

// Works on the renderer registered with the given model, and does nothing when the model is null
// or has no renderer. A model of another type than the four tested gets no drawables, without a
// log entry.
void Renderer::create_default_drawables(Model *model) {
    Renderer *r = model ? model->renderer() : nullptr;
    if (r == nullptr)
        return;
    if (auto *cloud = dynamic_cast<PointCloud *>(model))
        create_point_cloud_drawables(cloud, r);
    else if (auto *mesh = dynamic_cast<SurfaceMesh *>(model))
        create_surface_mesh_drawables(mesh, r);
    else if (auto *graph = dynamic_cast<Graph *>(model))
        create_graph_drawables(graph, r);
    else if (dynamic_cast<PolyMesh *>(model))
        create_poly_mesh_drawables(r);
}

// The first match wins: colours, texture coordinates, primitive index, any numeric property,
// uniform colour. The primitive index is tested by name ahead of the scan, so it is preferred even
// when another numeric property is listed before it.
void Renderer::set_default_rendering_state(PointCloud *model, PointsDrawable *drawable) {
    if (get_property(*model, prop::color))
        drawable->set_property_coloring(State::VERTEX, prop::color.name);
    else if (get_property(*model, prop::texcoord))
        drawable->set_texture_coloring(State::VERTEX, prop::texcoord.name, nullptr, 1.0f, 0.0f);
    else if (get_property(*model, prop::primitive_index))
        drawable->set_scalar_coloring(State::VERTEX, prop::primitive_index.name, nullptr, 0.05f, 0.05f);
    else {
        const std::string name =
            first_numeric_property<PointCloud>(model, model->vertex_properties(), numeric_vertex_property<PointCloud>);
        if (!name.empty())
            drawable->set_scalar_coloring(State::VERTEX, name, nullptr, 0.05f, 0.05f);
        else
            drawable->set_uniform_coloring(setting::point_cloud_vertices_color);
    }
}

// Same order as for a point cloud but without the primitive index step: in a graph such a property
// has no precedence and competes in the scan by its place in the list.
void Renderer::set_default_rendering_state(Graph *model, PointsDrawable *drawable) {
    if (get_property(*model, prop::color))
        drawable->set_property_coloring(State::VERTEX, prop::color.name);
    else if (get_property(*model, prop::texcoord))
        drawable->set_texture_coloring(State::VERTEX, prop::texcoord.name, nullptr, 1.0f, 0.0f);
    else {
        const std::string name =
            first_numeric_property<Graph>(model, model->vertex_properties(), numeric_vertex_property<Graph>);
        if (!name.empty())
            drawable->set_scalar_coloring(State::VERTEX, name, nullptr, 0.05f, 0.05f);
        else
            drawable->set_uniform_coloring(setting::graph_vertices_color);
    }
}

// Explicit colours come before texture coordinates, and those before scalars. Within colours and
// scalars the face property beats the vertex one, and halfedge texture coordinates beat those on
// vertices. A mesh with both vertex colours and "f:chart" is thus drawn with its vertex colours.
void Renderer::set_default_rendering_state(SurfaceMesh *model, TrianglesDrawable *drawable) {
    if (get_property(*model, prop::face_color)) {
        drawable->set_property_coloring(State::FACE, prop::face_color.name);
        return;
    }
    if (get_property(*model, prop::color)) {
        drawable->set_property_coloring(State::VERTEX, prop::color.name);
        return;
    }
    if (get_property(*model, prop::halfedge_texcoord)) {
        drawable->set_texture_coloring(State::HALFEDGE, prop::halfedge_texcoord.name, nullptr, 1.0f, 0.0f);
        return;
    }
    if (get_property(*model, prop::texcoord)) {
        drawable->set_texture_coloring(State::VERTEX, prop::texcoord.name, nullptr, 1.0f, 0.0f);
        return;
    }
    // Tested ahead of the scan so that it wins over face properties listed earlier. Only an int
    // property matches here; a float one of that name can still be found by the scan below.
    if (model->get_face_property<int>("f:chart")) {
        drawable->set_scalar_coloring(State::FACE, "f:chart", nullptr, 0.05f, 0.05f);
        return;
    }
    const std::string face_name =
        first_numeric_property<SurfaceMesh>(model, model->face_properties(), numeric_face_property);
    if (!face_name.empty()) {
        drawable->set_scalar_coloring(State::FACE, face_name, nullptr, 0.05f, 0.05f);
        return;
    }
    // Reached only when no face property is numeric, so a single int on the faces is enough to
    // keep vertex scalars from being shown by default.
    const std::string vertex_name =
        first_numeric_property<SurfaceMesh>(model, model->vertex_properties(), numeric_vertex_property<SurfaceMesh>);
    if (!vertex_name.empty())
        drawable->set_scalar_coloring(State::VERTEX, vertex_name, nullptr, 0.05f, 0.05f);
    else
        drawable->set_uniform_coloring(setting::surface_mesh_faces_color);
}

} // namespace tq
