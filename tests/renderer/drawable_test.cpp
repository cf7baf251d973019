// The drawable base: buffers and their counts, the bounding box, the lazy rebuild and its failures, stale
// attribute buffers, deleted vertices, the buffer report and the model matrix.
#include <cfloat>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/log_records.h"
#include "draw_test_support.h"
#include "gl_test_environment.h"

#include <tavmar/core/point_cloud.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/manipulated_frame.h>
#include <tavmar/renderer/manipulator.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/vertex_array_object.h>

namespace {

using draw_test::Canvas;
using draw_test::Image;
using tq::Vec3f;

// The number of draw calls is not observable; the primitives GL generated are.
GLuint64 primitives_drawn(const tq::Drawable &d) {
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    d.gl_draw();
    glEndQuery(GL_PRIMITIVES_GENERATED);
    GLuint64 count = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &count);
    glDeleteQueries(1, &query);
    return count;
}

TEST(Drawable, VertexUploadSetsCountAndBoxWithoutModel) {
    tq::PointsDrawable d("points");
    d.update_vertex_buffer({Vec3f(1, 2, 3), Vec3f(-1, 5, 0), Vec3f(0, 0, 7)});
    EXPECT_EQ(d.num_vertices(), 3u);
    EXPECT_NE(d.vertex_buffer(), 0u);
    EXPECT_EQ(d.bounding_box().min_point(), Vec3f(-1, 0, 0));
    EXPECT_EQ(d.bounding_box().max_point(), Vec3f(1, 5, 7));

    d.update_vertex_buffer({});
    EXPECT_EQ(d.num_vertices(), 0u);
    EXPECT_EQ(d.bounding_box().min_point(), Vec3f(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(d.bounding_box().max_point(), Vec3f(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    EXPECT_TRUE(d.manipulated_matrix() == tq::Mat4f::identity());
}

TEST(Drawable, ElementListsConcatenateExceptForPoints) {
    tq::LinesDrawable lines("lines");
    lines.update_vertex_buffer({Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(1, 1, 0), Vec3f(0, 1, 0)});
    lines.update_element_buffer(std::vector<std::vector<unsigned int>>{{0, 1, 2}, {2, 3, 0}});
    EXPECT_EQ(lines.num_indices(), 6u);
    std::vector<unsigned int> read(6);
    tq::VertexArrayObject::get_buffer_data(GL_ELEMENT_ARRAY_BUFFER, lines.element_buffer(), 0, 24, read.data());
    EXPECT_EQ(read, (std::vector<unsigned int>{0, 1, 2, 2, 3, 0}));

    tq::PointsDrawable points("points");
    tav_test::LogRecords log;
    points.update_element_buffer(std::vector<std::vector<unsigned int>>{{0, 1}});
    EXPECT_TRUE(log.contains(el::Level::Warning, "Element buffer is not needed for PointsDrawable"));
    EXPECT_EQ(points.element_buffer(), 0u);
}

// Indexed draws use the indices, an empty index list draws nothing, and disabling the index buffer goes back
// to the vertex list.
TEST(Drawable, IndexedAndArrayDraws) {
    tq::LinesDrawable lines("lines");
    lines.update_vertex_buffer({Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(1, 1, 0), Vec3f(0, 1, 0)});
    EXPECT_EQ(primitives_drawn(lines), 2u);
    lines.update_element_buffer(std::vector<unsigned int>{0, 1, 1, 2, 2, 3});
    EXPECT_EQ(primitives_drawn(lines), 3u);
    lines.update_element_buffer(std::vector<unsigned int>{});
    EXPECT_NE(lines.element_buffer(), 0u);
    EXPECT_EQ(primitives_drawn(lines), 0u);
    lines.disable_element_buffer();
    EXPECT_EQ(lines.num_indices(), 0u);
    EXPECT_EQ(primitives_drawn(lines), 2u);
}

TEST(Drawable, BufferReport) {
    tq::TrianglesDrawable d("quad");
    std::ostringstream empty;
    d.buffer_stats(empty);
    EXPECT_EQ(empty.str(), "");
    d.update_vertex_buffer({Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(1, 1, 0), Vec3f(0, 1, 0)});
    d.update_normal_buffer(std::vector<Vec3f>(4, Vec3f(0, 0, 1)));
    d.update_element_buffer(std::vector<unsigned int>{0, 1, 2, 0, 2, 3});
    std::ostringstream out;
    d.buffer_stats(out);
    EXPECT_EQ(out.str(), "\tquad\n"
                         "\t\tvertex buffer:     4 vertices, 48 bytes\n"
                         "\t\tnormal buffer:     4 normals, 48 bytes\n"
                         "\t\tindex buffer:      6 indices, 24 bytes\n");
}

// While a rebuild leaves no vertex buffer, every draw rebuilds: a model filled, or an update function set,
// after the first draw shows at the next draw without update(). The two messages of a rebuild that finds
// nothing to show are logged the first three times in the process (each test runs in a process of its own).
TEST(Drawable, RebuildWithoutABufferRetriesAtTheNextDraw) {
    tav_test::LogRecords log;
    tq::PointsDrawable orphan("orphan");
    for (int i = 0; i < 5; ++i)
        orphan.gl_draw();
    // Each record ends with its count.
    const auto first_three = [](const std::string &message) {
        return std::vector<std::string>{message + "1", message + "2", message + "3"};
    };
    EXPECT_EQ(log.errors(), first_three("Do not know how to update rendering buffers: drawable not associated with a "
                                        "model and no update function specified. "));
    int calls = 0;
    orphan.set_update_func([&](tq::Model *, tq::Drawable *drawable) {
        ++calls;
        drawable->update_vertex_buffer({Vec3f(0, 0, 0), Vec3f(1, 0, 0)});
    });
    EXPECT_EQ(primitives_drawn(orphan), 2u);
    orphan.gl_draw();
    EXPECT_EQ(calls, 1);

    tq::PointCloud cloud;
    tq::PointsDrawable of_cloud("vertices", &cloud);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(primitives_drawn(of_cloud), 0u);
    EXPECT_EQ(log.warnings(), first_three("Model has no valid geometry. "));
    for (int i = 0; i < 3; ++i)
        cloud.add_vertex(Vec3f(static_cast<float>(i), 0, 0));
    EXPECT_EQ(primitives_drawn(of_cloud), 3u);
    EXPECT_EQ(of_cloud.num_vertices(), 3u);
}

// The update function is used also with a model; a model that lost its points releases the buffers.
TEST(Drawable, RebuildThroughTheUpdateFunction) {
    tq::PointCloud cloud;
    cloud.add_vertex(Vec3f(0, 0, 0));
    cloud.add_vertex(Vec3f(1, 0, 0));
    tq::PointsDrawable d("vertices", &cloud);
    int calls = 0;
    d.set_update_func([&](tq::Model *model, tq::Drawable *drawable) {
        ++calls;
        EXPECT_EQ(model, &cloud);
        drawable->update_vertex_buffer(model->points());
    });
    d.gl_draw();
    d.gl_draw();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(d.num_vertices(), 2u);

    cloud.clear();
    d.update();
    tav_test::LogRecords log;
    d.gl_draw();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(d.vertex_buffer(), 0u);
    EXPECT_EQ(d.num_vertices(), 0u);
}

// Attribute buffers of earlier geometry go when the positions change their count; a drawable whose buffers
// do not fit together is not drawn.
TEST(Drawable, StaleAttributeBuffersAreReleased) {
    tq::TrianglesDrawable d("faces");
    d.update_vertex_buffer(std::vector<Vec3f>(6));
    d.update_color_buffer(std::vector<Vec3f>(6));
    d.update_normal_buffer(std::vector<Vec3f>(6));
    d.update_texcoord_buffer(std::vector<tq::Vec2f>(6));
    d.update_element_buffer(std::vector<unsigned int>{0, 1, 5});
    d.update_vertex_buffer(std::vector<Vec3f>(3));
    EXPECT_EQ(d.color_buffer(), 0u);
    EXPECT_EQ(d.normal_buffer(), 0u);
    EXPECT_EQ(d.texcoord_buffer(), 0u);
    EXPECT_EQ(d.element_buffer(), 0u) << "index 5 points past 3 vertices";
    EXPECT_EQ(primitives_drawn(d), 1u);

    // Same count: the attributes still fit and stay.
    d.update_color_buffer(std::vector<Vec3f>(3));
    d.update_vertex_buffer(std::vector<Vec3f>(3));
    EXPECT_NE(d.color_buffer(), 0u);

    tav_test::LogRecords log;
    d.update_normal_buffer(std::vector<Vec3f>(2));
    EXPECT_EQ(primitives_drawn(d), 0u);
    EXPECT_TRUE(log.contains(el::Level::Error, "the normal buffer is shorter than the vertex buffer"));
    d.update_normal_buffer(std::vector<Vec3f>(3));
    d.update_element_buffer(std::vector<unsigned int>{0, 1, 3});
    EXPECT_EQ(primitives_drawn(d), 0u);
    EXPECT_TRUE(log.contains(el::Level::Error, "indices point past the vertex buffer"));
}

// Points of a cloud that are deleted but not yet collected are not drawn.
TEST(Drawable, DeletedVerticesAreNotDrawn) {
    tq::PointCloud cloud;
    for (int i = 0; i < 4; ++i)
        cloud.add_vertex(Vec3f(static_cast<float>(i), 0, 0));
    cloud.delete_vertex(tq::PointCloud::Vertex(1));
    cloud.delete_vertex(tq::PointCloud::Vertex(3));
    tq::PointsDrawable d("vertices", &cloud);
    d.set_update_func(
        [](tq::Model *model, tq::Drawable *drawable) { drawable->update_vertex_buffer(model->points()); });
    EXPECT_EQ(primitives_drawn(d), 2u);
    std::vector<unsigned int> live(2);
    tq::VertexArrayObject::get_buffer_data(GL_ELEMENT_ARRAY_BUFFER, d.element_buffer(), 0, 8, live.data());
    EXPECT_EQ(live, (std::vector<unsigned int>{0, 2}));

    cloud.collect_garbage();
    d.update();
    EXPECT_EQ(primitives_drawn(d), 2u);
    EXPECT_EQ(d.element_buffer(), 0u);
}

TEST(Drawable, ManipulatedMatrixPrefersTheOwnManipulator) {
    tq::PointCloud cloud;
    cloud.add_vertex(Vec3f(0, 0, 0));
    cloud.add_vertex(Vec3f(2, 2, 2));
    tq::Manipulator model_manipulator(&cloud);
    model_manipulator.frame()->setPosition(Vec3f(11, 1, 1));
    tq::PointsDrawable d("vertices", &cloud);
    EXPECT_TRUE(d.manipulated_matrix() == model_manipulator.matrix());
    EXPECT_FALSE(d.manipulated_matrix() == tq::Mat4f::identity());

    auto *own = new tq::Manipulator(&cloud);
    cloud.set_manipulator(&model_manipulator);
    own->frame()->setPosition(Vec3f(1, 5, 1));
    d.set_manipulator(own);
    EXPECT_EQ(d.manipulator(), own);
    EXPECT_TRUE(d.manipulated_matrix() == own->matrix());
}

} // namespace
