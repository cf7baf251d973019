// Hard and soft shadows of a square over a ground plane: where the light's projection puts the shadow, how
// dark it is, that a moved model takes its shadow along, the backdrop, and the light frustum.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draw_test_support.h"
#include "effect_test_support.h"
#include "gl_test_environment.h"

#include <tavmar/core/point_cloud.h>
#include <tavmar/renderer/frustum.h>
#include <tavmar/renderer/manipulated_frame.h>
#include <tavmar/renderer/manipulator.h>
#include <tavmar/renderer/shadow.h>
#include <tavmar/renderer/soft_shadow.h>
#include <tavmar/util/setting.h>

namespace {

using draw_test::Canvas;
using draw_test::Image;
using tq::Camera;
using tq::Vec3f;
using tq::Vec4f;

constexpr int size = 128;
constexpr float ground_half = 1.3f; // inside the scene sphere of radius 2
constexpr float occluder_half = 0.25f;
constexpr float occluder_z = 0.8f;
constexpr float darkness = 0.6f;

// The light in camera coordinates for the whole test: from above the camera, 37 degrees off its axis.
class ScopedLight {
public:
    explicit ScopedLight(const Vec4f &light) : saved_(tq::setting::light_position) {
        tq::setting::light_position = light;
    }
    ~ScopedLight() { tq::setting::light_position = saved_; }
    ScopedLight(const ScopedLight &) = delete;
    ScopedLight &operator=(const ScopedLight &) = delete;

private:
    Vec4f saved_;
};

Image draw_with(tq::Shadow &shadow, const std::vector<tq::TrianglesDrawable *> &surfaces) {
    Canvas canvas(size, size);
    shadow.draw(surfaces);
    return canvas.image();
}

// A ground point seen by the front camera is hidden by the occluder (moved by dx) or too near its outline.
bool hidden_by_occluder(const Vec3f &g, const Vec3f &eye, float dx, float margin) {
    const float t = (eye.z - occluder_z) / (eye.z - g.z);
    const Vec3f q = eye + (g - eye) * t;
    return std::abs(q.x - dx) < occluder_half + margin && std::abs(q.y) < occluder_half + margin;
}

// Where the light's central projection of the occluder (moved by dx) puts a ground point: 1 well inside the
// shadow, 0 well outside, -1 near its outline.
int shadow_side(const Vec3f &g, const Vec3f &light, float dx, float margin) {
    const float t = (light.z - occluder_z) / (light.z - g.z);
    const Vec3f s = light + (g - light) * t;
    const float out = std::max(std::abs(s.x - dx), std::abs(s.y)) - occluder_half;
    return out < -margin ? 1 : (out > margin ? 0 : -1);
}

// Every ground pixel well inside the shadow is the unshadowed ground darkened by `darkness`, every one well
// outside is the unshadowed ground; returns how many of each were seen.
void expect_shadow_where_projected(const Image &shadowed, const Image &unshadowed, const Camera &camera,
                                   const Vec3f &light, float dx, const std::string &label) {
    const float pixel =
        1.0f / (camera.projectedCoordinatesOf(Vec3f(1, 0, 0)).x - camera.projectedCoordinatesOf(Vec3f(0, 0, 0)).x);
    const float margin = 3.0f * pixel;
    int inside = 0;
    int outside = 0;
    for (float y = -ground_half + margin; y < ground_half - margin; y += pixel)
        for (float x = -ground_half + margin; x < ground_half - margin; x += pixel) {
            const Vec3f g(x, y, 0.0f);
            const int side = shadow_side(g, light, dx, margin);
            if (side < 0 || hidden_by_occluder(g, camera.position(), dx, margin))
                continue;
            const Vec3f w = camera.projectedCoordinatesOf(g);
            const int px = draw_test::pixel_of(w.x);
            const int py = draw_test::row_of(w.y);
            const Vec4f ground = unshadowed.color(px, py);
            const Vec3f expected = Vec3f(ground.x, ground.y, ground.z) * (side == 1 ? 1.0f - darkness : 1.0f);
            ASSERT_TRUE(shadowed.is(px, py, expected, 2.5f / 255.0f))
                << label << ": ground (" << x << ", " << y << ") " << (side == 1 ? "in shadow" : "in light") << " is "
                << shadowed.color(px, py) << " instead of " << expected << "; " << shadowed.save("shadow_" + label);
            (side == 1 ? inside : outside) += 1;
        }
    EXPECT_GT(inside, 50) << label;
    EXPECT_GT(outside, 1000) << label;
}

struct Technique {
    const char *name;
    std::unique_ptr<tq::Shadow> (*make)(Camera *);
};

const Technique techniques[] = {
    {"hard", [](Camera *c) { return std::make_unique<tq::Shadow>(c); }},
    {"soft", [](Camera *c) -> std::unique_ptr<tq::Shadow> { return std::make_unique<tq::SoftShadow>(c); }},
};

// A square above the ground darkens the ground exactly where the light's projection of the square falls, for a
// plain drawable and for one whose model was moved by its manipulator (the shadow moves with it).
TEST(Shadow, FallsWhereTheLightProjectsTheOccluder) {
    const ScopedLight light(Vec4f(0.0f, 0.6f, 0.8f, 0.0f));
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    const auto ground =
        effect_test::rectangle(-ground_half, -ground_half, ground_half, ground_half, 0.0f, Vec4f(0.8f, 0.7f, 0.6f, 1));
    const Vec4f occluder_color(0.2f, 0.5f, 0.9f, 1.0f);
    const auto occluder = effect_test::rectangle(-occluder_half, -occluder_half, occluder_half, occluder_half,
                                                 occluder_z, occluder_color);
    tq::PointCloud model; // the moved occluder's box: centred above the origin
    model.add_vertex(Vec3f(-occluder_half, -occluder_half, occluder_z));
    model.add_vertex(Vec3f(occluder_half, occluder_half, occluder_z));
    tq::Manipulator manipulator(&model);
    const auto moved = effect_test::rectangle(-occluder_half, -occluder_half, occluder_half, occluder_half, occluder_z,
                                              occluder_color, false, &model);
    const float dx = 0.6f;
    manipulator.frame()->translate(Vec3f(dx, 0, 0));

    for (const Technique &technique : techniques) {
        const auto shadow = technique.make(camera.get());
        shadow->set_darkness(darkness);
        const Image unshadowed = draw_with(*shadow, {ground.get()});
        const Image still = draw_with(*shadow, {ground.get(), occluder.get()});
        expect_shadow_where_projected(still, unshadowed, *camera, shadow->light_position(), 0.0f,
                                      std::string(technique.name) + "_still");
        const Image shifted = draw_with(*shadow, {ground.get(), moved.get()});
        expect_shadow_where_projected(shifted, unshadowed, *camera, shadow->light_position(), dx,
                                      std::string(technique.name) + "_moved");
    }
}

// With nothing to draw the backdrop still shows, in the background colour of the settings, across the far end
// of the light frustum.
TEST(Shadow, EmptyListDrawsTheBackdrop) {
    const ScopedLight light(Vec4f(0.0f, 0.6f, 0.8f, 0.0f));
    const Vec4f saved = tq::setting::background_color;
    tq::setting::background_color = Vec4f(0.2f, 0.4f, 0.6f, 1.0f);
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    for (const Technique &technique : techniques) {
        const auto shadow = technique.make(camera.get());
        const Image img = draw_with(*shadow, {});
        const Vec3f w = camera->projectedCoordinatesOf(shadow->light_frustum()->far_center());
        EXPECT_TRUE(img.is(draw_test::pixel_of(w.x), draw_test::row_of(w.y), Vec3f(0.2f, 0.4f, 0.6f)))
            << technique.name << ": " << img.save("shadow_backdrop");
        shadow->set_virtual_background(false);
        EXPECT_EQ(draw_with(*shadow, {}).count_drawn(), 0) << technique.name;
    }
    tq::setting::background_color = saved;
}

// The light sits `light distance` scene radii out along the light direction; the frustum spans the scene
// sphere; the setters keep the light outside the sphere and the darkness in [0, 1].
TEST(Shadow, LightFrustumAndLimits) {
    const ScopedLight light(Vec4f(0.0f, 0.0f, 1.0f, 0.0f));
    auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    camera->setSceneRadius(1.0f);
    tq::Shadow shadow(camera.get());
    shadow.set_light_distance(50.0f);
    {
        Canvas canvas(size, size);
        shadow.draw({});
    }
    EXPECT_NEAR(shadow.light_position().z, 50.0f, 1e-3f);
    EXPECT_NEAR(shadow.light_frustum()->near_distance(), 49.0f, 1e-3f);
    EXPECT_NEAR(shadow.light_frustum()->far_distance(), 51.0f, 1e-3f);
    EXPECT_NEAR(shadow.light_frustum()->near_width(), 1.0f, 1e-3f);

    const struct {
        float distance, stored_distance, darkness, stored_darkness;
    } cases[] = {{1.0f, 1.1f, -0.5f, 0.0f}, {2.0f, 2.0f, 3.0f, 1.0f}, {0.0f, 1.1f, 0.25f, 0.25f}};
    for (const auto &c : cases) {
        shadow.set_light_distance(c.distance);
        shadow.set_darkness(c.darkness);
        EXPECT_EQ(shadow.light_distance(), c.stored_distance);
        EXPECT_EQ(shadow.darkness(), c.stored_darkness);
    }
}

} // namespace
