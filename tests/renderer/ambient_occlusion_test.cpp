// Screen-space ambient occlusion of an inner corner, of faces and of points without normals: where it
// darkens, what hidden models and drawables contribute, a moved model, the texture's size, and the fixed
// kernel and noise.
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draw_test_support.h"
#include "effect_test_support.h"
#include "gl_test_environment.h"

#include <tests/common/feedback_probe.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/renderer/ambient_occlusion.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/manipulated_frame.h>
#include <tavmar/renderer/manipulator.h>
#include <tavmar/renderer/renderer.h>

namespace {

using draw_test::Canvas;
using tq::Camera;
using tq::Vec3f;

constexpr int size = 128;

// A back wall (z = -1) standing on a floor (y = -1): the inner corner runs along x at y = z = -1.
struct Corner {
    Corner() : renderer(&model, false) {
        model.add_vertex(Vec3f(-1.5f, -1.0f, -1.0f));
        model.add_vertex(Vec3f(1.5f, 1.5f, 1.5f));
        wall = renderer.add_triangles_drawable("wall");
        floor = renderer.add_triangles_drawable("floor");
        fill(wall, {Vec3f(-1.5f, -1, -1), Vec3f(1.5f, -1, -1), Vec3f(1.5f, 1.5f, -1), Vec3f(-1.5f, 1.5f, -1)},
             Vec3f(0, 0, 1));
        fill(floor, {Vec3f(-1.5f, -1, 1.5f), Vec3f(1.5f, -1, 1.5f), Vec3f(1.5f, -1, -1), Vec3f(-1.5f, -1, -1)},
             Vec3f(0, 1, 0));
    }
    static void fill(tq::TrianglesDrawable *d, const std::vector<Vec3f> &corners, const Vec3f &normal) {
        d->update_vertex_buffer(corners);
        d->update_normal_buffer(std::vector<Vec3f>(4, normal));
        d->update_element_buffer(std::vector<unsigned int>{0, 1, 2, 0, 2, 3});
        d->set_smooth_shading(true);
    }
    tq::PointCloud model;
    tq::Renderer renderer;
    tq::TrianglesDrawable *wall = nullptr;
    tq::TrianglesDrawable *floor = nullptr;
};

// The occlusion texture, bottom row first.
std::vector<float> read_texture(unsigned int texture, int &width, int &height) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    std::vector<float> values(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, values.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return values;
}

struct Occlusion {
    std::vector<float> values;
    int width = 0;
    int height = 0;
    // At the pixel a world point projects to.
    float at(const Camera &camera, const Vec3f &p) const {
        const Vec3f w = camera.projectedCoordinatesOf(p);
        const int row = height - 1 - draw_test::row_of(w.y);
        return values[static_cast<std::size_t>(row * width + draw_test::pixel_of(w.x))];
    }
    float smallest() const { return *std::min_element(values.begin(), values.end()); }
    std::string save(const std::string &name) const {
        std::vector<unsigned char> rgba;
        for (const float v : values)
            for (int c = 0; c < 4; ++c)
                rgba.push_back(
                    c == 3 ? 255 : static_cast<unsigned char>(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255)));
        return tav_test::save_frame(name, rgba, width, height);
    }
};

Occlusion generate(tq::AmbientOcclusion &ao, const std::vector<tq::Model *> &models, int width = size,
                   int height = size) {
    Canvas canvas(width, height);
    Occlusion o;
    o.values = read_texture(ao.generate(models), o.width, o.height);
    return o;
}

// The inner corner is darker than the open middle of the wall, which is left as good as unoccluded.
TEST(AmbientOcclusion, DarkensAnInnerCornerMoreThanAnOpenFace) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    Corner corner;
    tq::AmbientOcclusion ao(camera.get());
    EXPECT_EQ(ao.ssao_texture(), 0u);
    ao.set_radius(0.3f);
    const Occlusion o = generate(ao, {&corner.model});
    const float open = o.at(*camera, Vec3f(0.0f, 0.8f, -1.0f));
    const float in_corner = o.at(*camera, Vec3f(0.0f, -0.95f, -1.0f));
    EXPECT_GT(open, 0.95f);
    EXPECT_LT(in_corner, open - 0.1f) << o.save("ssao_corner");
    EXPECT_EQ(ao.ssao_texture(), ao.generate({&corner.model}));
}

// A hidden renderer, or a renderer whose drawables are all hidden, leaves every pixel open; a model moved by
// its manipulator takes its corner along.
TEST(AmbientOcclusion, FollowsVisibilityAndManipulation) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    Corner corner;
    tq::AmbientOcclusion ao(camera.get());
    ao.set_radius(0.3f);
    ASSERT_LT(generate(ao, {&corner.model}).smallest(), 0.9f);

    corner.renderer.set_visible(false);
    EXPECT_EQ(generate(ao, {&corner.model}).smallest(), 1.0f);
    corner.renderer.set_visible(true);
    corner.wall->set_visible(false);
    corner.floor->set_visible(false);
    EXPECT_EQ(generate(ao, {&corner.model}).smallest(), 1.0f);
    corner.wall->set_visible(true);
    corner.floor->set_visible(true);

    tq::Manipulator manipulator(&corner.model);
    manipulator.frame()->translate(Vec3f(0.0f, 0.5f, 0.0f));
    const Occlusion moved = generate(ao, {&corner.model});
    EXPECT_LT(moved.at(*camera, Vec3f(0.0f, -0.45f, -1.0f)), moved.at(*camera, Vec3f(0.0f, 1.0f, -1.0f)) - 0.1f);
    EXPECT_GT(moved.at(*camera, Vec3f(0.0f, 1.0f, -1.0f)), 0.95f);
}

// A steep face seen by an orthographic camera away from the middle of the view: it faces the camera (its
// normal has a positive z in camera space) though it turns away from the line to the camera's position, and
// stays open in both projections.
TEST(AmbientOcclusion, SteepFaceOffCentreStaysOpen) {
    for (const Camera::Type type : {Camera::ORTHOGRAPHIC, Camera::PERSPECTIVE}) {
        const auto camera = draw_test::front_camera(size, size, type);
        tq::PointCloud model;
        model.add_vertex(Vec3f(-2.0f, -2.0f, -2.0f));
        model.add_vertex(Vec3f(2.0f, 2.0f, 2.0f));
        tq::Renderer renderer(&model, false);
        // Steep about y: x runs 1.5 to 1.9 while z falls from 1.1 to -1.1.
        const Vec3f normal = normalize(Vec3f(2.2f / 0.4f, 0.0f, 1.0f));
        tq::TrianglesDrawable *face = renderer.add_triangles_drawable("face");
        Corner::fill(
            face,
            {Vec3f(1.5f, -1.0f, 1.1f), Vec3f(1.9f, -1.0f, -1.1f), Vec3f(1.9f, 1.0f, -1.1f), Vec3f(1.5f, 1.0f, 1.1f)},
            normal);
        tq::AmbientOcclusion ao(camera.get());
        ao.set_radius(0.3f);
        const Occlusion o = generate(ao, {&model});
        const float middle = o.at(*camera, Vec3f(1.7f, 0.0f, 0.0f));
        EXPECT_GT(middle, 0.95f) << (type == Camera::ORTHOGRAPHIC ? "orthographic " : "perspective ")
                                 << o.save(type == Camera::ORTHOGRAPHIC ? "ssao_steep_ortho" : "ssao_steep_persp");
    }
}

// A camera `elevation` degrees above the floor y = 0, looking down at the origin from the +z side; the scene
// is the sphere of radius 2 around the origin.
std::unique_ptr<Camera> elevated_camera(float elevation, Camera::Type type) {
    const float a = elevation * 3.14159265f / 180.0f;
    auto camera = draw_test::front_camera(size, size, type);
    const Vec3f towards(0.0f, std::sin(a), std::cos(a));
    camera->setPosition(towards * 5.0f);
    camera->setViewDirection(-towards);
    camera->setUpVector(Vec3f(0.0f, std::cos(a), -std::sin(a)));
    return camera;
}

// Points without normals, drawn 3 pixels wide as the application draws clouds.
struct PointScene {
    explicit PointScene(const std::vector<Vec3f> &points) : renderer(&model, false) {
        for (const Vec3f &p : points)
            model.add_vertex(p);
        tq::PointsDrawable *d = renderer.add_points_drawable("vertices");
        d->update_vertex_buffer(points);
        d->set_point_size(3.0f);
    }
    tq::PointCloud model;
    tq::Renderer renderer;
};

// `count` points scattered at random (fixed seed) over the box from `low` to `high`.
void scatter(std::vector<Vec3f> &points, int count, const Vec3f &low, const Vec3f &high, unsigned int seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < count; ++i) {
        const float a = unit(engine);
        const float b = unit(engine);
        const float c = unit(engine);
        points.emplace_back(low.x + a * (high.x - low.x), low.y + b * (high.y - low.y), low.z + c * (high.z - low.z));
    }
}

const char *projection_name(Camera::Type type) {
    return type == Camera::ORTHOGRAPHIC ? "orthographic" : "perspective";
}

// Open flat ground sampled by points without normals stays as open as a flat face, whatever the camera's
// elevation and whether the points' squares overlap or leave holes: they are not taken for faces turned to
// the viewer, nor for steps of one depth per square.
TEST(AmbientOcclusion, OpenGroundOfPointsStaysOpen) {
    const struct {
        const char *name;
        int count;
    } grounds[] = {{"overlapping", 40000}, {"with holes", 800}};
    for (const auto &ground : grounds) {
        std::vector<Vec3f> points;
        scatter(points, ground.count, Vec3f(-1.5f, 0.0f, -1.5f), Vec3f(1.5f, 0.0f, 1.5f), 7);
        PointScene scene(points);
        for (const Camera::Type type : {Camera::ORTHOGRAPHIC, Camera::PERSPECTIVE}) {
            for (const float elevation : {10.0f, 30.0f, 60.0f, 89.0f}) {
                const auto camera = elevated_camera(elevation, type);
                tq::AmbientOcclusion ao(camera.get());
                ao.set_radius(0.05f);
                const Occlusion o = generate(ao, {&scene.model});
                // The 21 x 21 pixels around the middle of the ground.
                const Vec3f middle = camera->projectedCoordinatesOf(Vec3f(0.0f, 0.0f, 0.0f));
                const int row = size - 1 - draw_test::row_of(middle.y);
                const int column = draw_test::pixel_of(middle.x);
                double sum = 0.0;
                float lowest = 1.0f;
                for (int dy = -10; dy <= 10; ++dy)
                    for (int dx = -10; dx <= 10; ++dx) {
                        const float v = o.values[static_cast<std::size_t>((row + dy) * size + column + dx)];
                        sum += v;
                        lowest = std::min(lowest, v);
                    }
                const std::string what = std::string(ground.name) + " " + projection_name(type) + " " +
                                         std::to_string(static_cast<int>(elevation)) + " degrees";
                EXPECT_GT(sum / 441.0, 0.97) << what;
                EXPECT_GT(lowest, 0.9f) << what << " "
                                        << o.save("ssao_point_ground_" + std::to_string(ground.count) + "_" +
                                                  std::to_string(static_cast<int>(elevation)));
            }
        }
    }
}

// A floor of points meeting a wall of points: the crease is darker than the open floor and the open wall,
// which stay open.
TEST(AmbientOcclusion, CreaseOfPointsIsDarkerThanOpenGround) {
    std::vector<Vec3f> points;
    scatter(points, 40000, Vec3f(-1.5f, -1.0f, -1.0f), Vec3f(1.5f, -1.0f, 1.5f), 11);
    scatter(points, 40000, Vec3f(-1.5f, -1.0f, -1.0f), Vec3f(1.5f, 1.5f, -1.0f), 12);
    PointScene scene(points);
    for (const Camera::Type type : {Camera::ORTHOGRAPHIC, Camera::PERSPECTIVE}) {
        for (const float elevation : {10.0f, 30.0f, 60.0f}) {
            const auto camera = elevated_camera(elevation, type);
            tq::AmbientOcclusion ao(camera.get());
            ao.set_radius(0.05f);
            const Occlusion o = generate(ao, {&scene.model});
            const std::string what =
                std::string(projection_name(type)) + " " + std::to_string(static_cast<int>(elevation)) + " degrees";
            for (const float x : {-0.5f, 0.0f, 0.5f}) {
                const float floor = o.at(*camera, Vec3f(x, -1.0f, 0.8f));
                const float wall = o.at(*camera, Vec3f(x, 0.8f, -1.0f));
                const float crease = o.at(*camera, Vec3f(x, -1.0f, -0.97f));
                EXPECT_GT(floor, 0.97f) << what;
                EXPECT_GT(wall, 0.97f) << what;
                EXPECT_LT(crease, std::min(floor, wall) - 0.05f)
                    << what << " " << o.save("ssao_point_crease_" + std::to_string(static_cast<int>(elevation)));
            }
        }
    }
}

// No pass samples a texture that is attached to the framebuffer it draws into, for faces and for points.
TEST(AmbientOcclusion, PassesSampleNoTextureOfTheirDrawFramebuffer) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    Corner corner;
    std::vector<Vec3f> points;
    scatter(points, 2000, Vec3f(-1.5f, -1.0f, -1.0f), Vec3f(1.5f, -1.0f, 1.5f), 13);
    PointScene scene(points);
    tq::AmbientOcclusion ao(camera.get());
    ao.set_radius(0.3f);
    for (int frame = 0; frame < 2; ++frame) {
        tav_test::FeedbackProbe probe;
        const Occlusion o = generate(ao, {&corner.model, &scene.model});
        EXPECT_GE(probe.draws(), 6) << "frame " << frame << ": three drawables and three screen passes";
        EXPECT_GE(probe.sampling_draws(), 3) << "frame " << frame;
        EXPECT_EQ(probe.loops(), std::vector<std::string>{}) << "frame " << frame;
        EXPECT_LT(o.smallest(), 0.9f) << "frame " << frame;
    }
}

// The texture follows the viewport's size.
TEST(AmbientOcclusion, TextureFollowsTheViewport) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    Corner corner;
    tq::AmbientOcclusion ao(camera.get());
    for (const auto &wh : {std::pair<int, int>(64, 48), std::pair<int, int>(101, 77)}) {
        camera->setScreenWidthAndHeight(wh.first, wh.second);
        const Occlusion o = generate(ao, {&corner.model}, wh.first, wh.second);
        EXPECT_EQ(o.width, wh.first);
        EXPECT_EQ(o.height, wh.second);
    }
}

// The kernel and the noise come from a Mersenne Twister with its default seed: the kernel from draws 1 to 256,
// the 16 noise vectors from draws 257 to 304; every object gets the same.
class KernelProbe : public tq::AmbientOcclusion {
public:
    using tq::AmbientOcclusion::AmbientOcclusion;
    const std::vector<Vec3f> &kernel() const { return kernel_; }
    std::vector<float> noise() const {
        std::vector<float> texels(16 * 3);
        glBindTexture(GL_TEXTURE_2D, noise_texture_);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_FLOAT, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return texels;
    }
};

TEST(AmbientOcclusion, KernelAndNoiseAreFixed) {
    const auto camera = draw_test::front_camera(size, size, Camera::PERSPECTIVE);
    Corner corner;
    KernelProbe a(camera.get());
    KernelProbe b(camera.get());
    generate(a, {&corner.model});
    generate(b, {});
    ASSERT_EQ(a.kernel().size(), 64u);
    EXPECT_EQ(a.kernel(), b.kernel());
    EXPECT_EQ(a.noise(), b.noise());

    std::mt19937 engine;
    std::vector<float> draws;
    for (int i = 0; i < 304; ++i)
        draws.push_back(static_cast<float>(engine() >> 8) / 16777216.0f);
    for (const int i : {0, 63}) {
        const float *u = &draws[static_cast<std::size_t>(4 * i)];
        const Vec3f direction = normalize(Vec3f(2 * u[2] - 1, 2 * u[1] - 1, u[0]));
        const float t = static_cast<float>(i) / 64.0f;
        const Vec3f expected = direction * u[3] * (0.1f + 0.9f * t * t);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a.kernel()[static_cast<std::size_t>(i)][c], expected[c], 1e-6f) << "kernel vector " << i;
        EXPECT_GE(a.kernel()[static_cast<std::size_t>(i)].z, 0.0f);
    }
    const std::vector<float> noise = a.noise();
    for (int i = 0; i < 16; ++i) {
        const float *u = &draws[static_cast<std::size_t>(256 + 3 * i)];
        const float expected[3] = {2 * u[2] - 1, 2 * u[1] - 1, u[0]};
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(noise[static_cast<std::size_t>(3 * i + c)], expected[c]) << "noise vector " << i;
    }
}

} // namespace
