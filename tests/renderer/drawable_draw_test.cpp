// Points, lines and triangles drawn into a framebuffer: where the pixels land, their colours, the impostors'
// sizes and each program's uniforms.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/log_records.h"
#include "draw_test_support.h"
#include "gl_test_environment.h"

#include <tavmar/renderer/clipping_plane.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/texture.h>

namespace {

using draw_test::Canvas;
using draw_test::Image;
using tq::Camera;
using tq::Vec2f;
using tq::Vec3f;
using tq::Vec4f;

constexpr int size = 96;

const Vec3f red(1, 0, 0), green(0, 1, 0), blue(0, 0, 1), white(1, 1, 1);

// A 2 x 1 colour map: red on the left half, blue on the right.
std::unique_ptr<tq::Texture> two_colour_map() {
    return std::unique_ptr<tq::Texture>(tq::Texture::create({255, 0, 0, 255, 0, 0, 255, 255}, 2, 1, 4,
                                                            tq::Texture::CLAMP_TO_EDGE, tq::Texture::NEAREST));
}

// Pixels of the frame within `reach` pixels of (x, y) that are not background.
bool drawn_near(const Image &img, float x, float y, int reach = 1) {
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int px = draw_test::pixel_of(x) + dx, py = draw_test::row_of(y) + dy;
            if (px >= 0 && py >= 0 && px < img.width && py < img.height && !img.is_background(px, py))
                return true;
        }
    return false;
}

::testing::AssertionResult saved(const Image &img, const std::string &name, bool ok) {
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "frame saved as " << img.save(name);
}

// Plain points fall on the pixels the camera's projection gives, in both projections, and nowhere else.
TEST(PointsDrawable, PlainPointsLandWhereTheCameraProjects) {
    const std::vector<Vec3f> points = {Vec3f(0, 0, 0), Vec3f(1, 0.5f, 0), Vec3f(-1.2f, -0.7f, 0.8f),
                                       Vec3f(0.3f, 1.1f, -1.5f)};
    for (const Camera::Type type : {Camera::PERSPECTIVE, Camera::ORTHOGRAPHIC}) {
        const auto camera = draw_test::front_camera(size, size, type);
        tq::PointsDrawable d("points");
        d.update_vertex_buffer(points);
        d.set_uniform_coloring(Vec4f(1, 1, 1, 1));
        Canvas canvas(size, size);
        d.draw(camera.get());
        const Image img = canvas.image();
        const std::string name = type == Camera::PERSPECTIVE ? "points_perspective" : "points_orthographic";
        for (const Vec3f &p : points) {
            const Vec3f w = camera->projectedCoordinatesOf(p);
            EXPECT_TRUE(saved(img, name, drawn_near(img, w.x, w.y))) << p << " projects to " << w;
        }
        EXPECT_EQ(img.count_drawn(), 4) << img.save(name);
    }
}

struct ColouringCase {
    const char *name;
    tq::State::Method method;
    bool with_texture;
    bool color_buffer;
    Vec3f left;  // expected colour of the point at x < 0
    Vec3f right; // and at x > 0
};

// The four colourings of the points drawable, and the programs they fall back to.
TEST(PointsDrawable, Colourings) {
    const ColouringCase cases[] = {
        {"uniform", tq::State::UNIFORM_COLOR, true, true, white, white},
        {"property", tq::State::COLOR_PROPERTY, true, true, green, blue},
        {"property_without_colours", tq::State::COLOR_PROPERTY, false, false, white, white},
        {"scalar", tq::State::SCALAR_FIELD, true, true, red, blue},
        {"scalar_without_map", tq::State::SCALAR_FIELD, false, true, green, blue},
        {"texture", tq::State::TEXTURE, true, false, red, blue},
    };
    const auto map = two_colour_map();
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    // Spheres find their colour once per sphere, plain points once per point: both show the same colours.
    for (const auto type : {tq::PointsDrawable::PLAIN, tq::PointsDrawable::SPHERE}) {
        for (const ColouringCase &c : cases) {
            tq::PointsDrawable d("points");
            d.set_point_size(3);
            d.set_impostor_type(type);
            d.set_lighting(false);
            d.update_vertex_buffer({Vec3f(-1, 0, 0), Vec3f(1, 0, 0)});
            if (c.color_buffer)
                d.update_color_buffer({green, blue});
            d.update_texcoord_buffer({Vec2f(0.25f, 0.5f), Vec2f(0.75f, 0.5f)});
            d.set_uniform_coloring(Vec4f(1, 1, 1, 1));
            d.set_coloring(c.method, tq::State::VERTEX, "v:whatever");
            d.set_texture(c.with_texture ? map.get() : nullptr);
            Canvas canvas(size, size);
            d.draw(camera.get());
            const Image img = canvas.image();
            const Vec3f l = camera->projectedCoordinatesOf(Vec3f(-1, 0, 0));
            const Vec3f r = camera->projectedCoordinatesOf(Vec3f(1, 0, 0));
            const std::string name = std::string(type == tq::PointsDrawable::SPHERE ? "spheres_" : "points_") + c.name;
            EXPECT_TRUE(saved(img, name,
                              img.is(draw_test::pixel_of(l.x), draw_test::row_of(l.y), c.left) &&
                                  img.is(draw_test::pixel_of(r.x), draw_test::row_of(r.y), c.right)))
                << name;
        }
    }
}

// The highlighted range counts points; a selected drawable is all highlight colour.
TEST(PointsDrawable, HighlightAndSelection) {
    const auto camera = draw_test::front_camera(size, size, Camera::ORTHOGRAPHIC);
    const std::vector<Vec3f> points = {Vec3f(-1, 0, 0), Vec3f(0, 0, 0), Vec3f(1, 0, 0)};
    for (const auto type : {tq::PointsDrawable::PLAIN, tq::PointsDrawable::SPHERE}) {
        tq::PointsDrawable d("points");
        d.update_vertex_buffer(points);
        d.set_uniform_coloring(Vec4f(1, 1, 1, 1));
        d.set_lighting(false);
        d.set_impostor_type(type);
        d.set_point_size(5);
        d.set_highlight_range({1, 1});
        for (const bool highlight : {true, false}) {
            d.set_highlight(highlight);
            for (const bool selected : {false, true}) {
                d.set_selected(selected);
                Canvas canvas(size, size);
                d.draw(camera.get());
                const Image img = canvas.image();
                for (int i = 0; i < 3; ++i) {
                    const Vec3f w = camera->projectedCoordinatesOf(points[static_cast<std::size_t>(i)]);
                    const Vec3f expected = (selected || (highlight && i == 1)) ? red : white;
                    EXPECT_TRUE(img.is(draw_test::pixel_of(w.x), draw_test::row_of(w.y), expected))
                        << "point " << i << " highlight " << highlight << " selected " << selected << " "
                        << img.save("points_highlight");
                }
            }
        }
    }
}

// Plain points with normals are lit by them: a point facing the light is brighter than one lit at a grazing
// angle, a back-facing point takes the distinct back colour, and without lighting the colour stays as set.
TEST(PointsDrawable, PlainPointsAreLitByTheirNormals) {
    const auto camera = draw_test::front_camera(size, size, Camera::ORTHOGRAPHIC);
    const std::vector<Vec3f> points = {Vec3f(-1, 0, 0), Vec3f(0, 0, 0), Vec3f(1, 0, 0)};
    tq::PointsDrawable d("points");
    d.update_vertex_buffer(points);
    d.update_normal_buffer({Vec3f(0, 0, 1), Vec3f(1, 0, 0), Vec3f(0, 0, -1)});
    d.set_uniform_coloring(Vec4f(0.5f, 0.5f, 0.5f, 1));
    d.set_point_size(5);
    d.set_lighting_two_sides(true);
    d.set_distinct_back_color(true);
    d.set_back_color(Vec4f(1, 0, 0, 1));
    const auto colour = [&](const Image &img, std::size_t i) {
        const Vec3f w = camera->projectedCoordinatesOf(points[i]);
        return img.color(draw_test::pixel_of(w.x), draw_test::row_of(w.y));
    };
    {
        Canvas canvas(size, size);
        d.draw(camera.get());
        const Image img = canvas.image();
        EXPECT_GT(colour(img, 0).y, colour(img, 1).y + 0.1f) << img.save("points_lit");
        const Vec4f back = colour(img, 2);
        EXPECT_GT(back.x, back.y + 0.3f) << img.save("points_lit");
        EXPECT_NEAR(back.y, back.z, 1.5f / 255.0f) << img.save("points_lit");
    }
    d.set_lighting(false);
    Canvas canvas(size, size);
    d.draw(camera.get());
    const Image img = canvas.image();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec4f c = colour(img, i);
        EXPECT_TRUE(std::abs(c.x - 0.5f) < 0.01f && std::abs(c.y - 0.5f) < 0.01f && std::abs(c.z - 0.5f) < 0.01f)
            << "point " << i << " " << c << " " << img.save("points_unlit");
    }
}

// Width in pixels of the drawn run through (x0, y) in the row y.
int run_width(const Image &img, int x0, int y) {
    if (img.is_background(x0, y))
        return 0;
    int a = x0, b = x0;
    while (a > 0 && !img.is_background(a - 1, y))
        --a;
    while (b + 1 < img.width && !img.is_background(b + 1, y))
        ++b;
    return b - a + 1;
}

// Height in pixels of the drawn run through (x, y0) in the column x.
int run_height(const Image &img, int x, int y0) {
    if (img.is_background(x, y0))
        return 0;
    int a = y0, b = y0;
    while (a > 0 && !img.is_background(x, a - 1))
        --a;
    while (b + 1 < img.height && !img.is_background(x, b + 1))
        ++b;
    return b - a + 1;
}

// Impostors at the pivot point are point-size pixels wide, whatever the projection; spheres are shaded round.
TEST(PointsDrawable, ImpostorsCoverTheirSize) {
    struct Case {
        tq::PointsDrawable::ImpostorType type;
        Camera::Type projection;
        const char *name;
    };
    const Case cases[] = {{tq::PointsDrawable::PLAIN, Camera::PERSPECTIVE, "plain"},
                          {tq::PointsDrawable::SPHERE, Camera::PERSPECTIVE, "sphere"},
                          {tq::PointsDrawable::SPHERE, Camera::ORTHOGRAPHIC, "sphere_ortho"},
                          {tq::PointsDrawable::SURFEL, Camera::PERSPECTIVE, "surfel"},
                          {tq::PointsDrawable::SURFEL, Camera::ORTHOGRAPHIC, "surfel_ortho"}};
    for (const Case &c : cases) {
        const auto camera = draw_test::front_camera(size, size, c.projection);
        tq::PointsDrawable d("points");
        d.update_vertex_buffer({Vec3f(0, 0, 0)});
        d.update_normal_buffer({Vec3f(0, 0, 1)});
        d.set_impostor_type(c.type);
        d.set_point_size(21);
        d.set_uniform_coloring(Vec4f(1, 0.5f, 0, 1));
        Canvas canvas(size, size);
        d.draw(camera.get());
        const Image img = canvas.image();
        const Vec3f w = camera->projectedCoordinatesOf(Vec3f(0, 0, 0));
        const int cx = draw_test::pixel_of(w.x), cy = draw_test::row_of(w.y);
        EXPECT_NEAR(run_width(img, cx, cy), 21, 1.5) << c.name << " " << img.save(std::string("impostor_") + c.name);
        EXPECT_NEAR(run_height(img, cx, cy), 21, 1.5) << c.name;
        if (c.type != tq::PointsDrawable::PLAIN) {
            // Round: the corners of the enclosing square stay empty.
            EXPECT_TRUE(img.is_background(cx - 9, cy - 9)) << c.name;
            EXPECT_TRUE(img.is_background(cx + 9, cy + 9)) << c.name;
        }
        if (c.type == tq::PointsDrawable::SPHERE) {
            // Lit from the upper right (the default light): brighter there than at the lower left.
            EXPECT_GT(img.color(cx + 4, cy - 4).x, img.color(cx - 6, cy + 6).x) << c.name;
        }
    }
}

// Spheres write the depth of their surface, not of their centre: where a front sphere's flank overlaps the
// cap of a sphere behind it, the flank is nearer than the cap, though the back centre is nearer than the front
// flank's own centre plane would suggest.
TEST(PointsDrawable, SpheresWriteTheirSurfaceDepth) {
    for (const Camera::Type type : {Camera::PERSPECTIVE, Camera::ORTHOGRAPHIC}) {
        const auto camera = draw_test::front_camera(size, size, type);
        const Vec3f front_centre(-0.3f, 0, 0.3f), back_centre(0.3f, 0, -0.3f);
        tq::PointsDrawable back("back"), front("front");
        back.update_vertex_buffer({back_centre});
        back.set_uniform_coloring(Vec4f(0, 0, 1, 1));
        front.update_vertex_buffer({front_centre});
        front.set_uniform_coloring(Vec4f(1, 0, 0, 1));
        for (tq::PointsDrawable *d : {&back, &front}) {
            d->set_impostor_type(tq::PointsDrawable::SPHERE);
            d->set_point_size(30);
            d->set_lighting(false);
        }
        for (const bool front_first : {true, false}) {
            Canvas canvas(size, size);
            (front_first ? front : back).draw(camera.get());
            (front_first ? back : front).draw(camera.get());
            const Image img = canvas.image();
            const Vec3f b = camera->projectedCoordinatesOf(back_centre);
            EXPECT_TRUE(img.is(draw_test::pixel_of(b.x), draw_test::row_of(b.y), red)) << img.save("spheres_depth");
            EXPECT_TRUE(img.is(draw_test::pixel_of(b.x) + 10, draw_test::row_of(b.y), blue))
                << img.save("spheres_depth");
        }
    }
}

// In an orthographic view a sphere covers exactly the pixels whose centres lie inside its outline, a circle of
// point-size pixels across around the projected point, for fractional sizes at every tenth of a pixel.
TEST(PointsDrawable, OrthographicSpheresCoverTheirOutline) {
    const auto camera = draw_test::front_camera(size, size, Camera::ORTHOGRAPHIC);
    std::vector<Vec3f> points;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j)
            points.emplace_back(-1.8f + 0.3917f * static_cast<float>(i) + 0.0041f * static_cast<float>(j),
                                -1.8f + 0.3917f * static_cast<float>(j) + 0.0043f * static_cast<float>(i), 0.0f);
    for (const float point_size : {1.3f, 1.7f, 2.5f, 3.0f, 4.6f, 7.0f}) {
        tq::PointsDrawable d("points");
        d.update_vertex_buffer(points);
        d.set_uniform_coloring(Vec4f(1, 1, 1, 1));
        d.set_lighting(false);
        d.set_impostor_type(tq::PointsDrawable::SPHERE);
        d.set_point_size(point_size);
        Canvas canvas(size, size);
        d.draw(camera.get());
        const Image img = canvas.image();
        int wrong = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Pixel centres in window coordinates (row y spans window y from y - 1 to y).
                float nearest = 1e9f;
                for (const Vec3f &p : points) {
                    const Vec3f w = camera->projectedCoordinatesOf(p);
                    nearest = std::min(
                        nearest, std::hypot(static_cast<float>(x) + 0.5f - w.x, static_cast<float>(y) - 0.5f - w.y));
                }
                const float edge = nearest - 0.5f * point_size;
                if (std::abs(edge) > 0.02f && (edge < 0.0f) == img.is_background(x, y))
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << point_size << " " << img.save("spheres_outline_" + std::to_string(point_size));
    }
}

TEST(PointsDrawable, UnknownImpostorDrawsNothing) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    tq::PointsDrawable d("points");
    d.update_vertex_buffer({Vec3f(0, 0, 0)});
    d.set_impostor_type(static_cast<tq::PointsDrawable::ImpostorType>(3));
    Canvas canvas(size, size);
    d.draw(camera.get());
    EXPECT_EQ(canvas.image().count_drawn(), 0);
}

// A segment's pixels run between its projected end points, one pixel wide or `width` pixels wide.
TEST(LinesDrawable, SegmentsAndTheirWidths) {
    struct Case {
        tq::LinesDrawable::ImpostorType type;
        float width;
        int expected_thickness;
        const char *name;
    };
    const Case cases[] = {{tq::LinesDrawable::PLAIN, 1.0f, 1, "thin"},
                          {tq::LinesDrawable::PLAIN, 0.5f, 1, "half"},
                          {tq::LinesDrawable::PLAIN, 9.0f, 9, "wide"},
                          {tq::LinesDrawable::CYLINDER, 9.0f, 9, "cylinder"}};
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    const Vec3f a(-1.2f, -0.4f, 0), b(1.2f, -0.4f, 0);
    const Vec3f wa = camera->projectedCoordinatesOf(a), wb = camera->projectedCoordinatesOf(b);
    for (const Case &c : cases) {
        tq::LinesDrawable d("lines");
        d.update_vertex_buffer({a, b});
        d.set_uniform_coloring(Vec4f(1, 1, 0, 1));
        d.set_impostor_type(c.type);
        d.set_line_width(c.width);
        Canvas canvas(size, size);
        d.draw(camera.get());
        const Image img = canvas.image();
        const std::string name = std::string("lines_") + c.name;
        const tq::Vec4i box = img.drawn_box();
        EXPECT_NEAR(box[0], wa.x, 1.5) << name << " " << img.save(name);
        EXPECT_NEAR(box[2], wb.x, 1.5) << name;
        const int mid_x = draw_test::pixel_of((wa.x + wb.x) / 2), mid_y = draw_test::row_of(wa.y);
        EXPECT_NEAR(run_height(img, mid_x, mid_y), c.expected_thickness, 1.0) << name;
    }
}

// A cone is as wide as the line at its first end point and ends in a point at the second.
TEST(LinesDrawable, ConesTaperToTheSecondEnd) {
    const auto camera = draw_test::front_camera(size, size, Camera::ORTHOGRAPHIC);
    tq::LinesDrawable d("cones");
    const Vec3f a(-1, 0, 0), b(1, 0, 0);
    d.update_vertex_buffer({a, b});
    d.set_uniform_coloring(Vec4f(0, 1, 1, 1));
    d.set_impostor_type(tq::LinesDrawable::CONE);
    d.set_line_width(12);
    Canvas canvas(size, size);
    d.draw(camera.get());
    const Image img = canvas.image();
    const Vec3f wa = camera->projectedCoordinatesOf(a), wb = camera->projectedCoordinatesOf(b);
    const int y = draw_test::row_of(wa.y);
    EXPECT_NEAR(run_height(img, draw_test::pixel_of(wa.x) + 1, y), 12, 1.5) << img.save("lines_cone");
    EXPECT_LE(run_height(img, draw_test::pixel_of(wb.x) - 2, y), 3) << img.save("lines_cone");
}

// Per-vertex colours and a colour map on lines; a segment list without indices.
TEST(LinesDrawable, Colourings) {
    const auto map = two_colour_map();
    const auto camera = draw_test::front_camera(size, size, Camera::ORTHOGRAPHIC);
    for (const float width : {1.0f, 5.0f}) {
        for (const bool textured : {false, true}) {
            tq::LinesDrawable d("lines");
            // Two vertical segments, left and right.
            d.update_vertex_buffer({Vec3f(-1, -1, 0), Vec3f(-1, 1, 0), Vec3f(1, -1, 0), Vec3f(1, 1, 0)});
            d.update_color_buffer({green, green, blue, blue});
            d.update_texcoord_buffer({Vec2f(0.1f, 0.5f), Vec2f(0.2f, 0.5f), Vec2f(0.8f, 0.5f), Vec2f(0.9f, 0.5f)});
            if (textured)
                d.set_scalar_coloring(tq::State::VERTEX, "v:height", map.get(), 0, 0);
            else
                d.set_property_coloring(tq::State::VERTEX, "v:color");
            d.set_line_width(width);
            Canvas canvas(size, size);
            d.draw(camera.get());
            const Image img = canvas.image();
            const Vec3f l = camera->projectedCoordinatesOf(Vec3f(-1, 0, 0));
            const Vec3f r = camera->projectedCoordinatesOf(Vec3f(1, 0, 0));
            const std::string name =
                std::string("lines_colour_") + (textured ? "map" : "property") + (width > 1 ? "_wide" : "");
            EXPECT_TRUE(img.is(draw_test::pixel_of(l.x), draw_test::row_of(l.y), textured ? red : green))
                << img.save(name);
            EXPECT_TRUE(img.is(draw_test::pixel_of(r.x), draw_test::row_of(r.y), textured ? blue : blue))
                << img.save(name);
        }
    }
}

// A triangle fills what its projected corners enclose; colours per vertex, by texture, on the back side and
// for the highlighted range.
TEST(TrianglesDrawable, FillsTheProjectedTriangle) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    const std::vector<Vec3f> corners = {Vec3f(-1.5f, -1, 0), Vec3f(1.5f, -1, 0), Vec3f(0, 1.5f, 0)};
    tq::TrianglesDrawable d("faces");
    d.update_vertex_buffer(corners);
    d.set_uniform_coloring(Vec4f(1, 1, 1, 1));
    d.set_lighting(false);
    Canvas canvas(size, size);
    d.draw(camera.get());
    const Image img = canvas.image();
    const Vec3f w0 = camera->projectedCoordinatesOf(corners[0]);
    const Vec3f w1 = camera->projectedCoordinatesOf(corners[1]);
    const Vec3f w2 = camera->projectedCoordinatesOf(corners[2]);
    // The bottom edge and the span of the row through the middle, within a pixel.
    const tq::Vec4i box = img.drawn_box();
    EXPECT_NEAR(box[3], w0.y, 1.0) << img.save("triangle");
    const int row = draw_test::row_of((w0.y + w2.y) / 2);
    const float expected_width = (w1.x - w0.x) * ((row - 0.5f) - w2.y) / (w0.y - w2.y);
    EXPECT_NEAR(run_width(img, draw_test::pixel_of(w2.x), row), expected_width, 1.0);
    // Inside white, everything drawn is white.
    const Vec3f centre = camera->projectedCoordinatesOf(Vec3f(0, -0.2f, 0));
    EXPECT_TRUE(img.is(draw_test::pixel_of(centre.x), draw_test::row_of(centre.y), white));
    // Area within a few per cent of the projected triangle's.
    const float area = std::abs((w1.x - w0.x) * (w2.y - w0.y) - (w2.x - w0.x) * (w1.y - w0.y)) / 2;
    EXPECT_NEAR(img.count_drawn(), area, area * 0.03f);
}

TEST(TrianglesDrawable, Colourings) {
    const auto map = two_colour_map();
    const auto camera = draw_test::front_camera(size, size, Camera::ORTHOGRAPHIC);
    // Two quads side by side: left (x < 0) and right.
    const std::vector<Vec3f> points = {Vec3f(-1.5f, -1, 0), Vec3f(-0.1f, -1, 0), Vec3f(-0.1f, 1, 0), Vec3f(-1.5f, 1, 0),
                                       Vec3f(0.1f, -1, 0),  Vec3f(1.5f, -1, 0),  Vec3f(1.5f, 1, 0),  Vec3f(0.1f, 1, 0)};
    const std::vector<unsigned int> indices = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    const std::vector<Vec3f> colors = {green, green, green, green, blue, blue, blue, blue};
    const std::vector<Vec2f> texcoords = {Vec2f(0.1f, 0.5f), Vec2f(0.1f, 0.5f), Vec2f(0.1f, 0.5f), Vec2f(0.1f, 0.5f),
                                          Vec2f(0.9f, 0.5f), Vec2f(0.9f, 0.5f), Vec2f(0.9f, 0.5f), Vec2f(0.9f, 0.5f)};
    struct Case {
        const char *name;
        int setup; // 0 colours, 1 colour map, 2 back side, 3 highlight of the right quad, 4 selected
        Vec3f left, right;
    };
    const Case cases[] = {{"property", 0, green, blue},
                          {"scalar", 1, red, blue},
                          {"back", 2, Vec3f(0.8f, 0.4f, 0.4f), Vec3f(0.8f, 0.4f, 0.4f)},
                          {"highlight", 3, white, red},
                          {"selected", 4, red, red}};
    for (const Case &c : cases) {
        tq::TrianglesDrawable d("faces");
        d.update_vertex_buffer(points);
        d.update_element_buffer(indices);
        d.update_color_buffer(colors);
        d.update_texcoord_buffer(texcoords);
        d.set_lighting(false);
        d.set_uniform_coloring(Vec4f(1, 1, 1, 1));
        if (c.setup == 0)
            d.set_property_coloring(tq::State::VERTEX, "v:color");
        if (c.setup == 1)
            d.set_scalar_coloring(tq::State::VERTEX, "v:height", map.get(), 0, 0);
        if (c.setup == 2) {
            d.set_back_color(Vec4f(0.8f, 0.4f, 0.4f, 1));
            d.set_distinct_back_color(true);
            glFrontFace(GL_CW); // the quads now face away
        }
        if (c.setup == 3) {
            d.set_highlight(true);
            d.set_highlight_range({2, 3});
        }
        if (c.setup == 4)
            d.set_selected(true);
        Canvas canvas(size, size);
        d.draw(camera.get());
        glFrontFace(GL_CCW);
        const Image img = canvas.image();
        const Vec3f l = camera->projectedCoordinatesOf(Vec3f(-0.8f, 0, 0));
        const Vec3f r = camera->projectedCoordinatesOf(Vec3f(0.8f, 0, 0));
        const std::string name = std::string("triangles_") + c.name;
        EXPECT_TRUE(img.is(draw_test::pixel_of(l.x), draw_test::row_of(l.y), c.left)) << img.save(name);
        EXPECT_TRUE(img.is(draw_test::pixel_of(r.x), draw_test::row_of(r.y), c.right)) << img.save(name);
    }
}

// Lit faces: a face turned to the light is brighter than one turned away; flat shading needs no normals.
TEST(TrianglesDrawable, LightingFollowsTheFaceNormal) {
    const auto camera = draw_test::front_camera(size, size, Camera::ORTHOGRAPHIC);
    // A roof: the left half tilts towards -x, the right half towards +x (the light comes from +x +y +z).
    tq::TrianglesDrawable d("roof");
    d.update_vertex_buffer({Vec3f(-1.5f, -1, -0.8f), Vec3f(0, -1, 0.8f), Vec3f(0, 1, 0.8f), Vec3f(-1.5f, 1, -0.8f),
                            Vec3f(0, -1, 0.8f), Vec3f(1.5f, -1, -0.8f), Vec3f(1.5f, 1, -0.8f), Vec3f(0, 1, 0.8f)});
    d.update_element_buffer(std::vector<unsigned int>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7});
    d.set_uniform_coloring(Vec4f(0.8f, 0.8f, 0.8f, 1));
    Canvas canvas(size, size);
    d.draw(camera.get());
    const Image img = canvas.image();
    const Vec3f l = camera->projectedCoordinatesOf(Vec3f(-0.7f, 0, 0));
    const Vec3f r = camera->projectedCoordinatesOf(Vec3f(0.7f, 0, 0));
    const float left = img.color(draw_test::pixel_of(l.x), draw_test::row_of(l.y)).x;
    const float right = img.color(draw_test::pixel_of(r.x), draw_test::row_of(r.y)).x;
    EXPECT_GT(right, left + 0.1f) << img.save("triangles_lighting");
    EXPECT_GT(left, 0.0f);
}

// Every variant's program receives exactly the uniforms it declares: no warning is logged while drawing.
class ExposedPoints : public tq::PointsDrawable {
public:
    ExposedPoints() : tq::PointsDrawable("sprites") {}
    using tq::PointsDrawable::draw_spheres_sprite;
    using tq::PointsDrawable::draw_spheres_with_texture_sprite;
};

TEST(Drawables, EveryProgramTakesItsUniformsWithoutWarnings) {
    const auto map = two_colour_map();
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    tav_test::LogRecords log;
    Canvas canvas(size, size);
    for (const bool textured : {false, true}) {
        for (int type = 0; type < 3; ++type) {
            tq::PointsDrawable p("points");
            p.update_vertex_buffer({Vec3f(0, 0, 0), Vec3f(1, 0, 0)});
            p.update_normal_buffer({Vec3f(0, 0, 1), Vec3f(0, 0, 1)});
            p.update_color_buffer({red, blue});
            p.update_texcoord_buffer({Vec2f(0, 0), Vec2f(1, 0)});
            p.set_impostor_type(static_cast<tq::PointsDrawable::ImpostorType>(type));
            if (textured)
                p.set_scalar_coloring(tq::State::VERTEX, "s", map.get(), 0, 0);
            p.draw(camera.get());

            tq::LinesDrawable l("lines");
            l.update_vertex_buffer({Vec3f(0, 0, 0), Vec3f(1, 0, 0)});
            l.update_color_buffer({red, blue});
            l.update_texcoord_buffer({Vec2f(0, 0), Vec2f(1, 0)});
            l.set_impostor_type(static_cast<tq::LinesDrawable::ImpostorType>(type));
            if (textured)
                l.set_scalar_coloring(tq::State::VERTEX, "s", map.get(), 0, 0);
            for (const float width : {1.0f, 3.0f}) {
                l.set_line_width(width);
                l.draw(camera.get());
            }
        }
        tq::TrianglesDrawable t("faces");
        t.update_vertex_buffer({Vec3f(0, 0, 0), Vec3f(1, 0, 0), Vec3f(0, 1, 0)});
        t.update_texcoord_buffer({Vec2f(0, 0), Vec2f(1, 0), Vec2f(0, 1)});
        t.enable_ssao(textured);
        if (textured)
            t.set_texture_coloring(tq::State::VERTEX, "t", map.get(), 4, 0.5f);
        t.draw(camera.get());
    }
    // Plain points leave the states they draw without out of their programs: each combination of clipping,
    // lighting, highlighting, per-vertex colours and texture takes exactly the uniforms its program has.
    for (int states = 0; states < 32; ++states) {
        tq::ClippingPlane::instance()->set_enabled((states & 1) != 0);
        tq::PointsDrawable p("points");
        p.update_vertex_buffer({Vec3f(0, 0, 0), Vec3f(1, 0, 0)});
        p.update_color_buffer({red, blue});
        if (states & 2)
            p.update_normal_buffer({Vec3f(0, 0, 1), Vec3f(0, 0, 1)});
        p.set_highlight((states & 4) != 0);
        if (states & 8)
            p.set_coloring(tq::State::COLOR_PROPERTY, tq::State::VERTEX, "v:color");
        if (states & 16) {
            p.update_texcoord_buffer({Vec2f(0, 0), Vec2f(1, 0)});
            p.set_scalar_coloring(tq::State::VERTEX, "s", map.get(), 0, 0);
        }
        p.set_selected((states & 8) != 0);
        p.draw(camera.get());
    }
    // Spheres likewise, as sprites (orthographic) and as triangles, with and without the clipping test.
    for (int states = 0; states < 8; ++states) {
        tq::ClippingPlane::instance()->set_enabled((states & 1) != 0);
        const auto view = draw_test::front_camera(size, size, states & 2 ? Camera::ORTHOGRAPHIC : Camera::PERSPECTIVE);
        tq::PointsDrawable p("points");
        p.update_vertex_buffer({Vec3f(0, 0, 0), Vec3f(1, 0, 0)});
        p.update_color_buffer({red, blue});
        p.set_coloring(tq::State::COLOR_PROPERTY, tq::State::VERTEX, "v:color");
        p.set_impostor_type(tq::PointsDrawable::SPHERE);
        p.set_point_size(9);
        if (states & 4) {
            p.update_texcoord_buffer({Vec2f(0, 0), Vec2f(1, 0)});
            p.set_scalar_coloring(tq::State::VERTEX, "s", map.get(), 0, 0);
        }
        p.draw(view.get());
    }
    tq::ClippingPlane::instance()->set_enabled(false);
    ExposedPoints sprites;
    sprites.update_vertex_buffer({Vec3f(0, 0, 0)});
    sprites.set_point_size(9);
    sprites.draw_spheres_sprite(camera.get());
    EXPECT_EQ(log.count(el::Level::Warning), 0u) << (log.messages().empty() ? "" : log.messages().front());
    EXPECT_EQ(log.count(el::Level::Error), 0u) << (log.messages().empty() ? "" : log.messages().front());
    GLboolean point_size_program = GL_TRUE;
    glGetBooleanv(GL_PROGRAM_POINT_SIZE, &point_size_program);
    EXPECT_EQ(point_size_program, GL_FALSE);
    EXPECT_GT(canvas.image().count_drawn(), 0);

    sprites.draw_spheres_with_texture_sprite(camera.get());
    EXPECT_TRUE(log.contains(el::Level::Warning, "Draw points as spheres with sprite is deprecated"));
}

} // namespace
