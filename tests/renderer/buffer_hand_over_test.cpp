// Uploads handed to real drawables and drawn: one model per drawable kind, checked by pixels; stale
// buffers released; an unchanged array not sent again.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_test_support.h"
#include "draw_test_support.h"
#include "gl_test_environment.h"

#include <tavmar/core/standard_properties.h>
#include <tavmar/renderer/buffer.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/texture.h>

namespace {

using buffer_test::Vec2f;
using buffer_test::Vec3f;
using draw_test::Canvas;
using draw_test::Image;
using tq::Camera;
using tq::State;
using tq::Vec4f;

constexpr int size = 96;
const Vec3f red(1, 0, 0), green(0, 1, 0), blue(0, 0, 1), white(1, 1, 1);

// A 2 x 1 colour map: red on the left half, blue on the right.
std::unique_ptr<tq::Texture> two_colour_map() {
    return std::unique_ptr<tq::Texture>(tq::Texture::create({255, 0, 0, 255, 0, 0, 255, 255}, 2, 1, 4,
                                                            tq::Texture::CLAMP_TO_EDGE, tq::Texture::NEAREST));
}

Image draw(const tq::Drawable &d, const Camera &camera) {
    Canvas canvas(size, size);
    d.draw(&camera);
    return canvas.image();
}

// The colour at the pixel a model point projects to.
bool colour_at(const Image &img, const Camera &camera, const Vec3f &p, const Vec3f &c) {
    const Vec3f w = camera.projectedCoordinatesOf(p);
    return img.is(draw_test::pixel_of(w.x), draw_test::row_of(w.y), c);
}

::testing::AssertionResult saved(const Image &img, const std::string &name, bool ok) {
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "frame saved as " << img.save(name);
}

// A point cloud through scalar, colour-property and uniform colourings; buffers of an earlier colouring
// do not stay behind.
TEST(BufferHandOver, PointCloudColourings) {
    auto cloud = std::make_unique<tq::PointCloud>();
    cloud->add_vertex(Vec3f(-1, 0, 0));
    cloud->add_vertex(Vec3f(1, 0, 0));
    auto value = cloud->add_vertex_property<float>("v:value");
    value[0] = 0.0f;
    value[1] = 10.0f;
    tq::add_property(*cloud, tq::prop::color, green);
    tq::add_property(*cloud, tq::prop::normal, Vec3f(0, 0, 1));
    const auto map = two_colour_map();
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    tq::PointsDrawable d("vertices", cloud.get());
    d.set_point_size(5);
    d.set_lighting(false);

    d.set_scalar_coloring(State::VERTEX, "v:value", map.get(), 0.0f, 0.0f);
    d.update();
    Image img = draw(d, *camera);
    EXPECT_TRUE(saved(img, "hand_over_points_scalar",
                      colour_at(img, *camera, Vec3f(-1, 0, 0), red) && colour_at(img, *camera, Vec3f(1, 0, 0), blue)));
    EXPECT_NE(d.texcoord_buffer(), 0u);
    EXPECT_NE(d.normal_buffer(), 0u);

    d.set_property_coloring(State::VERTEX, "v:color");
    d.update();
    img = draw(d, *camera);
    EXPECT_TRUE(saved(img, "hand_over_points_colour", colour_at(img, *camera, Vec3f(1, 0, 0), green)));
    EXPECT_EQ(d.texcoord_buffer(), 0u);
    EXPECT_NE(d.color_buffer(), 0u);

    // Same number of values, so only the release keeps these from lingering.
    tq::remove_property(*cloud, tq::prop::normal);
    d.set_uniform_coloring(Vec4f(1, 1, 1, 1));
    d.update();
    img = draw(d, *camera);
    EXPECT_TRUE(saved(img, "hand_over_points_uniform", colour_at(img, *camera, Vec3f(-1, 0, 0), white)));
    EXPECT_EQ(d.color_buffer(), 0u);
    EXPECT_EQ(d.normal_buffer(), 0u);
    EXPECT_EQ(d.num_vertices(), 2u);
}

// A change of colouring sends the new attribute only: positions the buffer already holds stay as they are
// (seen here by moving a point in the GPU buffer behind the upload's back).
TEST(BufferHandOver, UnchangedPositionsAreNotSentAgain) {
    auto cloud = std::make_unique<tq::PointCloud>();
    cloud->add_vertex(Vec3f(-1, 0, 0));
    cloud->add_vertex(Vec3f(1, 0, 0));
    tq::add_property(*cloud, tq::prop::color, green);
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    tq::PointsDrawable d("vertices", cloud.get());
    d.set_point_size(5);
    d.set_lighting(false);
    d.update();
    draw(d, *camera);
    Vec3f moved(0, 1, 0);
    glBindBuffer(GL_ARRAY_BUFFER, d.vertex_buffer());
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(Vec3f), moved.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    d.set_property_coloring(State::VERTEX, "v:color");
    d.update();
    Image img = draw(d, *camera);
    EXPECT_TRUE(saved(img, "hand_over_kept_positions", colour_at(img, *camera, moved, green)));
    EXPECT_NE(d.color_buffer(), 0u);

    // New positions are sent.
    cloud->points()[0] = Vec3f(-1, -1, 0);
    d.update();
    img = draw(d, *camera);
    EXPECT_TRUE(saved(img, "hand_over_new_positions",
                      colour_at(img, *camera, Vec3f(-1, -1, 0), green) &&
                          img.is_background(draw_test::pixel_of(camera->projectedCoordinatesOf(moved).x),
                                            draw_test::row_of(camera->projectedCoordinatesOf(moved).y))));
}

// A scalar colouring written straight into the texture-coordinate buffer: a recolour of the same cloud
// refills that buffer in place, a cloud that grew gets a buffer of its new size; the colours follow.
TEST(BufferHandOver, ScalarRecolourRefillsItsBuffer) {
    auto cloud = std::make_unique<tq::PointCloud>();
    cloud->add_vertex(Vec3f(-1, 0, 0));
    cloud->add_vertex(Vec3f(1, 0, 0));
    auto rising = cloud->add_vertex_property<float>("v:rising");
    rising[0] = 0.0f;
    rising[1] = 10.0f;
    auto falling = cloud->add_vertex_property<double>("v:falling");
    falling[0] = 5.0;
    falling[1] = -5.0;
    const auto map = two_colour_map();
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    tq::PointsDrawable d("vertices", cloud.get());
    d.set_point_size(5);
    d.set_lighting(false);

    const auto colour = [&](const std::string &field) {
        d.set_scalar_coloring(State::VERTEX, field, map.get(), 0.0f, 0.0f);
        d.update();
        return draw(d, *camera);
    };
    Image img = colour("v:rising");
    EXPECT_TRUE(saved(img, "hand_over_refill_rising",
                      colour_at(img, *camera, Vec3f(-1, 0, 0), red) && colour_at(img, *camera, Vec3f(1, 0, 0), blue)));
    const unsigned int buffer = d.texcoord_buffer();
    ASSERT_NE(buffer, 0u);

    img = colour("v:falling");
    EXPECT_TRUE(saved(img, "hand_over_refill_falling",
                      colour_at(img, *camera, Vec3f(-1, 0, 0), blue) && colour_at(img, *camera, Vec3f(1, 0, 0), red)));
    EXPECT_EQ(d.texcoord_buffer(), buffer);
    GLint64 bytes = 0;
    glBindBuffer(GL_ARRAY_BUFFER, d.texcoord_buffer());
    glGetBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(bytes, static_cast<GLint64>(2 * sizeof(Vec2f)));

    const auto v = cloud->add_vertex(Vec3f(0, 1, 0));
    rising[v] = 6.0f;
    img = colour("v:rising");
    glBindBuffer(GL_ARRAY_BUFFER, d.texcoord_buffer());
    glGetBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(bytes, static_cast<GLint64>(3 * sizeof(Vec2f)));
    // 6 of [0, 10] lies on the map's right half.
    EXPECT_TRUE(saved(img, "hand_over_refill_grown",
                      colour_at(img, *camera, Vec3f(-1, 0, 0), red) && colour_at(img, *camera, Vec3f(1, 0, 0), blue) &&
                          colour_at(img, *camera, Vec3f(0, 1, 0), blue)));
}

// Graph edges: indexed in the uniform colour, then as a segment list in their own colours.
TEST(BufferHandOver, GraphLines) {
    auto graph = std::make_unique<tq::Graph>();
    const auto a = graph->add_vertex(Vec3f(-1.5f, -1, 0));
    const auto b = graph->add_vertex(Vec3f(0, 1, 0));
    const auto c = graph->add_vertex(Vec3f(1.5f, -1, 0));
    graph->add_edge(a, b);
    graph->add_edge(b, c);
    auto colors = graph->add_edge_property<Vec3f>("e:color");
    colors[0] = red;
    colors[1] = blue;
    const auto camera = draw_test::front_camera(size, size, Camera::ORTHOGRAPHIC);
    tq::LinesDrawable d("edges", graph.get());
    d.set_lighting(false);
    d.set_line_width(3);
    d.set_uniform_coloring(Vec4f(1, 1, 1, 1));
    d.update();
    Image img = draw(d, *camera);
    const Vec3f left_middle(-0.75f, 0, 0), right_middle(0.75f, 0, 0);
    EXPECT_TRUE(saved(img, "hand_over_lines_uniform",
                      colour_at(img, *camera, left_middle, white) && colour_at(img, *camera, right_middle, white)));
    EXPECT_NE(d.element_buffer(), 0u);

    d.set_property_coloring(State::EDGE, "e:color");
    d.update();
    img = draw(d, *camera);
    EXPECT_TRUE(saved(img, "hand_over_lines_edges",
                      colour_at(img, *camera, left_middle, red) && colour_at(img, *camera, right_middle, blue)));
    EXPECT_EQ(d.element_buffer(), 0u);
    EXPECT_EQ(d.num_vertices(), 4u);
}

// A triangle mesh: indexed with vertex colours, then three corners per face with face colours.
TEST(BufferHandOver, TriangleMeshPaths) {
    auto mesh = buffer_test::two_triangles(); // the unit square, split along its diagonal (0,0)-(1,1)
    for (Vec3f &p : mesh->points())
        p = p * 2.0f - Vec3f(1, 1, 0);
    mesh->add_vertex_property<Vec3f>("v:color", green);
    auto face_colors = mesh->add_face_property<Vec3f>("f:color");
    face_colors[0] = red;
    face_colors[1] = blue;
    const auto camera = draw_test::front_camera(size, size, Camera::ORTHOGRAPHIC);
    tq::TrianglesDrawable d("faces", mesh.get());
    d.set_lighting(false);
    const Vec3f below_diagonal(0.5f, -0.5f, 0), above_diagonal(-0.5f, 0.5f, 0);

    d.set_property_coloring(State::VERTEX, "v:color");
    d.update();
    Image img = draw(d, *camera);
    EXPECT_TRUE(
        saved(img, "hand_over_triangles_indexed",
              colour_at(img, *camera, below_diagonal, green) && colour_at(img, *camera, above_diagonal, green)));
    EXPECT_EQ(d.num_indices(), 6u);

    d.set_property_coloring(State::FACE, "f:color");
    d.update();
    img = draw(d, *camera);
    EXPECT_TRUE(saved(img, "hand_over_triangles_faces",
                      colour_at(img, *camera, below_diagonal, red) && colour_at(img, *camera, above_diagonal, blue)));
    EXPECT_EQ(d.element_buffer(), 0u);
    EXPECT_EQ(d.num_vertices(), 6u);
}

// Surface-mesh faces on the polygon path, uniform and by a scalar field on faces; the border faces of a
// polyhedral mesh.
TEST(BufferHandOver, MeshTriangles) {
    auto mesh = buffer_test::quad_row(2, true); // x from 0 to 2, y from 0 to 2
    for (Vec3f &p : mesh->points())
        p -= Vec3f(1, 1, 0);
    auto value = mesh->add_face_property<int>("f:value");
    value[0] = 1;
    value[1] = 5;
    value[2] = 5;
    const auto map = two_colour_map();
    const auto camera = draw_test::front_camera(size, size, Camera::ORTHOGRAPHIC);
    tq::TrianglesDrawable d("faces", mesh.get());
    d.set_lighting(false);
    d.set_uniform_coloring(Vec4f(1, 1, 1, 1));
    d.update();
    Image img = draw(d, *camera);
    const Vec3f first_quad(-0.5f, -0.5f, 0), second_quad(0.5f, -0.5f, 0), roof(0.5f, 0.3f, 0);
    EXPECT_TRUE(saved(img, "hand_over_faces_uniform",
                      colour_at(img, *camera, first_quad, white) && colour_at(img, *camera, second_quad, white) &&
                          colour_at(img, *camera, roof, white) && img.is_background(4, 4)));

    d.set_scalar_coloring(State::FACE, "f:value", map.get(), 0.0f, 0.0f);
    d.update();
    img = draw(d, *camera);
    EXPECT_TRUE(saved(img, "hand_over_faces_scalar",
                      colour_at(img, *camera, first_quad, red) && colour_at(img, *camera, second_quad, blue)));
    EXPECT_EQ(d.element_buffer(), 0u);

    auto cells = buffer_test::two_cells();
    tq::TrianglesDrawable border("faces:border", cells.get());
    border.set_lighting(false);
    border.set_uniform_coloring(Vec4f(0, 1, 0, 1));
    border.update();
    img = draw(border, *camera);
    EXPECT_TRUE(saved(img, "hand_over_cells_border", colour_at(img, *camera, Vec3f(0.1f, 0.1f, 1.0f), green)));
    EXPECT_EQ(border.num_indices(), 18u);
}

} // namespace
