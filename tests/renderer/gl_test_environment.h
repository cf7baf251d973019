#ifndef TESTS_RENDERER_GL_TEST_ENVIRONMENT_H
#define TESTS_RENDERER_GL_TEST_ENVIRONMENT_H

// The OpenGL test harness.
//
// Writing a GL test: add the .cpp to `renderer_gl_test_sources` in tests/renderer/CMakeLists.txt (the
// executable test_renderer_gl, ctest label `gl`) and write plain TEST()s. Before the first test the
// environment connects to the X display, waiting for it a few seconds (tests/common/x_display.h; without
// one the process fails), opens one hidden 64 x 64 GLFW window with an OpenGL 4.3 core context, makes it current,
// starts the loader (tq::OpenglUtil::init) and points tq::resource at the build tree's resources folder
// (build/resources: shaders, fonts, colour maps). Every test starts with no GL error pending, the
// window's framebuffer bound and the viewport on the whole window. At the end it releases the clipping
// plane, the shader manager's programs and the texture manager's textures, then closes the window.
//
// ctest runs every discovered test in its own process, so process-wide state (log-site counters,
// uniform-block bindings, font ids, the managers' caches) starts fresh per test; a test that depends on
// it still passes when the whole executable runs at once only if it does not assume a fresh state.
// Draw into a tq::FramebufferObject (or a framebuffer of your own) of known size, not into the hidden
// window's framebuffer. Run locally as CI does:
//   cd build && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest -L gl --output-on-failure
//
// gl_test_support.h adds a temporary folder, a scoped resource folder, PNG dumps of failing frames
// (save_frame) and an independent image decoder (decode_with_pillow); drain_gl_errors() is below.

namespace tav_test {

// The hidden window's size in pixels (also the initial viewport).
constexpr int gl_window_width = 64;
constexpr int gl_window_height = 64;

// True once the context is current and the loader started.
bool gl_context_ready();

// Clears every pending GL error flag; returns how many there were.
int drain_gl_errors();

} // namespace tav_test

#endif
