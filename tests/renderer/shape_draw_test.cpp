// Overlays in window pixels, textured and program-less quads, and the gizmos drawn through a lines drawable.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/log_records.h"
#include "draw_test_support.h"
#include "gl_test_environment.h"
#include "gl_test_support.h"

#include <tavmar/core/point_cloud.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/key_frame_interpolator.h>
#include <tavmar/renderer/manipulated_frame.h>
#include <tavmar/renderer/manipulator.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/shape.h>
#include <tavmar/renderer/texture.h>

namespace {

using draw_test::Canvas;
using draw_test::Image;
using tq::Rectf;
using tq::Vec2f;
using tq::Vec3f;
using tq::Vec4f;
namespace shape = tq::shape;

constexpr int width = 80;
constexpr int height = 60;
const Vec4f white(1, 1, 1, 1);

// Red at the start of the map, blue at its end.
std::unique_ptr<tq::Texture> red_to_blue() {
    return std::unique_ptr<tq::Texture>(tq::Texture::create({255, 0, 0, 255, 0, 0, 255, 255}, 2, 1, 4,
                                                            tq::Texture::CLAMP_TO_EDGE, tq::Texture::NEAREST));
}

// A filled rectangle covers columns min x to max x - 1 and rows min y + 1 to max y: the window convention with
// the one-pixel offset of the y flip.
TEST(ShapeDraw, FilledRectangleCoversItsPixels) {
    Canvas canvas(width, height);
    glDisable(GL_DEPTH_TEST);
    shape::draw_quad_filled(Rectf(10, 5, 30, 25), white, width, height, 0.0f);
    const Image img = canvas.image();
    const tq::Vec4i box = img.drawn_box();
    EXPECT_EQ(box, tq::Vec4i(10, 6, 29, 25)) << img.save("overlay_filled");
    EXPECT_EQ(img.count_drawn(), 20 * 20);
}

// Wires lie on the rectangle's border within a pixel; a rectangle of zero height is a one-pixel line.
TEST(ShapeDraw, WireRectangleZeroHeightTickAndLine) {
    struct Case {
        const char *name;
        void (*draw)();
        tq::Vec4i box; // expected drawn box, within a pixel
    };
    const Case cases[] = {
        {"wire", [] { shape::draw_quad_wire(Rectf(10, 10, 40, 30), white, width, height, 0.0f); },
         tq::Vec4i(10, 11, 40, 31)},
        {"tick", [] { shape::draw_quad_wire(Rectf(50, 40, 70, 40), white, width, height, 0.0f); },
         tq::Vec4i(50, 41, 70, 41)},
        {"line", [] { shape::draw_line_wire(Vec2f(5, 50), Vec2f(5, 58), white, width, height, 0.0f); },
         tq::Vec4i(5, 50, 5, 58)},
    };
    for (const Case &c : cases) {
        Canvas canvas(width, height);
        glDisable(GL_DEPTH_TEST);
        c.draw();
        const Image img = canvas.image();
        const tq::Vec4i box = img.drawn_box();
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(box[i], c.box[i], 1) << c.name << " " << img.save(std::string("overlay_") + c.name);
        if (c.box[1] == c.box[3] && c.box[0] != c.box[2]) {
            EXPECT_EQ(box[1], box[3]) << "one row";
        }
        if (c.box[0] == 10) {
            EXPECT_TRUE(img.is_background(25, 20)) << "hollow";
            EXPECT_NEAR(img.count_drawn(), 2 * 30 + 2 * 20, 2) << img.save("overlay_wire");
        }
    }
}

// A concave polygon is filled exactly; a two-vertex polygon draws nothing and says nothing.
TEST(ShapeDraw, Polygons) {
    const tq::Polygon2f l_shape = {Vec2f(10, 10), Vec2f(50, 10), Vec2f(50, 30),
                                   Vec2f(30, 30), Vec2f(30, 50), Vec2f(10, 50)};
    Canvas canvas(width, height);
    glDisable(GL_DEPTH_TEST);
    tav_test::LogRecords log;
    shape::draw_polygon_filled(l_shape, white, width, height, 0.0f);
    shape::draw_polygon_wire(tq::Polygon2f{Vec2f(1, 1), Vec2f(70, 50)}, white, width, height, 0.0f);
    shape::draw_polygon_filled(tq::Polygon2f{Vec2f(1, 1), Vec2f(70, 50)}, white, width, height, 0.0f);
    EXPECT_TRUE(log.messages().empty());
    const Image img = canvas.image();
    EXPECT_EQ(img.count_drawn(), 40 * 20 + 20 * 20) << img.save("overlay_polygon");
    EXPECT_TRUE(img.is_background(40, 40)) << "the notch " << img.save("overlay_polygon");
    EXPECT_FALSE(img.is_background(20, 40));
}

// A colour map shown upright has its first colour at the bottom, and the whole texture fills the rectangle.
TEST(ShapeDraw, TexturedRectangles) {
    const auto map = red_to_blue();
    Canvas canvas(width, height);
    glDisable(GL_DEPTH_TEST);
    shape::draw_quad_filled_vertical(Rectf(5, 5, 15, 55), map->id(), width, height, 0.0f);
    shape::draw_quad_filled(Rectf(40, 5, 70, 20), map->id(), width, height, 0.0f);
    const Image img = canvas.image();
    EXPECT_TRUE(img.is(10, 54, Vec3f(1, 0, 0))) << img.save("overlay_textured");
    EXPECT_TRUE(img.is(10, 7, Vec3f(0, 0, 1))) << img.save("overlay_textured");
    EXPECT_TRUE(img.is(42, 12, Vec3f(1, 0, 0))) << img.save("overlay_textured");
    EXPECT_TRUE(img.is(68, 12, Vec3f(0, 0, 1))) << img.save("overlay_textured");
}

TEST(ShapeDraw, FullScreenAndPartialQuads) {
    const auto map = red_to_blue();
    {
        Canvas canvas(width, height);
        glDisable(GL_DEPTH_TEST);
        shape::draw_full_screen_quad(map->id(), 0.0f);
        const Image img = canvas.image();
        EXPECT_EQ(img.count_drawn(), width * height) << img.save("overlay_full_screen");
        EXPECT_TRUE(img.is(0, 30, Vec3f(1, 0, 0)));
        EXPECT_TRUE(img.is(width - 1, 30, Vec3f(0, 0, 1)));
    }
    // The program-less quad with the caller's program: the lower-left quarter.
    tq::ShaderProgram *program = tq::ShaderManager::get_program("screen_space/screen_space_texture");
    ASSERT_NE(program, nullptr);
    Canvas canvas(width, height);
    glDisable(GL_DEPTH_TEST);
    program->bind();
    program->set_uniform("depth", 0.0f);
    program->bind_texture("textureID", map->id(), 0, GL_TEXTURE_2D);
    shape::draw_quad(0, 3, 0, 0, width / 2, height / 2, width, height, 0.0f);
    program->release_texture(GL_TEXTURE_2D);
    program->release();
    const Image img = canvas.image();
    EXPECT_EQ(img.drawn_box(), tq::Vec4i(0, height / 2, width / 2 - 1, height - 1)) << img.save("overlay_quad");
    EXPECT_EQ(img.count_drawn(), width * height / 4);
}

// A missing program is reported three times from one place, then not again.
TEST(ShapeDraw, MissingProgramIsReportedThreeTimes) {
    tav_test::TempDir empty;
    tq::ShaderManager::terminate();
    {
        tav_test::ScopedResourceDir resources(empty.path());
        tav_test::LogRecords log;
        for (int i = 0; i < 6; ++i)
            shape::draw_full_screen_quad(1u, 0.0f);
        int reports = 0;
        for (const std::string &m : log.errors())
            reports += m.find("Shader doesn't exist: screen_space/screen_space_texture. ") == 0 ? 1 : 0;
        EXPECT_EQ(reports, 3);
    }
    tq::ShaderManager::terminate();
}

TEST(ShapeDraw, GizmosBuildTheirGeometryOnce) {
    const auto camera = draw_test::front_camera(width, height, tq::Camera::PERSPECTIVE);
    Canvas canvas(width, height);
    tq::LinesDrawable box("box");
    shape::draw_box_wire(&box, camera->modelViewProjectionMatrix(), tq::Mat4f::identity(), true);
    EXPECT_EQ(box.num_vertices(), 48u);
    shape::draw_box_wire(&box, camera->modelViewProjectionMatrix(), tq::Mat4f::identity(), false);
    EXPECT_EQ(box.num_vertices(), 48u) << "corner stubs both times";
    shape::draw_box_wire(nullptr, camera->modelViewProjectionMatrix(), tq::Mat4f::identity(), false);

    tq::LinesDrawable circles("circles");
    shape::draw_sphere_big_circles(&circles, camera->modelViewProjectionMatrix(), tq::Mat4f::translation(1.5f, 0, 0),
                                   true);
    EXPECT_EQ(circles.num_vertices(), 156u);
    EXPECT_EQ(circles.num_indices(), 306u);
    EXPECT_EQ(circles.coloring_method(), tq::State::COLOR_PROPERTY);
    const Image img = canvas.image();
    // The box corners and the circles' rightmost point.
    const Vec3f corner = camera->projectedCoordinatesOf(Vec3f(0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(img.is(draw_test::pixel_of(corner.x), draw_test::row_of(corner.y), Vec3f(0, 0, 1)) ||
                img.is(draw_test::pixel_of(corner.x) - 1, draw_test::row_of(corner.y), Vec3f(1, 0, 0)) ||
                !img.is_background(draw_test::pixel_of(corner.x), draw_test::row_of(corner.y)))
        << img.save("gizmos");
    const Vec3f east = camera->projectedCoordinatesOf(Vec3f(2.5f, 0, 0));
    EXPECT_NEAR(img.drawn_box()[2], east.x, 1.5) << img.save("gizmos");
}

// The manipulated model's box: corner stubs around the model's box, moved with the frame.
TEST(ShapeDraw, ManipulatorDrawsTheMovedBox) {
    const auto camera = draw_test::front_camera(width, height, tq::Camera::ORTHOGRAPHIC);
    tq::PointCloud cloud;
    cloud.add_vertex(Vec3f(-1, -0.5f, 0));
    cloud.add_vertex(Vec3f(1, 0.5f, 0));
    tq::Manipulator manipulator(&cloud);
    manipulator.frame()->translate(Vec3f(0.5f, 0, 0));
    Canvas canvas(width, height);
    manipulator.draw_frame(nullptr);
    EXPECT_EQ(canvas.image().count_drawn(), 0);
    manipulator.draw_frame(camera.get());
    const Image img = canvas.image();
    const Vec3f low = camera->projectedCoordinatesOf(Vec3f(-0.5f, -0.5f, 0));
    const Vec3f high = camera->projectedCoordinatesOf(Vec3f(1.5f, 0.5f, 0));
    const tq::Vec4i box = img.drawn_box();
    EXPECT_NEAR(box[0], low.x, 1.0) << img.save("manipulator_box");
    EXPECT_NEAR(box[2], high.x, 1.0) << img.save("manipulator_box");
    EXPECT_NEAR(box[1], high.y, 1.0) << img.save("manipulator_box");
    EXPECT_NEAR(box[3], low.y, 1.0) << img.save("manipulator_box");
    // Only stubs: the middle of the top edge is empty.
    EXPECT_TRUE(img.is_background(draw_test::pixel_of((low.x + high.x) / 2), draw_test::row_of(high.y)));
}

// The camera path and the key-frame glyphs are drawn in the colours given at their first call.
TEST(ShapeDraw, KeyFramePathAndCameras) {
    const auto camera = draw_test::front_camera(width, height, tq::Camera::PERSPECTIVE);
    tq::KeyFrameInterpolator path;
    path.add_keyframe(tq::Frame(Vec3f(-1.5f, 0, 0), tq::Quatf()), 0.0f);
    path.add_keyframe(tq::Frame(Vec3f(0, 0.8f, 0), tq::Quatf()), 1.0f);
    path.add_keyframe(tq::Frame(Vec3f(1.5f, 0, 0), tq::Quatf()), 2.0f);
    tav_test::LogRecords log;
    Canvas canvas(width, height);
    path.draw_path(camera.get(), 3.0f, Vec4f(1, 1, 0, 1));
    path.draw_cameras(camera.get(), 0.5f, Vec4f(0, 1, 1, 1));
    const Image img = canvas.image();
    EXPECT_EQ(log.count(el::Level::Warning) + log.count(el::Level::Error), 0u);
    const Vec3f top = camera->projectedCoordinatesOf(Vec3f(0, 0.8f, 0));
    const Vec4f path_colour = img.color(draw_test::pixel_of(top.x), draw_test::row_of(top.y) + 1);
    EXPECT_GT(path_colour.x + path_colour.y, 0.5f) << img.save("key_frames");
    // A glyph hangs in front of each key frame's eye (its image plane lies along -z).
    const Vec3f glyph = camera->projectedCoordinatesOf(Vec3f(1.5f, 0, -0.3f));
    EXPECT_FALSE(img.is_background(draw_test::pixel_of(glyph.x), draw_test::row_of(glyph.y))) << img.save("key_frames");
}

} // namespace
