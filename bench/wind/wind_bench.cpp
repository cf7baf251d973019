// The GPU wind field at 120 x 70 x 50 cells (a 100 m x 50 m plot of trees up to 20 m): one step of each flow
// model; the wind particles: one sub-step of 100,000 particles and one frame of their streaks at 1280 x 720.
// Run from build/bin under a display: xvfb-run -a -s "-screen 0 1280x1024x24" ./bench_wind
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include <tavmar/renderer/opengl.h>

#include <benchmark/benchmark.h>

#include <bench/support/gl_bench_context.h>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/opengl_util.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/util/resource.h>

#include "wind/wind_particles.h"

namespace {

// Builds one synthetic plot of trees and times three kinds of GPU wind work on it: a step of the
// flow field, a particle sub-step and a frame of streaks. Each benchmark makes its own copy of the
// plot, hands it to the particles, does a first pass outside the timed loop and then times the
// repeated work. In the particle benchmarks, advance supplies wind time and draw uses it up, so
// calling draw without advance leaves only the streaks to render. All of them need the GL context
// that main creates before running them.
struct Plot {
    std::vector<tq::PointCloudVoxelizer::Voxel> voxels;
    std::vector<tq::PointCloudVoxelizer::TreeInfo> trees;
};

// Conical crowns of 1 m voxels on a jittered 7 m grid; voxel centres span x 0..100, y 0..50, z 2..22.
Plot makePlot() {
    Plot plot;
    // The fixed seed gives the same trees on every run with the same standard library, so timings
    // stay comparable.
    std::mt19937 generator(36);
    std::uniform_real_distribution<float> jitter(-1.5f, 1.5f);
    std::uniform_real_distribution<float> tall(12.0f, 20.0f);
    // Rows at y = 3, 10, ..., 45 and columns at x = 3, 10, ..., 94 give 7 x 14 = 98 trees.
    for (float gy = 3.0f; gy <= 47.0f; gy += 7.0f)
        for (float gx = 3.0f; gx <= 97.0f; gx += 7.0f) {
            const float cx = std::round(gx + jitter(generator));
            const float cy = std::round(gy + jitter(generator));
            const float height = std::round(tall(generator));
            // The tree's info is appended only after its voxels, so the current size is already
            // its index.
            const int tree = static_cast<int>(plot.trees.size());
            float radius = 0.0f;
            for (float z = 2.0f; z <= 2.0f + height; z += 1.0f) {
                // Below z = 6 the radius is 0, which leaves a single trunk voxel per layer. Above,
                // it shrinks linearly: with height 16 it is 3 at z = 6, 1.5 at z = 12 and 0 at z =
                // 18. Heights of at least 12 keep the divisor at 8 or more.
                const float crown = z < 6.0f ? 0.0f : 3.0f * (2.0f + height - z) / (height - 4.0f);
                radius = std::max(radius, crown);
                for (float dy = -crown; dy <= crown; dy += 1.0f)
                    for (float dx = -crown; dx <= crown; dx += 1.0f)
                        if (dx * dx + dy * dy <= crown * crown + 0.01f) {
                            const tq::Vec3f centre(cx + std::round(dx), cy + std::round(dy), z);
                            // A crown of radius 3 centred at x = 2 would reach x = -1; dropping
                            // such voxels keeps the grid at its intended size.
                            if (centre[0] < 0.0f || centre[0] > 100.0f || centre[1] < 0.0f || centre[1] > 50.0f)
                                continue;
                            tq::PointCloudVoxelizer::Voxel voxel;
                            voxel.center = centre;
                            voxel.tree = tree;
                            plot.voxels.push_back(voxel);
                        }
            }
            tq::PointCloudVoxelizer::TreeInfo info;
            info.x = cx;
            info.y = cy;
            // Voxel centres start at z = 2, so half a voxel lower is 1.5; the same half voxel at
            // both ends adds 1 to the height, and at the rim 0.5 to the radius.
            info.base = 1.5f;
            info.height = height + 1.0f;
            info.radius = radius + 0.5f;
            plot.trees.push_back(info);
        }
    // The plot's corners and top fix the grid.
    for (const tq::Vec3f corner : {tq::Vec3f(0, 0, 2), tq::Vec3f(100, 50, 22)}) {
        tq::PointCloudVoxelizer::Voxel voxel;
        voxel.center = corner;
        voxel.tree = 0;
        plot.voxels.push_back(voxel);
    }
    return plot;
}

tq::TreeWind westWind(const Plot &plot) {
    tq::TreeWind wind;
    wind.set_trees(plot.trees);
    wind.set_continuous(true);
    wind.start_gust();
    return wind;
}

void BM_WindFieldStep(benchmark::State &state) {
    const Plot plot = makePlot();
    tq::WindParticles particles(nullptr);
    particles.setVoxels(plot.voxels, plot.trees, 1.0f);
    particles.field.setFlowModel(static_cast<int>(state.range(0)));
    // Passes the wind on with zero elapsed time.
    particles.advance(westWind(plot), 0.0);
    tq::WindField &field = particles.field;
    if (!field.prepare()) {
        state.SkipWithError("the wind field did not start");
        // SkipWithError only marks the run as failed, so the function has to return itself.
        return;
    }
    tq::WindState wind;
    wind.windDirection[0] = 1.0f;
    wind.meanSpeed = 10.0f;
    wind.fronts = {20.0f};
    wind.gustSpeed = 20.0f;
    wind.gustWidth = 20.0f;
    field.step(0.05f, wind); // warm-up: first use of the programs
    for (auto _ : state) {
        field.step(0.05f, wind); // ends with the tree-flow read-back, which waits for the GPU
        glFinish();
    }
    // Converting the first factor makes the whole product a double, beyond the reach of integer
    // overflow.
    state.counters["cells"] = static_cast<double>(field.nx) * field.ny * field.nz;
    state.counters["nx"] = field.nx;
    state.counters["ny"] = field.ny;
    state.counters["nz"] = field.nz;
    state.counters["trees"] = static_cast<double>(plot.trees.size());
    particles.releaseGL();
}
// Wall time is reported because CPU time can leave out time spent waiting for the GPU.
BENCHMARK(BM_WindFieldStep)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParticleSubStep(benchmark::State &state) {
    const Plot plot = makePlot();
    tq::WindParticles particles(nullptr);
    particles.setVoxels(plot.voxels, plot.trees, 1.0f);
    particles.setParticleCount(static_cast<int>(state.range(0)));
    particles.setFlowShown(true);
    const tq::TreeWind wind = westWind(plot);
    // This first advance and draw keep the one-time setup out of the timed loop.
    particles.advance(wind, 0.05);
    particles.draw(nullptr); // seeds and builds the shelter map
    glFinish();
    for (auto _ : state) {
        particles.advance(wind, 0.05); // one sub-step ("Simple": no field pass)
        particles.draw(nullptr);
        // GL calls may return before the GPU has done the work; without this wait the loop could
        // time little more than their submission.
        glFinish();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    particles.releaseGL();
}
BENCHMARK(BM_ParticleSubStep)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreakFrame(benchmark::State &state) {
    const Plot plot = makePlot();
    tq::WindParticles particles(nullptr);
    particles.setVoxels(plot.voxels, plot.trees, 1.0f);
    particles.setParticleCount(100000);
    particles.setFlowShown(true);
    particles.advance(westWind(plot), 0.2);
    // An offscreen target fixes the frame at 1280 x 720 whatever the size of the display.
    tq::FramebufferObject fbo(1280, 720, 0);
    fbo.add_color_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    fbo.add_depth_buffer(GL_DEPTH24_STENCIL8);
    tq::Camera camera;
    camera.setScreenWidthAndHeight(1280, 720);
    camera.setSceneBoundingBox(particles.field.boundsMin, particles.field.boundsMax);
    camera.setViewDirection(tq::Vec3f(1, 1, -1));
    camera.setUpVector(tq::Vec3f(0, 0, 1));
    camera.showEntireScene();
    fbo.bind(GL_FRAMEBUFFER);
    glViewport(0, 0, 1280, 720);
    particles.draw(&camera); // seeds and moves
    for (auto _ : state) {
        // Every iteration starts from empty colour and depth, so earlier streaks cannot affect the
        // frame being timed.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        particles.draw(&camera); // no wind time pending: streaks only
        glFinish();
    }
    fbo.release(GL_FRAMEBUFFER);
    particles.releaseGL();
}
BENCHMARK(BM_StreakFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Lives until main returns, so it outlasts the GL objects that the benchmarks create and
    // release.
    tq::bench::GLBenchContext context("bench_wind");
    if (!context.ok())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
