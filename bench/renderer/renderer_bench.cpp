// Frame read-back with the flip, 100 text labels per frame, and ensure_size with an unchanged size.
// Run from build/bin under a display: xvfb-run -a -s "-screen 0 1280x1024x24" ./bench_renderer
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <tavmar/renderer/opengl.h>

#include <benchmark/benchmark.h>

#include <bench/support/gl_bench_context.h>

#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/renderer/opengl_util.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/text_renderer.h>
#include <tavmar/util/resource.h>

namespace {

// Measures three renderer operations on an off-screen Full HD frame: reading its colours back
// flipped, drawing 100 text labels, and asking for the size it already has. Each benchmark makes
// its own frame through full_hd_frame() before its loop, so set-up is not timed. All of them need
// a current OpenGL context, which main() creates before running them.
constexpr int frame_width = 1920;
constexpr int frame_height = 1080;

// The frame is cleared once to a fixed colour and released again, so callers that draw must bind
// it themselves. A samples value above 0 requests a multisampled frame.
std::unique_ptr<tq::FramebufferObject> full_hd_frame(int samples) {
    auto fbo = std::make_unique<tq::FramebufferObject>(frame_width, frame_height, samples);
    fbo->add_color_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
    fbo->add_depth_buffer(GL_DEPTH24_STENCIL8);
    fbo->bind(GL_FRAMEBUFFER);
    glViewport(0, 0, frame_width, frame_height);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    fbo->release(GL_FRAMEBUFFER);
    return fbo;
}

void BM_ReadBackFullHdFlipped(benchmark::State &state) {
    const auto fbo = full_hd_frame(static_cast<int>(state.range(0)));
    std::vector<unsigned char> rgba;
    for (auto _ : state) {
        fbo->read_color(0, rgba, GL_RGBA, true);
        benchmark::DoNotOptimize(rgba.data());
    }
    // Four bytes per pixel make 8,294,400 bytes per frame. The cast comes first so that the
    // product is computed in 64 bits.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frame_width * frame_height * 4);
}
BENCHMARK(BM_ReadBackFullHdFlipped)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_HundredLabelsPerFrame(benchmark::State &state) {
    const auto fbo = full_hd_frame(0);
    tq::TextRenderer text(1.0f, 512, false);
    text.add_font(tq::resource::directory() + "/fonts/en_Roboto-Medium.ttf");
    // The strings are made before the loop, so formatting them is not timed; label 7 reads "tree
    // 7: 19.5 m".
    std::vector<std::string> labels;
    for (int i = 0; i < 100; ++i)
        labels.push_back("tree " + std::to_string(i) + ": " + std::to_string(12 + i % 20) + ".5 m");
    fbo->bind(GL_FRAMEBUFFER);
    glViewport(0, 0, frame_width, frame_height);
    for (auto _ : state) {
        // The labels form a 10 x 10 grid: label 37 goes to column 7, row 3, at x = 1280, y = 340.
        // The last starts at 1640, 940, still inside the frame.
        for (int i = 0; i < 100; ++i)
            text.draw(labels[static_cast<std::size_t>(i)], static_cast<float>(20 + (i % 10) * 180),
                      static_cast<float>(40 + (i / 10) * 100), 16.0f, 0, tq::Vec<3, float>(1, 1, 1), false);
        // Waits until the GPU has finished the labels; without it the loop could time little more
        // than issuing the commands.
        glFinish();
    }
    fbo->release(GL_FRAMEBUFFER);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 100);
}
BENCHMARK(BM_HundredLabelsPerFrame)->Unit(benchmark::kMillisecond);

void BM_EnsureSizeUnchanged(benchmark::State &state) {
    const auto fbo = full_hd_frame(4);
    for (auto _ : state) {
        fbo->ensure_size(frame_width, frame_height);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EnsureSizeUnchanged);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // The context has to outlive the benchmarks, which create their GL objects while they run.
    // Without a usable context the program ends with code 1 and measures nothing.
    tq::bench::GLBenchContext context("bench_renderer");
    if (!context.ok())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
