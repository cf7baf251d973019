// A hidden window with an OpenGL 4.3 core context for the GPU benchmarks (run under xvfb-run), with the
// resources found beside the executable; closed again, shaders first, when it goes out of scope.
#ifndef TAV_BENCH_GL_BENCH_CONTEXT_H
#define TAV_BENCH_GL_BENCH_CONTEXT_H

struct GLFWwindow;

namespace tq {
namespace bench {

class GLBenchContext {
public:
    // Prints why on stderr when there is no display or no context; ok() tells.
    explicit GLBenchContext(const char *name);
    ~GLBenchContext();
    GLBenchContext(const GLBenchContext &) = delete;
    GLBenchContext &operator=(const GLBenchContext &) = delete;

    bool ok() const { return window_ != nullptr; }

private:
    bool glfw_ = false;
    GLFWwindow *window_ = nullptr;
};

} // namespace bench
} // namespace tq

#endif
