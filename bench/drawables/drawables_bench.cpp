// Frame time for 1 and 10 million points at 1280 x 720: the points drawable (plain points and sphere
// impostors) against a bare renderer that draws the drawable's own vertex buffer with a pass-through program
// in one draw call. Each frame clears, draws and waits for the GPU (glFinish); "ratio" is drawable / bare.
// Run from build/bin under a display: xvfb-run -a -s "-screen 0 1280x1024x24" ./bench_drawables
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include <tavmar/renderer/opengl.h>

#include <benchmark/benchmark.h>

#include <bench/support/gl_bench_context.h>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/opengl_util.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/shader_program.h>
#include <tavmar/util/resource.h>

namespace {

constexpr int frame_width = 1280;
constexpr int frame_height = 720;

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

struct Scene {
    explicit Scene(std::size_t n) : fbo(frame_width, frame_height, 0), drawable("points") {
        fbo.add_color_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
        fbo.add_depth_buffer(GL_DEPTH24_STENCIL8);
        camera.setScreenWidthAndHeight(frame_width, frame_height);
        camera.setSceneRadius(1.5f);
        camera.setSceneCenter(tq::Vec3f(0, 0, 0));
        camera.setPosition(tq::Vec3f(0, -1.5f, 3.0f));
        camera.lookAt(tq::Vec3f(0, 0, 0));
        camera.setPivotPoint(tq::Vec3f(0, 0, 0));
        drawable.update_vertex_buffer(random_points(n));
        drawable.set_uniform_coloring(tq::Vec4f(0.33f, 0.67f, 1.0f, 1.0f));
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

    tq::FramebufferObject fbo;
    tq::Camera camera;
    tq::PointsDrawable drawable;
};

// The reference: the same vertex buffer, a pass-through program, one draw call.
class BareRenderer {
public:
    explicit BareRenderer(unsigned int vertex_buffer) {
        program_ = tq::ShaderManager::create_program_from_codes(
            "#version 430 core\nin vec3 vtx_position;\nuniform mat4 MVP;\n"
            "void main() { gl_Position = MVP * vec4(vtx_position, 1.0); }\n",
            "#version 430 core\nout vec4 color;\nvoid main() { color = vec4(0.33, 0.67, 1.0, 1.0); }\n", "",
            {{tq::ShaderProgram::POSITION, "vtx_position"}}, {});
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindVertexArray(0);
    }
    ~BareRenderer() {
        glDeleteVertexArrays(1, &vao_);
        delete program_;
    }
    void draw(const tq::Camera &camera, std::size_t count, float point_size) const {
        const tq::Mat4f mvp = camera.modelViewProjectionMatrix();
        glPointSize(point_size);
        program_->bind();
        program_->set_uniform("MVP", mvp.data());
        glBindVertexArray(vao_);
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count));
        glBindVertexArray(0);
        program_->release();
    }
    BareRenderer(const BareRenderer &) = delete;
    BareRenderer &operator=(const BareRenderer &) = delete;

private:
    tq::ShaderProgram *program_ = nullptr;
    GLuint vao_ = 0;
};

// One scene per point count, kept between the runs that share it.
std::unique_ptr<Scene> &current_scene() {
    static std::unique_ptr<Scene> current;
    return current;
}

Scene &scene(std::size_t n) {
    std::unique_ptr<Scene> &current = current_scene();
    if (!current || current->drawable.num_vertices() != n)
        current = std::make_unique<Scene>(n);
    return *current;
}

// Processor time of the whole process, the renderer's worker threads included: the work a frame costs,
// whatever else the machine runs.
double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1.0e6;
}

// Processor time of the calling thread alone: under llvmpipe the vertex stage and the binning of points run
// there, the rasteriser on its own threads.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1.0e6;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Arguments: point count, point size in pixels, and whether the drawable draws spheres. Each iteration draws
// one frame with the bare renderer and one with the drawable, each timed on its own, so that the changing
// load of a shared machine falls on both alike; the counters give the median frame times, the median of the
// frame pairs' ratios, and the median ratios of the processor time the pairs cost (all threads, and the
// calling thread alone).
void BM_DrawableAgainstBare(benchmark::State &state) {
    Scene &s = scene(static_cast<std::size_t>(state.range(0)));
    const float size = static_cast<float>(state.range(1));
    const bool spheres = state.range(2) != 0;
    s.drawable.set_impostor_type(spheres ? tq::PointsDrawable::SPHERE : tq::PointsDrawable::PLAIN);
    s.drawable.set_point_size(size);
    const BareRenderer bare(s.drawable.vertex_buffer());
    // One untimed pair first: llvmpipe compiles a program's code at its first draw.
    s.begin();
    bare.draw(s.camera, s.drawable.num_vertices(), size);
    s.end();
    s.begin();
    s.drawable.draw(&s.camera);
    s.end();
    std::vector<double> bare_ms, drawable_ms, ratios, cpu_ratios, main_ratios;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = process_cpu_ms();
        const double m0 = thread_cpu_ms();
        s.begin();
        bare.draw(s.camera, s.drawable.num_vertices(), size);
        s.end();
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = process_cpu_ms();
        const double m1 = thread_cpu_ms();
        s.begin();
        s.drawable.draw(&s.camera);
        s.end();
        const auto t2 = std::chrono::steady_clock::now();
        const double c2 = process_cpu_ms();
        const double m2 = thread_cpu_ms();
        bare_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        drawable_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        ratios.push_back(drawable_ms.back() / bare_ms.back());
        cpu_ratios.push_back((c2 - c1) / (c1 - c0));
        main_ratios.push_back((m2 - m1) / (m1 - m0));
    }
    state.counters["bare_ms"] = median(bare_ms);
    state.counters["drawable_ms"] = median(drawable_ms);
    state.counters["ratio"] = median(ratios);
    state.counters["cpu_ratio"] = median(cpu_ratios);
    state.counters["main_ratio"] = median(main_ratios);
    state.SetLabel(spheres ? "spheres" : "plain");
}

// Point size 1 and 3 pixels, plain and spheres; 10 million points take seconds a frame under llvmpipe, so a
// fixed number of frame pairs.
void configurations(benchmark::internal::Benchmark *b, int64_t n) {
    for (const int64_t size : {1, 3})
        for (const int64_t spheres : {0, 1})
            b->Args({n, size, spheres});
}
BENCHMARK(BM_DrawableAgainstBare)
    ->Apply([](benchmark::internal::Benchmark *b) { configurations(b, 1000000); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5.0);
BENCHMARK(BM_DrawableAgainstBare)
    ->Apply([](benchmark::internal::Benchmark *b) { configurations(b, 10000000); })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    tq::bench::GLBenchContext context("bench_drawables");
    if (!context.ok())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    current_scene().reset();
    return 0;
}
