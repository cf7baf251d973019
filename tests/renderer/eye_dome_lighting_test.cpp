// Eye-dome lighting around a scene drawn into a framebuffer: what it shades, what it leaves alone, the depth it
// writes, and what it does when a program is missing.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draw_test_support.h"
#include "effect_test_support.h"
#include "gl_test_environment.h"

#include <tests/common/feedback_probe.h>

#include <tavmar/renderer/eye_dome_lighting.h>

namespace {

using draw_test::Canvas;
using draw_test::Image;
using tq::Camera;
using tq::Vec3f;
using tq::Vec4f;

constexpr int size = 128;
const Vec4f tan_color(0.8f, 0.6f, 0.4f, 1.0f);

float brightness(const Image &img, int x, int y) {
    const Vec4f c = img.color(x, y);
    return c.x + c.y + c.z;
}

// The largest difference of a colour channel between two frames over the pixels where `where` holds.
template <typename Where> int largest_difference(const Image &a, const Image &b, Where where) {
    int largest = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (where(x, y))
                for (int c = 0; c < 3; ++c)
                    largest = std::max(largest, std::abs(a.at(x, y)[c] - b.at(x, y)[c]));
    return largest;
}

template <typename Draw> Image plain_frame(Draw draw, const Vec4f &clear = Vec4f(0, 0, 0, 1)) {
    Canvas canvas(size, size);
    glClearColor(clear.x, clear.y, clear.z, clear.w);
    glClear(GL_COLOR_BUFFER_BIT);
    draw();
    return canvas.image();
}

template <typename Draw>
Image edl_frame(tq::EyeDomeLighting &edl, Draw draw, const Vec4f &clear = Vec4f(0, 0, 0, 1),
                std::vector<float> *depths = nullptr) {
    Canvas canvas(size, size);
    glClearColor(clear.x, clear.y, clear.z, clear.w);
    glClear(GL_COLOR_BUFFER_BIT);
    edl.begin();
    draw();
    edl.end();
    if (depths)
        *depths = canvas.depths();
    return canvas.image();
}

// A plane facing the camera has no relief: every pixel of it keeps its colour, and so does the background
// away from it.
TEST(EyeDomeLighting, FlatPlaneFacingTheCameraIsUnchanged) {
    for (const Camera::Type type : {Camera::PERSPECTIVE, Camera::ORTHOGRAPHIC}) {
        const auto camera = draw_test::front_camera(size, size, type);
        const auto plane = effect_test::rectangle(-1, -1, 1, 1, 0, tan_color);
        const auto draw = [&] { plane->draw(camera.get()); };
        const Vec4f grey(0.3f, 0.3f, 0.3f, 1.0f);
        const Image plain = plain_frame(draw, grey);
        tq::EyeDomeLighting edl(camera.get());
        const Image shaded = edl_frame(edl, draw, grey);
        // Half the plane's width in pixels; the pixels its border runs through are neither inside nor outside.
        const float half = camera->projectedCoordinatesOf(Vec3f(1, 1, 0)).x - size / 2;
        const auto on_plane = [&](int x, int y) {
            return std::abs(x + 0.5f - size / 2) < half - 1 && std::abs(y + 0.5f - size / 2) < half - 1;
        };
        const auto far_from_plane = [&](int x, int y) {
            return std::abs(x + 0.5f - size / 2) > half + 20 || std::abs(y + 0.5f - size / 2) > half + 20;
        };
        EXPECT_LE(largest_difference(plain, shaded, on_plane), 1) << shaded.save("edl_plane");
        EXPECT_LE(largest_difference(plain, shaded, far_from_plane), 1) << shaded.save("edl_plane");
    }
}

// A near rectangle over the left half of a far one: the far side next to the step darkens, the near side and
// the far side away from the step keep their colour, and the frame carries the scene's depth.
TEST(EyeDomeLighting, DarkensTheFarSideOfADepthStep) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    const auto near_part = effect_test::rectangle(-1.5f, -1, 0, 1, 0.5f, tan_color);
    const auto far_part = effect_test::rectangle(-1.5f, -1, 1.5f, 1, -0.5f, tan_color);
    const auto draw = [&] {
        near_part->draw(camera.get());
        far_part->draw(camera.get());
    };
    Canvas plain_canvas(size, size);
    draw();
    const Image plain = plain_canvas.image();
    const std::vector<float> plain_depths = plain_canvas.depths();

    tq::EyeDomeLighting edl(camera.get());
    std::vector<float> depths;
    const Image shaded = edl_frame(edl, draw, Vec4f(0, 0, 0, 1), &depths);
    // The first pixel of the far rectangle right of the near one, found in the plain frame's depths.
    const int row = size / 2;
    const auto plain_depth = [&](int x) { return plain_depths[static_cast<std::size_t>((size - 1 - row) * size + x)]; };
    int edge = size / 4;
    while (edge < size && plain_depth(edge) <= plain_depth(size / 4) + 1e-4f)
        ++edge;
    const int away = draw_test::pixel_of(camera->projectedCoordinatesOf(Vec3f(1.2f, 0, -0.5f)).x);
    ASSERT_TRUE(plain.is(edge, row, Vec3f(tan_color.x, tan_color.y, tan_color.z))) << plain.save("edl_step_plain");
    ASSERT_LT(edge + 4, away);
    EXPECT_LT(brightness(shaded, edge, row), 0.5f * brightness(shaded, away, row)) << shaded.save("edl_step");
    EXPECT_LT(brightness(shaded, edge + 3, row), 0.95f * brightness(shaded, away, row)) << shaded.save("edl_step");
    EXPECT_LE(largest_difference(plain, shaded, [&](int x, int y) { return x < edge - 2 && y > 30 && y < 98; }), 1)
        << shaded.save("edl_step");
    EXPECT_LE(largest_difference(plain, shaded, [&](int x, int y) { return x == away && y > 40 && y < 88; }), 1)
        << shaded.save("edl_step");

    ASSERT_EQ(depths.size(), plain_depths.size());
    float largest = 0.0f;
    for (std::size_t i = 0; i < depths.size(); ++i)
        largest = std::max(largest, std::abs(depths[i] - plain_depths[i]));
    EXPECT_LT(largest, 1e-6f);
}

// Without one of its programs the effect stays out of the way: the scene lands unshaded in the caller's
// framebuffer, also after frames in which the effect ran, and end() alone changes nothing.
TEST(EyeDomeLighting, MissingProgramLeavesTheSceneUnshaded) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    const auto near_part = effect_test::rectangle(-1.5f, -1, 0, 1, 0.5f, tan_color);
    const auto far_part = effect_test::rectangle(-1.5f, -1, 1.5f, 1, -0.5f, Vec4f(0, 0.7f, 0.2f, 1));
    tq::EyeDomeLighting edl(camera.get());
    const Image first = edl_frame(edl, [&] { near_part->draw(camera.get()); });
    ASSERT_GT(first.count_drawn(), 0);

    const auto draw = [&] { far_part->draw(camera.get()); };
    const Image plain = plain_frame(draw);
    for (const char *missing : {"edl/edl_shade", "edl/edl_bilateral_filter", "edl/edl_compose"}) {
        effect_test::ShadersWithout shaders({missing});
        const Image shaded = edl_frame(edl, draw);
        EXPECT_LE(largest_difference(plain, shaded, [](int, int) { return true; }), 0)
            << missing << ": " << shaded.save("edl_missing");
    }

    Canvas canvas(size, size);
    draw();
    tq::EyeDomeLighting fresh(camera.get());
    fresh.end();
    edl.end(); // its last begin() failed
    EXPECT_LE(largest_difference(plain, canvas.image(), [](int, int) { return true; }), 0);
}

// No pass of the effect samples a texture attached to the framebuffer it draws into, in the first frame, in a
// frame that reuses the framebuffers and in one that resizes them.
TEST(EyeDomeLighting, PassesSampleNoTextureOfTheirDrawFramebuffer) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    const auto near_part = effect_test::rectangle(-1.5f, -1, 0, 1, 0.5f, tan_color);
    const auto far_part = effect_test::rectangle(-1.5f, -1, 1.5f, 1, -0.5f, tan_color);
    tq::EyeDomeLighting edl(camera.get());
    for (const int width : {size, size, size + 5}) {
        tav_test::FeedbackProbe probe;
        Canvas canvas(width, size);
        edl.begin();
        near_part->draw(camera.get());
        far_part->draw(camera.get());
        edl.end();
        // The two rectangles, then shading at full and half resolution, the filter and the composition.
        EXPECT_EQ(probe.draws(), 2 + 4) << width;
        EXPECT_GE(probe.sampling_draws(), 4) << width;
        EXPECT_EQ(probe.loops(), std::vector<std::string>{}) << width;
    }
}

// The depth range handed to the shading: the camera's planes in perspective, 2 and 10 scene radii in
// orthographic projection; the half-resolution passes of an odd width use half the width, unrounded.
TEST(EyeDomeLighting, DepthRangeAndHalfResolutionPasses) {
    for (const Camera::Type type : {Camera::PERSPECTIVE, Camera::ORTHOGRAPHIC}) {
        const int width = 101, height = 64;
        const auto camera = draw_test::front_camera(width, height, type);
        const auto plane = effect_test::rectangle(-1, -1, 1, 1, 0, tan_color);
        tq::EyeDomeLighting edl(camera.get());
        Canvas canvas(width, height);
        edl.begin();
        plane->draw(camera.get());
        edl.end();
        const float r = camera->sceneRadius();
        const float expected_near = type == Camera::PERSPECTIVE ? camera->zNear() : 2.0f * r;
        const float expected_far = type == Camera::PERSPECTIVE ? camera->zFar() : 10.0f * r;
        EXPECT_FLOAT_EQ(effect_test::uniform_value("edl/edl_shade", "Znear"), expected_near);
        EXPECT_FLOAT_EQ(effect_test::uniform_value("edl/edl_shade", "Zfar"), expected_far);
        EXPECT_FLOAT_EQ(effect_test::uniform_value("edl/edl_shade", "SceneSize"), 2.0f * r);
        EXPECT_FLOAT_EQ(effect_test::uniform_value("edl/edl_shade", "SX"), 1.0f / 50.5f);
        EXPECT_FLOAT_EQ(effect_test::uniform_value("edl/edl_bilateral_filter", "SX"), 1.0f / 50.5f);
        EXPECT_FLOAT_EQ(effect_test::uniform_value("edl/edl_shade", "d"), 2.0f);
    }
}

} // namespace
