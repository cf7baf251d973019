// The clipping plane: the uniforms and clip distances it hands to programs, the half-space and the slab it
// removes from drawn points, lines and triangles, whole primitives dropped on request, and its own drawing.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draw_test_support.h"
#include "gl_test_environment.h"

#include <tavmar/renderer/clipping_plane.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/manipulated_frame.h>
#include <tavmar/renderer/manipulator.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/shader_program.h>

namespace {

using draw_test::Canvas;
using draw_test::Image;
using tq::ClippingPlane;
using tq::Vec3f;
using tq::Vec4f;

// Side of the square canvas in pixels. The camera gets the same size, which is what lets projected
// coordinates be used as pixel positions.
constexpr int size = 96;

// Every test starts from a fresh plane and leaves none behind.
class ClippingPlaneTest : public ::testing::Test {
protected:
    void SetUp() override { ClippingPlane::terminate(); }
    void TearDown() override { ClippingPlane::terminate(); }
    // Asks for the instance on every call; a stored pointer would go stale after terminate().
    ClippingPlane *plane() { return ClippingPlane::instance(); }
};

// Looks the program up by name first, so the shader files are loaded only when it is not there
// yet. The result can still be null if creation fails, which the caller has to check.
tq::ShaderProgram *lines_program() {
    tq::ShaderProgram *p = tq::ShaderManager::get_program("lines/lines_plain_color");
    if (!p)
        p = tq::ShaderManager::create_program_from_files(
            "lines/lines_plain_color",
            {{tq::ShaderProgram::POSITION, "vtx_position"}, {tq::ShaderProgram::COLOR, "vtx_color"}}, {}, false);
    return p;
}

Vec4f uniform4(tq::ShaderProgram *p, const char *name) {
    Vec4f v;
    glGetUniformfv(p->get_program(), glGetUniformLocation(p->get_program(), name), v.data());
    return v;
}

int uniform_int(tq::ShaderProgram *p, const char *name) {
    // With an unknown name GL reports an error and leaves v alone, so a missing uniform reads as
    // -1 and fails a check for 0 as well as one for 1.
    GLint v = -1;
    glGetUniformiv(p->get_program(), glGetUniformLocation(p->get_program(), name), &v);
    return v;
}

TEST_F(ClippingPlaneTest, ProgramStateDisabledAndEnabled) {
    tq::ShaderProgram *p = lines_program();
    ASSERT_NE(p, nullptr);
    plane()->fit_scene(Vec3f(0, 0, 0), 2.0f);
    // set_program is what hands the plane's state to GL, so the test calls it again after each
    // change and before reading anything back.
    plane()->set_program(p);
    EXPECT_FALSE(glIsEnabled(GL_CLIP_DISTANCE0));
    EXPECT_FALSE(glIsEnabled(GL_CLIP_DISTANCE1));
    EXPECT_EQ(uniform_int(p, "clippingPlaneEnabled"), 0);
    EXPECT_EQ(uniform_int(p, "crossSectionEnabled"), 0);
    // The clip distance of a point is its dot product with this vector, here -z. It is negative
    // for z > 0, so that side is removed.
    EXPECT_EQ(uniform4(p, "clippingPlane0"), Vec4f(0, 0, -1, 0)) << "sent also while disabled";

    plane()->set_enabled(true);
    plane()->set_program(p);
    EXPECT_TRUE(glIsEnabled(GL_CLIP_DISTANCE0));
    EXPECT_FALSE(glIsEnabled(GL_CLIP_DISTANCE1));
    EXPECT_EQ(uniform_int(p, "clippingPlaneEnabled"), 1);
    EXPECT_EQ(uniform4(p, "clippingPlane0"), Vec4f(0, 0, -1, 0));
    const Vec4f plane1 = uniform4(p, "clippingPlane1");
    EXPECT_EQ(Vec3f(plane1.x, plane1.y, plane1.z), Vec3f(0, 0, 1));
    // The second plane faces the other way: z + 0.002 >= 0 keeps points down to z = -0.002. The
    // default slab is thus a thousandth of the scene radius 2 thick.
    EXPECT_FLOAT_EQ(plane1.w, 2.0f * 0.001f);

    plane()->set_discard_primitives(p, true);
    EXPECT_EQ(uniform_int(p, "planeClippingDiscard"), 1);
    plane()->set_cross_section(true);
    plane()->set_program(p);
    // The same request as before, now with a slab in use, where it has to be turned down.
    plane()->set_discard_primitives(p, true);
    EXPECT_TRUE(glIsEnabled(GL_CLIP_DISTANCE1));
    EXPECT_EQ(uniform_int(p, "crossSectionEnabled"), 1);
    EXPECT_EQ(uniform_int(p, "planeClippingDiscard"), 0) << "never in cross-section mode";

    // The cross section is still switched on here; disabling the plane has to turn off both clip
    // distances all the same.
    plane()->set_enabled(false);
    plane()->set_program(p);
    EXPECT_FALSE(glIsEnabled(GL_CLIP_DISTANCE0));
    EXPECT_FALSE(glIsEnabled(GL_CLIP_DISTANCE1));
}

TEST_F(ClippingPlaneTest, PlacementAndRange) {
    plane()->fit_scene(Vec3f(10, 20, 30), 5.0f);
    EXPECT_EQ(plane()->center(), Vec3f(10, 20, 30));
    // A quarter turn about y takes the normal from +z to +x, so the plane becomes x = 10.
    plane()->manipulator()->frame()->setOrientation(tq::Quatf(Vec3f(0, 1, 0), 1.5707964f));
    EXPECT_NEAR((plane()->normal() - Vec3f(1, 0, 0)).length(), 0.0f, 1e-6f);
    EXPECT_NEAR(plane()->plane0().value(Vec3f(11, 0, 0)), 1.0f, 1e-5f);
    EXPECT_NEAR(plane()->plane1().point().x, 10.0f + 5.0f * 0.001f, 1e-4f);

    // Translations go along the normal only.
    tq::Vec3f step(3, 4, 0);
    // Only the part along the normal survives: of (3, 4, 0) the 3 moves x from 10 to 13, and the 4
    // is dropped, so y stays 20.
    plane()->manipulator()->frame()->translate(step);
    EXPECT_NEAR(plane()->center().y, 20.0f, 1e-5f);
    EXPECT_NEAR(plane()->center().x, 13.0f, 1e-5f);

    EXPECT_TRUE(plane()->is_point_within_range(Vec3f(100, 0, 0), 0.0f)) << "disabled: everything";
    plane()->set_enabled(true);
    // The plane is now at x = 13. The point at 12 is behind it, while the one at 14 is 1 in front:
    // a margin of 0.5 does not reach it, 1.5 does.
    EXPECT_TRUE(plane()->is_point_within_range(Vec3f(12, 0, 0), 0.0f));
    EXPECT_FALSE(plane()->is_point_within_range(Vec3f(14, 0, 0), 0.5f));
    EXPECT_TRUE(plane()->is_point_within_range(Vec3f(14, 0, 0), 1.5f));
}

// Points in front of the plane (z > 0, towards the camera) are removed; a slab keeps only what lies within
// its width behind the plane.
TEST_F(ClippingPlaneTest, RemovesTheHalfSpaceAndKeepsTheSlab) {
    const auto camera = draw_test::front_camera(size, size, tq::Camera::ORTHOGRAPHIC);
    // One point 0.5 in front of the plane, one 0.3 behind and one 1.2 behind, spread along x so
    // that they fall on different pixels.
    const std::vector<Vec3f> points = {Vec3f(-1, 0, 0.5f), Vec3f(0, 0, -0.3f), Vec3f(1, 0, -1.2f)};
    // The rule has to hold for each of these ways of drawing a point.
    for (const auto type : {tq::PointsDrawable::PLAIN, tq::PointsDrawable::SPHERE, tq::PointsDrawable::SURFEL}) {
        tq::PointsDrawable d("points");
        d.update_vertex_buffer(points);
        d.update_normal_buffer(std::vector<Vec3f>(3, Vec3f(0, 0, 1)));
        d.set_uniform_coloring(Vec4f(1, 1, 1, 1));
        d.set_point_size(5);
        d.set_impostor_type(type);
        // Looks at the pixel under the projected centre of the point. The camera's window
        // coordinates start at the top left.
        const auto drawn = [&](int i, const Image &img) {
            const Vec3f w = camera->projectedCoordinatesOf(points[i]);
            return !img.is_background(draw_test::pixel_of(w.x), draw_test::row_of(w.y));
        };
        const std::string name = "clipping_points_" + std::to_string(type);
        plane()->fit_scene(Vec3f(0, 0, 0), 1.0f);
        plane()->set_enabled(true);
        {
            Canvas canvas(size, size);
            d.draw(camera.get());
            const Image img = canvas.image();
            // The streamed part runs only when the check fails, so an image is written just for
            // failures.
            EXPECT_FALSE(drawn(0, img)) << img.save(name);
            EXPECT_TRUE(drawn(1, img)) << img.save(name);
            EXPECT_TRUE(drawn(2, img)) << img.save(name);
        }
        plane()->set_cross_section(true);
        // The slab reaches from z = 0 down to -0.6, so the point at -0.3 stays and the one at -1.2
        // goes.
        plane()->set_cross_section_width(0.6f);
        {
            Canvas canvas(size, size);
            d.draw(camera.get());
            const Image img = canvas.image();
            EXPECT_FALSE(drawn(0, img)) << img.save(name + "_slab");
            EXPECT_TRUE(drawn(1, img)) << img.save(name + "_slab");
            EXPECT_FALSE(drawn(2, img)) << img.save(name + "_slab");
        }
        // The plane is shared by all passes of the loop, so its switches are reset here; the next
        // pass expects a plain half-space first.
        plane()->set_cross_section(false);
        plane()->set_enabled(false);
    }
}

// A plane through the origin facing +x cuts a quad and a segment in half, or drops them whole on request.
TEST_F(ClippingPlaneTest, CutsOrDropsWholePrimitives) {
    const auto camera = draw_test::front_camera(size, size, tq::Camera::ORTHOGRAPHIC);
    plane()->fit_scene(Vec3f(0, 0, 0), 1.0f);
    // Turns the normal to +x, so everything with x > 0 is on the removed side.
    plane()->manipulator()->frame()->setOrientation(tq::Quatf(Vec3f(0, 1, 0), 1.5707964f));
    plane()->set_enabled(true);
    // Sample points away from the cut at x = 0: one in each half of the quad and one on the left
    // half of the segment.
    const Vec3f left = camera->projectedCoordinatesOf(Vec3f(-0.5f, 0.5f, 0));
    const Vec3f right = camera->projectedCoordinatesOf(Vec3f(0.5f, 0.5f, 0));
    const Vec3f lower_left = camera->projectedCoordinatesOf(Vec3f(-0.5f, -1, 0));
    for (const bool discard : {false, true}) {
        tq::TrianglesDrawable quad("quad");
        quad.update_vertex_buffer({Vec3f(-1, 0, 0), Vec3f(1, 0, 0), Vec3f(1, 1, 0), Vec3f(-1, 1, 0)});
        // The quad is split along the diagonal from (-1, 0) to (1, 1), and each triangle has
        // corners on both sides of the plane.
        quad.update_element_buffer(std::vector<unsigned int>{0, 1, 2, 0, 2, 3});
        quad.set_lighting(false);
        quad.set_plane_clip_discard_primitive(discard);
        tq::LinesDrawable line("line");
        line.update_vertex_buffer({Vec3f(-1, -1, 0), Vec3f(1, -1, 0)});
        line.set_uniform_coloring(Vec4f(1, 1, 1, 1));
        line.set_plane_clip_discard_primitive(discard);
        Canvas canvas(size, size);
        quad.draw(camera.get());
        line.draw(camera.get());
        const Image img = canvas.image();
        const std::string name = discard ? "clipping_discard" : "clipping_cut";
        // Both triangles reach x = 1, so both are cut.
        EXPECT_EQ(img.is_background(draw_test::pixel_of(left.x), draw_test::row_of(left.y)), discard) << img.save(name);
        // The right side is empty in both modes, whether it was cut away or went with the whole
        // triangle.
        EXPECT_TRUE(img.is_background(draw_test::pixel_of(right.x), draw_test::row_of(right.y))) << img.save(name);
        // The segment runs from x = -1 to 1 across the plane. Cutting leaves its left half,
        // discarding leaves nothing.
        EXPECT_EQ(img.is_background(draw_test::pixel_of(lower_left.x), draw_test::row_of(lower_left.y)), discard)
            << img.save(name);
    }
}

TEST_F(ClippingPlaneTest, DrawsItselfOnlyWhenEnabledAndVisible) {
    const auto camera = draw_test::front_camera(size, size, tq::Camera::PERSPECTIVE);
    plane()->fit_scene(Vec3f(0, 0, 0), 1.0f);
    {
        Canvas canvas(size, size);
        // A fresh plane is disabled, so this draw has to leave the canvas empty.
        plane()->draw(camera.get());
        EXPECT_EQ(canvas.image().count_drawn(), 0);
    }
    plane()->set_enabled(true);
    // The other half of the condition: enabled but hidden draws nothing either.
    plane()->set_visible(false);
    {
        Canvas canvas(size, size);
        plane()->draw(camera.get());
        EXPECT_EQ(canvas.image().count_drawn(), 0);
    }
    plane()->set_visible(true);
    // Blending is on before the draw, so the check below notices a draw that leaves it on.
    glEnable(GL_BLEND);
    Canvas canvas(size, size);
    plane()->draw(camera.get());
    const Image img = canvas.image();
    // Drawing the plane must not leave it disabled.
    EXPECT_TRUE(plane()->is_enabled());
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    // A translucent red quad of half size 1 at the origin, with an opaque-coloured outline.
    const Vec3f centre = camera->projectedCoordinatesOf(Vec3f(0, 0, 0));
    const Vec4f inside = img.color(draw_test::pixel_of(centre.x), draw_test::row_of(centre.y));
    // Lit red at a fifth of its strength.
    EXPECT_GT(inside.x, inside.y + 0.05f) << img.save("clipping_plane_drawn");
    EXPECT_LT(inside.x, 0.35f) << img.save("clipping_plane_drawn");
    // The upper right corner of the quad. Rows count from the top, so it is compared with the
    // right edge and the top edge of the drawn box.
    const Vec3f corner = camera->projectedCoordinatesOf(Vec3f(1, 1, 0));
    const tq::Vec4i box = img.drawn_box();
    EXPECT_NEAR(box[2], corner.x, 1.0) << img.save("clipping_plane_drawn");
    EXPECT_NEAR(box[1], corner.y, 1.5) << img.save("clipping_plane_drawn");
}

TEST_F(ClippingPlaneTest, TerminateMakesAFreshPlane) {
    // Enables and draws the plane first, so that terminate() has changed state and a plane already
    // used for drawing to get rid of.
    plane()->set_enabled(true);
    const auto camera = draw_test::front_camera(size, size, tq::Camera::PERSPECTIVE);
    {
        Canvas canvas(size, size);
        plane()->draw(camera.get());
    }
    ClippingPlane::terminate();
    // Asking for the plane again creates a new one with the default state: disabled, and red at an
    // opacity of 0.2.
    EXPECT_FALSE(plane()->is_enabled());
    EXPECT_EQ(plane()->color(), Vec4f(1, 0, 0, 0.2f));
}

} // namespace
