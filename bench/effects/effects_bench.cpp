// Frame time of each rendering effect against plain drawing of the same scene at 1280 x 720: 1 and 10 million
// points (eye-dome lighting, ambient occlusion), 1 million triangles of a wavy height field (eye-dome lighting,
// ambient occlusion, hard and soft shadows, average colour blending, dual depth peeling with 4 peels). Each
// iteration draws one plain frame and one frame with the effect, each cleared, drawn and waited for
// (glFinish); "ratio" is the median of effect / plain over the pairs, "cpu_ratio" the same in processor time
// of the whole process (the renderer's threads included), "fastest_ratio" the fastest effect frame over the
// fastest plain frame. On a shared machine one frame of the same work can take several times another, so
// every case runs a fixed number of pairs: a median of one or two pairs says nothing. Dual depth peeling
// also reports the peels its last frame ran ("peels").
// Run from build/bin under a display: xvfb-run -a -s "-screen 0 1280x1024x24" ./bench_effects
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <tavmar/renderer/opengl.h>

#include <benchmark/benchmark.h>

#include <bench/support/gl_bench_context.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/renderer/ambient_occlusion.h>
#include <tavmar/renderer/average_color_blending.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/dual_depth_peeling.h>
#include <tavmar/renderer/eye_dome_lighting.h>
#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/opengl_util.h>
#include <tavmar/renderer/renderer.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/shadow.h>
#include <tavmar/renderer/shape.h>
#include <tavmar/renderer/soft_shadow.h>
#include <tavmar/util/resource.h>

namespace {

constexpr int frame_width = 1280;
constexpr int frame_height = 720;

enum Effect { EDL = 0, SSAO = 1, SHADOW = 2, SOFT_SHADOW = 3, AVERAGE_BLENDING = 4, DUAL_DEPTH_PEELING = 5 };
const char *const effect_names[] = {"eye-dome lighting", "ambient occlusion",       "shadows",
                                    "soft shadows",      "average colour blending", "dual depth peeling (4 peels)"};

// A forest-plot-like slab of points, seeded.
std::vector<tq::Vec3f> random_points(std::size_t n) {
    std::mt19937 generator(20240612u);
    std::uniform_real_distribution<float> xy(-1.0f, 1.0f);
    std::uniform_real_distribution<float> z(-0.3f, 0.3f);
    std::vector<tq::Vec3f> points(n);
    for (tq::Vec3f &p : points)
        p = tq::Vec3f(xy(generator), xy(generator), z(generator));
    return points;
}

// A wavy height field of side x side vertices over [-1, 1]^2, two triangles a cell, with vertex normals.
void height_field(tq::TrianglesDrawable *d, int side) {
    std::vector<tq::Vec3f> points, normals;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const float x = -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(side - 1);
            const float y = -1.0f + 2.0f * static_cast<float>(j) / static_cast<float>(side - 1);
            points.emplace_back(x, y, 0.15f * std::sin(6.0f * x) * std::cos(5.0f * y));
            const float dx = 0.9f * std::cos(6.0f * x) * std::cos(5.0f * y);
            const float dy = -0.75f * std::sin(6.0f * x) * std::sin(5.0f * y);
            normals.push_back(normalize(tq::Vec3f(-dx, -dy, 1.0f)));
        }
    std::vector<unsigned int> indices;
    indices.reserve(static_cast<std::size_t>(side - 1) * static_cast<std::size_t>(side - 1) * 6);
    for (int j = 0; j + 1 < side; ++j)
        for (int i = 0; i + 1 < side; ++i) {
            const unsigned int a = static_cast<unsigned int>(j * side + i);
            const unsigned int b = a + 1;
            const unsigned int c = a + static_cast<unsigned int>(side);
            const unsigned int e = c + 1;
            indices.insert(indices.end(), {a, b, e, a, e, c});
        }
    d->update_vertex_buffer(points);
    d->update_normal_buffer(normals);
    d->update_element_buffer(indices);
    d->set_smooth_shading(true);
    d->set_uniform_coloring(tq::Vec4f(0.6f, 0.8f, 0.4f, 1.0f));
    d->set_opacity(0.6f);
}

// One model, drawn either as points or as triangles, with every effect object made once.
struct Scene {
    Scene(std::size_t points, int side) : fbo(frame_width, frame_height, 0), renderer(&model, false) {
        fbo.add_color_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
        fbo.add_depth_buffer(GL_DEPTH24_STENCIL8);
        camera.setScreenWidthAndHeight(frame_width, frame_height);
        camera.setSceneRadius(1.5f);
        camera.setSceneCenter(tq::Vec3f(0, 0, 0));
        camera.setPosition(tq::Vec3f(0, -1.5f, 3.0f));
        camera.lookAt(tq::Vec3f(0, 0, 0));
        camera.setPivotPoint(tq::Vec3f(0, 0, 0));
        if (points > 0) {
            tq::PointsDrawable *d = renderer.add_points_drawable("vertices");
            d->update_vertex_buffer(random_points(points));
            d->set_uniform_coloring(tq::Vec4f(0.33f, 0.67f, 1.0f, 1.0f));
            d->set_lighting(false);
            count = points;
        } else {
            tq::TrianglesDrawable *d = renderer.add_triangles_drawable("faces");
            height_field(d, side);
            surfaces.push_back(d);
            count = static_cast<std::size_t>(side - 1) * static_cast<std::size_t>(side - 1) * 2;
        }
        peeling.set_use_occlusion_query(false);
        peeling.set_max_peels(4);
    }
    void begin() {
        fbo.bind(GL_FRAMEBUFFER);
        glViewport(0, 0, frame_width, frame_height);
        glEnable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void end() {
        glFinish();
        fbo.release(GL_FRAMEBUFFER);
    }
    void draw_plain() {
        for (const tq::PointsDrawable *d : renderer.points_drawables())
            d->draw(&camera);
        for (const tq::TrianglesDrawable *d : renderer.triangles_drawables())
            d->draw(&camera);
    }
    // The frame as the viewer composes it with the effect.
    void draw_with(Effect effect) {
        switch (effect) {
        case EDL:
            edl.begin();
            draw_plain();
            edl.end();
            break;
        case SSAO: {
            draw_plain();
            const unsigned int texture = occlusion.generate({&model});
            glDisable(GL_DEPTH_TEST);
            glEnable(GL_BLEND);
            glBlendFunc(GL_DST_COLOR, GL_ZERO);
            tq::shape::draw_full_screen_quad(texture, 0.0f);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDisable(GL_BLEND);
            glEnable(GL_DEPTH_TEST);
            break;
        }
        case SHADOW:
            shadow.draw(surfaces);
            break;
        case SOFT_SHADOW:
            soft_shadow.draw(surfaces);
            break;
        case AVERAGE_BLENDING:
            blending.draw(surfaces);
            break;
        case DUAL_DEPTH_PEELING:
            peeling.draw(surfaces);
            break;
        }
    }

    tq::FramebufferObject fbo;
    tq::Camera camera;
    tq::PointCloud model;
    tq::Renderer renderer;
    std::vector<tq::TrianglesDrawable *> surfaces;
    std::size_t count = 0;
    tq::EyeDomeLighting edl{&camera};
    tq::AmbientOcclusion occlusion{&camera};
    tq::Shadow shadow{&camera};
    tq::SoftShadow soft_shadow{&camera};
    tq::AverageColorBlending blending{&camera};
    tq::DualDepthPeeling peeling{&camera};
};

// One scene per geometry, kept between the runs that share it.
std::unique_ptr<Scene> &current_scene() {
    static std::unique_ptr<Scene> current;
    return current;
}

Scene &scene(std::size_t points, int side) {
    std::unique_ptr<Scene> &current = current_scene();
    const std::size_t count = points > 0 ? points : static_cast<std::size_t>(side - 1) * (side - 1) * 2;
    if (!current || current->count != count || current->surfaces.empty() != (points > 0))
        current = std::make_unique<Scene>(points, side);
    return *current;
}

double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1.0e6;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Pairs of frames, plain then with the effect, each timed on its own so that the changing load of a shared
// machine falls on both alike.
void run_pairs(benchmark::State &state, Scene &s, Effect effect) {
    std::vector<double> plain_ms, effect_ms, ratios, cpu_ratios;
    // Programs, their compiled variants and the framebuffers made before timing.
    s.begin();
    s.draw_plain();
    s.end();
    s.begin();
    s.draw_with(effect);
    s.end();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = process_cpu_ms();
        s.begin();
        s.draw_plain();
        s.end();
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = process_cpu_ms();
        s.begin();
        s.draw_with(effect);
        s.end();
        const auto t2 = std::chrono::steady_clock::now();
        const double c2 = process_cpu_ms();
        plain_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        effect_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        ratios.push_back(effect_ms.back() / plain_ms.back());
        cpu_ratios.push_back((c2 - c1) / (c1 - c0));
    }
    state.counters["plain_ms"] = median(plain_ms);
    state.counters["effect_ms"] = median(effect_ms);
    state.counters["ratio"] = median(ratios);
    state.counters["cpu_ratio"] = median(cpu_ratios);
    state.counters["fastest_ratio"] = *std::min_element(effect_ms.begin(), effect_ms.end()) /
                                      *std::min_element(plain_ms.begin(), plain_ms.end());
    if (effect == DUAL_DEPTH_PEELING)
        state.counters["peels"] = s.peeling.peels_done();
    state.SetLabel(effect_names[effect]);
}

// Arguments: point count, effect.
void BM_PointsEffect(benchmark::State &state) {
    run_pairs(state, scene(static_cast<std::size_t>(state.range(0)), 0), static_cast<Effect>(state.range(1)));
}
BENCHMARK(BM_PointsEffect)
    ->Args({1000000, EDL})
    ->Args({1000000, SSAO})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(15);
// 10 million points take a second or more a frame under llvmpipe: a fixed number of frame pairs.
BENCHMARK(BM_PointsEffect)->Args({10000000, EDL})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

// Arguments: vertices along a side of the height field (708: 999,698 triangles), effect.
void BM_TrianglesEffect(benchmark::State &state) {
    run_pairs(state, scene(0, static_cast<int>(state.range(0))), static_cast<Effect>(state.range(1)));
}
BENCHMARK(BM_TrianglesEffect)
    ->Apply([](benchmark::internal::Benchmark *b) {
        for (const int64_t effect : {EDL, SSAO, SHADOW, SOFT_SHADOW, AVERAGE_BLENDING, DUAL_DEPTH_PEELING})
            b->Args({708, effect});
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(11);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    tq::bench::GLBenchContext context("bench_effects");
    if (!context.ok())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    current_scene().reset();
    return 0;
}
