/*
 * Gives the GL tests one hidden window and context for the whole process. A static initialiser
 * registers a GoogleTest environment, which creates and destroys the context, and a listener,
 * which resets the GL state before each test. Both rely on context_ready, which is true only
 * between a complete set-up and the tear-down.
 */
#include "gl_test_environment.h"

#include <cstdio>
#include <cstdlib>

#include <tavmar/renderer/opengl.h> // GLEW before GLFW's GL header

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <tavmar/renderer/clipping_plane.h>
#include <tavmar/renderer/opengl_util.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/texture_manager.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/resource.h>

#include <tests/common/x_display.h>

namespace tav_test {

namespace {

bool context_ready = false;

void report_glfw_error(int code, const char *description) {
    std::fprintf(stderr, "GLFW error %d: %s\n", code, description ? description : "");
}

// A test without its context must fail, not pass as skipped (which is what GoogleTest makes of a failed
// environment): the process ends with an error.
[[noreturn]] void give_up(const char *reason) {
    std::fprintf(stderr, "OpenGL test harness: %s\n", reason);
    // _Exit runs no exit handlers and need not flush streams, so the message is flushed first.
    std::fflush(stderr);
    std::_Exit(1);
}

class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        require_x_display("OpenGL test harness");
        // GLFW allows this before glfwInit, so that a failing init is reported too.
        glfwSetErrorCallback(report_glfw_error);
        if (glfwInit() != GLFW_TRUE)
            give_up("no display: run the OpenGL tests under xvfb-run");
        // Hints affect only windows created after them.
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        window_ = glfwCreateWindow(gl_window_width, gl_window_height, "tarnwick-gl-test", nullptr, nullptr);
        if (window_ == nullptr)
            give_up("no OpenGL 4.3 core context");
        glfwMakeContextCurrent(window_);
        // The loader looks up functions in the current context, so it has to follow
        // glfwMakeContextCurrent.
        if (!tq::OpenglUtil::init())
            give_up("the OpenGL function loader did not start");
        tq::resource::initialize(tq::file_system::executable_directory() + "/../resources");
        // Errors raised during start-up must not be blamed on the first test.
        drain_gl_errors();
        context_ready = true;
    }

    void TearDown() override {
        // These release GL objects, so they have to run while the window and its context still
        // exist.
        if (context_ready) {
            tq::ClippingPlane::terminate();
            tq::ShaderManager::terminate();
            tq::TextureManager::terminate();
        }
        context_ready = false;
        if (window_)
            glfwDestroyWindow(window_);
        glfwTerminate();
    }

private:
    GLFWwindow *window_ = nullptr;
};

// Hands every test a drained error state, the window's framebuffer and the window's viewport.
class DrainErrors : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override {
        // Without a started loader the GL function pointers below may be null.
        if (!context_ready)
            return;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, gl_window_width, gl_window_height);
        drain_gl_errors();
    }
};

// Runs during static initialisation, before the tests start. GoogleTest takes ownership of both
// objects, so they are not deleted here.
const bool registered = [] {
    ::testing::AddGlobalTestEnvironment(new GlEnvironment);
    ::testing::UnitTest::GetInstance()->listeners().Append(new DrainErrors);
    return true;
}();

} // namespace

bool gl_context_ready() {
    return context_ready;
}

int drain_gl_errors() {
    int count = 0;
    // glGetError clears one flag per call, so two pending flags give 2. The limit of 64 ends the
    // loop if the error never clears, as can happen without a usable context.
    while (count < 64 && glGetError() != GL_NO_ERROR)
        ++count;
    return count;
}

} // namespace tav_test
