/*
 * Starts GLFW, opens a small hidden window with its context and loads the OpenGL functions,
 * stopping at the first step that fails. The window pointer stays null or is set back to null on
 * failure, and both ok() and the destructor go by it.
 */
#include <bench/support/gl_bench_context.h>

#include <cstdio>

#include <tavmar/renderer/opengl.h> // GLEW before GLFW's GL header

#include <GLFW/glfw3.h>

#include <tavmar/renderer/opengl_util.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/resource.h>

namespace tq {
namespace bench {

GLBenchContext::GLBenchContext(const char *name) {
    glfw_ = glfwInit() == GLFW_TRUE;
    if (!glfw_) {
        std::fprintf(stderr, "%s: no display (run under xvfb-run)\n", name);
        return;
    }
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    window_ = glfwCreateWindow(64, 64, name, nullptr, nullptr);
    if (window_ != nullptr) {
        glfwMakeContextCurrent(window_);
        // The context has to be current before the OpenGL functions can be loaded for it.
        if (!OpenglUtil::init()) {
            glfwDestroyWindow(window_);
            window_ = nullptr;
        }
    }
    if (window_ == nullptr) {
        std::fprintf(stderr, "%s: no OpenGL 4.3 core context\n", name);
        return;
    }
    resource::initialize(file_system::executable_directory() + "/../resources");
    std::printf("renderer: %s, %s\n", OpenglUtil::gl_renderer().c_str(), OpenglUtil::gl_version().c_str());
}

GLBenchContext::~GLBenchContext() {
    if (window_ != nullptr) {
        ShaderManager::terminate();
        glfwDestroyWindow(window_);
    }
    // Tested apart from the window, since GLFW may be running although no window or context could
    // be made.
    if (glfw_)
        glfwTerminate();
}

} // namespace bench
} // namespace tq
