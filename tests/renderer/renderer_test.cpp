// The per-model renderer: the standard drawables of each model kind with the settings' defaults, the first
// colouring chosen from the model's properties, names, selection and marking for update.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/log_records.h"
#include "gl_test_environment.h"

#include <tavmar/core/graph.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/renderer.h>
#include <tavmar/util/setting.h>

namespace {

using tq::Renderer;
using tq::State;
using tq::Vec2f;
using tq::Vec3f;

// Keeps the order of the list, so comparing the result with an expected vector checks the order of
// the drawables as well as their names.
template <class D> std::vector<std::string> names(const std::vector<D *> &list) {
    std::vector<std::string> out;
    for (const D *d : list)
        out.push_back(d->name());
    return out;
}

// A null model is accepted even with true as the second argument; the renderer then simply holds
// three empty lists.
TEST(Renderer, NullModelHasNoDrawables) {
    Renderer r(nullptr, true);
    EXPECT_TRUE(r.points_drawables().empty());
    EXPECT_TRUE(r.lines_drawables().empty());
    EXPECT_TRUE(r.triangles_drawables().empty());
}

// No vertex, edge or face is added to any of these models, so the drawables come from the kind of
// model alone, not from its contents. Each renderer is declared after its model and is therefore
// destroyed first, while the pointer it was given is still valid.
TEST(Renderer, StandardDrawablesOfEachKind) {
    tq::PointCloud cloud;
    Renderer cloud_renderer(&cloud);
    // Building the renderer also registers it with the model; no separate call is made for that.
    EXPECT_EQ(cloud.renderer(), &cloud_renderer);
    EXPECT_EQ(names(cloud_renderer.points_drawables()), std::vector<std::string>{"vertices"});
    const tq::PointsDrawable *vertices = cloud_renderer.get_points_drawable("vertices");
    EXPECT_EQ(vertices->model(), &cloud);
    EXPECT_EQ(vertices->color(), tq::setting::point_cloud_vertices_color);
    EXPECT_FLOAT_EQ(vertices->point_size(), tq::setting::point_cloud_vertices_size);

    tq::SurfaceMesh mesh;
    Renderer mesh_renderer(&mesh);
    EXPECT_EQ(names(mesh_renderer.points_drawables()), std::vector<std::string>{"vertices"});
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments;
    // lists of one name do without them.
    EXPECT_EQ(names(mesh_renderer.lines_drawables()), (std::vector<std::string>{"edges", "borders"}));
    EXPECT_EQ(names(mesh_renderer.triangles_drawables()), std::vector<std::string>{"faces"});
    EXPECT_EQ(mesh_renderer.get_lines_drawable("borders")->color(), tq::setting::surface_mesh_borders_color);
    EXPECT_FLOAT_EQ(mesh_renderer.get_triangles_drawable("faces")->opacity(), tq::setting::surface_mesh_faces_opacity);

    tq::Graph graph;
    Renderer graph_renderer(&graph);
    EXPECT_EQ(names(graph_renderer.points_drawables()), std::vector<std::string>{"vertices"});
    EXPECT_EQ(names(graph_renderer.lines_drawables()), std::vector<std::string>{"edges"});
    EXPECT_FLOAT_EQ(graph_renderer.get_lines_drawable("edges")->line_width(), tq::setting::graph_edges_size);

    // Lines and triangles of a polyhedral mesh drop whole primitives cut by the clipping plane; points do not.
    tq::PolyMesh poly;
    // A polyhedral mesh splits its faces over two drawables, with the border one first. The
    // interior one takes the general backside colour rather than a colour setting of its own.
    Renderer poly_renderer(&poly);
    EXPECT_EQ(names(poly_renderer.triangles_drawables()), (std::vector<std::string>{"faces:border", "faces:interior"}));
    EXPECT_EQ(poly_renderer.get_triangles_drawable("faces:interior")->color(),
              tq::setting::triangles_drawable_backside_color);
    for (const tq::TrianglesDrawable *d : poly_renderer.triangles_drawables())
        EXPECT_TRUE(d->plane_clip_discard_primitive() && d->lighting_two_sides());
    EXPECT_TRUE(poly_renderer.get_lines_drawable("edges")->plane_clip_discard_primitive());
    // "cut" is not a standard drawable, so this shows that the flag is also given to drawables
    // added later, not just to those made with the renderer.
    EXPECT_TRUE(poly_renderer.add_lines_drawable("cut")->plane_clip_discard_primitive());
    EXPECT_FALSE(poly_renderer.get_points_drawable("vertices")->plane_clip_discard_primitive());
    // The same "edges" name on a surface mesh leaves the flag off: the rule hangs on the kind of
    // model, not on the kind of drawable alone.
    EXPECT_FALSE(mesh_renderer.get_lines_drawable("edges")->plane_clip_discard_primitive());
}

// The first colouring of a point cloud, by the properties present.
TEST(Renderer, FirstColouringOfPointClouds) {
    // One row of the table. The add member is a plain function pointer, so the lambdas stored in
    // it must not capture anything. The property member is the text property_name() must return,
    // which for a uniform colouring is "uniform color" rather than a property of the model.
    struct Case {
        const char *name;
        void (*add)(tq::PointCloud &);
        State::Method method;
        std::string property;
    };
    const Case cases[] = {
        {"colour", [](tq::PointCloud &c) { c.add_vertex_property<Vec3f>("v:color"); }, State::COLOR_PROPERTY,
         "v:color"},
        {"texcoord before index",
         [](tq::PointCloud &c) {
             // The index goes in before the texture coordinates, so a choice by order of adding
             // would pick the wrong one; texture coordinates must win although they come second.
             c.add_vertex_property<int>("v:primitive_index");
             c.add_vertex_property<Vec2f>("v:texcoord");
         },
         State::TEXTURE, "v:texcoord"},
        {"index", [](tq::PointCloud &c) { c.add_vertex_property<int>("v:primitive_index"); }, State::SCALAR_FIELD,
         "v:primitive_index"},
        {"first int, unsigned or float",
         [](tq::PointCloud &c) {
             // The double and the unsigned short are passed over although they were added first.
             // Of the two usable properties left, the unsigned "v:label" wins over the float
             // "v:height" added after it.
             c.add_vertex_property<double>("v:intensity");
             c.add_vertex_property<unsigned short>("v:classification");
             c.add_vertex_property<unsigned int>("v:label");
             c.add_vertex_property<float>("v:height");
         },
         State::SCALAR_FIELD, "v:label"},
        {"only double", [](tq::PointCloud &c) { c.add_vertex_property<double>("v:intensity"); }, State::UNIFORM_COLOR,
         "uniform color"},
    };
    for (const Case &c : cases) {
        tq::PointCloud cloud;
        // The vertex and the properties must be in place before the renderer is built, since the
        // colouring is read back with no update call in between.
        cloud.add_vertex(Vec3f(0, 0, 0));
        c.add(cloud);
        Renderer r(&cloud);
        const tq::PointsDrawable *d = r.get_points_drawable("vertices");
        // Streaming the row's name tells which case failed, as all rows share these lines.
        EXPECT_EQ(d->coloring_method(), c.method) << c.name;
        EXPECT_EQ(d->property_name(), c.property) << c.name;
        // Choosing a scalar field leaves the texture null and sets both clamps to 0.05; the
        // texture is not filled in at this stage.
        if (c.method == State::SCALAR_FIELD) {
            EXPECT_EQ(d->texture(), nullptr);
            EXPECT_FLOAT_EQ(d->clamp_lower(), 0.05f);
            EXPECT_FLOAT_EQ(d->clamp_upper(), 0.05f);
        }
        // Falling back to a uniform colour must keep the colour from the settings.
        if (c.method == State::UNIFORM_COLOR) {
            EXPECT_EQ(d->color(), tq::setting::point_cloud_vertices_color) << c.name;
        }
    }
}

// Four models, each with its own renderer, show the order of preference between face and vertex
// properties and the fallback when no property can be used.
TEST(Renderer, FirstColouringOfMeshesAndGraphs) {
    tq::SurfaceMesh mesh;
    // Both elements carry a colour, and the one on the faces must win for the "faces" drawable
    // although the vertex colour was added first.
    mesh.add_vertex_property<Vec3f>("v:color");
    mesh.add_face_property<Vec3f>("f:color");
    Renderer r(&mesh);
    EXPECT_EQ(r.get_triangles_drawable("faces")->property_name(), "f:color");
    EXPECT_EQ(r.get_triangles_drawable("faces")->property_location(), State::FACE);

    tq::SurfaceMesh charted;
    // The same preference holds for scalars: the int on the faces beats the float on the vertices,
    // again in spite of the order of adding.
    charted.add_vertex_property<float>("v:height");
    charted.add_face_property<int>("f:chart");
    Renderer charted_renderer(&charted);
    EXPECT_EQ(charted_renderer.get_triangles_drawable("faces")->property_name(), "f:chart");

    tq::SurfaceMesh heights;
    // With nothing on the faces the vertex scalar is used, and the location changes to VERTEX
    // along with the name.
    heights.add_vertex_property<float>("v:height");
    Renderer heights_renderer(&heights);
    EXPECT_EQ(heights_renderer.get_triangles_drawable("faces")->property_name(), "v:height");
    EXPECT_EQ(heights_renderer.get_triangles_drawable("faces")->property_location(), State::VERTEX);

    tq::Graph graph;
    // A double does not count as a scalar field here either, so the graph's vertices keep their
    // uniform colour from the settings.
    graph.add_vertex_property<double>("v:weight");
    Renderer graph_renderer(&graph);
    EXPECT_EQ(graph_renderer.get_points_drawable("vertices")->coloring_method(), State::UNIFORM_COLOR);
    EXPECT_EQ(graph_renderer.get_points_drawable("vertices")->color(), tq::setting::graph_vertices_color);
}

// Only a bool "v:locked" makes the "locks" drawable.
TEST(Renderer, LockedVertices) {
    tq::SurfaceMesh int_locked;
    int_locked.add_vertex_property<int>("v:locked");
    Renderer without(&int_locked);
    EXPECT_EQ(without.get_points_drawable("locks", false), nullptr);

    tq::SurfaceMesh locked;
    locked.add_vertex_property<bool>("v:locked");
    Renderer with(&locked);
    const tq::PointsDrawable *locks = with.get_points_drawable("locks");
    // ASSERT stops the test here on null, because the lines below dereference the pointer.
    ASSERT_NE(locks, nullptr);
    EXPECT_EQ(locks->color(), tq::Vec4f(1, 1, 0, 1));
    EXPECT_EQ(locks->impostor_type(), tq::PointsDrawable::SPHERE);
    // The size follows the setting for ordinary vertices, plus five, so changing that setting
    // moves both.
    EXPECT_FLOAT_EQ(locks->point_size(), tq::setting::surface_mesh_vertices_size + 5);
    EXPECT_TRUE(locks->is_visible());
}

TEST(Renderer, NamesSelectionAndUpdate) {
    tq::SurfaceMesh mesh;
    Renderer r(&mesh);
    tav_test::LogRecords log;
    tq::LinesDrawable *edges = r.get_lines_drawable("edges");
    // Adding a name that is taken creates nothing: the call logs an error and hands back the
    // existing drawable, and the list stays at two, "edges" and "borders".
    EXPECT_EQ(r.add_lines_drawable("edges"), edges);
    EXPECT_TRUE(log.contains(el::Level::Error, "Drawable already exists: edges"));
    EXPECT_EQ(r.lines_drawables().size(), 2u);
    // Names need to be unique only within one kind of drawable. A points drawable may also be
    // called "edges", which takes the points list from one entry to two.
    tq::PointsDrawable *points_edges = r.add_points_drawable("edges");
    EXPECT_NE(points_edges, nullptr);
    EXPECT_EQ(r.points_drawables().size(), 2u);

    // Asking for an unknown name returns null with a warning, whereas the duplicate above is
    // logged as an error.
    EXPECT_EQ(r.get_triangles_drawable("missing"), nullptr);
    EXPECT_TRUE(log.contains(el::Level::Warning, "The requested drawable 'missing' does not exist or not created."));

    // Selecting the renderer reaches its drawables of all three kinds, including the points
    // drawable added above.
    r.set_selected(true);
    EXPECT_TRUE(r.is_selected());
    for (const auto *d : r.points_drawables())
        EXPECT_TRUE(d->is_selected());
    for (const auto *d : r.lines_drawables())
        EXPECT_TRUE(d->is_selected());
    EXPECT_TRUE(r.get_triangles_drawable("faces")->is_selected());

    // The pointer taken at the start of the test is still good here, so neither the refused add
    // nor the update replaced the drawable.
    r.update();
    EXPECT_TRUE(edges->is_update_needed());
    EXPECT_TRUE(r.get_triangles_drawable("faces")->is_update_needed());
}

} // namespace
