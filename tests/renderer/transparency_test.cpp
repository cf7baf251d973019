// The two transparency techniques against compositing sorted on the CPU, their order independence, and what
// they draw when drawables are hidden or programs missing.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draw_test_support.h"
#include "effect_test_support.h"
#include "gl_test_environment.h"

#include <tests/common/feedback_probe.h>

#include <tavmar/renderer/average_color_blending.h>
#include <tavmar/renderer/dual_depth_peeling.h>
#include <tavmar/renderer/texture.h>

namespace {

using draw_test::Canvas;
using draw_test::Image;
using tq::Camera;
using tq::Vec3f;
using tq::Vec4f;

constexpr int size = 96;
const Vec4f background(0.2f, 0.3f, 0.4f, 1.0f);

// Three overlapping squares at three depths, unlit: each corner region of the frame is covered by a different
// set of them.
struct Layer {
    float x0, y0, x1, y1, z;
    Vec4f color; // rgb and opacity
};
const Layer layers[3] = {
    {-1.5f, -1.5f, 0.5f, 0.5f, 0.6f, Vec4f(1.0f, 0.2f, 0.1f, 0.5f)},
    {-1.0f, -1.0f, 1.0f, 1.0f, 0.0f, Vec4f(0.1f, 0.9f, 0.2f, 0.4f)},
    {-0.5f, -0.5f, 1.5f, 1.5f, -0.6f, Vec4f(0.2f, 0.3f, 1.0f, 0.7f)},
};

std::vector<std::unique_ptr<tq::TrianglesDrawable>> make_layers(bool lit) {
    std::vector<std::unique_ptr<tq::TrianglesDrawable>> drawables;
    for (const Layer &l : layers) {
        drawables.push_back(effect_test::rectangle(l.x0, l.y0, l.x1, l.y1, l.z, l.color, lit));
        drawables.back()->set_color(Vec4f(l.color.x, l.color.y, l.color.z, 1.0f));
        drawables.back()->set_opacity(l.color.w);
    }
    return drawables;
}

// The layers over the background, sorted back to front, at a world point (x, y) seen from the front camera.
Vec3f sorted_composite(float x, float y, const Camera &camera) {
    std::vector<const Layer *> covering;
    for (const Layer &l : layers) {
        const Vec3f w = camera.projectedCoordinatesOf(Vec3f(x, y, 0.0f));
        const Vec3f lo = camera.projectedCoordinatesOf(Vec3f(l.x0, l.y0, l.z));
        const Vec3f hi = camera.projectedCoordinatesOf(Vec3f(l.x1, l.y1, l.z));
        if (w.x > lo.x && w.x < hi.x && w.y < lo.y && w.y > hi.y)
            covering.push_back(&l);
    }
    std::sort(covering.begin(), covering.end(), [](const Layer *a, const Layer *b) { return a->z < b->z; });
    Vec3f c(background.x, background.y, background.z);
    for (const Layer *l : covering)
        c = Vec3f(l->color.x, l->color.y, l->color.z) * l->color.w + c * (1.0f - l->color.w);
    return c;
}

Image draw_with(tq::Transparency &technique, const std::vector<tq::TrianglesDrawable *> &surfaces) {
    Canvas canvas(size, size);
    glClearColor(background.x, background.y, background.z, background.w);
    glClear(GL_COLOR_BUFFER_BIT);
    technique.draw(surfaces);
    return canvas.image();
}

// Sample points: the middle of each region of the overlap pattern, and one outside every layer.
const float samples[][2] = {{-1.25f, -1.25f}, {-0.75f, -0.75f}, {0.0f, 0.0f},   {0.75f, 0.75f},
                            {1.25f, 1.25f},   {-1.25f, 1.25f},  {0.25f, -0.75f}};

// Three overlapping translucent squares, handed over in a scrambled order, come out as sorted compositing
// would give them (within the rounding of the 8-bit targets); the occlusion query ends the peeling after the
// peel that found no back layer, and without it all four peels run to the same picture.
TEST(DualDepthPeeling, EqualsSortedCompositing) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    const auto drawables = make_layers(false);
    const std::vector<tq::TrianglesDrawable *> scrambled = {drawables[1].get(), drawables[2].get(), drawables[0].get()};
    tq::DualDepthPeeling peeling(camera.get());
    for (const bool query : {true, false}) {
        peeling.set_use_occlusion_query(query);
        const Image img = draw_with(peeling, scrambled);
        EXPECT_EQ(peeling.peels_done(), query ? 2 : 4);
        for (const auto &s : samples) {
            const Vec3f w = camera->projectedCoordinatesOf(Vec3f(s[0], s[1], 0.0f));
            const Vec3f expected = sorted_composite(s[0], s[1], *camera);
            EXPECT_TRUE(img.is(draw_test::pixel_of(w.x), draw_test::row_of(w.y), expected, 3.5f / 255.0f))
                << "at (" << s[0] << ", " << s[1]
                << "): " << img.color(draw_test::pixel_of(w.x), draw_test::row_of(w.y)) << " instead of " << expected
                << "; " << img.save("dual_depth_peeling");
        }
    }
}

// A layer coloured by a texture (of its own colour) is peeled like the others, and so are the layers drawn after
// it in the same peel.
TEST(DualDepthPeeling, LayersAfterATexturedOneArePeeled) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    const auto drawables = make_layers(false);
    const Vec4f c = layers[1].color;
    const auto byte = [](float v) { return static_cast<unsigned char>(v * 255.0f + 0.5f); };
    const std::unique_ptr<tq::Texture> map(tq::Texture::create({byte(c.x), byte(c.y), byte(c.z), 255}, 1, 1, 4,
                                                               tq::Texture::CLAMP_TO_EDGE, tq::Texture::NEAREST));
    ASSERT_TRUE(map);
    tq::TrianglesDrawable &textured = *drawables[1];
    textured.update_texcoord_buffer(std::vector<tq::Vec2f>(4, tq::Vec2f(0.5f, 0.5f)));
    textured.set_texture_coloring(tq::State::VERTEX, "v:texcoord", map.get(), 1.0f, 0.0f);
    tq::DualDepthPeeling peeling(camera.get());
    const Image img = draw_with(peeling, {drawables[1].get(), drawables[2].get(), drawables[0].get()});
    for (const auto &s : samples) {
        const Vec3f w = camera->projectedCoordinatesOf(Vec3f(s[0], s[1], 0.0f));
        const Vec3f expected = sorted_composite(s[0], s[1], *camera);
        EXPECT_TRUE(img.is(draw_test::pixel_of(w.x), draw_test::row_of(w.y), expected, 3.5f / 255.0f))
            << "at (" << s[0] << ", " << s[1] << "): " << img.color(draw_test::pixel_of(w.x), draw_test::row_of(w.y))
            << " instead of " << expected << "; " << img.save("dual_depth_peeling_textured");
    }
}

// No pass of the peeling samples a texture attached to the framebuffer it draws into, with and without a
// textured layer, also when the framebuffers are reused and resized.
TEST(DualDepthPeeling, PassesSampleNoTextureOfTheirDrawFramebuffer) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    const auto drawables = make_layers(true);
    const std::unique_ptr<tq::Texture> map(tq::Texture::create({255, 0, 0, 255, 0, 0, 255, 255}, 2, 1, 4));
    ASSERT_TRUE(map);
    drawables[0]->update_texcoord_buffer(
        {tq::Vec2f(0.25f, 0.5f), tq::Vec2f(0.75f, 0.5f), tq::Vec2f(0.75f, 0.5f), tq::Vec2f(0.25f, 0.5f)});
    tq::DualDepthPeeling peeling(camera.get());
    peeling.set_use_occlusion_query(false);
    const std::vector<tq::TrianglesDrawable *> all = {drawables[0].get(), drawables[1].get(), drawables[2].get()};
    for (const int width : {size, size + 7}) {
        for (const bool textured : {false, true}) {
            if (textured)
                drawables[0]->set_texture_coloring(tq::State::VERTEX, "v:texcoord", map.get(), 1.0f, 0.0f);
            else
                drawables[0]->set_uniform_coloring(layers[0].color);
            tav_test::FeedbackProbe probe;
            Canvas canvas(width, size);
            peeling.draw(all);
            const std::string label = std::to_string(width) + (textured ? " wide, textured" : " wide");
            // The depth pass, then per peel one pass over the three layers and one blend; the final image.
            EXPECT_EQ(probe.draws(), 3 + 4 * 4 + 1) << label;
            EXPECT_EQ(probe.sampling_draws(), 4 * 4 + 1) << label;
            EXPECT_EQ(probe.loops(), std::vector<std::string>{}) << label;
        }
    }
}

// One peel takes only the nearest and the farthest layer: the middle one of three is dropped.
TEST(DualDepthPeeling, OnePeelKeepsTheOuterLayers) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    const auto drawables = make_layers(false);
    tq::DualDepthPeeling peeling(camera.get());
    peeling.set_max_peels(1);
    const Image img = draw_with(peeling, {drawables[0].get(), drawables[1].get(), drawables[2].get()});
    const Vec3f w = camera->projectedCoordinatesOf(Vec3f(0, 0, 0));
    Vec3f expected(background.x, background.y, background.z);
    for (const int i : {2, 0})
        expected = Vec3f(layers[i].color.x, layers[i].color.y, layers[i].color.z) * layers[i].color.w +
                   expected * (1.0f - layers[i].color.w);
    EXPECT_TRUE(img.is(draw_test::pixel_of(w.x), draw_test::row_of(w.y), expected, 3.5f / 255.0f))
        << img.save("dual_depth_peeling_one_peel");
    EXPECT_EQ(peeling.peels_done(), 1);
}

// The average does not depend on the order of the list; pixels no layer covers keep the background.
TEST(AverageColorBlending, IsOrderIndependent) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    const auto drawables = make_layers(true);
    tq::AverageColorBlending blending(camera.get());
    const Image first = draw_with(blending, {drawables[0].get(), drawables[1].get(), drawables[2].get()});
    for (const auto &order : {std::vector<int>{2, 1, 0}, std::vector<int>{1, 2, 0}}) {
        const Image other =
            draw_with(blending, {drawables[order[0]].get(), drawables[order[1]].get(), drawables[order[2]].get()});
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                ASSERT_TRUE(other.is(x, y, Vec3f(first.color(x, y).x, first.color(x, y).y, first.color(x, y).z)))
                    << x << ", " << y << ": " << first.save("average_blending_first") << " "
                    << other.save("average_blending_other");
    }
    const Vec3f outside = camera->projectedCoordinatesOf(Vec3f(-1.25f, 1.25f, 0));
    EXPECT_TRUE(first.is(draw_test::pixel_of(outside.x), draw_test::row_of(outside.y),
                         Vec3f(background.x, background.y, background.z)));
    const Vec3f covered = camera->projectedCoordinatesOf(Vec3f(0, 0, 0));
    EXPECT_FALSE(first.is(draw_test::pixel_of(covered.x), draw_test::row_of(covered.y),
                          Vec3f(background.x, background.y, background.z), 0.1f));
}

// A hidden drawable in the list counts as absent, in both techniques.
TEST(Transparency, HiddenDrawablesAreSkipped) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    const auto drawables = make_layers(true);
    tq::DualDepthPeeling peeling(camera.get());
    tq::AverageColorBlending blending(camera.get());
    for (tq::Transparency *technique :
         {static_cast<tq::Transparency *>(&peeling), static_cast<tq::Transparency *>(&blending)}) {
        const Image without = draw_with(*technique, {drawables[0].get(), drawables[2].get()});
        drawables[1]->set_visible(false);
        const Image hidden = draw_with(*technique, {drawables[0].get(), drawables[1].get(), drawables[2].get()});
        drawables[1]->set_visible(true);
        EXPECT_EQ(without.rgba, hidden.rgba) << hidden.save("transparency_hidden");
    }
}

// An empty list, and a technique whose final program is missing, leave the frame as it was.
TEST(Transparency, EmptyListOrMissingFinalProgramLeavesTheFrame) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    const auto drawables = make_layers(true);
    const std::vector<tq::TrianglesDrawable *> all = {drawables[0].get(), drawables[1].get(), drawables[2].get()};
    tq::DualDepthPeeling peeling(camera.get());
    tq::AverageColorBlending blending(camera.get());
    const struct {
        tq::Transparency *technique;
        const char *final_program;
    } cases[] = {{&peeling, "transparency/dual_depth_peeling_final"}, {&blending, "transparency/average_color_blend"}};
    for (const auto &c : cases) {
        Canvas canvas(size, size);
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        drawables[0]->draw(camera.get());
        const Image before = canvas.image();
        c.technique->draw({});
        {
            effect_test::ShadersWithout shaders({c.final_program});
            c.technique->draw(all);
        }
        EXPECT_EQ(before.rgba, canvas.image().rgba) << c.final_program;
    }
}

} // namespace
